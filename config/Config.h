#pragma once
#include <string>

#include "config/Profile.h"
#include "core/Bands.h"

// The user's choices, kept in process-wide variables and persisted as keys of
// the player's own INI file, in the section named after the plug-in. They are
// read once at start-up and written when the user confirms them.
namespace nConfig {

// The variable only ever holds one of these two: a stored number that is
// neither reads as eBitrateVbr, so that the search, the files list and the
// playlist never disagree about the quality.
enum eBitrate : int {
    eBitrateVbr = 0,     // high-quality variable-bitrate files, for faster connections
    eBitrate64Kbps = 1,  // 64 Kbps files, for slower connections
};

// The bitrate a stored or chosen number stands for: 1 is eBitrate64Kbps,
// anything else eBitrateVbr.
eBitrate BitrateFromNumber(int number);

// Fills the variables from the settings file; a missing file, section or key
// keeps the variable as it is. Also reads the two site addresses, which are
// never written back.
void ReadConfig();

// Takes the options page's controls (when the page is open) and writes every
// key. Write failures are ignored: the variables keep their new values.
void SaveConfig();

eBitrate GetBitrate();
bool GetPlaylistWarning();
// Saves when the value changes.
void SetPlaylistWarning(bool set);
bool GetPlayVelvetOrchard();
bool GetPlayOnwarde();
bool GetPlayBasslineCaravan();
bool GetPlayMudcat();
bool GetPlayLyricWanderer();
bool GetPlayDrumfireBand();
// Whether the next show is looked for while the last track of the playing
// one plays ("prefetch_next_show", on unless the file says 0). Read at
// start-up like the site addresses and never written: the configuration
// dialog has no control for it.
bool GetPrefetchNextShow();
void SetPrefetchNextShow(bool on);
// The same flags by the band table's order.
bool GetPlay(nBands::eBand band);

// The settings file: the path the player names, or the bare "winamp.ini"
// when the player gave none.
const std::string& GetConfigFilename();
void SetConfigFilename(const std::string& path);

// The choices of the configuration dialog's options page. mPlay is indexed
// by nBands::eBand; only the bands the user can choose are taken from it.
struct tOptionsPageChoices {
    eBitrate mBitrate = eBitrateVbr;
    bool mPlay[nBands::kBandCount] = {};

    bool operator==(const tOptionsPageChoices& other) const {
        if (mBitrate != other.mBitrate) return false;
        for (int band = 0; band < nBands::kBandCount; ++band)
            if (mPlay[band] != other.mPlay[band]) return false;
        return true;
    }
    bool operator!=(const tOptionsPageChoices& other) const { return !(*this == other); }
};
// Installed by the configuration dialog: fills the choices from the options
// page's controls and returns true while that page exists, false otherwise.
using tOptionsPageReader = bool (*)(tOptionsPageChoices& choices);
void SetOptionsPageReader(tOptionsPageReader reader);

// Sets the bitrate and band choices for this run without writing them (the
// command-line program's options).
void SetChoices(const tOptionsPageChoices& choices);
// The bitrate and every band's flag (all bands, not only those the user can
// choose), taken as one whole: never half of one change and half of the
// next, whichever thread changes them meanwhile.
tOptionsPageChoices GetChoices();

// Puts every variable and address back to the value it has when the plug-in
// is loaded, and forgets the settings file and the options page reader.
void ResetConfig();

// Scheme and host of the archive service, without a trailing "/" (the setter
// removes one). Set once at start-up, before any search runs, and read
// without a lock afterwards.
const std::string& GetArchiveUrl();
void SetArchiveUrl(const std::string& url);

// Base address of the ticket and pass images, ending in "/" (the setter adds
// one). Same life as the archive address.
const std::string& GetTicketImageUrl();
void SetTicketImageUrl(const std::string& url);

}  // namespace nConfig
