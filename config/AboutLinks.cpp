/*
 * Keeps the about page's links in one process-wide value that starts from the built-in defaults.
 * ReadAboutLinks replaces each link from the settings file only when the stored value passes its
 * checker: the web check for the three URLs, the mailbox check for the contact. Both public
 * checkers share HasUnsafeCharacter, so a refused character stays refused in either, and the
 * dialog repeats the same checks before it opens a link.
 */
#include "config/AboutLinks.h"

#include "config/Profile.h"
#include "core/StringHelpers.h"
#include "xml/Log.h"

namespace nConfig {

namespace {

// Must match the section name that the other settings are read from, so that all keys sit in one
// section of the same file.
const char kSettingsSection[] = "Tapehound";

// Placeholders under reserved example domains until the keys name real ones.
tAboutLinks DefaultLinks() {
    tAboutLinks links;
    links.mContactAddress = "tapehound@maker.example";
    links.mSocialUrl = "https://social.example/tapehound";
    links.mDonationUrl = "https://tapevault.example/donate";
    links.mImageSiteUrl = "https://ticketstubs.example/";
    return links;
}

// Initialised once from DefaultLinks, returned by reference from GetAboutLinks, and replaced whole
// by ResetAboutLinks.
tAboutLinks mAboutLinks = DefaultLinks();

bool HasUnsafeCharacter(const std::string& text, const char* alsoRefused) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Anything at or below 0x20 (blank and control characters) and DEL is refused, as are the
        // quote, angle brackets, backslash, caret, backtick, braces and pipe.
        if (u <= 0x20 || u == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '}' || c == '|')
            return true;
        // alsoRefused is a NUL-terminated list of extra characters; passing "" adds none.
        for (const char* r = alsoRefused; *r; ++r)
            if (c == *r) return true;
    }
    return false;
}

void ReadLink(const char* key, const std::string& file, bool (*usable)(const std::string&), std::string& target) {
    std::string value;
    // A missing file, section or key returns here and leaves the current value, default or earlier
    // read, untouched.
    if (!ReadProfileValue(kSettingsSection, key, value, file)) return;
    if (!usable(value)) {
        Log::DebugPrint("config: ignoring %s \"%s\", keeping %s", key, value.c_str(), target.c_str());
        return;
    }
    target = value;
}

}  // namespace

bool IsOpenableWebAddress(const std::string& url) {
    std::string::size_type hostStart;
    if (StringHelpers::StartsWithNoCase(url, "http://")) hostStart = 7;
    else if (StringHelpers::StartsWithNoCase(url, "https://")) hostStart = 8;
    else return false;
    if (url.size() <= hostStart || url[hostStart] == '/' || url[hostStart] == '?' || url[hostStart] == '#')
        return false;
    return !HasUnsafeCharacter(url, "");
}

bool IsUsableContactAddress(const std::string& address) {
    const std::string::size_type at = address.find('@');
    // "a@b" passes this test; "@b" (at is 0), "a@" (at + 1 equals the size) and text without '@'
    // do not, and the next line refuses "a@b@c".
    if (at == std::string::npos || at == 0 || at + 1 >= address.size()) return false;
    if (address.find('@', at + 1) != std::string::npos) return false;
    // ?, & and # would add headers or a body; , and ; more recipients; : a scheme.
    return !HasUnsafeCharacter(address, "?&#,;:%/");
}

const tAboutLinks& GetAboutLinks() { return mAboutLinks; }

void ReadAboutLinks(const std::string& file) {
    // Nothing is reset first: a key absent from this file keeps whatever an earlier read or the
    // default put there.
    ReadLink("contact_address", file, IsUsableContactAddress, mAboutLinks.mContactAddress);
    ReadLink("social_url", file, IsOpenableWebAddress, mAboutLinks.mSocialUrl);
    ReadLink("donation_url", file, IsOpenableWebAddress, mAboutLinks.mDonationUrl);
    ReadLink("image_site_url", file, IsOpenableWebAddress, mAboutLinks.mImageSiteUrl);
}

void ResetAboutLinks() { mAboutLinks = DefaultLinks(); }

}  // namespace nConfig
