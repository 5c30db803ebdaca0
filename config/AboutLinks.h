#pragma once
#include <string>

// The about page's links: where the maker is reached, followed and thanked,
// and the image collector's site. Read-only keys of the settings section,
// read with the other settings and never written; a key whose value could
// not be opened safely keeps the default.
namespace nConfig {

struct tAboutLinks {
    std::string mContactAddress;  // "contact_address": an e-mail address, opened as mailto:
    std::string mSocialUrl;       // "social_url": the maker's social-network page
    std::string mDonationUrl;     // "donation_url": the archive's donation page
    std::string mImageSiteUrl;    // "image_site_url": the ticket and pass image collector's site
};

const tAboutLinks& GetAboutLinks();
// Reads the four keys of the settings section of `file`.
void ReadAboutLinks(const std::string& file);
// Back to the defaults.
void ResetAboutLinks();

// An address the shell may be asked to open: http or https with a host, no
// blanks, control characters or quotes. Anything else (file paths, other
// schemes, a program's name) is never handed to the shell.
bool IsOpenableWebAddress(const std::string& url);
// A plain mailbox: one '@' with text on both sides, and none of the
// characters that would add recipients, headers or a body to a mailto
// address.
bool IsUsableContactAddress(const std::string& address);

}  // namespace nConfig
