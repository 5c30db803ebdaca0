/*
 * Pins down the addresses ArchiveSearch builds: the advanced-search query, built either from the
 * band and bitrate settings or from one identifier, plus the paging tail, the files and metadata
 * addresses of an item, and the ticket and pass image addresses built from a date. Each test
 * installs its settings through cSettingsFixture, whose string holds newline-separated key=value
 * lines. It then builds a search while that fixture is alive. The last two tests show that a
 * search given a tSearchInputs copy keeps to it, while one built without inputs reads the settings
 * at each call.
 */
#include <gtest/gtest.h>

#include "SettingsFixture.h"
#include "core/ArchiveSearch.h"
#include "host/AppMain.h"

namespace {

// The tail that every search query carries after its q term: the requested fields, three empty
// sort slots and the XML format. It is compared verbatim, so reordering any of these parameters
// fails every search case.
const std::string kFields =
    "&fl%5B%5D=avg_rating&fl%5B%5D=date&fl%5B%5D=description&fl%5B%5D=identifier&fl%5B%5D=num_reviews"
    "&fl%5B%5D=title&fl%5B%5D=creator&sort%5B%5D=&sort%5B%5D=&sort%5B%5D=&fmt=xml&xmlsearch=Search";

// Strips the archive address and the search path from a built URL, so the cases compare only the
// query string. A URL that starts otherwise is flagged with EXPECT rather than ASSERT, so the case
// still goes on.
std::string Query(const std::string& url) {
    const std::string base = nConfig::GetArchiveUrl() + "/advancedsearch.php?";
    EXPECT_EQ(url.compare(0, base.size(), base), 0) << url;
    return url.substr(base.size());
}

// An empty key string leaves the defaults, under which only the first band is searched at VBR.
// Choosing 64 kbps adds a term that excludes stream-only items. Several bands are joined with OR,
// and in the fourth case lyric_wanderer is set yet absent from the group.
TEST(RequestBuilder, BandGroupsAndBitrates) {
    struct tCase {
        const char* name;
        std::string keys;
        std::string query;
    } cases[] = {
        {"defaults: the first band, vbr", "", "q=collection%3A%28VelvetOrchard%29+format%3A%22vbr+m3u%22"},
        {"two bands at 64 kbps", "onwarde=1\nbitrate=1",
         "q=collection%3A%28VelvetOrchard+OR+Onwarde%29+-%2Fmetadata%2Fstream_only%3A%281%29"
         "+format%3A%2264kbps+m3u%22"},
        {"one band alone, no OR", "velvet_orchard=0\nmudcat=1", "q=collection%3A%28Mudcat%29+format%3A%22vbr+m3u%22"},
        {"every band that can be chosen, in order",
         "onwarde=1\nbassline_caravan=1\nmudcat=1\ndrumfire_band=1\nlyric_wanderer=1",
         "q=collection%3A%28VelvetOrchard+OR+Onwarde+OR+BasslineCaravan+OR+Mudcat+OR+DrumfireBand%29"
         "+format%3A%22vbr+m3u%22"},
        {"an unknown bitrate is vbr", "bitrate=7", "q=collection%3A%28VelvetOrchard%29+format%3A%22vbr+m3u%22"},
    };
    for (const auto& c : cases) {
        cSettingsFixture settings(c.keys);
        ArchiveSearch search;
        // The first argument is the row count and the second the page, so GetSearchURL(1, 37) ends
        // in rows=1&page=37.
        EXPECT_EQ(Query(search.GetSearchURL(1, 37)), c.query + kFields + "&rows=1&page=37") << c.name;
    }
}

// From the settings key to the collection in the query, for every band of the
// table: the one the key turns on is searched, alone.
TEST(RequestBuilder, EachBandKeySearchesItsCollection) {
    // The first band's key is turned off before each band's own key is set. Then, for a choosable
    // band, the expected group holds that band alone.
    for (const nBands::tBand& band : nBands::kBands) {
        cSettingsFixture settings(std::string("velvet_orchard=0\n") + band.mSettingsKey + "=1");
        // A band that cannot be chosen is never read: the default band is searched instead.
        const std::string group = band.mUserChoosable ? band.mCollection : nBands::kBands[0].mCollection;
        // Only the opening of the query is compared, up to the closing parenthesis and the plus
        // sign, so the bitrate terms play no part here.
        const std::string expected = "q=collection%3A%28" + group + "%29+";
        EXPECT_EQ(Query(ArchiveSearch().GetSearchURL(0, 1)).substr(0, expected.size()), expected) << band.mSettingsKey;
    }
}

// Zero rows on page 1 asks for the match count without documents. The 14 characters compared are
// the whole rows-and-page tail, which has that length only while both numbers are one digit.
TEST(RequestBuilder, PagingForCountAndNthShow) {
    cSettingsFixture settings;
    ArchiveSearch search;
    const std::string count = search.GetSearchURL(0, 1);
    EXPECT_EQ(count.substr(count.size() - 14), "&rows=0&page=1");
    const std::string fifth = search.GetSearchURL(1, 5);
    EXPECT_EQ(fifth.substr(fifth.size() - 14), "&rows=1&page=5");
}

// The same identifier must give the same URL under opposite settings, so neither bitrate nor band
// keys enter it. The first fixture lives in its own scope and is gone before the second is built.
TEST(RequestBuilder, IdentifierSearchIgnoresSettingsAndEncodes) {
    std::string first;
    {
        cSettingsFixture settings("bitrate=1\nmudcat=1");
        first = ArchiveSearch().GetSearchURL(std::wstring(L"vo1981-03-14.sbd"));
    }
    cSettingsFixture settings;
    EXPECT_EQ(ArchiveSearch().GetSearchURL(std::wstring(L"vo1981-03-14.sbd")), first);
    // Unlike the band query, which joins its terms with plus signs, the identifier is
    // percent-encoded in full: a space becomes %20, and parentheses, colon, ampersand and equals
    // sign are escaped.
    EXPECT_EQ(Query(first), "q=identifier%3A%28vo1981-03-14.sbd%29" + kFields + "&rows=1&page=1");
    // An identifier from the history file cannot add terms to the query.
    EXPECT_EQ(Query(ArchiveSearch().GetSearchURL(std::wstring(L"x) OR collection:(Mudcat&rows=99"))),
              "q=identifier%3A%28x%29%20OR%20collection%3A%28Mudcat%26rows%3D99%29" + kFields + "&rows=1&page=1");
    // The wide identifier is turned into UTF-8 before encoding, so é and â each become two escaped
    // bytes.
    EXPECT_EQ(Query(ArchiveSearch().GetSearchURL(std::wstring(L"th\u00e9\u00e2tre"))),
              "q=identifier%3A%28th%C3%A9%C3%A2tre%29" + kFields + "&rows=1&page=1");
}

TEST(RequestBuilder, ItemAddresses) {
    cSettingsFixture settings;
    ArchiveSearch search;
    const std::string base = nConfig::GetArchiveUrl();
    EXPECT_EQ(search.GetSetlistURL("vo81"), base + "/download/vo81/vo81_files.xml");
    EXPECT_EQ(search.GetMetadataURL("vo81"), base + "/download/vo81/vo81_meta.xml");
    // The identifier is escaped in both the directory and the file name, slash included, so it
    // stays one path segment.
    EXPECT_EQ(search.GetSetlistURL("a b/c"), base + "/download/a%20b%2Fc/a%20b%2Fc_files.xml");
}

TEST(RequestBuilder, TicketAndPassImages) {
    cSettingsFixture settings;
    ArchiveSearch search;
    const std::string base = nConfig::GetTicketImageUrl();
    // tDate takes month, day and year. The image names use a two-digit year, month and day, so 14
    // March 1981 becomes 810314.
    const tDate date(3, 14, 1981);
    EXPECT_EQ(search.GetTicketImageURL(date), base + "images/tickets/t810314.jpg");
    EXPECT_EQ(search.GetAlternateTicketImageURL(date), base + "images/tickets/t810314a.jpg");
    EXPECT_EQ(search.GetBackstagePassImageURL(date), base + "images/passes/b810314.jpg");
    EXPECT_EQ(search.GetAlternateBackstagePassImageURL(date), base + "images/passes/b810314a.jpg");
    // The year keeps its leading zero: 3 January 2005 gives 050103.
    EXPECT_EQ(search.GetTicketImageURL(tDate(1, 3, 2005)), base + "images/tickets/t050103.jpg");
}

// A search given its inputs builds every address from them, whatever the
// settings say at the time; one built without inputs follows the settings.
TEST(RequestBuilder, GivenInputsOutweighTheSettings) {
    // The settings and the inputs disagree on every field, so each expected URL shows which of
    // them it came from.
    cSettingsFixture settings("bitrate=0\nvelvet_orchard=1");
    nConfig::SetArchiveUrl("http://settings.example");
    nConfig::SetTicketImageUrl("http://settings.example/tickets/");
    tSearchInputs inputs;
    inputs.mArchiveUrl = "http://inputs.example";
    inputs.mTicketImageUrl = "http://inputs.example/pictures/";
    inputs.mBitrate = nConfig::eBitrate64Kbps;
    inputs.mPlay[nBands::eOnwarde] = true;
    inputs.mPlay[nBands::eLyricWanderer] = true;  // a copy may hold any band, as the settings' variables can
    const ArchiveSearch given(nullptr, inputs);
    // Built with no arguments, this search holds no copy of its own and follows the settings.
    const ArchiveSearch current;
    const tDate date(3, 14, 1981);
    struct tCase {
        const char* name;
        std::string givenUrl;
        std::string expected;
    } cases[] = {
        {"search over bands and bitrate", given.GetSearchURL(0, 1),
         "http://inputs.example/advancedsearch.php?q=collection%3A%28Onwarde+OR+LyricWanderer%29"
         "+-%2Fmetadata%2Fstream_only%3A%281%29+format%3A%2264kbps+m3u%22" +
             kFields + "&rows=0&page=1"},
        {"search by identifier", given.GetSearchURL(std::wstring(L"vo81")),
         "http://inputs.example/advancedsearch.php?q=identifier%3A%28vo81%29" + kFields + "&rows=1&page=1"},
        {"files list", given.GetSetlistURL("vo81"), "http://inputs.example/download/vo81/vo81_files.xml"},
        {"metadata", given.GetMetadataURL("vo81"), "http://inputs.example/download/vo81/vo81_meta.xml"},
        {"ticket", given.GetTicketImageURL(date), "http://inputs.example/pictures/images/tickets/t810314.jpg"},
        {"alternate ticket", given.GetAlternateTicketImageURL(date),
         "http://inputs.example/pictures/images/tickets/t810314a.jpg"},
        {"pass", given.GetBackstagePassImageURL(date), "http://inputs.example/pictures/images/passes/b810314.jpg"},
        {"alternate pass", given.GetAlternateBackstagePassImageURL(date),
         "http://inputs.example/pictures/images/passes/b810314a.jpg"},
    };
    // All the given URLs were built before any settings change, and the same search is checked
    // again after the archive address moves.
    for (const tCase& c : cases) EXPECT_EQ(c.givenUrl, c.expected) << c.name;
    EXPECT_EQ(current.GetSearchURL(0, 1),
              "http://settings.example/advancedsearch.php?q=collection%3A%28VelvetOrchard%29"
              "+format%3A%22vbr+m3u%22" +
                  kFields + "&rows=0&page=1");
    // Without inputs every call reads the settings anew.
    nConfig::SetArchiveUrl("http://later.example");
    EXPECT_EQ(current.GetSetlistURL("vo81"), "http://later.example/download/vo81/vo81_files.xml");
    EXPECT_EQ(given.GetSetlistURL("vo81"), "http://inputs.example/download/vo81/vo81_files.xml");
    // Inputs() on a search without a copy reports the settings at the time of the call, so it
    // already shows the later address.
    EXPECT_EQ(current.Inputs().mArchiveUrl, "http://later.example");
    EXPECT_EQ(given.Inputs().mArchiveUrl, "http://inputs.example");
}

// The copy a search takes: the settings' variables as they are, every band
// included, and the player's answers installed now.
TEST(RequestBuilder, CurrentInputsCopyTheSettings) {
    cSettingsFixture settings("bitrate=1\nvelvet_orchard=0\nmudcat=1\ndrumfire_band=1");
    // Current() copies the settings as they stand. The band loop expects only Mudcat and
    // DrumfireBand on, which shows that velvet_orchard=0 turns off the default band.
    const tSearchInputs inputs = tSearchInputs::Current();
    EXPECT_EQ(inputs.mArchiveUrl, nConfig::GetArchiveUrl());
    EXPECT_EQ(inputs.mTicketImageUrl, nConfig::GetTicketImageUrl());
    EXPECT_EQ(inputs.mBitrate, nConfig::eBitrate64Kbps);
    for (const nBands::tBand& band : nBands::kBands)
        EXPECT_EQ(inputs.mPlay[band.mBand], band.mBand == nBands::eMudcat || band.mBand == nBands::eDrumfireBand)
            << band.mSettingsKey;
    // The host answers are taken from whatever nAppMain has installed when the copy is made.
    EXPECT_EQ(inputs.mHost, nAppMain::GetHostQueries());
}

}  // namespace
