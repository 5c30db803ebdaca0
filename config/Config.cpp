#include "config/Config.h"

#include <atomic>

#include "xml/Log.h"

namespace nConfig {

namespace {

// The section is named after the plug-in.
const char kSettingsSection[] = "Tapehound";
const char kDefaultConfigFilename[] = "winamp.ini";
const char kDefaultArchiveUrl[] = "http://tapevault.example";
const char kDefaultTicketImageUrl[] = "http://tickets.tapevault.example/";

// Written on the UI thread and read by the show finder's worker while a
// search runs; each is one word, so atomics make that race well defined
// without a lock.
std::atomic<int> mBitrate{eBitrateVbr};
std::atomic<bool> mPlaylistWarning{true};
std::atomic<bool> mPlayVelvetOrchard{true};
std::atomic<bool> mPlayOnwarde{false};
std::atomic<bool> mPlayBasslineCaravan{false};
std::atomic<bool> mPlayMudcat{false};
// Has a key that is written, but nothing reads or sets it.
std::atomic<bool> mPlayLyricWanderer{false};
std::atomic<bool> mPlayDrumfireBand{false};

std::string mConfigFilename;
tOptionsPageReader mOptionsPageReader = nullptr;

// Set once at start-up, before any search runs; read without a lock after.
std::string mArchiveUrl = kDefaultArchiveUrl;
std::string mTicketImageUrl = kDefaultTicketImageUrl;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (std::string::size_type i = 0; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// A base address that request paths can be appended to: http or https, a
// host, and nothing that would end the address early or break the request
// line (blanks, control characters, a query or a fragment).
bool IsUsableBaseUrl(const std::string& url) {
    std::string::size_type hostStart;
    if (StartsWithNoCase(url, "http://"))
        hostStart = 7;
    else if (StartsWithNoCase(url, "https://"))
        hostStart = 8;
    else
        return false;
    if (url.size() <= hostStart || url[hostStart] == '/') return false;
    for (char c : url) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '?' || c == '#') return false;
    }
    return true;
}

std::string WithoutTrailingSlash(const std::string& url) {
    if (!url.empty() && url.back() == '/') return url.substr(0, url.size() - 1);
    return url;
}

std::string WithTrailingSlash(const std::string& url) {
    if (url.empty() || url.back() != '/') return url + "/";
    return url;
}

void ReadBaseUrl(const char* key, const std::string& file, bool trailingSlash, std::string& target) {
    std::string value;
    if (!ReadProfileValue(kSettingsSection, key, value, file)) return;
    std::string url = trailingSlash ? WithTrailingSlash(value) : WithoutTrailingSlash(value);
    if (!IsUsableBaseUrl(url)) {
        Log::DebugPrint("config: ignoring %s \"%s\", keeping %s", key, value.c_str(), target.c_str());
        return;
    }
    target = url;
}

}  // namespace

void ReadConfig() {
    const std::string& file = GetConfigFilename();
    mBitrate = ReadPrivateProfileInt(kSettingsSection, "bitrate", mBitrate, file);
    mPlaylistWarning = GetPrivateProfileBool(kSettingsSection, "playlist_warning", mPlaylistWarning, file);
    mPlayVelvetOrchard = GetPrivateProfileBool(kSettingsSection, "velvet_orchard", mPlayVelvetOrchard, file);
    mPlayOnwarde = GetPrivateProfileBool(kSettingsSection, "onwarde", mPlayOnwarde, file);
    mPlayBasslineCaravan = GetPrivateProfileBool(kSettingsSection, "bassline_caravan", mPlayBasslineCaravan, file);
    mPlayMudcat = GetPrivateProfileBool(kSettingsSection, "mudcat", mPlayMudcat, file);
    // "lyric_wanderer" is written but deliberately never read.
    mPlayDrumfireBand = GetPrivateProfileBool(kSettingsSection, "drumfire_band", mPlayDrumfireBand, file);

    // A search needs at least one band; the file keeps what it says until the
    // next save.
    if (!mPlayVelvetOrchard && !mPlayOnwarde && !mPlayBasslineCaravan && !mPlayMudcat && !mPlayDrumfireBand)
        mPlayVelvetOrchard = true;

    ReadBaseUrl("archive_url", file, false, mArchiveUrl);
    ReadBaseUrl("ticket_image_url", file, true, mTicketImageUrl);
}

void SaveConfig() {
    tOptionsPageChoices choices;
    if (mOptionsPageReader && mOptionsPageReader(choices)) SetChoices(choices);

    const std::string& file = GetConfigFilename();
    WritePrivateProfileInt(kSettingsSection, "bitrate", mBitrate, file);
    WritePrivateProfileBool(kSettingsSection, "playlist_warning", mPlaylistWarning, file);
    WritePrivateProfileBool(kSettingsSection, "velvet_orchard", mPlayVelvetOrchard, file);
    WritePrivateProfileBool(kSettingsSection, "onwarde", mPlayOnwarde, file);
    WritePrivateProfileBool(kSettingsSection, "bassline_caravan", mPlayBasslineCaravan, file);
    WritePrivateProfileBool(kSettingsSection, "mudcat", mPlayMudcat, file);
    WritePrivateProfileBool(kSettingsSection, "lyric_wanderer", mPlayLyricWanderer, file);
    WritePrivateProfileBool(kSettingsSection, "drumfire_band", mPlayDrumfireBand, file);
}

eBitrate GetBitrate() { return static_cast<eBitrate>(mBitrate.load()); }
bool GetPlaylistWarning() { return mPlaylistWarning; }
bool GetPlayVelvetOrchard() { return mPlayVelvetOrchard; }
bool GetPlayOnwarde() { return mPlayOnwarde; }
bool GetPlayBasslineCaravan() { return mPlayBasslineCaravan; }
bool GetPlayMudcat() { return mPlayMudcat; }
bool GetPlayLyricWanderer() { return mPlayLyricWanderer; }
bool GetPlayDrumfireBand() { return mPlayDrumfireBand; }

void SetChoices(const tOptionsPageChoices& choices) {
    mBitrate = choices.mBitrate;
    mPlayVelvetOrchard = choices.mPlayVelvetOrchard;
    mPlayOnwarde = choices.mPlayOnwarde;
    mPlayBasslineCaravan = choices.mPlayBasslineCaravan;
    mPlayMudcat = choices.mPlayMudcat;
    mPlayDrumfireBand = choices.mPlayDrumfireBand;
}

void SetPlaylistWarning(bool set) {
    if (set == mPlaylistWarning) return;
    mPlaylistWarning = set;
    SaveConfig();
}

const std::string& GetConfigFilename() {
    static const std::string sDefault = kDefaultConfigFilename;
    return mConfigFilename.empty() ? sDefault : mConfigFilename;
}

void SetConfigFilename(const std::string& path) { mConfigFilename = path; }

void SetOptionsPageReader(tOptionsPageReader reader) { mOptionsPageReader = reader; }

void ResetConfig() {
    mBitrate = eBitrateVbr;
    mPlaylistWarning = true;
    mPlayVelvetOrchard = true;
    mPlayOnwarde = false;
    mPlayBasslineCaravan = false;
    mPlayMudcat = false;
    mPlayLyricWanderer = false;
    mPlayDrumfireBand = false;
    mConfigFilename.clear();
    mOptionsPageReader = nullptr;
    mArchiveUrl = kDefaultArchiveUrl;
    mTicketImageUrl = kDefaultTicketImageUrl;
}

const std::string& GetArchiveUrl() { return mArchiveUrl; }

void SetArchiveUrl(const std::string& url) { mArchiveUrl = WithoutTrailingSlash(url); }

const std::string& GetTicketImageUrl() { return mTicketImageUrl; }

void SetTicketImageUrl(const std::string& url) { mTicketImageUrl = WithTrailingSlash(url); }

}  // namespace nConfig
