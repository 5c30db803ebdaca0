// The band table every user of a band's names reads.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/Bands.h"

namespace {

// Walks the table once and puts each column into a set, so a duplicate makes insert's second
// false. Only bands the user can choose get an options-page control, and those controls must
// differ; every other band must hold control 0.
TEST(Bands, TableIsInSearchOrderWithDistinctNames) {
    std::set<std::string> keys, collections, commandLineNames;
    std::set<std::wstring> displayNames;
    std::set<int> controls;
    int defaults = 0;
    for (int i = 0; i < nBands::kBandCount; ++i) {
        const nBands::tBand& band = nBands::kBands[i];
        SCOPED_TRACE(band.mSettingsKey);
        EXPECT_EQ(band.mBand, i) << "the table is indexed by its band";
        EXPECT_TRUE(keys.insert(band.mSettingsKey).second);
        EXPECT_TRUE(collections.insert(band.mCollection).second);
        EXPECT_TRUE(commandLineNames.insert(band.mCommandLineName).second);
        EXPECT_TRUE(displayNames.insert(band.mDisplayName).second);
        if (band.mUserChoosable) EXPECT_TRUE(controls.insert(band.mOptionsPageControl).second);
        else EXPECT_EQ(band.mOptionsPageControl, 0);
        if (band.mChosenByDefault) {
            ++defaults;
            // The band a search falls back to must be one the user can turn off and on.
            EXPECT_TRUE(band.mUserChoosable);
        }
    }
    // Exactly one band may carry mChosenByDefault, counted over the whole table by the loop above.
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(std::string(nBands::kBands[nBands::eVelvetOrchard].mCollection), "VelvetOrchard");
    EXPECT_EQ(std::string(nBands::kBands[nBands::eDrumfireBand].mSettingsKey), "drumfire_band");
    EXPECT_FALSE(nBands::kBands[nBands::eLyricWanderer].mUserChoosable);
}

// A band's own command-line name must find its entry only when the band is user-choosable. Lookups
// match exactly, so a change of case, a trailing blank, an inner space or an underscore finds
// nothing.
TEST(Bands, CommandLineNames) {
    for (const nBands::tBand& band : nBands::kBands) {
        const nBands::tBand* found = nBands::FindByCommandLineName(band.mCommandLineName);
        EXPECT_EQ(found, band.mUserChoosable ? &band : nullptr) << band.mCommandLineName;
    }
    for (const char* name : {"", "velvetorchard", "VelvetOrchard ", "Velvet Orchard", "velvet_orchard", "Nobody"})
        EXPECT_EQ(nBands::FindByCommandLineName(name), nullptr) << name;
    // CommandLineNames joins the five choosable bands with the given separator; eLyricWanderer is
    // not choosable and so is absent.
    EXPECT_EQ(nBands::CommandLineNames(","), "VelvetOrchard,Onwarde,BasslineCaravan,Mudcat,DrumfireBand");
}

}  // namespace
