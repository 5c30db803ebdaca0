#include "config/Config.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>

#include "config/AboutLinks.h"
#include "core/StringHelpers.h"
#include "xml/Log.h"

namespace nConfig {

namespace {

// The section is named after the plug-in.
const char kSettingsSection[] = "Tapehound";
const char kDefaultConfigFilename[] = "winamp.ini";
const char kDefaultArchiveUrl[] = "http://tapevault.example";
const char kDefaultTicketImageUrl[] = "http://tickets.tapevault.example/";

// Written on the UI thread and read on any thread (a search copies them
// when it starts, on the thread that starts it); each is one word, so atomics
// make that sharing well defined without a lock.
std::atomic<int> mBitrate{eBitrateVbr};
std::atomic<bool> mPlaylistWarning{true};
std::atomic<bool> mPrefetchNextShow{true};

// One flag per band, indexed by nBands::eBand. Built from the table's
// defaults at compile time, so that no code running before this file's
// initialisation can see other values.
struct tBandFlags {
    template <std::size_t... I>
    constexpr explicit tBandFlags(std::index_sequence<I...>) : mOn{nBands::kBands[I].mChosenByDefault...} {}
    std::atomic<bool> mOn[nBands::kBandCount];
};
tBandFlags mBandChosen{std::make_index_sequence<nBands::kBandCount>()};

// Held while the bitrate and the band flags change together, and while
// GetChoices copies them, so that a copy never mixes two changes. The
// single getters need no lock: each reads one word.
std::mutex sChoicesMutex;

void ResetBands() {
    for (const nBands::tBand& band : nBands::kBands) mBandChosen.mOn[band.mBand] = band.mChosenByDefault;
}

std::string mConfigFilename;
tOptionsPageReader mOptionsPageReader = nullptr;

// Set once at start-up, before any search runs; read without a lock after.
std::string mArchiveUrl = kDefaultArchiveUrl;
std::string mTicketImageUrl = kDefaultTicketImageUrl;

// A base address that request paths can be appended to: http or https, a
// host, and nothing that would end the address early or break the request
// line (blanks, control characters, a query or a fragment).
bool IsUsableBaseUrl(const std::string& url) {
    std::string::size_type hostStart;
    if (StringHelpers::StartsWithNoCase(url, "http://")) hostStart = 7;
    else if (StringHelpers::StartsWithNoCase(url, "https://")) hostStart = 8;
    else return false;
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

eBitrate BitrateFromNumber(int number) { return number == eBitrate64Kbps ? eBitrate64Kbps : eBitrateVbr; }

void ReadConfig() {
    const std::string& file = GetConfigFilename();
    std::unique_lock<std::mutex> choicesLock(sChoicesMutex);
    const int storedBitrate = ReadPrivateProfileInt(kSettingsSection, "bitrate", mBitrate, file);
    if (storedBitrate != eBitrateVbr && storedBitrate != eBitrate64Kbps)
        Log::DebugPrint("config: bitrate %d is neither 0 nor 1, using %d", storedBitrate, eBitrateVbr);
    mBitrate = BitrateFromNumber(storedBitrate);
    mPlaylistWarning = GetPrivateProfileBool(kSettingsSection, "playlist_warning", mPlaylistWarning, file);
    // The key of a band the user cannot choose is written but never read.
    bool anyChosen = false;
    for (const nBands::tBand& band : nBands::kBands) {
        if (!band.mUserChoosable) continue;
        const bool current = mBandChosen.mOn[band.mBand];
        mBandChosen.mOn[band.mBand] = GetPrivateProfileBool(kSettingsSection, band.mSettingsKey, current, file);
        anyChosen = anyChosen || mBandChosen.mOn[band.mBand];
    }

    // A search needs at least one band; the file keeps what it says until the
    // next save.
    if (!anyChosen)
        for (const nBands::tBand& band : nBands::kBands)
            if (band.mUserChoosable && band.mChosenByDefault) mBandChosen.mOn[band.mBand] = true;
    choicesLock.unlock();

    mPrefetchNextShow = GetPrivateProfileBool(kSettingsSection, "prefetch_next_show", mPrefetchNextShow, file);
    ReadBaseUrl("archive_url", file, false, mArchiveUrl);
    ReadBaseUrl("ticket_image_url", file, true, mTicketImageUrl);
    ReadAboutLinks(file);
}

void SaveConfig() {
    tOptionsPageChoices choices;
    if (mOptionsPageReader && mOptionsPageReader(choices)) SetChoices(choices);

    const std::string& file = GetConfigFilename();
    WritePrivateProfileInt(kSettingsSection, "bitrate", mBitrate, file);
    WritePrivateProfileBool(kSettingsSection, "playlist_warning", mPlaylistWarning, file);
    for (const nBands::tBand& band : nBands::kBands)
        WritePrivateProfileBool(kSettingsSection, band.mSettingsKey, mBandChosen.mOn[band.mBand], file);
}

eBitrate GetBitrate() { return BitrateFromNumber(mBitrate.load()); }
bool GetPlaylistWarning() { return mPlaylistWarning; }
bool GetPrefetchNextShow() { return mPrefetchNextShow; }
void SetPrefetchNextShow(bool on) { mPrefetchNextShow = on; }
bool GetPlay(nBands::eBand band) { return band >= 0 && band < nBands::kBandCount && mBandChosen.mOn[band]; }
bool GetPlayVelvetOrchard() { return GetPlay(nBands::eVelvetOrchard); }
bool GetPlayOnwarde() { return GetPlay(nBands::eOnwarde); }
bool GetPlayBasslineCaravan() { return GetPlay(nBands::eBasslineCaravan); }
bool GetPlayMudcat() { return GetPlay(nBands::eMudcat); }
bool GetPlayLyricWanderer() { return GetPlay(nBands::eLyricWanderer); }
bool GetPlayDrumfireBand() { return GetPlay(nBands::eDrumfireBand); }

void SetChoices(const tOptionsPageChoices& choices) {
    std::lock_guard<std::mutex> lock(sChoicesMutex);
    mBitrate = BitrateFromNumber(choices.mBitrate);
    for (const nBands::tBand& band : nBands::kBands)
        if (band.mUserChoosable) mBandChosen.mOn[band.mBand] = choices.mPlay[band.mBand];
}

tOptionsPageChoices GetChoices() {
    std::lock_guard<std::mutex> lock(sChoicesMutex);
    tOptionsPageChoices choices;
    choices.mBitrate = BitrateFromNumber(mBitrate.load());
    for (const nBands::tBand& band : nBands::kBands) choices.mPlay[band.mBand] = mBandChosen.mOn[band.mBand];
    return choices;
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
    {
        std::lock_guard<std::mutex> lock(sChoicesMutex);
        mBitrate = eBitrateVbr;
        ResetBands();
    }
    mPlaylistWarning = true;
    mPrefetchNextShow = true;
    mConfigFilename.clear();
    mOptionsPageReader = nullptr;
    mArchiveUrl = kDefaultArchiveUrl;
    mTicketImageUrl = kDefaultTicketImageUrl;
    ResetAboutLinks();
}

const std::string& GetArchiveUrl() { return mArchiveUrl; }

void SetArchiveUrl(const std::string& url) { mArchiveUrl = WithoutTrailingSlash(url); }

const std::string& GetTicketImageUrl() { return mTicketImageUrl; }

void SetTicketImageUrl(const std::string& url) { mTicketImageUrl = WithTrailingSlash(url); }

}  // namespace nConfig
