#pragma once
#include <string>

// The bands the search knows, in the order in which the search lists them.
// Everything that names a band (the settings keys, the archive's collections,
// the options page, the command line) reads this one table.
namespace nBands {

enum eBand : int { eVelvetOrchard = 0, eOnwarde, eBasslineCaravan, eMudcat, eLyricWanderer, eDrumfireBand, kBandCount };

struct tBand {
    eBand mBand;
    const char* mSettingsKey;      // key in the settings section, "1" or "0"
    const char* mCollection;       // collection identifier on the archive
    const wchar_t* mDisplayName;   // the band's name as people write it
    const char* mCommandLineName;  // name in the command-line finder's --bands list
    bool mChosenByDefault;         // on before the settings are read, and when none is on
    // Whether the user can choose the band (options page, command line) and
    // its key is read. A band that cannot be chosen keeps its default, and
    // its key is still written.
    bool mUserChoosable;
    int mOptionsPageControl;  // check box of the options page; 0 for none
};

// Indexed by eBand, in search order. Constant, so that the settings'
// variables can start from its defaults before any code runs.
inline constexpr tBand kBands[kBandCount] = {
    {eVelvetOrchard, "velvet_orchard", "VelvetOrchard", L"Velvet Orchard", "VelvetOrchard", true, true, 1039},
    {eOnwarde, "onwarde", "Onwarde", L"Onwarde", "Onwarde", false, true, 1042},
    {eBasslineCaravan, "bassline_caravan", "BasslineCaravan", L"Bassline Caravan", "BasslineCaravan", false, true,
     1040},
    {eMudcat, "mudcat", "Mudcat", L"Mudcat", "Mudcat", false, true, 1041},
    // Searched when on, but no control sets it and its key is never read.
    {eLyricWanderer, "lyric_wanderer", "LyricWanderer", L"Lyric Wanderer", "LyricWanderer", false, false, 0},
    {eDrumfireBand, "drumfire_band", "DrumfireBand", L"Drumfire Band", "DrumfireBand", false, true, 1043},
};

// The band a command-line name stands for (exact spelling), among the bands
// the user can choose; null for any other name.
const tBand* FindByCommandLineName(const std::string& name);

// The command-line names of the bands the user can choose, in table order,
// joined by `separator`.
std::string CommandLineNames(const char* separator);

}  // namespace nBands
