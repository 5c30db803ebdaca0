// The settings store over the platform's profile functions, with real files.
// The same expectations hold on every platform: the Windows profile
// functions write CRLF and the portable writer keeps the file's own line
// ends, so file texts are compared with line ends made uniform.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"
#include "config/Config.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using nTestUtil::cLogCapture;
using nTestUtil::cTempDir;

// Turns each CR that is directly followed by LF into nothing and keeps every other byte, so
// "a\r\nb\r" becomes "a\nb\r". A lone CR survives, which lets a stray CR in a written file still
// fail a comparison.
std::string Lf(const std::string& text) {
    std::string out;
    for (std::string::size_type i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// The exact section that SaveConfig is expected to write into a file that has no such section:
// every key in its fixed order, with the values that kInitial holds.
const char kInitialSection[] =
    "[Tapehound]\n"
    "bitrate=0\n"
    "playlist_warning=1\n"
    "velvet_orchard=1\n"
    "onwarde=0\n"
    "bassline_caravan=0\n"
    "mudcat=0\n"
    "lyric_wanderer=0\n"
    "drumfire_band=0\n";

// One snapshot of the eight getters. The field order matches the brace order in Current() and
// kInitial, so a positional initializer such as {1, false, ...} maps onto bitrate, playlist
// warning, then the seven bands.
struct tValues {
    int mBitrate;
    bool mPlaylistWarning, mVelvetOrchard, mOnwarde, mBasslineCaravan, mMudcat, mLyricWanderer, mDrumfireBand;
};

tValues Current() {
    return {nConfig::GetBitrate(),           nConfig::GetPlaylistWarning(),     nConfig::GetPlayVelvetOrchard(),
            nConfig::GetPlayOnwarde(),       nConfig::GetPlayBasslineCaravan(), nConfig::GetPlayMudcat(),
            nConfig::GetPlayLyricWanderer(), nConfig::GetPlayDrumfireBand()};
}

// The values the getters return right after ResetConfig. They agree line by line with
// kInitialSection: bitrate 0, playlist warning on, Velvet Orchard on, every other band off.
const tValues kInitial = {0, true, true, false, false, false, false, false};

// Checks each field with its own expectation rather than comparing whole structs, so a failure
// names the field that differs; `what` labels the case in every message.
void ExpectValues(const tValues& expected, const std::string& what) {
    tValues got = Current();
    EXPECT_EQ(got.mBitrate, expected.mBitrate) << what;
    EXPECT_EQ(got.mPlaylistWarning, expected.mPlaylistWarning) << what;
    EXPECT_EQ(got.mVelvetOrchard, expected.mVelvetOrchard) << what;
    EXPECT_EQ(got.mOnwarde, expected.mOnwarde) << what;
    EXPECT_EQ(got.mBasslineCaravan, expected.mBasslineCaravan) << what;
    EXPECT_EQ(got.mMudcat, expected.mMudcat) << what;
    EXPECT_EQ(got.mLyricWanderer, expected.mLyricWanderer) << what;
    EXPECT_EQ(got.mDrumfireBand, expected.mDrumfireBand) << what;
}

// Every test runs against nConfig's shared state and a settings file of its own inside a fresh
// temporary folder.
class SettingsTest : public ::testing::Test {
protected:
    // Resets before naming the file, because ResetConfig also brings back the default file name,
    // as FileNameFallsBackToTheBareName shows.
    void SetUp() override {
        nConfig::ResetConfig();
        mFile = mDir.File("player.ini");
        nConfig::SetConfigFilename(mFile);
    }
    // Resets again so that values, the file name and the page reader a test left behind do not
    // carry into the next test through nConfig's shared state.
    void TearDown() override { nConfig::ResetConfig(); }

    // Replaces the whole settings file with exactly these bytes; the tests use it both to prepare
    // input and to overwrite a file between steps.
    void WriteSettings(const std::string& text) { ASSERT_TRUE(nTestUtil::WriteFile(mFile, text)); }
    // Returns the raw bytes with their line ends as written; a missing file reports a failure and
    // yields an empty string.
    std::string FileText() const {
        std::string text;
        EXPECT_TRUE(nTestUtil::ReadFile(mFile, text)) << mFile;
        return text;
    }

    // Declared before mFile, and SetUp builds mFile from this folder, so the file always lives in
    // the test's own folder.
    cTempDir mDir;
    std::string mFile;
};

// ---- The file name ----

TEST_F(SettingsTest, FileNameFallsBackToTheBareName) {
    // SetUp pointed the store at the temporary file, so the getter must hand back that same path.
    EXPECT_EQ(nConfig::GetConfigFilename(), mFile);
    // An empty name is not stored as such; the getter falls back to the bare default name, with no
    // folder.
    nConfig::SetConfigFilename("");
    EXPECT_EQ(nConfig::GetConfigFilename(), "winamp.ini");
    // Resetting lands on the same bare default name as the empty string did.
    nConfig::ResetConfig();
    EXPECT_EQ(nConfig::GetConfigFilename(), "winamp.ini");
}

// ---- Reading ----

TEST_F(SettingsTest, NoFileKeepsTheInitialValues) {
    // mFile was never written, so ReadConfig finds no file at all.
    nConfig::ReadConfig();
    ExpectValues(kInitial, "no file");
    // Reading has to leave the disk untouched; a read that created an empty file would turn the
    // next test's "no file" into "empty file".
    EXPECT_FALSE(nTestUtil::FileExists(mFile)) << "reading must not create the file";
    EXPECT_EQ(nConfig::GetArchiveUrl(), "http://tapevault.example");
    EXPECT_EQ(nConfig::GetTicketImageUrl(), "http://tickets.tapevault.example/");
}

// Table of file texts and the values ReadConfig must produce from them, each run from a fresh
// reset. The cases pin down section choice, case-insensitive names, the boolean and bitrate
// parsing, and the rule that turns Velvet Orchard back on.
TEST_F(SettingsTest, ReadConfigOfPreparedFiles) {
    struct tCase {
        const char* mName;
        const char* mText;
        tValues mExpected;
    };
    // Worked case "bitrate 1x reads 1": only the leading digits count, so "1x" gives 1. Bitrates
    // that come out as anything but 0 or 1 (for example 2 or 7) become vbr (0), and a negative or
    // digit-free value reads 0 as well. Booleans are true only for 1, quoted or padded with blanks
    // included.
    const tCase kCases[] = {
        {"no section", "[Other]\nbitrate=1\nplaylist_warning=0\nonwarde=1\n", kInitial},
        {"empty file", "", kInitial},
        {"names in any case",
         "[TAPEHOUND]\nBITRATE=1\nPlaylist_Warning=0\nVELVET_orchard=0\nOnwarde=1\nBassline_Caravan=1\nMUDCAT=1\n"
         "Drumfire_Band=1\n",
         {1, false, false, true, true, true, false, true}},
        {"every key on, in a CRLF file with blanks",
         "[Tapehound]\r\nbitrate = 1\r\nplaylist_warning = 1 \r\nvelvet_orchard=1\r\nonwarde=1\r\n"
         "bassline_caravan=1\r\nmudcat=1\r\ndrumfire_band=1\r\n",
         {1, true, true, true, true, true, false, true}},
        {"\"2\" is not true", "[Tapehound]\nplaylist_warning=2\n", {0, false, true, false, false, false, false, false}},
        {"\"yes\" is not true",
         "[Tapehound]\nplaylist_warning=yes\n",
         {0, false, true, false, false, false, false, false}},
        {"empty is not true", "[Tapehound]\nplaylist_warning=\n", {0, false, true, false, false, false, false, false}},
        {"quoted one is true", "[Tapehound]\nonwarde=\"1\"\n", {0, true, true, true, false, false, false, false}},
        {"missing keys keep their values",
         "[Tapehound]\nmudcat=1\n",
         {0, true, true, false, false, true, false, false}},
        {"negative bitrate reads 0", "[Tapehound]\nbitrate=-1\n", kInitial},
        {"bitrate 1x reads 1", "[Tapehound]\nbitrate=1x\n", {1, true, true, false, false, false, false, false}},
        {"other bitrates read as vbr", "[Tapehound]\nbitrate=7\n", kInitial},
        {"bitrate 2 reads as vbr", "[Tapehound]\nbitrate=2\n", kInitial},
        {"bitrate without digits reads 0", "[Tapehound]\nbitrate=high\n", kInitial},
        {"keys of another section ignored",
         "[Tapehound]\nmudcat=1\n[Other]\nonwarde=1\nbitrate=1\n",
         {0, true, true, false, false, true, false, false}},
        {"first of two sections",
         "[Tapehound]\nonwarde=1\n[Tapehound]\nmudcat=1\n",
         {0, true, true, true, false, false, false, false}},
        {"lyric_wanderer is never read", "[Tapehound]\nlyric_wanderer=1\n", kInitial},
        {"no band on turns Velvet Orchard on",
         "[Tapehound]\nvelvet_orchard=0\nonwarde=0\nbassline_caravan=0\nmudcat=0\ndrumfire_band=0\nlyric_wanderer=1\n",
         kInitial},
        {"another band on leaves Velvet Orchard off",
         "[Tapehound]\nvelvet_orchard=0\ndrumfire_band=1\n",
         {0, true, false, false, false, false, false, true}},
    };
    // Each case resets and then names the file again, because ResetConfig restores the default
    // file name; without the second call the case would read the wrong file.
    for (const tCase& c : kCases) {
        nConfig::ResetConfig();
        nConfig::SetConfigFilename(mFile);
        WriteSettings(c.mText);
        nConfig::ReadConfig();
        ExpectValues(c.mExpected, c.mName);
        // Compared byte for byte, without Lf, so even a line-end rewrite during reading would
        // fail.
        EXPECT_EQ(FileText(), c.mText) << c.mName << ": reading must not change the file";
    }
}

// Two reads in a row with no reset in between: keys the second file lacks keep what the first read
// set.
TEST_F(SettingsTest, ReadConfigStartsFromTheCurrentValues) {
    WriteSettings("[Tapehound]\nonwarde=1\n");
    nConfig::ReadConfig();
    // This file has no onwarde key, so onwarde must stay on from the first read.
    WriteSettings("[Tapehound]\nmudcat=1\n");
    nConfig::ReadConfig();
    EXPECT_TRUE(nConfig::GetPlayOnwarde());
    EXPECT_TRUE(nConfig::GetPlayMudcat());
}

// With every band read as 0, ReadConfig turns Velvet Orchard on in memory only; the file keeps its
// 0.
TEST_F(SettingsTest, NoBandRuleIsNotWrittenBack) {
    const std::string text =
        "[Tapehound]\nvelvet_orchard=0\nonwarde=0\nbassline_caravan=0\nmudcat=0\ndrumfire_band=0\n";
    WriteSettings(text);
    nConfig::ReadConfig();
    EXPECT_TRUE(nConfig::GetPlayVelvetOrchard());
    EXPECT_EQ(FileText(), text);
    // Read with a default of true, so a false answer proves the key is still present as 0 and was
    // not removed or rewritten.
    EXPECT_FALSE(nConfig::GetPrivateProfileBool("Tapehound", "velvet_orchard", true, mFile));
}

// ---- Saving ----

TEST_F(SettingsTest, SaveConfigWritesTheKeysInOrderToANewFile) {
    // The file does not exist yet, so the save creates it with only this section.
    nConfig::SaveConfig();
    EXPECT_EQ(Lf(FileText()), kInitialSection);
    // The folder must hold exactly one entry; any helper file used while replacing the settings
    // file must be gone afterwards.
    EXPECT_EQ(nTestUtil::ListFolder(mDir.Path()), std::vector<std::string>{"player.ini"})
        << "no temporary file may be left behind";
}

// lyric_wanderer is never read and is always saved as 0, even when the file held 1.
TEST_F(SettingsTest, SaveConfigWritesLyricWandererAsZero) {
    WriteSettings("[Tapehound]\nlyric_wanderer=1\nbitrate=1\n");
    nConfig::ReadConfig();
    nConfig::SaveConfig();
    // Keys already present keep their position: lyric_wanderer stays first, now 0, and bitrate
    // stays second. The keys that were missing are appended after them in the kInitialSection
    // order.
    EXPECT_EQ(Lf(FileText()),
              "[Tapehound]\nlyric_wanderer=0\nbitrate=1\nplaylist_warning=1\nvelvet_orchard=1\nonwarde=0\n"
              "bassline_caravan=0\nmudcat=0\ndrumfire_band=0\n");
    EXPECT_FALSE(nConfig::GetPlayLyricWanderer());
}

// The file uses CRLF and mixed-case key names, so the comparison is made through Lf.
TEST_F(SettingsTest, SaveConfigKeepsEverythingElse) {
    // Existing keys change in place and keep their spelling; missing keys
    // follow the section's last key; other sections, keys and comments stay.
    WriteSettings(
        "; the player's own settings\r\n"
        "[Winamp]\r\n"
        "utf8=1\r\n"
        "skin=Big Bento\r\n"
        "[Tapehound]\r\n"
        "MUDCAT=1\r\n"
        "; kept comment\r\n"
        "bitrate=1\r\n"
        "archive_url=http://mirror.example\r\n"
        "[Other]\r\n"
        "bitrate=9\r\n");
    // Reading first loads MUDCAT=1 and bitrate=1, so the save writes those same values back into
    // their lines.
    nConfig::ReadConfig();
    nConfig::SaveConfig();
    // The appended keys go after archive_url, the last line of the section, and before [Other].
    // bitrate and mudcat are skipped because they already exist, and the bitrate under [Other] is
    // left alone.
    EXPECT_EQ(Lf(FileText()),
              "; the player's own settings\n"
              "[Winamp]\n"
              "utf8=1\n"
              "skin=Big Bento\n"
              "[Tapehound]\n"
              "MUDCAT=1\n"
              "; kept comment\n"
              "bitrate=1\n"
              "archive_url=http://mirror.example\n"
              "playlist_warning=1\n"
              "velvet_orchard=1\n"
              "onwarde=0\n"
              "bassline_caravan=0\n"
              "lyric_wanderer=0\n"
              "drumfire_band=0\n"
              "[Other]\n"
              "bitrate=9\n");
}

// A file holding every key, with a mix of values, must survive a read followed by a save unchanged
// apart from line ends.
TEST_F(SettingsTest, SaveConfigAfterReadingGivesBackWhatWasRead) {
    WriteSettings(
        "[Tapehound]\nbitrate=1\nplaylist_warning=0\nvelvet_orchard=0\nonwarde=1\nbassline_caravan=0\nmudcat=1\n"
        "lyric_wanderer=0\ndrumfire_band=1\n");
    // Taken before reading, so this is the baseline that the saved text must equal.
    const std::string before = Lf(FileText());
    nConfig::ReadConfig();
    nConfig::SaveConfig();
    EXPECT_EQ(Lf(FileText()), before);
}

// SetPlaylistWarning writes the file only when the value actually changes; an unchanged value
// leaves the disk as it is.
TEST_F(SettingsTest, SetPlaylistWarningSavesOnlyOnChange) {
    nConfig::SetPlaylistWarning(true);
    // The initial value is already true, so no file may appear.
    EXPECT_FALSE(nTestUtil::FileExists(mFile)) << "the value held already: no write";

    nConfig::SetPlaylistWarning(false);
    EXPECT_FALSE(nConfig::GetPlaylistWarning());
    std::string expected = kInitialSection;
    // 18 is the length of "playlist_warning=1", so exactly that line becomes "playlist_warning=0"
    // and the rest of kInitialSection stays as it is.
    expected.replace(expected.find("playlist_warning=1"), 18, "playlist_warning=0");
    EXPECT_EQ(Lf(FileText()), expected);

    const std::string marker = "[Marker]\nuntouched=1\n";
    // Overwrites the file with unrelated content. Any write triggered by the next call would
    // change it visibly.
    WriteSettings(marker);
    nConfig::SetPlaylistWarning(false);
    EXPECT_EQ(FileText(), marker) << "the value held already: no write";

    // A real change writes again; reading with a default of false proves the key now holds 1.
    nConfig::SetPlaylistWarning(true);
    EXPECT_TRUE(nConfig::GetPrivateProfileBool("Tapehound", "playlist_warning", false, mFile));
}

// The configuration dialog's options page, as SaveConfig sees it.
bool sPageOpen = false;
// The choices that the fake page hands out. Tests fill this in before opening the page through
// sPageOpen.
nConfig::tOptionsPageChoices sPageChoices;
// Stands in for the dialog's options page. It returns false while the page counts as closed, which
// makes SaveConfig keep the variables; when open, it copies sPageChoices into `choices`.
bool ReadFakePage(nConfig::tOptionsPageChoices& choices) {
    if (!sPageOpen) return false;
    choices = sPageChoices;
    return true;
}

// SaveConfig only takes the page's choices when the reader reports the page as open.
TEST_F(SettingsTest, SaveConfigTakesTheOpenOptionsPage) {
    nConfig::SetOptionsPageReader(ReadFakePage);
    sPageChoices = {};
    sPageChoices.mBitrate = nConfig::eBitrate64Kbps;
    sPageChoices.mPlay[nBands::eVelvetOrchard] = false;
    sPageChoices.mPlay[nBands::eMudcat] = true;

    // With the page closed the save writes the variables, so the values and the file stay at their
    // initial state.
    sPageOpen = false;
    nConfig::SaveConfig();
    ExpectValues(kInitial, "page closed: the variables as they are");
    EXPECT_EQ(Lf(FileText()), kInitialSection);

    // Confirming the playlist warning while the page is open saves the page too.
    sPageOpen = true;
    nConfig::SetPlaylistWarning(false);
    // The page's 64 kbps choice reads back as bitrate 1, Velvet Orchard turns off and Mudcat on,
    // and the warning is off, as the call just set.
    ExpectValues({1, false, false, false, false, true, false, false}, "page open");
    EXPECT_EQ(Lf(FileText()),
              "[Tapehound]\nbitrate=1\nplaylist_warning=0\nvelvet_orchard=0\nonwarde=0\nbassline_caravan=0\n"
              "mudcat=1\nlyric_wanderer=0\ndrumfire_band=0\n");
    // sPageOpen is a namespace-level global, so it is set back before the test ends to keep later
    // tests from seeing an open page.
    sPageOpen = false;
}

// The options page (and the command line) can only set the bands the user can
// choose, and only ever one of the two bitrates.
TEST_F(SettingsTest, ChoicesTakeOnlyChoosableBandsAndKnownBitrates) {
    // Sets every band, the ones nobody can choose included, to find out which ones SetChoices
    // refuses.
    nConfig::tOptionsPageChoices choices;
    for (bool& chosen : choices.mPlay) chosen = true;
    // 5 is not one of the bitrate values, and the next check expects it to end up as vbr.
    choices.mBitrate = static_cast<nConfig::eBitrate>(5);
    nConfig::SetChoices(choices);
    EXPECT_EQ(nConfig::GetBitrate(), nConfig::eBitrateVbr);
    // Each band comes out true only if it is user-choosable; the others lose the true that was
    // asked for.
    for (const nBands::tBand& band : nBands::kBands)
        EXPECT_EQ(nConfig::GetPlay(band.mBand), band.mUserChoosable) << band.mSettingsKey;
    EXPECT_FALSE(nConfig::GetPlayLyricWanderer());
    nConfig::SaveConfig();
    EXPECT_EQ(Lf(FileText()),
              "[Tapehound]\nbitrate=0\nplaylist_warning=1\nvelvet_orchard=1\nonwarde=1\nbassline_caravan=1\n"
              "mudcat=1\nlyric_wanderer=0\ndrumfire_band=1\n");
}

// A stored 7 is read as vbr and saved as 0, not copied back as 7.
TEST_F(SettingsTest, UnknownStoredBitrateIsSavedAsVbr) {
    WriteSettings("[Tapehound]\nbitrate=7\n");
    nConfig::ReadConfig();
    nConfig::SaveConfig();
    // rfind(..., 0) == 0 is a prefix test: the file must start with the section header followed
    // directly by bitrate=0.
    EXPECT_TRUE(Lf(FileText()).rfind("[Tapehound]\nbitrate=0\n", 0) == 0) << FileText();
}

// Each band the user can choose is read from its own key, whatever the others say.
TEST_F(SettingsTest, EveryBandIsReadFromItsKey) {
    // For each band in turn, writes a file that turns Velvet Orchard off and that band on, then
    // checks all bands.
    for (const nBands::tBand& band : nBands::kBands) {
        nConfig::ResetConfig();
        nConfig::SetConfigFilename(mFile);
        // velvet_orchard=0 comes first, so only the band's own key can turn a band on.
        WriteSettings(std::string("[Tapehound]\nvelvet_orchard=0\n") + band.mSettingsKey + "=1\n");
        nConfig::ReadConfig();
        for (const nBands::tBand& other : nBands::kBands) {
            // A band that cannot be chosen is never read; with nothing chosen the default band comes back.
            const bool expected = band.mUserChoosable ? other.mBand == band.mBand : other.mChosenByDefault;
            EXPECT_EQ(nConfig::GetPlay(other.mBand), expected) << band.mSettingsKey << " on: " << other.mSettingsKey;
        }
    }
}

// The show finder's worker reads the choices while the UI thread changes and
// saves them; under the thread sanitizer this shows the sharing is sound.
TEST_F(SettingsTest, WorkerMayReadWhileTheUserThreadSaves) {
    // Shared between the two threads only through atomics, so the counters themselves add no data
    // race.
    std::atomic<bool> done{false};
    std::atomic<int> oddReads{0};
    std::thread worker([&] {
        while (!done) {
            const int bitrate = nConfig::GetBitrate();
            const bool velvetOrchard = nConfig::GetPlayVelvetOrchard();
            const bool mudcat = nConfig::GetPlayMudcat();
            const bool warning = nConfig::GetPlaylistWarning();
            // Every set the loop below writes has bitrate vbr or 64 kbps and Velvet Orchard on, so
            // any other reading means a value was seen half-changed or outside its range.
            if (bitrate != nConfig::eBitrateVbr && bitrate != nConfig::eBitrate64Kbps) ++oddReads;
            if (!velvetOrchard) ++oddReads;
            // Read only for the sanitizer: any value is fine while they change.
            (void)mudcat;
            (void)warning;
        }
    });
    nConfig::SetOptionsPageReader(ReadFakePage);
    sPageOpen = true;
    // The warning alternates starting with true. At i = 0 that is no change and causes no save;
    // every later call is a change and saves with the open page. The last save, at i = 19, uses
    // choices with Mudcat on.
    for (int i = 0; i < 20; ++i) {
        sPageChoices = {};
        sPageChoices.mBitrate = (i % 2) ? nConfig::eBitrate64Kbps : nConfig::eBitrateVbr;
        sPageChoices.mPlay[nBands::eVelvetOrchard] = true;
        sPageChoices.mPlay[nBands::eMudcat] = (i % 2) != 0;
        // Each change saves and takes sPageChoices through the page reader while the worker keeps
        // reading.
        nConfig::SetPlaylistWarning(i % 2 == 0);
    }
    sPageOpen = false;
    done = true;
    worker.join();
    EXPECT_EQ(oddReads, 0);
    // The final save came from i = 19, where Mudcat was chosen, so the file must hold mudcat=1.
    EXPECT_TRUE(nConfig::GetPrivateProfileBool("Tapehound", "mudcat", false, mFile));
}

// A search copies the choices as one whole while another thread changes
// them: every copy is one of the sets written, never a mix of two.
TEST_F(SettingsTest, ChoicesAreCopiedWhole) {
    // The two sets differ in bitrate and in every band they turn on, so any copy that mixes fields
    // from both matches neither.
    nConfig::tOptionsPageChoices sets[2];
    sets[0].mBitrate = nConfig::eBitrate64Kbps;
    sets[0].mPlay[nBands::eVelvetOrchard] = sets[0].mPlay[nBands::eMudcat] = true;
    sets[1].mBitrate = nConfig::eBitrateVbr;
    sets[1].mPlay[nBands::eOnwarde] = sets[1].mPlay[nBands::eBasslineCaravan] = sets[1].mPlay[nBands::eDrumfireBand] =
        true;
    // Compares with the struct's own operator==, which covers the bitrate and every band.
    auto same = [](const nConfig::tOptionsPageChoices& a, const nConfig::tOptionsPageChoices& b) { return a == b; };
    nConfig::SetChoices(sets[0]);
    std::atomic<bool> done{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        for (unsigned i = 0; !done; ++i, ++writes) nConfig::SetChoices(sets[i % 2]);
    });
    // The loop runs until both 20000 copies have been taken and the writer has made 20000 writes,
    // so the copies overlap the writes however the threads are scheduled.
    int mixed = 0;
    // Copies taken while the writer runs, however the threads are scheduled.
    for (int i = 0; i < 20000 || writes < 20000; ++i) {
        const nConfig::tOptionsPageChoices copy = nConfig::GetChoices();
        if (!same(copy, sets[0]) && !same(copy, sets[1])) ++mixed;
    }
    done = true;
    writer.join();
    EXPECT_EQ(mixed, 0);
    // With nobody writing, the copy is what was set, the bands no one can
    // choose included.
    nConfig::ResetConfig();
    // After the writer has joined and the store has been reset, the copy must hold vbr and each
    // band's default, the non-choosable ones included.
    const nConfig::tOptionsPageChoices initial = nConfig::GetChoices();
    EXPECT_EQ(initial.mBitrate, nConfig::eBitrateVbr);
    for (const nBands::tBand& band : nBands::kBands)
        EXPECT_EQ(initial.mPlay[band.mBand], band.mChosenByDefault) << band.mSettingsKey;
}

// ---- The two site addresses ----

TEST_F(SettingsTest, SiteAddressesAreReadAndCheckedButNeverWritten) {
    // Each value is written to both address keys. Archive addresses lose a trailing slash and
    // ticket addresses gain one; a refused value leaves the default and logs a line naming its
    // key.
    struct tCase {
        const char* mValue;
        const char* mArchive;  // null: the value is refused
        const char* mTicket;
    };
    const tCase kCases[] = {
        {"http://mirror.example", "http://mirror.example", "http://mirror.example/"},
        {"https://mirror.example/", "https://mirror.example", "https://mirror.example/"},
        {"HTTP://Mirror.example:8080/base", "HTTP://Mirror.example:8080/base", "HTTP://Mirror.example:8080/base/"},
        {"http://127.0.0.1:9000/", "http://127.0.0.1:9000", "http://127.0.0.1:9000/"},
        {"ftp://mirror.example", nullptr, nullptr},
        {"mirror.example", nullptr, nullptr},
        {"http://", nullptr, nullptr},
        {"http:///path", nullptr, nullptr},
        {"http://a b.example", nullptr, nullptr},
        {"http://mirror.example/?q=1", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    // Resets and renames per case so a refused value shows the built-in default rather than an
    // address accepted in an earlier case.
    for (const tCase& c : kCases) {
        nConfig::ResetConfig();
        nConfig::SetConfigFilename(mFile);
        const std::string text =
            std::string("[Tapehound]\narchive_url=") + c.mValue + "\nticket_image_url=" + c.mValue + "\n";
        WriteSettings(text);
        // Created before ReadConfig so that it catches the messages the read logs.
        cLogCapture log;
        nConfig::ReadConfig();
        EXPECT_EQ(nConfig::GetArchiveUrl(), c.mArchive ? c.mArchive : "http://tapevault.example") << c.mValue;
        EXPECT_EQ(nConfig::GetTicketImageUrl(), c.mTicket ? c.mTicket : "http://tickets.tapevault.example/")
            << c.mValue;
        // A log line naming the key must appear exactly when that key's value was refused.
        EXPECT_EQ(log.Contains("archive_url"), c.mArchive == nullptr) << c.mValue;
        EXPECT_EQ(log.Contains("ticket_image_url"), c.mTicket == nullptr) << c.mValue;

        // The save must leave both lines holding exactly what the user wrote, refused values
        // included, and not the cleaned or default address.
        nConfig::SaveConfig();
        std::string value;
        ASSERT_TRUE(nConfig::ReadProfileValue("Tapehound", "archive_url", value, mFile));
        EXPECT_EQ(value, c.mValue) << "never written back";
        ASSERT_TRUE(nConfig::ReadProfileValue("Tapehound", "ticket_image_url", value, mFile));
        EXPECT_EQ(value, c.mValue) << "never written back";
    }
}

// prefetch_next_show counts as on only for 1. A file without the key leaves it on, and a save
// never adds, changes or removes the line.
TEST_F(SettingsTest, PrefetchSettingIsReadAsABooleanAndNeverWritten) {
    const struct {
        const char* mLine;  // null: no such key
        bool mOn;
    } kCases[] = {
        {nullptr, true},
        {"prefetch_next_show=0", false},
        {"prefetch_next_show=1", true},
        {"prefetch_next_show=2", false},
        {"prefetch_next_show=", false},
        {"prefetch_next_show=off", false},
    };
    // When mLine is null the file still gets a Tapehound section, through bitrate=0, so the case
    // tests a missing key and not a missing section.
    for (const auto& c : kCases) {
        nConfig::ResetConfig();
        nConfig::SetConfigFilename(mFile);
        const std::string text = std::string("[Tapehound]\n") + (c.mLine ? c.mLine : "bitrate=0") + "\n";
        WriteSettings(text);
        nConfig::ReadConfig();
        EXPECT_EQ(nConfig::GetPrefetchNextShow(), c.mOn) << text;
        // A save keeps the user's line as it is and adds none.
        nConfig::SetPrefetchNextShow(!c.mOn);
        // The value in memory was just flipped, so an unchanged file shows that the save does not
        // write this key.
        nConfig::SaveConfig();
        std::string value;
        EXPECT_EQ(nConfig::ReadProfileValue("Tapehound", "prefetch_next_show", value, mFile), c.mLine != nullptr);
        if (c.mLine) {
            EXPECT_EQ("prefetch_next_show=" + value, c.mLine);
        }
    }
    // After the loop the last case left it off in memory; resetting has to bring back on.
    nConfig::ResetConfig();
    EXPECT_TRUE(nConfig::GetPrefetchNextShow()) << "on when the plug-in is loaded";
}

// Setting an address changes only memory; the saved file holds the standard keys and no
// archive_url.
TEST_F(SettingsTest, SaveConfigDoesNotAddTheSiteAddresses) {
    nConfig::SetArchiveUrl("http://elsewhere.example/");
    nConfig::SaveConfig();
    EXPECT_EQ(Lf(FileText()), kInitialSection);
    EXPECT_EQ(nConfig::GetArchiveUrl(), "http://elsewhere.example");
}

// The setters apply the same rules as reading: archive addresses end without a slash and ticket
// addresses with one, whether the given value had it or not.
TEST_F(SettingsTest, AddressSettersKeepTheirSlashRules) {
    nConfig::SetArchiveUrl("http://a.example/");
    nConfig::SetTicketImageUrl("http://t.example/images");
    EXPECT_EQ(nConfig::GetArchiveUrl(), "http://a.example");
    EXPECT_EQ(nConfig::GetTicketImageUrl(), "http://t.example/images/");
    nConfig::SetArchiveUrl("http://a.example");
    nConfig::SetTicketImageUrl("http://t.example/");
    EXPECT_EQ(nConfig::GetArchiveUrl(), "http://a.example");
    EXPECT_EQ(nConfig::GetTicketImageUrl(), "http://t.example/");
}

// ---- The profile functions ----

TEST_F(SettingsTest, ProfileIntegersAndBooleansRoundTrip) {
    // Each case writes the same key again, so the value is replaced in place rather than added as
    // a second line.
    struct tCase {
        int mWritten;
        const char* mText;
        int mRead;
    };
    // Worked case: -5 is stored as the text "-5" but reads back as 0, not as the fallback 77.
    // 2147483647 is the largest int and must round-trip unchanged.
    const tCase kCases[] = {
        {0, "0", 0}, {1, "1", 1}, {123456, "123456", 123456}, {-5, "-5", 0}, {2147483647, "2147483647", 2147483647}};
    // Each write must report success, the stored text must be exactly mText, and the integer read
    // must be mRead.
    for (const tCase& c : kCases) {
        EXPECT_NE(nConfig::WritePrivateProfileInt("Numbers", "n", c.mWritten, mFile), 0);
        std::string text;
        ASSERT_TRUE(nConfig::ReadProfileValue("Numbers", "n", text, mFile));
        EXPECT_EQ(text, c.mText);
        EXPECT_EQ(nConfig::ReadPrivateProfileInt("Numbers", "n", 77, mFile), c.mRead) << c.mText;
    }

    // Booleans are stored as 1 and 0.
    EXPECT_NE(nConfig::WritePrivateProfileBool("Flags", "on", true, mFile), 0);
    EXPECT_NE(nConfig::WritePrivateProfileBool("Flags", "off", false, mFile), 0);
    // Section and key names are matched without regard to case, so "flags"/"ON" finds
    // "Flags"/"on".
    EXPECT_TRUE(nConfig::GetPrivateProfileBool("flags", "ON", false, mFile));
    EXPECT_FALSE(nConfig::GetPrivateProfileBool("flags", "OFF", true, mFile));
    // After the table ran, only the last integer is left in [Numbers], and [Flags] follows as a
    // new section.
    EXPECT_EQ(Lf(FileText()), "[Numbers]\nn=2147483647\n[Flags]\non=1\noff=0\n");
}

// The fallback is returned for a missing key, a missing section and a missing file, each tried
// with both fallbacks.
TEST_F(SettingsTest, MissingKeysReadAsTheDefault) {
    WriteSettings("[Flags]\nempty=\n");
    const std::string nowhere = mDir.File("missing.ini");
    for (bool fallback : {false, true}) {
        EXPECT_EQ(nConfig::GetPrivateProfileBool("Flags", "absent", fallback, mFile), fallback);
        EXPECT_EQ(nConfig::GetPrivateProfileBool("NoSection", "empty", fallback, mFile), fallback);
        EXPECT_EQ(nConfig::GetPrivateProfileBool("Flags", "empty", fallback, nowhere), fallback);
        // A key that is present but empty is not missing: the boolean reads false whatever the
        // fallback.
        EXPECT_FALSE(nConfig::GetPrivateProfileBool("Flags", "empty", fallback, mFile)) << "empty is present";
    }
    EXPECT_EQ(nConfig::ReadPrivateProfileInt("Flags", "absent", -3, mFile), -3);
    // Likewise the empty key reads 0 as an integer, while the absent one gives the fallback -3.
    EXPECT_EQ(nConfig::ReadPrivateProfileInt("Flags", "empty", -3, mFile), 0);
}

TEST_F(SettingsTest, WriteFailuresChangeNothing) {
    // A folder where the settings file should be: reads give the defaults,
    // writes fail, and the folder stays as it was.
    const std::string folder = mDir.File("folder.ini");
    // A folder in the place of the settings file makes every write fail while the name still
    // exists.
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    nConfig::SetConfigFilename(folder);
    // The save fails, yet the variable keeps the new value; the call does not roll it back.
    nConfig::SetPlaylistWarning(false);
    EXPECT_FALSE(nConfig::GetPlaylistWarning()) << "the variable keeps the new value";
    // A failed write reports 0.
    EXPECT_EQ(nConfig::WritePrivateProfileInt("S", "k", 1, folder), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The failed writes must leave nothing inside the folder, so no helper file is left over.
    EXPECT_TRUE(nTestUtil::ListFolder(folder).empty());
    EXPECT_EQ(nConfig::ReadPrivateProfileInt("S", "k", 5, folder), 5);

    // A file in a folder that does not exist.
    EXPECT_EQ(nConfig::WritePrivateProfileInt("S", "k", 1, mDir.File("no-such-folder/x.ini")), 0);
    // Writing does not create missing folders.
    EXPECT_FALSE(nTestUtil::FileExists(mDir.File("no-such-folder")));
    // Only folder.ini exists in the test folder: the failures created no settings file, no folder
    // and no helper file.
    EXPECT_EQ(nTestUtil::ListFolder(mDir.Path()), std::vector<std::string>{"folder.ini"});

    // Names and values one line cannot hold are refused, not written.
    WriteSettings("[S]\nk=1\n");
    // Cases refused by the profile functions: '=' in a key name, an empty key, an empty section,
    // ']' in a section name, and a value containing line breaks that would start a new section.
    EXPECT_EQ(nConfig::WriteProfileValue("S", "a=b", "1", mFile), 0);
    EXPECT_EQ(nConfig::WriteProfileValue("S", "", "1", mFile), 0);
    EXPECT_EQ(nConfig::WriteProfileValue("", "k", "1", mFile), 0);
    EXPECT_EQ(nConfig::WriteProfileValue("S]", "k", "1", mFile), 0);
    // If this were written the file would gain an [Evil] section; the byte comparison below shows
    // nothing was written.
    EXPECT_EQ(nConfig::WriteProfileValue("S", "k", "1\n[Evil]\nx=1", mFile), 0);
    EXPECT_EQ(FileText(), "[S]\nk=1\n");
    // An empty file name is refused as well.
    EXPECT_EQ(nConfig::WriteProfileValue("S", "k", "1", ""), 0);
}

// Leading and trailing blanks, quotes and an empty value must all come back byte for byte from
// ReadProfileValue.
TEST_F(SettingsTest, ValuesWithBlanksReadBackAsWritten) {
    for (const char* value : {" padded ", "'quoted'", "plain", ""}) {
        EXPECT_NE(nConfig::WriteProfileValue("Text", "v", value, mFile), 0) << value;
        std::string got;
        ASSERT_TRUE(nConfig::ReadProfileValue("Text", "v", got, mFile)) << value;
        EXPECT_EQ(got, value);
    }
}

#ifndef _WIN32
// The portable writer's own file handling; the Windows profile functions do
// theirs.
TEST_F(SettingsTest, PortableWriterKeepsTheFileItself) {
    // The file has no Tapehound section, so SaveConfig appends the whole of kInitialSection after
    // [Winamp].
    WriteSettings("[Winamp]\nutf8=1\n");
    ASSERT_EQ(chmod(mFile.c_str(), 0604), 0);
    nConfig::SaveConfig();
    struct stat info;
    ASSERT_EQ(stat(mFile.c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission bits, so the replaced
    // file must still be mode 0604.
    EXPECT_EQ(info.st_mode & 07777, 0604u) << "permissions survive the replacement";

    // A settings file reached through a symbolic link is written through it.
    const std::string link = mDir.File("link.ini");
    // link.ini points at mFile; the write goes through the name of the link.
    ASSERT_EQ(symlink(mFile.c_str(), link.c_str()), 0);
    EXPECT_NE(nConfig::WritePrivateProfileInt("Winamp", "utf8", 0, link), 0);
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // The link is still a link, and the target shows both changes: utf8 is now 0 and the section
    // saved earlier is still there.
    EXPECT_EQ(FileText(), std::string("[Winamp]\nutf8=0\n") + kInitialSection);
}

// A link whose target does not exist yet is still followed; the write must create the target, not
// replace the link.
TEST_F(SettingsTest, PortableWriterFollowsLinksToFilesNotYetThere) {
    // A link whose target does not exist yet (a settings file kept on
    // another disk, not written before): the write creates the target and the
    // link stays, as for a link to an existing file.
    struct tCase {
        const char* what;
        bool relative;
    } cases[] = {{"absolute link", false}, {"relative link", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nTestUtil::cTempDir elsewhere;
        const std::string target = elsewhere.File("real.ini");
        const std::string link = mDir.File(std::string("link-") + (c.relative ? "r" : "a") + ".ini");
        // A relative link is resolved against the folder holding the link, so its text is computed
        // relative to mDir and not to the working directory.
        const std::string linkText = c.relative ? std::filesystem::relative(target, mDir.Path()).string() : target;
        ASSERT_EQ(symlink(linkText.c_str(), link.c_str()), 0);
        // The write goes through the dangling link, so the target is created.
        EXPECT_NE(nConfig::WritePrivateProfileInt("Tapehound", "bitrate", 1, link), 0);
        struct stat info;
        ASSERT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link is kept";
        std::string text;
        ASSERT_TRUE(nTestUtil::ReadFile(target, text));
        EXPECT_EQ(text, "[Tapehound]\nbitrate=1\n");
        // The target's folder may then hold only real.ini, with no helper file left beside it.
        EXPECT_EQ(nTestUtil::ListFolder(elsewhere.Path()), std::vector<std::string>{"real.ini"});
    }
}

TEST_F(SettingsTest, PortableWriterLeavesFilesItCannotReadAlone) {
    // Something that is not a regular file is never replaced.
    const std::string fifo = mDir.File("fifo.ini");
    // A FIFO is not a regular file, so the write has to refuse it rather than replace it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(nConfig::WritePrivateProfileInt("S", "k", 1, fifo), 0);
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // A UTF-16 file is kept as it is rather than mixed with byte text.
    const std::string utf16("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0", 22);
    // The explicit length 22 is needed because the bytes contain zeros, and a plain C-string
    // constructor would stop at the first of them.
    WriteSettings(utf16);
    // The write is refused, and the exact byte comparison shows the file is unchanged.
    EXPECT_EQ(nConfig::WritePrivateProfileInt("S", "k", 1, mFile), 0);
    EXPECT_EQ(FileText(), utf16);
}
#endif

}  // namespace
