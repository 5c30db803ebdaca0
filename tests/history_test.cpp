/*
 * Tests for cShowHistory, the store of played shows kept as history.xml in a data folder, and for
 * the nSafeFile helpers it saves through. HistoryTest gives each test a fresh temporary folder and
 * points mHistory at it. Tests write history files by hand with HistoryXml, ShowXml and FieldsXml,
 * or through AddShow, which saves at once, then check what a fresh store loads with Reload. The
 * cases cover format and number rules, backups of files read only in part, saves that fail
 * partway, merges between stores sharing one file, links, display texts, sort orders and the file
 * helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "TestUtil.h"
#include "core/Show.h"
#include "core/StringHelpers.h"
#include "core/SafeFile.h"
#include "history/ShowHistory.h"
#include "xml/XmlReader.h"
#include "xml/XmlWriter.h"

namespace {

using tItem = cShowHistory::cShowHistoryItem;
namespace fs = std::filesystem;

#ifdef _WIN32
// This is the separator expected between the data folder and the file name. GetHistoryFileFullPath
// must join the two with exactly one of these.
const std::string kSep = "\\";
#else
const std::string kSep = "/";
#endif

const std::wstring kGuitar = L"\U0001F3B8";  // outside the BMP: a surrogate pair on Windows

// Only the fields the history copies are set. With the defaults, every show has the same venue,
// artist, date and credits, so tests that need shows told apart vary the identifier alone.
cShow MakeShow(const std::wstring& identifier, const std::wstring& venue = L"Fillmore East",
               const std::wstring& artist = L"Velvet Orchard", tDate date = tDate(3, 14, 1981),
               const std::wstring& taper = L"Tom", const std::wstring& transferer = L"Ann") {
    cShow show;
    show.mIdentifier = identifier;
    show.mVenue = venue;
    show.mArtist = artist;
    show.mDate = date;
    show.mTaper = taper;
    show.mTransferer = transferer;
    return show;
}

// One show element with the given inner XML.
std::string ShowXml(const std::string& inner) { return "<show>\n" + inner + "</show>\n"; }

// These are the fields of one stored show. The venue is "V " plus the identifier, so a test can
// tell which show a loaded item came from. The play count of 3 is the base that the merge tests
// add their extra plays to.
std::string FieldsXml(const std::string& identifier, const std::string& extra = "") {
    return "<identifier>" + identifier + "</identifier><venue>V " + identifier +
           "</venue><date>1/2/1990</date><recorded>R</recorded><transferred>T</transferred>"
           "<playcount>3</playcount><lastplayed>1000</lastplayed><preference>1</preference>" +
           extra;
}

// A whole history file; versionAttribute is the attribute text with its
// leading blank (e.g. ` version="1.10"`), or empty for none.
std::string HistoryXml(const std::string& versionAttribute, const std::string& shows) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<showHistory" + versionAttribute + ">\n" + shows +
           "</showHistory>\n";
}

// A file that cannot be read fails the current test but does not stop it, and gives an empty
// string.
std::string Slurp(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(nTestUtil::ReadFile(path, bytes)) << path;
    return bytes;
}

// Every name holding ".bak" counts, so ".bak", ".bak1" and ".bak2" are all listed, sorted so that
// lists compare in a fixed order.
std::vector<std::string> BackupFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& name : nTestUtil::ListFolder(folder))
        if (name.find(".bak") != std::string::npos) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override { mHistory.SetDataFolder(mDir.Path()); }
    // -1 turns off injected write failures. A test that stopped partway through an injection
    // therefore cannot leave the next test's saves failing.
    void TearDown() override { cXmlWriter::FailAfterOperationsForTesting(-1); }

    std::string HistoryFile() const { return mDir.File("history.xml"); }
    void WriteHistoryFile(const std::string& bytes) { ASSERT_TRUE(nTestUtil::WriteFile(HistoryFile(), bytes)); }

    // A fresh store over the same folder, loaded from the file.
    cShowHistory Reload() {
        // The load is checked with EXPECT rather than ASSERT, so a failed load still returns a
        // store. Its item count then shows how the load went wrong.
        cShowHistory reloaded;
        reloaded.SetDataFolder(mDir.Path());
        EXPECT_TRUE(reloaded.LoadHistory());
        return reloaded;
    }

    // Members are built in the order declared and destroyed in reverse, so mHistory goes away
    // before its folder does.
    nTestUtil::cTempDir mDir;
    cShowHistory mHistory;
};

// Each stored field is compared on its own, so a failure names the field that differs.
void ExpectSameItem(const tItem& actual, const tItem& expected) {
    EXPECT_EQ(actual.mIdentifier, expected.mIdentifier);
    EXPECT_EQ(actual.mArtist, expected.mArtist);
    EXPECT_EQ(actual.mVenue, expected.mVenue);
    EXPECT_EQ(actual.mDate, expected.mDate);
    EXPECT_EQ(actual.mRecordedBy, expected.mRecordedBy);
    EXPECT_EQ(actual.mTransferredBy, expected.mTransferredBy);
    EXPECT_EQ(actual.mPlayCount, expected.mPlayCount);
    EXPECT_EQ(actual.mLastPlayed, expected.mLastPlayed);
    EXPECT_EQ(actual.mPreference, expected.mPreference);
}

// ---------------------------------------------------------------------------
// Paths

TEST_F(HistoryTest, FilePathIsDataFolderSeparatorAndName) {
    // The folder, one separator, then "history.xml".
    EXPECT_EQ(mHistory.GetHistoryFileFullPath(), mDir.Path() + kSep + "history.xml");

    cShowHistory withTrailingSeparator;
    // A trailing separator on the folder is not doubled in the path.
    withTrailingSeparator.SetDataFolder(mDir.Path() + kSep);
    EXPECT_EQ(withTrailingSeparator.GetHistoryFileFullPath(), mDir.Path() + kSep + "history.xml");

    // Changing the folder builds the path anew.
    mHistory.SetDataFolder(mDir.Path() + kSep + "other");
    EXPECT_EQ(mHistory.GetHistoryFileFullPath(), mDir.Path() + kSep + "other" + kSep + "history.xml");
}

// Without a data folder there is no file path, and a load returns false. An added show is still
// kept in memory. A save returns false and logs "No data folder".
TEST(HistoryWithoutFolder, HasNoFileAndNeitherLoadsNorSaves) {
    nTestUtil::cLogCapture log;
    cShowHistory history;
    EXPECT_EQ(history.GetHistoryFileFullPath(), "");
    EXPECT_FALSE(history.LoadHistory());
    history.AddShow(MakeShow(L"gd1981"));
    EXPECT_EQ(history.GetNumItems(), 1);  // remembered for this run all the same
    EXPECT_FALSE(history.SaveHistory());
    EXPECT_TRUE(log.Contains("No data folder"));
}

// ---------------------------------------------------------------------------
// Adding and replaying

TEST_F(HistoryTest, MissingFileLoadsNothingAndFirstSaveCreatesIt) {
    // A missing file loads nothing and returns false, and loading does not create the file.
    EXPECT_FALSE(mHistory.LoadHistory());
    EXPECT_EQ(mHistory.GetNumItems(), 0);
    EXPECT_FALSE(nTestUtil::FileExists(HistoryFile()));

    // AddShow saves at once, so this first add creates the file.
    mHistory.AddShow(MakeShow(L"vo1981-03-14"));
    ASSERT_TRUE(nTestUtil::FileExists(HistoryFile()));
    cShowHistory reloaded = Reload();
    ASSERT_EQ(reloaded.GetNumItems(), 1);
    EXPECT_EQ(reloaded.GetShowHistoryItem(0).GetIdentifier(), L"vo1981-03-14");

    // Only the history file is left: no temporary file, no backup.
    EXPECT_EQ(nTestUtil::ListFolder(mDir.Path()), std::vector<std::string>{"history.xml"});
    EXPECT_EQ(mHistory.GetBackupPath(), "");
}

TEST_F(HistoryTest, NewShowBecomesAnItemPlayedOnceNow) {
    // The two readings of time(nullptr) bracket the add. mLastPlayed must fall between them, which
    // shows it is recorded in seconds since the epoch.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    mHistory.AddShow(MakeShow(L"vo1981-03-14", L"Th\u00e9\u00e2tre Saint-Denis ", L"Velvet Orchard", tDate(3, 14, 1981),
                              L"Tom", L"Ann"));
    const int64_t after = static_cast<int64_t>(std::time(nullptr));

    ASSERT_EQ(mHistory.GetNumItems(), 1);
    const tItem& item = mHistory.GetShowHistoryItem(0);
    EXPECT_EQ(item.GetIdentifier(), L"vo1981-03-14");
    EXPECT_EQ(item.GetArtist(), L"Velvet Orchard");
    // The display name is the venue exactly as given, trailing space included.
    EXPECT_EQ(item.GetDisplayName(), L"Th\u00e9\u00e2tre Saint-Denis ");
    // The show date is shown as month/day/year without leading zeros.
    EXPECT_EQ(item.GetDisplayDate(), L"3/14/1981");
    EXPECT_EQ(item.mRecordedBy, L"Tom");
    EXPECT_EQ(item.mTransferredBy, L"Ann");
    EXPECT_EQ(item.mPlayCount, 1);
    EXPECT_GE(item.mLastPlayed, before);
    EXPECT_LE(item.mLastPlayed, after);
    // A new item starts neutral. The sorting cases below give neutral as 1 and liked as 2.
    EXPECT_EQ(item.GetPreference(), tItem::ePreferenceNeutral);
}

TEST_F(HistoryTest, ReplayedShowCountsAgainAndKeepsItsPlace) {
    mHistory.AddShow(MakeShow(L"first"));
    mHistory.AddShow(MakeShow(L"second"));
    // The last-played time is set far back, so the replay's new time is seen as a change.
    mHistory.GetShowHistoryItem(0).mLastPlayed = 1000;  // as if played long ago

    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    // The same identifier with other details: the stored fields are kept.
    mHistory.AddShow(MakeShow(L"first", L"Another Venue", L"Another Band"));

    ASSERT_EQ(mHistory.GetNumItems(), 2);
    const tItem& replayed = mHistory.GetShowHistoryItem(0);
    EXPECT_EQ(replayed.GetIdentifier(), L"first");
    EXPECT_EQ(replayed.mPlayCount, 2);
    EXPECT_GE(replayed.mLastPlayed, before);
    // On a replay the stored venue and artist are kept; only the count and time change.
    EXPECT_EQ(replayed.GetDisplayName(), L"Fillmore East");
    EXPECT_EQ(replayed.GetArtist(), L"Velvet Orchard");
    EXPECT_EQ(mHistory.GetShowHistoryItem(1).GetIdentifier(), L"second");
    EXPECT_EQ(mHistory.GetShowHistoryItem(1).mPlayCount, 1);

    // AddShow saved the replay.
    cShowHistory reloaded = Reload();
    ASSERT_EQ(reloaded.GetNumItems(), 2);
    ExpectSameItem(reloaded.GetShowHistoryItem(0), replayed);
}

TEST_F(HistoryTest, FindShowMatchesTheIdentifierExactly) {
    mHistory.AddShow(MakeShow(L"vo1981"));
    mHistory.AddShow(MakeShow(L"vo1982"));
    ASSERT_NE(mHistory.FindShow(MakeShow(L"vo1982")), nullptr);
    EXPECT_EQ(mHistory.FindShow(MakeShow(L"vo1982")), &mHistory.GetShowHistoryItem(1));
    // Identifiers match whole and case-sensitively: a different case or a prefix finds nothing.
    EXPECT_EQ(mHistory.FindShow(MakeShow(L"VO1982")), nullptr);
    EXPECT_EQ(mHistory.FindShow(MakeShow(L"vo198")), nullptr);
}

// The count stays at INT32_MAX instead of wrapping to a negative number.
TEST_F(HistoryTest, PlayCountStopsAtItsLimit) {
    tItem item;
    item.mPlayCount = INT32_MAX;
    item.MarkAsJustPlayed();
    EXPECT_EQ(item.mPlayCount, INT32_MAX);
}

TEST_F(HistoryTest, LikeSurvivesSaveAndReload) {
    mHistory.AddShow(MakeShow(L"a"));
    mHistory.AddShow(MakeShow(L"b"));
    mHistory.GetShowHistoryItem(1).SetPreference(tItem::ePreferenceLiked);
    ASSERT_TRUE(mHistory.SaveHistory());
    {
        cShowHistory reloaded = Reload();
        ASSERT_EQ(reloaded.GetNumItems(), 2);
        EXPECT_EQ(reloaded.GetShowHistoryItem(0).GetPreference(), tItem::ePreferenceNeutral);
        EXPECT_EQ(reloaded.GetShowHistoryItem(1).GetPreference(), tItem::ePreferenceLiked);
    }
    // Taking the like back.
    mHistory.GetShowHistoryItem(1).SetPreference(tItem::ePreferenceNeutral);
    ASSERT_TRUE(mHistory.SaveHistory());
    EXPECT_EQ(Reload().GetShowHistoryItem(1).GetPreference(), tItem::ePreferenceNeutral);
}

// ---------------------------------------------------------------------------
// File format

TEST_F(HistoryTest, AllFieldsSurviveARoundTrip) {
    // The texts carry every XML special character (&, <, >, quotes and "]]>") and a character
    // outside the BMP. The play count is the largest 32-bit value, and the time needs more than 32
    // bits.
    tItem full;
    full.mIdentifier = L"vo-1981.03.14_sbd&<x>";
    full.mArtist = L"Velvet & <Orchard>";
    full.mVenue = L"Th\u00e9\u00e2tre Saint-Denis " + kGuitar;
    full.mDate = L"3/14/1981";
    full.mRecordedBy = L"Tom \"Mic\" O'Neil";
    full.mTransferredBy = L"\u65e5\u672c " + kGuitar + L" ]]> end";
    full.mPlayCount = 2147483647;
    full.mLastPlayed = 9000000000000LL;  // beyond 32 bits
    full.mPreference = tItem::ePreferenceLiked;

    tItem sparse;  // empty texts must come back empty, not as something else
    sparse.mIdentifier = L"only-id";
    sparse.mPlayCount = -4;
    sparse.mLastPlayed = -1;
    // A preference number with no named value is written and read back unchanged.
    sparse.mPreference = static_cast<tItem::ePreference>(7);  // unknown numbers are kept

    cShowHistory source;
    source.SetDataFolder(mDir.Path());
    // The two adds only create two slots, which are then overwritten by hand. SaveHistory below
    // writes the replaced items over what the adds saved.
    source.AddShow(MakeShow(L"placeholder-1"));
    source.AddShow(MakeShow(L"placeholder-2"));
    source.GetShowHistoryItem(0) = full;
    source.GetShowHistoryItem(1) = sparse;
    ASSERT_TRUE(source.SaveHistory());

    cShowHistory reloaded = Reload();
    ASSERT_EQ(reloaded.GetNumItems(), 2);
    ExpectSameItem(reloaded.GetShowHistoryItem(0), full);
    ExpectSameItem(reloaded.GetShowHistoryItem(1), sparse);

    const std::string text = Slurp(HistoryFile());
    // Whatever file was there before, a save writes version "1.10".
    EXPECT_NE(text.find("<showHistory version=\"1.10\""), std::string::npos) << text;
    EXPECT_NE(text.find("Th\xc3\xa9\xc3\xa2tre"), std::string::npos) << "stored as UTF-8";
    // An empty field is written as an opening and a closing tag, not as a self-closing element.
    EXPECT_NE(text.find("<artist></artist>"), std::string::npos) << "empty fields keep both tags";
    EXPECT_EQ(text.find("<artist/>"), std::string::npos);
}

// The numbers are written as plain decimals at both ends of their ranges and
// around zero, and come back as they were.
TEST_F(HistoryTest, NumbersAtTheirLimitsSurviveARoundTrip) {
    // written lists the element texts expected in the file, separated by '|'. Each one must appear
    // somewhere in the saved file.
    const struct {
        int32_t playCount;
        int64_t lastPlayed;
        int32_t preference;
        const char* written;
    } cases[] = {
        {0, 0, 0, "<playcount>0</playcount>|<lastplayed>0</lastplayed>|<preference>0</preference>"},
        {INT32_MIN, INT64_MIN, -1,
         "<playcount>-2147483648</playcount>|<lastplayed>-9223372036854775808</lastplayed>|"
         "<preference>-1</preference>"},
        {INT32_MAX, INT64_MAX, 10,
         "<playcount>2147483647</playcount>|<lastplayed>9223372036854775807</lastplayed>|"
         "<preference>10</preference>"},
        {-10, -9, 9, "<playcount>-10</playcount>|<lastplayed>-9</lastplayed>|<preference>9</preference>"},
    };
    cShowHistory source;
    source.SetDataFolder(mDir.Path());
    for (const auto& c : cases) {
        // The count is part of the identifier, so each add makes a new item rather than replaying
        // an earlier one, for example "show 0" and "show -10".
        source.AddShow(MakeShow(L"show " + std::to_wstring(c.playCount)));
        tItem& item = source.GetShowHistoryItem(source.GetNumItems() - 1);
        item.mPlayCount = c.playCount;
        item.mLastPlayed = c.lastPlayed;
        item.mPreference = static_cast<tItem::ePreference>(c.preference);
    }
    ASSERT_TRUE(source.SaveHistory());
    const std::string text = Slurp(HistoryFile());
    cShowHistory reloaded = Reload();
    ASSERT_EQ(reloaded.GetNumItems(), static_cast<int>(sizeof cases / sizeof cases[0]));
    for (int i = 0; i < reloaded.GetNumItems(); ++i) {
        std::istringstream fields(cases[i].written);
        // This splits written at each '|', giving one element to look for per field.
        for (std::string field; std::getline(fields, field, '|');)
            EXPECT_NE(text.find(field), std::string::npos) << field << " in\n" << text;
        ExpectSameItem(reloaded.GetShowHistoryItem(i), source.GetShowHistoryItem(i));
    }
}

// The control character 0x01, the lone surrogate and 0xFFFF each come back as U+FFFD. The show
// saved after them must still load.
TEST_F(HistoryTest, CharactersXmlCannotCarryAreStoredAsReplacementCharacters) {
    std::wstring venue = L"a";
    venue += static_cast<wchar_t>(0x01);
    venue += L"b";
    venue += static_cast<wchar_t>(0xD800);  // a lone surrogate
    venue += L"c";
    venue += static_cast<wchar_t>(0xFFFF);
    mHistory.AddShow(MakeShow(L"odd", venue));
    mHistory.AddShow(MakeShow(L"after"));

    cShowHistory reloaded = Reload();
    ASSERT_EQ(reloaded.GetNumItems(), 2) << "the odd text must not break the rest of the file";
    EXPECT_EQ(reloaded.GetShowHistoryItem(0).GetDisplayName(),
              L"a\uFFFD"
              L"b\uFFFD"
              L"c\uFFFD");
    EXPECT_EQ(reloaded.GetShowHistoryItem(1).GetIdentifier(), L"after");
}

// The version is read as a leading decimal number. "1.10e" stops before the bare "e" and reads
// 1.10, while "1e1" takes the exponent and reads 10. A missing or unreadable version reads as 0.
// Versions below 1.1 (here 0 and 1.00) give shows without an artist element the default artist.
// Versions from 2 up load no shows. LoadHistory returns true in every case.
TEST_F(HistoryTest, VersionDecidesWhetherShowsLoadAndTheDefaultArtist) {
    struct tCase {
        const char* versionAttribute;
        bool withArtistElement;
        int expectedItems;
        const wchar_t* expectedArtist;
    } cases[] = {
        {" version=\"1.00\"", false, 2, L"Velvet Orchard"},
        {" version=\"1.00\"", true, 2, L"Named Band"},  // an artist element still wins
        {" version=\"1.10\"", false, 2, L""},
        {" version=\"1.1\"", false, 2, L""},
        {" version=\"1.50\"", false, 2, L""},
        {"", false, 2, L"Velvet Orchard"},                   // no version: 0
        {" version=\"abc\"", false, 2, L"Velvet Orchard"},   // not a number: 0
        {" version=\"1,10\"", false, 2, L"Velvet Orchard"},  // reads as 1, whatever the locale
        {" version=\"1.99\"", false, 2, L""},
        {" version=\"1.10e\"", false, 2, L""},  // what follows the number does not undo it
        {" version=\"2.0-beta\"", false, 0, L""},
        {" version=\"1e1\"", false, 0, L""},
        {" version=\"2.00\"", false, 0, L""},
        {" version=\"10\"", true, 0, L""},
        {" version=\"99999999999999999999999999999999999999999\"", true, 0, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("version attribute:") + c.versionAttribute +
                     (c.withArtistElement ? " with artist" : " without artist"));
        const std::string artist = c.withArtistElement ? "<artist>Named Band</artist>" : "";
        WriteHistoryFile(
            HistoryXml(c.versionAttribute, ShowXml(FieldsXml("one", artist)) + ShowXml(FieldsXml("two", artist))));
        cShowHistory history;
        history.SetDataFolder(mDir.Path());
        EXPECT_TRUE(history.LoadHistory());
        ASSERT_EQ(history.GetNumItems(), c.expectedItems);
        for (int i = 0; i < history.GetNumItems(); ++i) {
            EXPECT_EQ(history.GetShowHistoryItem(i).GetArtist(), c.expectedArtist);
            EXPECT_EQ(history.GetShowHistoryItem(i).GetDisplayName(), i == 0 ? L"V one" : L"V two");
        }
    }
}

// Each number is read by the leading-integer rule: leading blanks are skipped, one optional sign
// is allowed, then digits up to the first non-digit. With no digits the field keeps its default of
// 0, 0 and 1. Values out of range stop at the type's limits. For example, "99999999999" gives
// INT32_MAX, "--1" keeps the default, and "2147483648" as a preference gives INT32_MAX.
TEST_F(HistoryTest, NumbersAreReadAsLeadingIntegers) {
    struct tCase {
        const char* fields;
        int32_t playCount;
        int64_t lastPlayed;
        int32_t preference;
    } cases[] = {
        {"", 0, 0, 1},  // missing elements keep the defaults
        {"<playcount></playcount><lastplayed></lastplayed><preference></preference>", 0, 0, 1},
        {"<playcount/><lastplayed/><preference/>", 0, 0, 1},
        {"<playcount>   </playcount>", 0, 0, 1},
        {"<playcount> 12abc</playcount><lastplayed>+77x</lastplayed><preference>2</preference>", 12, 77, 2},
        {"<playcount>-3</playcount><lastplayed>-5</lastplayed><preference>0</preference>", -3, -5, 0},
        {"<playcount>x5</playcount><lastplayed>--1</lastplayed>", 0, 0, 1},
        {"<playcount>99999999999</playcount><lastplayed>99999999999999999999</lastplayed>", INT32_MAX, INT64_MAX, 1},
        {"<playcount>-99999999999</playcount><lastplayed>-99999999999999999999</lastplayed>", INT32_MIN, INT64_MIN, 1},
        {"<lastplayed>1615737600</lastplayed><preference>2147483648</preference>", 0, 1615737600, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        WriteHistoryFile(
            HistoryXml(" version=\"1.10\"", ShowXml(std::string("<identifier>x</identifier>") + c.fields)));
        cShowHistory history = Reload();
        ASSERT_EQ(history.GetNumItems(), 1);
        const tItem& item = history.GetShowHistoryItem(0);
        EXPECT_EQ(item.mPlayCount, c.playCount);
        EXPECT_EQ(item.mLastPlayed, c.lastPlayed);
        EXPECT_EQ(static_cast<int32_t>(item.mPreference), c.preference);
    }
}

TEST_F(HistoryTest, ReplayingAShowWithANegativeCountCountsOneNotUpFromBelowZero) {
    // The count is kept as the file has it (a save writes it back as it
    // was) until the show is played again.
    WriteHistoryFile(
        HistoryXml(" version=\"1.10\"", ShowXml("<identifier>x</identifier><playcount>-3</playcount>") +
                                            ShowXml("<identifier>y</identifier><playcount>4</playcount>")));
    ASSERT_TRUE(mHistory.LoadHistory());
    ASSERT_EQ(mHistory.GetNumItems(), 2);
    // The negative count is loaded as it stands.
    EXPECT_EQ(mHistory.GetShowHistoryItem(0).mPlayCount, -3);
    cShow show;
    show.mIdentifier = L"x";
    ASSERT_TRUE(mHistory.AddShow(show));
    cShowHistory reloaded = Reload();
    EXPECT_EQ(reloaded.GetShowHistoryItem(0).mPlayCount, 1);
    EXPECT_EQ(reloaded.GetShowHistoryItem(1).mPlayCount, 4);
}

// Loading appends to the items already in memory. It keeps repeated identifiers and shows with no
// identifier as separate items, in file order.
TEST_F(HistoryTest, LoadingAppendsAndKeepsRepeatedAndNamelessShows) {
    mHistory.AddShow(MakeShow(L"before-load"));
    WriteHistoryFile(HistoryXml(" version=\"1.10\"", ShowXml(FieldsXml("dup")) + ShowXml(FieldsXml("dup")) +
                                                         ShowXml("<venue>no identifier</venue>")));
    EXPECT_TRUE(mHistory.LoadHistory());
    ASSERT_EQ(mHistory.GetNumItems(), 4);
    EXPECT_EQ(mHistory.GetShowHistoryItem(0).GetIdentifier(), L"before-load");
    EXPECT_EQ(mHistory.GetShowHistoryItem(1).GetIdentifier(), L"dup");
    EXPECT_EQ(mHistory.GetShowHistoryItem(2).GetIdentifier(), L"dup");
    EXPECT_EQ(mHistory.GetShowHistoryItem(3).GetIdentifier(), L"");
    EXPECT_EQ(mHistory.GetShowHistoryItem(3).GetDisplayName(), L"no identifier");
}

// ---------------------------------------------------------------------------
// Files that are read only in part are kept

TEST_F(HistoryTest, LaterMajorVersionIsKeptAsBackupBeforeTheFirstSave) {
    // A file of a later major version loads no shows but is left untouched. The first save copies
    // it to history.xml.bak before writing over it.
    const std::string newer =
        HistoryXml(" version=\"2.00\"", ShowXml(FieldsXml("future-show")) + "<newThing>whatever 2.0 adds</newThing>\n");
    WriteHistoryFile(newer);
    EXPECT_TRUE(mHistory.LoadHistory());
    EXPECT_EQ(mHistory.GetNumItems(), 0);
    EXPECT_EQ(Slurp(HistoryFile()), newer) << "loading alone changes nothing";
    EXPECT_TRUE(BackupFilesIn(mDir.Path()).empty());

    mHistory.AddShow(MakeShow(L"this-run"));
    EXPECT_EQ(mHistory.GetBackupPath(), HistoryFile() + ".bak");
    EXPECT_EQ(Slurp(HistoryFile() + ".bak"), newer);
    cShowHistory reloaded = Reload();
    ASSERT_EQ(reloaded.GetNumItems(), 1);
    EXPECT_EQ(reloaded.GetShowHistoryItem(0).GetIdentifier(), L"this-run");

    // Later saves replace the file we wrote ourselves: no further backups.
    mHistory.AddShow(MakeShow(L"another"));
    EXPECT_EQ(BackupFilesIn(mDir.Path()), std::vector<std::string>{"history.xml.bak"});
}

// Backup names are tried in turn: ".bak" and ".bak1" are taken, so the damaged file goes to
// ".bak2" and the older backups keep their bytes.
TEST_F(HistoryTest, BackupNeverOverwritesAnOlderBackup) {
    ASSERT_TRUE(nTestUtil::WriteFile(HistoryFile() + ".bak", "oldest"));
    ASSERT_TRUE(nTestUtil::WriteFile(HistoryFile() + ".bak1", "older"));
    const std::string damaged = "<showHistory version=\"1.10\"><show><identifier>cut";
    WriteHistoryFile(damaged);
    EXPECT_TRUE(mHistory.LoadHistory());

    mHistory.AddShow(MakeShow(L"x"));
    EXPECT_EQ(mHistory.GetBackupPath(), HistoryFile() + ".bak2");
    EXPECT_EQ(Slurp(HistoryFile() + ".bak"), "oldest");
    EXPECT_EQ(Slurp(HistoryFile() + ".bak1"), "older");
    EXPECT_EQ(Slurp(HistoryFile() + ".bak2"), damaged);
}

// Complete shows s0 .. s<count-1>, then the given damage.
std::string DamagedHistory(int completeShows, const std::string& damage) {
    // The root element is never closed, so whatever damage follows, the file as a whole is broken.
    std::string shows;
    for (int i = 0; i < completeShows; ++i) shows += ShowXml(FieldsXml("s" + std::to_string(i)));
    return "<?xml version=\"1.0\"?>\n<showHistory version=\"1.10\">\n" + shows + damage;
}

// Each damage follows complete shows. "cut after the last show" adds nothing, so only the missing
// end tag of the root breaks the file.
const struct tBreak {
    const char* what;
    const char* damage;
} kBreaks[] = {
    {"cut in the middle of a show", "<show><identifier>cut</identifier><ven"},
    {"cut after the last show", ""},
    {"mismatched end tag in a show", "<show><identifier>cut</identifier></venue></show></showHistory>"},
    {"bare < in a text", "<show><identifier>a < b</identifier></show></showHistory>"},
};

TEST_F(HistoryTest, DamagedFileIsKeptAsBackupBeforeTheFirstSave) {
    struct tCase {
        std::string what;
        std::string bytes;
        int expectedItems;  // -1: checked by the next test
    } cases[] = {
        {"root is not showHistory", "<history version=\"1.10\">" + ShowXml(FieldsXml("a")) + "</history>", 0},
        {"document type declaration",
         "<!DOCTYPE showHistory [<!ENTITY e \"x\">]>" + HistoryXml("", ShowXml(FieldsXml("a"))), 0},
        {"empty file", "", 0},
        {"not XML at all", "this is not a history file", 0},
    };
    std::vector<tCase> all(std::begin(cases), std::end(cases));
    // The damaged files come from kBreaks. Their item counts are checked by the next test, so here
    // -1 skips that check.
    for (const auto& b : kBreaks) all.push_back({b.what, DamagedHistory(2, b.damage), -1});

    for (const auto& c : all) {
        SCOPED_TRACE(c.what);
        nTestUtil::cTempDir dir;
        const std::string path = dir.File("history.xml");
        ASSERT_TRUE(nTestUtil::WriteFile(path, c.bytes));
        cShowHistory history;
        history.SetDataFolder(dir.Path());
        // The load's result is not checked here; only what the first save does with the file
        // matters.
        history.LoadHistory();
        if (c.expectedItems >= 0) {
            EXPECT_EQ(history.GetNumItems(), c.expectedItems);
        }
        EXPECT_EQ(Slurp(path), c.bytes) << "loading alone changes nothing";

        history.AddShow(MakeShow(L"new"));
        // Every damaged or foreign file is copied to ".bak" on the first save, byte for byte.
        EXPECT_EQ(history.GetBackupPath(), path + ".bak");
        EXPECT_EQ(Slurp(path + ".bak"), c.bytes);

        // What we wrote is whole: it loads cleanly, so saving over it keeps
        // no further backup.
        cShowHistory reloaded;
        reloaded.SetDataFolder(dir.Path());
        EXPECT_TRUE(reloaded.LoadHistory());
        EXPECT_EQ(reloaded.GetNumItems(), history.GetNumItems());
        EXPECT_TRUE(reloaded.SaveHistory());
        EXPECT_EQ(reloaded.GetBackupPath(), "");
        EXPECT_EQ(BackupFilesIn(dir.Path()), std::vector<std::string>{"history.xml.bak"});
    }
}

TEST_F(HistoryTest, DamagedFileKeepsTheShowsCompletedBeforeTheBreak) {
    for (const auto& b : kBreaks) {
        // 400 shows are well beyond the parser's first buffers.
        for (int completeShows : {2, 12, 400}) {
            SCOPED_TRACE(std::string(b.what) + " after " + std::to_string(completeShows) + " shows");
            WriteHistoryFile(DamagedHistory(completeShows, b.damage));
            cShowHistory history;
            history.SetDataFolder(mDir.Path());
            EXPECT_TRUE(history.LoadHistory());
            // Every complete show, in order; the one cut off is dropped.
            std::vector<std::wstring> identifiers;
            for (int i = 0; i < history.GetNumItems(); ++i)
                identifiers.push_back(history.GetShowHistoryItem(i).GetIdentifier());
            std::vector<std::wstring> expected;
            for (int i = 0; i < completeShows; ++i) expected.push_back(L"s" + std::to_wstring(i));
            EXPECT_EQ(identifiers, expected);
        }
    }
}

// A version 1.00 file is whole, so its first save keeps no backup. The save writes version "1.10",
// with the defaulted artist now stored in the file.
TEST_F(HistoryTest, CleanFileNeedsNoBackup) {
    WriteHistoryFile(HistoryXml(" version=\"1.00\"", ShowXml(FieldsXml("old-format"))));
    EXPECT_TRUE(mHistory.LoadHistory());
    ASSERT_EQ(mHistory.GetNumItems(), 1);
    ASSERT_TRUE(mHistory.SaveHistory());
    EXPECT_EQ(mHistory.GetBackupPath(), "");
    EXPECT_TRUE(BackupFilesIn(mDir.Path()).empty());
    // The old file comes back in the current format with its defaulted artist.
    cShowHistory reloaded = Reload();
    ASSERT_EQ(reloaded.GetNumItems(), 1);
    EXPECT_EQ(reloaded.GetShowHistoryItem(0).GetArtist(), L"Velvet Orchard");
    // The saved file now carries the current version.
    EXPECT_NE(Slurp(HistoryFile()).find("version=\"1.10\""), std::string::npos);
}

TEST_F(HistoryTest, LongHistoryWithAccentedVenuesLoadsWholeAtEveryShift) {
    // Ten thousand shows as the store writes them; one more line feed after
    // the declaration moves every accented character to another byte
    // position. A reader that lost its place at one of them stopped early
    // (8,927 shows) and the file was taken for damaged, or garbled a venue
    // that the next save would have kept.
    constexpr int kShows = 10000;
    for (int lead = 0; lead <= 1; ++lead) {
        SCOPED_TRACE("lead " + std::to_string(lead));
        // lead adds 0 or 1 extra line feed after the declaration, which shifts every later byte by
        // one.
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" +
                          std::string(static_cast<size_t>(lead), '\n') + "<showHistory version=\"1.10\">\n";
        for (int i = 0; i < kShows; ++i) {
            const std::string n = std::to_string(i);
            xml += "\n<show>\n<identifier>vo1981-03-14.sbd." + n + "</identifier>\n<artist>Velvet Orchard " +
                   std::to_string(i % 97) + "</artist>\n<venue>Th\xC3\xA9\xC3\xA2tre Saint-Denis &amp; Harbor Hall " +
                   std::to_string(i % 13) + "</venue>\n<date>" + std::to_string(1 + i % 12) + "/" +
                   std::to_string(1 + i % 28) + "/" + std::to_string(1970 + i % 40) +
                   "</date>\n<recorded>Jo Reel</recorded>\n<transferred>Sam Deck " + std::to_string(i % 5) +
                   "</transferred>\n<playcount>" + std::to_string(1 + i % 7) + "</playcount>\n<lastplayed>" +
                   std::to_string(1700000000 + i * 61) + "</lastplayed>\n<preference>" + std::to_string(1 + i % 2) +
                   "</preference>\n</show>\n";
        }
        xml += "\n</showHistory>";
        WriteHistoryFile(xml);
        cShowHistory history;
        history.SetDataFolder(mDir.Path());
        EXPECT_TRUE(history.LoadHistory());
        EXPECT_EQ(history.GetLoadResult(), cShowHistory::eLoadOk);
        ASSERT_EQ(history.GetNumItems(), kShows);
        // A venue counts as garbled unless it reads exactly as written, with "&amp;" turned back
        // into "&".
        int garbled = 0;
        for (int i = 0; i < kShows; ++i)
            if (history.GetShowHistoryItem(i).GetDisplayName() !=
                L"Th\u00e9\u00e2tre Saint-Denis & Harbor Hall " + std::to_wstring(i % 13))
                ++garbled;
        EXPECT_EQ(garbled, 0);
        EXPECT_TRUE(history.SaveHistory());
        EXPECT_TRUE(BackupFilesIn(mDir.Path()).empty());
    }
}

// ---------------------------------------------------------------------------
// Saving never loses the file

TEST_F(HistoryTest, InterruptedSaveLeavesTheOldFileByteForByte) {
    mHistory.AddShow(MakeShow(L"one"));
    mHistory.AddShow(MakeShow(L"two"));
    const std::string before = Slurp(HistoryFile());

    // A third show, in memory only (its own save is made to fail at once).
    cXmlWriter::FailAfterOperationsForTesting(0);
    mHistory.AddShow(MakeShow(L"three", L"Th\u00e9\u00e2tre & <Co>"));
    ASSERT_EQ(mHistory.GetNumItems(), 3);
    EXPECT_EQ(Slurp(HistoryFile()), before);

    // Fail at every step of the document in turn, up to the first complete one.
    int operations = 0;
    // The failure point moves up one writing step per pass until a save gets through. After each
    // failed pass the old file must be unchanged, no temporary file may be left, and the three
    // shows must still be in memory.
    for (;; ++operations) {
        ASSERT_LT(operations, 10000) << "a save never succeeded";
        cXmlWriter::FailAfterOperationsForTesting(operations);
        const bool saved = mHistory.SaveHistory();
        // Injection is reset before the asserts below, so an assert that ends the test leaves no
        // failures armed.
        cXmlWriter::FailAfterOperationsForTesting(-1);
        if (saved) break;
        SCOPED_TRACE("failure after " + std::to_string(operations) + " writing steps");
        ASSERT_EQ(Slurp(HistoryFile()), before);
        ASSERT_EQ(nTestUtil::ListFolder(mDir.Path()), std::vector<std::string>{"history.xml"}) << "temporary file left";
        ASSERT_EQ(mHistory.GetNumItems(), 3);
    }
    // Failures were injected all through the document, not only at its start:
    // three shows of nine fields take well over a hundred steps.
    EXPECT_GT(operations, 100);
    cShowHistory reloaded = Reload();
    ASSERT_EQ(reloaded.GetNumItems(), 3);
    EXPECT_EQ(reloaded.GetShowHistoryItem(2).GetDisplayName(), L"Th\u00e9\u00e2tre & <Co>");
}

TEST_F(HistoryTest, SaveIntoMissingFolderFailsAndCreatesNothing) {
    nTestUtil::cLogCapture log;
    // The missing folder must not be created by the add or by the save.
    const std::string missing = mDir.Path() + kSep + "missing";
    mHistory.SetDataFolder(missing);
    mHistory.AddShow(MakeShow(L"x"));
    EXPECT_EQ(mHistory.GetNumItems(), 1);
    EXPECT_FALSE(mHistory.SaveHistory());
    EXPECT_FALSE(nTestUtil::FileExists(missing));
    EXPECT_TRUE(nTestUtil::ListFolder(mDir.Path()).empty());
    EXPECT_TRUE(log.Contains("not saved"));
}

TEST_F(HistoryTest, HistoryPathTakenByAFolderIsLeftAlone) {
    // A folder with a file inside takes the history file's name. The load finds nothing and the
    // save fails, but the folder's contents survive.
    fs::create_directory(fs::path(HistoryFile()));
    ASSERT_TRUE(nTestUtil::WriteFile(mDir.File("history.xml") + kSep + "inside", "keep"));
    mHistory.LoadHistory();
    EXPECT_EQ(mHistory.GetNumItems(), 0);
    mHistory.AddShow(MakeShow(L"x"));
    EXPECT_FALSE(mHistory.SaveHistory());
    EXPECT_EQ(Slurp(HistoryFile() + kSep + "inside"), "keep");
    EXPECT_EQ(nTestUtil::ListFolder(mDir.Path()), std::vector<std::string>{"history.xml"}) << "temporary file left";
}

TEST_F(HistoryTest, StaleTemporaryFileFromACrashIsReplaced) {
    // This leaves a half-written temporary file in place, as a crash during a save would. The next
    // save writes its own and leaves none behind.
    ASSERT_TRUE(nTestUtil::WriteFile(HistoryFile() + ".tmp", "<showHistory><show><identifier>half"));
    mHistory.AddShow(MakeShow(L"x"));
    EXPECT_FALSE(nTestUtil::FileExists(HistoryFile() + ".tmp"));
    EXPECT_EQ(Reload().GetNumItems(), 1);
}

TEST_F(HistoryTest, DataFolderWithNonAsciiName) {
    const std::string name =
        "Donn\xc3\xa9"
        "es \xe2\x99\xaa";  // UTF-8
    // The folder is created through fs::u8path from the UTF-8 bytes, and the history is given the
    // same bytes as its folder string.
    const fs::path folder = fs::path(mDir.Path()) / fs::u8path(name);
    ASSERT_TRUE(fs::create_directory(folder));
    cShowHistory history;
    history.SetDataFolder(mDir.Path() + kSep + name);
    history.AddShow(MakeShow(L"unicode-folder"));
    EXPECT_TRUE(fs::exists(folder / "history.xml"));

    cShowHistory reloaded;
    reloaded.SetDataFolder(mDir.Path() + kSep + name);
    EXPECT_TRUE(reloaded.LoadHistory());
    EXPECT_EQ(reloaded.GetNumItems(), 1);
}

// ---------------------------------------------------------------------------
// Files with parts this version does not know are kept

TEST_F(HistoryTest, FileWithPartsThisVersionDoesNotKnowIsKeptBeforeTheFirstSave) {
    const std::string show = FieldsXml("known");
    // kept says whether the first save must copy the original to ".bak". That happens for a later
    // minor version, and for any element or attribute the store does not read, wherever it
    // appears. Older, current or missing versions are rewritten without a backup.
    struct tCase {
        const char* what;
        std::string bytes;
        bool kept;
    } cases[] = {
        {"newer minor version", HistoryXml(" version=\"1.99\"", ShowXml(show)), true},
        {"unknown element in a show", HistoryXml(" version=\"1.10\"", ShowXml(show + "<rating>5</rating>")), true},
        {"unknown element beside the shows",
         HistoryXml(" version=\"1.10\"", ShowXml(show) + "<playlist><entry>known</entry></playlist>\n"), true},
        {"unknown attribute of the root", HistoryXml(" version=\"1.10\" owner=\"me\"", ShowXml(show)), true},
        {"unknown attribute of a show", HistoryXml(" version=\"1.10\"", "<show source=\"tape\">" + show + "</show>\n"),
         true},
        {"attribute of a field", HistoryXml(" version=\"1.10\"", ShowXml("<identifier lang=\"en\">known</identifier>")),
         true},
        {"current version", HistoryXml(" version=\"1.10\"", ShowXml(show)), false},
        {"older version, upgraded on save", HistoryXml(" version=\"1.00\"", ShowXml(show)), false},
        {"no version", HistoryXml("", ShowXml(show)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nTestUtil::cTempDir dir;
        const std::string path = dir.File("history.xml");
        ASSERT_TRUE(nTestUtil::WriteFile(path, c.bytes));
        cShowHistory history;
        history.SetDataFolder(dir.Path());
        EXPECT_TRUE(history.LoadHistory());
        ASSERT_EQ(history.GetNumItems(), 1) << "every show is read";
        history.AddShow(MakeShow(L"new"));
        // Every show is read even when the file is backed up, so the backup keeps only what the
        // store could not carry over.
        if (c.kept) {
            EXPECT_EQ(history.GetBackupPath(), path + ".bak");
            EXPECT_EQ(Slurp(path + ".bak"), c.bytes);
        } else {
            EXPECT_EQ(history.GetBackupPath(), "");
            EXPECT_TRUE(BackupFilesIn(dir.Path()).empty());
        }
        cShowHistory reloaded;
        reloaded.SetDataFolder(dir.Path());
        EXPECT_TRUE(reloaded.LoadHistory());
        // The file's one show plus "new".
        EXPECT_EQ(reloaded.GetNumItems(), 2);
        // Our own file holds nothing unknown: no backup on the next save.
        EXPECT_TRUE(reloaded.SaveHistory());
        EXPECT_EQ(reloaded.GetBackupPath(), "");
    }
}

// ---------------------------------------------------------------------------
// What a load and a save report

TEST_F(HistoryTest, LoadSaysWhyItStopped) {
    using eLoad = cShowHistory::eLoadResult;
    // LoadHistory returns false only when there is nothing to read: no file, something other than
    // a file, or no folder. The root name and version text are recorded even for files cut off
    // partway. A later major version is reported as such even when the file is cut off.
    const std::string clean = HistoryXml(" version=\"1.10\"", ShowXml(FieldsXml("a")) + ShowXml(FieldsXml("b")));
    struct tCase {
        const char* what;
        const char* bytes;  // null: no file; "/": a folder in its place
        std::string content;
        eLoad expected;
        bool returned;
        int items;
        const wchar_t* root;
        const wchar_t* version;
    } cases[] = {
        {"no file", nullptr, "", cShowHistory::eLoadMissing, false, 0, L"", L""},
        {"a folder in its place", "/", "", cShowHistory::eLoadNotAFile, false, 0, L"", L""},
        {"whole", "", clean, cShowHistory::eLoadOk, true, 2, L"showHistory", L"1.10"},
        {"later major version", "", HistoryXml(" version=\"2.00\"", ShowXml(FieldsXml("a"))),
         cShowHistory::eLoadNewerVersion, true, 0, L"showHistory", L"2.00"},
        {"later major version, cut off", "", "<showHistory version=\"3\"><show><ident", cShowHistory::eLoadNewerVersion,
         true, 0, L"showHistory", L"3"},
        {"cut off", "", DamagedHistory(2, "<show><identifier>c"), cShowHistory::eLoadDamaged, true, 2, L"showHistory",
         L"1.10"},
        {"empty", "", "", cShowHistory::eLoadDamaged, true, 0, L"", L""},
        {"not XML", "", "identifier,venue\n", cShowHistory::eLoadDamaged, true, 0, L"", L""},
        {"another document", "", "<playlist><show><identifier>a</identifier></show></playlist>",
         cShowHistory::eLoadNotHistory, true, 0, L"playlist", L""},
        {"another document, cut off", "", "<playlist version=\"1\"><entry>", cShowHistory::eLoadNotHistory, true, 0,
         L"playlist", L""},
        {"later minor version", "", HistoryXml(" version=\"1.99\"", ShowXml(FieldsXml("a"))),
         cShowHistory::eLoadUnknownParts, true, 1, L"showHistory", L"1.99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nTestUtil::cTempDir dir;
        const std::string path = dir.File("history.xml");
        if (c.bytes && std::string(c.bytes) == "/") {
            ASSERT_TRUE(fs::create_directory(path));
        } else if (c.bytes) {
            ASSERT_TRUE(nTestUtil::WriteFile(path, c.content));
        }
        cShowHistory history;
        history.SetDataFolder(dir.Path());
        // Before any load the result is eLoadNotLoaded.
        EXPECT_EQ(history.GetLoadResult(), cShowHistory::eLoadNotLoaded);
        EXPECT_EQ(history.LoadHistory(), c.returned);
        EXPECT_EQ(history.GetLoadResult(), c.expected);
        EXPECT_EQ(history.GetNumItems(), c.items);
        EXPECT_EQ(history.GetLoadedRootName(), c.root);
        EXPECT_EQ(history.GetLoadedVersionText(), c.version);
    }

    cShowHistory withoutFolder;
    EXPECT_FALSE(withoutFolder.LoadHistory());
    EXPECT_EQ(withoutFolder.GetLoadResult(), cShowHistory::eLoadNoFolder);
}

#ifndef _WIN32
TEST_F(HistoryTest, PipeInPlaceOfTheFileIsNeitherReadNorReplaced) {
    // Opening a pipe for reading could block until a writer came. The load must report it as not a
    // file instead, and AddShow must then refuse to save over it.
    ASSERT_EQ(mkfifo(HistoryFile().c_str(), 0600), 0);
    EXPECT_FALSE(mHistory.LoadHistory()) << "and it did not wait for a writer";
    EXPECT_EQ(mHistory.GetLoadResult(), cShowHistory::eLoadNotAFile);
    EXPECT_FALSE(mHistory.AddShow(MakeShow(L"x")));
    struct stat info;
    // lstat shows the pipe is still in place and was not replaced by a regular file.
    ASSERT_EQ(lstat(HistoryFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
#endif

TEST_F(HistoryTest, AddShowReportsWhetherTheSaveWorked) {
    EXPECT_TRUE(mHistory.AddShow(MakeShow(L"saved")));

    // This failure point makes the save inside AddShow fail, so it returns false and the file
    // keeps one show. The failed show stays in memory, and the next working save writes both.
    cXmlWriter::FailAfterOperationsForTesting(3);
    EXPECT_FALSE(mHistory.AddShow(MakeShow(L"writing fails")));
    cXmlWriter::FailAfterOperationsForTesting(-1);
    EXPECT_EQ(Reload().GetNumItems(), 1);
    // Kept in memory, the show goes out with the next save that works.
    EXPECT_TRUE(mHistory.AddShow(MakeShow(L"saved")));
    EXPECT_EQ(Reload().GetNumItems(), 2);

    // A folder that does not exist makes AddShow report a failed save.
    cShowHistory elsewhere;
    elsewhere.SetDataFolder(mDir.Path() + kSep + "missing");
    EXPECT_FALSE(elsewhere.AddShow(MakeShow(L"no folder")));
}

// ---------------------------------------------------------------------------
// Several stores on one file

std::wstring WriterShow(int writer, int add) { return L"w" + std::to_wstring(writer) + L"-" + std::to_wstring(add); }

// What a store reports for one add.
bool AddAndReport(cShowHistory& history, const cShow& show) { return history.AddShow(show); }

// One writer as a player or the command line would be: its own store, loaded
// once, then its own shows and a replay of one shared show per round. The
// number of adds that reported a failure.
int RunWriter(const std::string& folder, int writer, int rounds) {
    cShowHistory history;
    history.SetDataFolder(folder);
    // Each writer loads only once, so every later add must take in what the other writers saved in
    // the meantime.
    history.LoadHistory();
    int failed = 0;
    for (int i = 0; i < rounds; ++i) {
        if (!AddAndReport(history, MakeShow(WriterShow(writer, i)))) ++failed;
        // Every writer replays "shared" each round. Its count in the file only comes out right if
        // no replay is lost in a merge.
        if (!AddAndReport(history, MakeShow(L"shared"))) ++failed;
    }
    return failed;
}

// Whether the bytes are one complete XML document.
bool IsWholeDocument(const std::string& bytes) {
    // The bytes are read to the end; any parse error means the document is not whole.
    cXmlReader reader(bytes);
    if (!reader.GetIsValid()) return false;
    while (reader.Read() != XmlNodeType_None) {
    }
    return !reader.HadError();
}

// The parameter is "processes" or "threads": separate processes with their own memory, or threads
// sharing one.
class HistoryWritersTest : public HistoryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HistoryWritersTest, NoAddThatReportedSuccessIsLost) {
    const bool processes = std::string(GetParam()) == "processes";
    // 4 writers of 12 rounds each make 48 shows of their own plus "shared", so 49 items, and
    // "shared" is played 48 times.
    const int kWriters = 4;
    const int kRounds = 12;
    std::atomic<bool> writing{true};
    std::atomic<int> damagedSeen{0};
    // Whatever a reader finds in place while the writers run is a whole file.
    // Started once the writers exist: a process forked while another thread
    // holds a lock (the allocator's, the parser's) could hang on it. On
    // Windows no file can be replaced while anyone has it open, and a save
    // waits a while for readers to let go: a reader that opened the file
    // again the moment it closed it would hold it almost all the time, and a
    // busy machine then let a save give up. Like any reader, this one does
    // something else between its reads.
    auto watch = [&] {
        while (writing.load()) {
            std::string bytes;
            // Only bytes actually read are judged. A missing file or a failed read does not count
            // as damage.
            if (nTestUtil::ReadFile(HistoryFile(), bytes) && !IsWholeDocument(bytes)) ++damagedSeen;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::thread watcher;

    int failed = 0;
#ifndef _WIN32
    if (processes) {
        std::vector<pid_t> children;
        for (int w = 0; w < kWriters; ++w) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            // The child leaves with its failure count as its exit status. _exit skips atexit
            // handlers and static destructors, so the child does not run the parent's test
            // teardown. At most 24 failures fit in an exit status.
            if (child == 0) _exit(RunWriter(mDir.Path(), w, kRounds));
            children.push_back(child);
        }
        watcher = std::thread(watch);
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // A child that crashed or was killed has no exit code, and that fails the test.
            ASSERT_TRUE(WIFEXITED(status));
            failed += WEXITSTATUS(status);
        }
    }
#endif
    if (!processes) {
        std::vector<std::thread> threads;
        std::vector<int> results(kWriters, 0);
        watcher = std::thread(watch);
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([&, w] { results[w] = RunWriter(mDir.Path(), w, kRounds); });
        for (auto& thread : threads) thread.join();
        for (int result : results) failed += result;
    }
    // The watcher stops only after every writer has finished.
    writing = false;
    watcher.join();

    EXPECT_EQ(failed, 0) << "an add waits for the others rather than failing";
    EXPECT_EQ(damagedSeen.load(), 0) << "a damaged file was in place";
    cShowHistory result = Reload();
    std::vector<std::wstring> missing;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kRounds; ++i)
            if (!result.FindShow(MakeShow(WriterShow(w, i)))) missing.push_back(WriterShow(w, i));
    // The streamed message is built only when the check fails. missing[0] is therefore read only
    // when the list is not empty.
    EXPECT_TRUE(missing.empty()) << missing.size() << " shows lost, the first "
                                 << StringHelpers::WideToUtf8(missing[0]);
    EXPECT_EQ(result.GetNumItems(), kWriters * kRounds + 1) << "each show once";
    const tItem* shared = result.FindShow(MakeShow(L"shared"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->mPlayCount, kWriters * kRounds) << "every replay counted";
    EXPECT_EQ(nTestUtil::ListFolder(mDir.Path()), std::vector<std::string>{"history.xml"});
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Writers, HistoryWritersTest, ::testing::Values("threads"));
#else
INSTANTIATE_TEST_SUITE_P(Writers, HistoryWritersTest, ::testing::Values("processes", "threads"));
#endif

TEST_F(HistoryTest, SaveMergesWhatAnotherStoreSavedMeanwhile) {
    mHistory.AddShow(MakeShow(L"common"));
    // Both stores load the same file holding "common" with a count of 1.
    cShowHistory first = Reload();
    cShowHistory second = Reload();

    first.AddShow(MakeShow(L"only-first"));
    second.AddShow(MakeShow(L"only-second"));  // must not drop only-first
    first.FindShow(MakeShow(L"common"))->SetPreference(tItem::ePreferenceLiked);
    ASSERT_TRUE(first.SaveHistory());
    second.AddShow(MakeShow(L"common"));  // a replay elsewhere keeps the like
    second.AddShow(MakeShow(L"only-first"));

    cShowHistory result = Reload();
    std::vector<std::pair<std::wstring, int>> items;
    for (int i = 0; i < result.GetNumItems(); ++i)
        items.push_back({result.GetShowHistoryItem(i).GetIdentifier(), result.GetShowHistoryItem(i).mPlayCount});
    const std::vector<std::pair<std::wstring, int>> expected = {
        {L"common", 2}, {L"only-first", 2}, {L"only-second", 1}};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(result.FindShow(MakeShow(L"common"))->GetPreference(), tItem::ePreferenceLiked);
    // The store that saved last holds what it saved.
    ASSERT_EQ(second.GetNumItems(), 3);
    EXPECT_EQ(second.FindShow(MakeShow(L"common"))->GetPreference(), tItem::ePreferenceLiked);
}

// Repeated identifiers are matched occurrence by occurrence (the n-th "dup"
// of one store with the n-th of the file), each field brings only what this
// store changed since its base, and a show repeated in this store beyond the
// file's count is appended as often as it is repeated.
TEST_F(HistoryTest, MergeMatchesRepeatedShowsOccurrenceByOccurrence) {
    WriteHistoryFile(HistoryXml(" version=\"1.10\"",
                                ShowXml(FieldsXml("dup")) + ShowXml(FieldsXml("solo")) + ShowXml(FieldsXml("dup"))));
    cShowHistory first = Reload();
    cShowHistory second = Reload();
    ASSERT_EQ(first.GetNumItems(), 3);

    first.GetShowHistoryItem(2).mVenue = L"second dup, renamed by the first store";
    first.GetShowHistoryItem(2).mPlayCount = 5;  // 3 in the base: two more plays
    first.GetShowHistoryItem(1).mRecordedBy = L"first's taper";
    ASSERT_TRUE(first.SaveHistory());

    second.GetShowHistoryItem(0).SetPreference(tItem::ePreferenceLiked);
    second.GetShowHistoryItem(2).mPlayCount = 4;  // one more play of the second dup
    second.GetShowHistoryItem(1).mTransferredBy = L"second's transferer";
    second.AddShow(MakeShow(L"new"));  // saves: the merge
    second.AddShow(MakeShow(L"new"));  // a replay, not a second item
    // This is a copy of "new" as it was saved. The change just after it is in memory only, until
    // the next save.
    tItem repeated = second.GetShowHistoryItem(3);
    second.GetShowHistoryItem(3).mVenue = L"changed after it was saved";

    cShowHistory result = Reload();
    ASSERT_EQ(result.GetNumItems(), 4);
    const tItem& dup1 = result.GetShowHistoryItem(0);
    const tItem& solo = result.GetShowHistoryItem(1);
    const tItem& dup2 = result.GetShowHistoryItem(2);
    EXPECT_EQ(dup1.GetIdentifier(), L"dup");
    EXPECT_EQ(dup1.GetPreference(), tItem::ePreferenceLiked);
    // Neither store changed the first "dup"'s count, so the base value of 3 stands.
    EXPECT_EQ(dup1.mPlayCount, 3);
    EXPECT_EQ(dup1.mVenue, L"V dup");
    EXPECT_EQ(solo.mRecordedBy, L"first's taper");
    EXPECT_EQ(solo.mTransferredBy, L"second's transferer");
    EXPECT_EQ(dup2.GetIdentifier(), L"dup");
    EXPECT_EQ(dup2.mVenue, L"second dup, renamed by the first store");
    EXPECT_EQ(dup2.mPlayCount, 6) << "3 in the base, 2 more in the first store, 1 more in the second";
    // The like was set on the first "dup" only, so the second keeps its neutral preference.
    EXPECT_EQ(dup2.GetPreference(), tItem::ePreferenceNeutral);
    EXPECT_EQ(result.GetShowHistoryItem(3).GetIdentifier(), L"new");
    // The second add of "new" is a replay after the merge, not a new item.
    EXPECT_EQ(result.GetShowHistoryItem(3).mPlayCount, 2);

    // The base after the merge is what was saved: the next save, with the
    // file unchanged, brings this store's later change alone.
    ASSERT_TRUE(second.SaveHistory());
    cShowHistory again = Reload();
    ASSERT_EQ(again.GetNumItems(), 4);
    EXPECT_EQ(again.GetShowHistoryItem(3).mVenue, L"changed after it was saved");
    // The later save brings the venue change alone; the count stays as it was saved.
    EXPECT_EQ(again.GetShowHistoryItem(3).mPlayCount, repeated.mPlayCount);

    // The file replaced from outside by one holding a single "dup": this
    // store's second "dup" is beyond it, so it is appended, not lost.
    WriteHistoryFile(HistoryXml(" version=\"1.10\"", ShowXml(FieldsXml("dup"))));
    again.GetShowHistoryItem(1).mVenue = L"solo renamed";
    ASSERT_TRUE(again.SaveHistory());
    cShowHistory replaced = Reload();
    // The replaced file held one "dup". "solo", the second "dup" and "new" are appended in this
    // store's order, keeping their own fields.
    ASSERT_EQ(replaced.GetNumItems(), 4);
    EXPECT_EQ(replaced.GetShowHistoryItem(0).GetIdentifier(), L"dup");
    EXPECT_EQ(replaced.GetShowHistoryItem(1).GetIdentifier(), L"solo");
    EXPECT_EQ(replaced.GetShowHistoryItem(1).mVenue, L"solo renamed");
    EXPECT_EQ(replaced.GetShowHistoryItem(2).GetIdentifier(), L"dup");
    EXPECT_EQ(replaced.GetShowHistoryItem(2).mVenue, L"second dup, renamed by the first store");
    EXPECT_EQ(replaced.GetShowHistoryItem(3).GetIdentifier(), L"new");
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// Symbolic links (Windows: see SafeFile_win.cpp)

TEST_F(HistoryTest, LinkedHistoryIsWrittenThroughToItsTarget) {
    nTestUtil::cTempDir elsewhere;
    struct tCase {
        const char* what;
        bool targetExists;
        bool relative;
    } cases[] = {
        {"existing target", true, false},
        {"relative link", true, true},
        {"dangling link", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target =
            elsewhere.File(std::string("real-") + (c.relative ? "r" : "a") + (c.targetExists ? "e" : "m") + ".xml");
        if (c.targetExists) {
            ASSERT_TRUE(nTestUtil::WriteFile(target, HistoryXml(" version=\"1.10\"", ShowXml(FieldsXml("old")))));
        }
        // A relative link is resolved from the folder the link is in, so its text is the target's
        // path relative to mDir.
        const std::string linkText = c.relative ? fs::relative(target, mDir.Path()).string() : target;
        ASSERT_EQ(symlink(linkText.c_str(), HistoryFile().c_str()), 0);

        cShowHistory history;
        history.SetDataFolder(mDir.Path());
        // A dangling link loads like a missing file. The save then creates the target through the
        // link.
        EXPECT_EQ(history.LoadHistory(), c.targetExists);
        history.AddShow(MakeShow(L"through-link"));

        struct stat info;
        ASSERT_EQ(lstat(HistoryFile().c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link is kept";
        cShowHistory reloaded = Reload();
        EXPECT_EQ(reloaded.GetNumItems(), c.targetExists ? 2 : 1);
        EXPECT_NE(Slurp(target).find("through-link"), std::string::npos);
        EXPECT_EQ(nTestUtil::ListFolder(mDir.Path()), std::vector<std::string>{"history.xml"});
        // The link is removed, so the next case can make a new one under the same name.
        ASSERT_EQ(unlink(HistoryFile().c_str()), 0);
    }
    // Nothing but the targets beside them.
    EXPECT_EQ(nTestUtil::ListFolder(elsewhere.Path()).size(), 3u);
}

// A link under the temporary file's name points at an unrelated file. The save must not write
// through it, and the history file must end up a regular file, not a link.
TEST_F(HistoryTest, PlantedTemporaryLinkIsNeverFollowed) {
    nTestUtil::cTempDir elsewhere;
    const std::string victim = elsewhere.File("victim");
    ASSERT_TRUE(nTestUtil::WriteFile(victim, "precious"));
    ASSERT_EQ(symlink(victim.c_str(), (HistoryFile() + ".tmp").c_str()), 0);

    mHistory.AddShow(MakeShow(L"x"));
    EXPECT_EQ(Slurp(victim), "precious");
    struct stat info;
    ASSERT_EQ(lstat(HistoryFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(Reload().GetNumItems(), 1);
}
#endif

// ---------------------------------------------------------------------------
// Display texts

TEST(HistoryDisplay, RecordedAndTransferredBy) {
    // Credits that are equal are shown once. The comparison is case-sensitive, so "tom" and "Tom"
    // are both shown. An empty credit is shown as "(unknown)".
    struct tCase {
        const wchar_t* recorded;
        const wchar_t* transferred;
        const wchar_t* expected;
    } cases[] = {
        {L"", L"", L"(unknown) / (unknown)"}, {L"Tom", L"Tom", L"Tom"},       {L"Tom", L"", L"Tom / (unknown)"},
        {L"", L"Ann", L"(unknown) / Ann"},    {L"Tom", L"Ann", L"Tom / Ann"}, {L"tom", L"Tom", L"tom / Tom"},
    };
    for (const auto& c : cases) {
        tItem item;
        item.mRecordedBy = c.recorded;
        item.mTransferredBy = c.transferred;
        EXPECT_EQ(item.GetDisplayRecordedAndTransferredBy(), c.expected);
    }
}

TEST(HistoryDisplay, PlayCount) {
    // The count is shown as a plain decimal, minus sign included.
    const std::pair<int32_t, const wchar_t*> cases[] = {{0, L"0"}, {1, L"1"}, {1234, L"1234"}, {-2, L"-2"}};
    for (const auto& c : cases) {
        tItem item;
        item.mPlayCount = c.first;
        EXPECT_EQ(item.GetDisplayPlayCount(), c.second);
    }
}

// mktime reads the fields as local time and gives -1 when it cannot. The test checks for -1 before
// using the result.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // let the zone's rules decide
    return static_cast<int64_t>(std::mktime(&local));
}

// The format is month/day/year with the hour on the twelve-hour clock, unpadded. Minutes and
// seconds have two digits, hour 0 is shown as 12 AM and hour 12 as 12 PM.
TEST(HistoryDisplay, LastPlayedInLocalTimeOnTheTwelveHourClock) {
    struct tCase {
        int year, month, day, hour, minute, second;
        const wchar_t* expected;
    } cases[] = {
        {2021, 6, 15, 0, 30, 0, L"6/15/2021 12:30:00 AM"}, {2021, 6, 15, 12, 30, 0, L"6/15/2021 12:30:00 PM"},
        {2021, 6, 15, 1, 5, 9, L"6/15/2021 1:05:09 AM"},   {2021, 6, 15, 11, 59, 59, L"6/15/2021 11:59:59 AM"},
        {2021, 6, 15, 13, 0, 0, L"6/15/2021 1:00:00 PM"},  {1999, 12, 31, 23, 59, 59, L"12/31/1999 11:59:59 PM"},
        {2038, 1, 20, 10, 0, 0, L"1/20/2038 10:00:00 AM"},  // beyond 32-bit time
    };
    for (const auto& c : cases) {
        tItem item;
        item.mLastPlayed = LocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
        ASSERT_NE(item.mLastPlayed, -1);
        const std::wstring text = item.GetDisplayLastPlayed();
        EXPECT_EQ(text, c.expected);
        // The result must stay within 31 characters.
        EXPECT_LE(text.size(), 31u);
    }
}

TEST(HistoryDisplay, LastPlayedThatCannotBeShownIsEmpty) {
    // Negative times, and every time past the last second that is shown, give an empty text rather
    // than a date.
    const int64_t cases[] = {-1, -86400, INT64_MIN, 32535215999LL + 1, INT64_MAX};
    for (int64_t time : cases) {
        tItem item;
        item.mLastPlayed = time;
        EXPECT_EQ(item.GetDisplayLastPlayed(), L"") << time;
    }
    // The last second that is shown everywhere.
    tItem last;
    last.mLastPlayed = 32535215999LL;
    EXPECT_FALSE(last.GetDisplayLastPlayed().empty());
}

// ---------------------------------------------------------------------------
// Sorting

TEST(HistorySorting, ComparisonFunctions) {
    using tCompare = int (*)(const tItem&, const tItem&);
    // Each helper makes an item that differs from a default one in one field only, so only the
    // comparison under test can decide.
    auto withPreference = [](int32_t p) {
        tItem item;
        item.mPreference = static_cast<tItem::ePreference>(p);
        return item;
    };
    auto withLastPlayed = [](int64_t t) {
        tItem item;
        item.mLastPlayed = t;
        return item;
    };
    auto withPlayCount = [](int32_t n) {
        tItem item;
        item.mPlayCount = n;
        return item;
    };
    auto withDate = [](const wchar_t* d) {
        tItem item;
        item.mDate = d;
        return item;
    };
    auto withArtist = [](const wchar_t* a) {
        tItem item;
        item.mArtist = a;
        return item;
    };
    auto withVenue = [](const wchar_t* v) {
        tItem item;
        item.mVenue = v;
        return item;
    };
    auto withCredits = [](const wchar_t* r, const wchar_t* t) {
        tItem item;
        item.mRecordedBy = r;
        item.mTransferredBy = t;
        return item;
    };
    struct tCase {
        const char* what;
        tCompare compare;
        tItem a, b;
        int expected;  // the sign
    } cases[] = {
        {"neutral before liked", cShowHistory::CompareItems_Preference, withPreference(1), withPreference(2), -1},
        {"same preference", cShowHistory::CompareItems_Preference, withPreference(2), withPreference(2), 0},
        {"extreme preferences", cShowHistory::CompareItems_Preference, withPreference(INT32_MIN),
         withPreference(INT32_MAX), -1},
        {"earlier play first", cShowHistory::CompareItems_LastPlayed, withLastPlayed(100), withLastPlayed(5000000000LL),
         -1},
        {"same time", cShowHistory::CompareItems_LastPlayed, withLastPlayed(77), withLastPlayed(77), 0},
        {"times far apart", cShowHistory::CompareItems_LastPlayed, withLastPlayed(INT64_MIN), withLastPlayed(INT64_MAX),
         -1},
        {"times differing only above 32 bits", cShowHistory::CompareItems_LastPlayed, withLastPlayed(1LL << 32),
         withLastPlayed(0), 1},
        {"more plays later", cShowHistory::CompareItems_PlayCount, withPlayCount(3), withPlayCount(2), 1},
        {"extreme counts", cShowHistory::CompareItems_PlayCount, withPlayCount(INT32_MIN), withPlayCount(1), -1},
        {"same count", cShowHistory::CompareItems_PlayCount, withPlayCount(4), withPlayCount(4), 0},
        {"year decides", cShowHistory::CompareItems_ShowDate, withDate(L"12/31/1980"), withDate(L"1/1/1981"), -1},
        {"day decides", cShowHistory::CompareItems_ShowDate, withDate(L"3/15/1981"), withDate(L"3/14/1981"), 1},
        {"two-digit year", cShowHistory::CompareItems_ShowDate, withDate(L"3/14/81"), withDate(L"3/14/1981"), 0},
        {"missing date first", cShowHistory::CompareItems_ShowDate, withDate(L""), withDate(L"1/1/1900"), -1},
        {"artist order", cShowHistory::CompareItems_Artist, withArtist(L"Alpha"), withArtist(L"Beta"), -1},
        {"artist case-sensitive", cShowHistory::CompareItems_Artist, withArtist(L"alpha"), withArtist(L"Beta"), 1},
        {"same artist", cShowHistory::CompareItems_Artist, withArtist(L"X"), withArtist(L"X"), 0},
        {"venue prefix first", cShowHistory::CompareItems_Venue, withVenue(L"Zoo"), withVenue(L"Zoo "), -1},
        {"venue by code unit", cShowHistory::CompareItems_Venue, withVenue(L"\u00e9"), withVenue(L"z"), 1},
        {"recorder decides", cShowHistory::CompareItems_RecordedAndTransferredBy, withCredits(L"A", L"Z"),
         withCredits(L"B", L"A"), -1},
        {"then transferer", cShowHistory::CompareItems_RecordedAndTransferredBy, withCredits(L"A", L"C"),
         withCredits(L"A", L"B"), 1},
        {"same credits", cShowHistory::CompareItems_RecordedAndTransferredBy, withCredits(L"A", L"B"),
         withCredits(L"A", L"B"), 0},
    };
    // Only the sign of a comparison counts, since the functions may return any magnitude.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(c.compare(c.a, c.b)), c.expected) << c.what;
        // Swapping the arguments must flip the sign. With the extreme cases, this means no result
        // may come from a subtraction. INT64_MAX - INT64_MIN overflows, and 2^32 - 0 cut to a
        // 32-bit int is 0.
        EXPECT_EQ(sign(c.compare(c.b, c.a)), -c.expected) << c.what << " (swapped)";
    }
}

// ---------------------------------------------------------------------------
// The file seam

TEST(SafeFile, CopyToNewFileNeverOverwrites) {
    // CopyToNewFile refuses an existing target and leaves its bytes alone. A missing source fails
    // and creates nothing.
    nTestUtil::cTempDir dir;
    ASSERT_TRUE(nTestUtil::WriteFile(dir.File("a"), "source"));
    ASSERT_TRUE(nTestUtil::WriteFile(dir.File("b"), "existing"));
    EXPECT_EQ(nSafeFile::CopyToNewFile(dir.File("a"), dir.File("b")), nSafeFile::eCopyTargetExists);
    EXPECT_EQ(Slurp(dir.File("b")), "existing");
    EXPECT_EQ(nSafeFile::CopyToNewFile(dir.File("a"), dir.File("c")), nSafeFile::eCopyDone);
    EXPECT_EQ(Slurp(dir.File("c")), "source");
    EXPECT_EQ(nSafeFile::CopyToNewFile(dir.File("missing"), dir.File("d")), nSafeFile::eCopyFailed);
    EXPECT_FALSE(nTestUtil::FileExists(dir.File("d")));
}

// ReplaceFile moves the temporary file over the target. Once the temporary file is gone, a second
// call fails and the target keeps the content it already holds.
TEST(SafeFile, ReplaceExistsAndRemove) {
    nTestUtil::cTempDir dir;
    ASSERT_TRUE(nTestUtil::WriteFile(dir.File("target"), "old"));
    ASSERT_TRUE(nTestUtil::WriteFile(dir.File("target.tmp"), "new"));
    EXPECT_TRUE(nSafeFile::ReplaceFile(dir.File("target.tmp"), dir.File("target")));
    EXPECT_EQ(Slurp(dir.File("target")), "new");
    EXPECT_FALSE(nSafeFile::FileExists(dir.File("target.tmp")));
    EXPECT_FALSE(nSafeFile::ReplaceFile(dir.File("target.tmp"), dir.File("target")));
    EXPECT_EQ(Slurp(dir.File("target")), "new");

    EXPECT_TRUE(nSafeFile::FileExists(dir.File("target")));
    EXPECT_FALSE(nSafeFile::FileExists(dir.Path()));  // a folder is not a file
    EXPECT_TRUE(nSafeFile::RemoveFile(dir.File("target")));
    EXPECT_FALSE(nSafeFile::FileExists(dir.File("target")));
    // Removing a file that is already gone still counts as success.
    EXPECT_TRUE(nSafeFile::RemoveFile(dir.File("target")));  // already gone
}

TEST(SafeFile, ReplaceFileContentsLeavesTheWholeNewFileAndNothingElse) {
    nTestUtil::cTempDir dir;
    const std::string file = dir.File("data");
    EXPECT_TRUE(nSafeFile::ReplaceFileContents(file, "first"));
    EXPECT_EQ(Slurp(file), "first");
    // Content is written as bytes, so the embedded NUL comes back and the length is 12.
    EXPECT_TRUE(nSafeFile::ReplaceFileContents(file, std::string("second\0bytes", 12)));
    EXPECT_EQ(Slurp(file), std::string("second\0bytes", 12));
    EXPECT_TRUE(nSafeFile::ReplaceFileContents(file, ""));
    EXPECT_EQ(Slurp(file), "");
    EXPECT_EQ(nTestUtil::ListFolder(dir.Path()), std::vector<std::string>{"data"});

    // A folder under the name is never replaced.
    ASSERT_TRUE(fs::create_directory(dir.File("folder")));
    EXPECT_FALSE(nSafeFile::ReplaceFileContents(dir.File("folder"), "x"));
    EXPECT_TRUE(fs::is_directory(dir.File("folder")));
    // A target inside a missing folder fails without creating the folder.
    EXPECT_FALSE(nSafeFile::ReplaceFileContents(dir.File("missing") + kSep + "data", "x"));
    std::vector<std::string> names = nTestUtil::ListFolder(dir.Path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"data", "folder"}));
#ifndef _WIN32
    // The new file takes the old file's permission bits.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    EXPECT_TRUE(nSafeFile::ReplaceFileContents(file, "third"));
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "permissions survive the replacement";
#endif
}

TEST(SafeFile, ReplacementWaitsForAReaderThatHoldsTheFileBriefly) {
    nTestUtil::cTempDir dir;
    const std::string file = dir.File("data");
    ASSERT_TRUE(nSafeFile::ReplaceFileContents(file, "old"));
    // A reader has the file open for a moment: on Windows a file cannot be
    // replaced while it is open, so the save waits for the reader.
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    // The reader keeps the file open for about 300 ms and sets released only when it is about to
    // let go.
    std::thread reader([&] {
        std::ifstream in(file, std::ios::binary);
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
    });
    while (!holding) std::this_thread::yield();
    EXPECT_TRUE(nSafeFile::ReplaceFileContents(file, "new"));
#ifdef _WIN32
    EXPECT_TRUE(released.load()) << "the file was replaced while the reader held it";
#endif
    reader.join();
    EXPECT_EQ(Slurp(file), "new");
    EXPECT_EQ(nTestUtil::ListFolder(dir.Path()), std::vector<std::string>{"data"});
}

TEST(SafeFile, ReadWholeFileSaysWhatItFound) {
    nTestUtil::cTempDir dir;
    ASSERT_TRUE(nTestUtil::WriteFile(dir.File("small"), "12345"));
    std::string bytes = "stale";
    // The limit is inclusive: a 5-byte file with a limit of 5 reads whole, replacing the stale
    // content.
    EXPECT_EQ(nSafeFile::ReadWholeFile(dir.File("small"), bytes, 5), nSafeFile::eReadDone);
    EXPECT_EQ(bytes, "12345");
    // Over the limit the read fails and leaves the output empty.
    EXPECT_EQ(nSafeFile::ReadWholeFile(dir.File("small"), bytes, 4), nSafeFile::eReadFailed) << "over the limit";
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(nSafeFile::ReadWholeFile(dir.File("missing"), bytes, 100), nSafeFile::eReadMissing);
    EXPECT_EQ(nSafeFile::ReadWholeFile(dir.Path(), bytes, 100), nSafeFile::eReadNotAFile);
}

TEST(SafeFile, LeftoverTemporaryFilesOfTheFileAreRemoved) {
    nTestUtil::cTempDir dir;
    // Only the file's own leftovers go: its ".tmp", and ".tmp-" followed by two numbers. A longer
    // suffix, a backup, or another file's temporary files stay.
    const char* leftovers[] = {"history.xml.tmp", "history.xml.tmp-12-0", "history.xml.tmp-9-77"};
    const char* others[] = {"history.xml", "history.xml.tmpx", "history.xml.bak", "player.ini.tmp-12-0",
                            "other.xml.tmp-1-1"};
    for (const char* name : leftovers) ASSERT_TRUE(nTestUtil::WriteFile(dir.File(name), "x"));
    for (const char* name : others) ASSERT_TRUE(nTestUtil::WriteFile(dir.File(name), "x"));
    nSafeFile::RemoveLeftoverTemporaryFiles(dir.File("history.xml"));
    std::vector<std::string> names = nTestUtil::ListFolder(dir.Path());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected(std::begin(others), std::end(others));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// A second lock on the same file waits while the first is held and gets it once the first is
// released. Neither lock leaves a file behind.
TEST(SafeFile, LockHasOneHolderAtATimeAndLeavesNothingBehind) {
    nTestUtil::cTempDir dir;
    const std::string file = dir.File("history.xml");
    std::atomic<bool> secondHeld{false};
    std::thread second;
    {
        nSafeFile::cFileLock first(file);
        ASSERT_TRUE(first.IsHeld());
        second = std::thread([&] {
            nSafeFile::cFileLock lock(file);
            secondHeld = lock.IsHeld();
        });
        // The second waits for as long as the first is held (far less than
        // its time limit here).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // After 200 ms the second thread still has not got the lock, because the first is still
        // held.
        EXPECT_FALSE(secondHeld.load());
    }
    second.join();
    EXPECT_TRUE(secondHeld.load()) << "the second got the lock once the first was released";
    EXPECT_TRUE(nTestUtil::ListFolder(dir.Path()).empty());

    // A lock in a folder that does not exist is not held, and says so at once.
    nTestUtil::cLogCapture log;
    // The lock in a missing folder is not held, and the check follows at once.
    nSafeFile::cFileLock nowhere(dir.File("missing") + kSep + "history.xml");
    EXPECT_FALSE(nowhere.IsHeld());
}

}  // namespace
