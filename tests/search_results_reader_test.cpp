/*
 * Checks the static readers cShowFinder applies to search answers: the match count from the result
 * element, a show's fields from its document, the venue cut from a title, and a date read from
 * archive date text. Answer wraps the given fields in a response that also holds a header and
 * parameters, so each reader must find the result element past other content.
 */
#include <gtest/gtest.h>

#include "core/ShowFinder.h"

namespace {

// The default attributes mean one match, starting at zero.
std::string Answer(const std::string& docFields, const std::string& resultAttributes = "numFound=\"1\" start=\"0\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><lst name=\"responseHeader\">"
           "<int name=\"status\">0</int><lst name=\"params\"><str name=\"q\">x</str></lst></lst>"
           "<result name=\"response\" " +
           resultAttributes + ">" + docFields + "</result></response>";
}

TEST(ShowCount, ReadsNumFound) {
    struct tCase {
        const char* name;
        std::string xml;
        int32_t expected;
    } cases[] = {
        {"zero", Answer("", "numFound=\"0\" start=\"0\""), 0},
        {"many", Answer("", "numFound=\"1234\" start=\"0\""), 1234},
        {"no numFound reads the name attribute", Answer("", "start=\"0\""), 0},
        {"empty answer", "", -1},
        {"no response element", "<html><body>Internal Server Error</body></html>", -1},
        {"not xml at all", "Service Unavailable", -1},
        {"empty-form result", "<response><result name=\"response\" numFound=\"17\"/></response>", 17},
    };
    // -1 marks an answer with no readable response element, apart from 0 matches. A result without
    // numFound still gives 0, and the empty-element form is read like the full one.
    for (const auto& c : cases) EXPECT_EQ(cShowFinder::ReadShowCountFromXML(c.xml), c.expected) << c.name;
}

// Fields come in any order and under several element types. From the creator array only the first
// entry is taken, and the venue is cut from the title, keeping the space before "on".
TEST(ShowFields, ReadsEveryFieldInAnyOrder) {
    const std::string xml = Answer(
        "<doc><str name=\"title\">Velvet Orchard Live at Harbor Hall on 1981-03-14</str>"
        "<arr name=\"creator\"><str>Velvet Orchard</str><str>Second Creator</str></arr>"
        "<float name=\"avg_rating\">4.5</float><int name=\"num_reviews\">12</int>"
        "<date name=\"date\">1981-03-14T00:00:00Z</date>"
        "<str name=\"description\">Set 1: River Song</str>"
        "<str name=\"identifier\">vo1981-03-14.sbd</str></doc>");
    cShow show;
    ASSERT_TRUE(cShowFinder::ReadShowFieldsFromXML(xml, show));
    EXPECT_EQ(show.mVenue, L"Harbor Hall ");
    EXPECT_EQ(show.mArtist, L"Velvet Orchard");
    EXPECT_FLOAT_EQ(show.mAvgRating, 4.5f);
    EXPECT_EQ(show.mNumReviews, 12);
    EXPECT_EQ(show.mDate, tDate(3, 14, 1981));
    EXPECT_EQ(show.mDescription, L"Set 1: River Song");
    EXPECT_EQ(show.mIdentifier, L"vo1981-03-14.sbd");
    EXPECT_TRUE(show.IsValid());
}

// A present but empty creator leaves the artist empty, and an unknown field is ignored. Without a
// date the show is not valid, even though its title and identifier were read.
TEST(ShowFields, MissingOrEmptyFieldsKeepDefaults) {
    cShow show;
    ASSERT_TRUE(cShowFinder::ReadShowFieldsFromXML(
        Answer("<doc><str name=\"title\">Mudcat at The Depot</str><str name=\"creator\"/>"
               "<str name=\"identifier\">md</str><str name=\"unrelated\">x</str></doc>"),
        show));
    EXPECT_EQ(show.mVenue, L"Mudcat at The Depot");
    EXPECT_EQ(show.mArtist, L"");
    EXPECT_FALSE(show.mDate.IsValid());
    EXPECT_FALSE(show.IsValid());
}

// A leading space and exponent form are accepted, and negatives are kept. Values that overflow a
// float, positive or negative, read as 0 rather than infinity.
TEST(ShowFields, RatingReadsAsDecimalOrNone) {
    struct tCase {
        const char* text;
        float expected;
    } cases[] = {
        {"4.5", 4.5f},
        {" 3", 3.0f},
        {"2.5e0", 2.5f},
        {"not a number", 0.0f},
        {"-1.25", -1.25f},
        // Beyond a float's range: no rating rather than an infinity.
        {"1e300", 0.0f},
        {"-1e39", 0.0f},
        {"1e999", 0.0f},
    };
    for (const auto& c : cases) {
        cShow show;
        ASSERT_TRUE(cShowFinder::ReadShowFieldsFromXML(
            Answer(std::string("<doc><float name=\"avg_rating\">") + c.text + "</float></doc>"), show));
        EXPECT_EQ(show.mAvgRating, c.expected) << c.text;
    }
}

TEST(ShowFields, NoCompleteDocReadsAsIncomplete) {
    cShow show;
    EXPECT_FALSE(cShowFinder::ReadShowFieldsFromXML(Answer(""), show));
    EXPECT_FALSE(cShowFinder::ReadShowFieldsFromXML("", show));
    cShow partial;
    // Cut to its first 200 characters, the answer loses its closing tags. The read then fails, and
    // it doesn't hand back the part before the cut as a valid show.
    EXPECT_FALSE(cShowFinder::ReadShowFieldsFromXML(
        Answer("<doc><str name=\"identifier\">cut</str><str name=\"title\">Harbor").substr(0, 200), partial));
    EXPECT_FALSE(partial.IsValid());
}

// Only the "Velvet Orchard Live at" prefix is dropped, and other bands' prefixes stay. A trailing
// " on " and date loses "on" and the date but keeps the space, and a title that is only a date
// stays. "Harbor Hall 81/03/14" loses its last eleven characters, the same count as " 1990-06-02",
// leaving "Harbor Ha".
TEST(VenueCut, TakesOffBandPrefixAndTrailingDate) {
    struct tCase {
        const wchar_t* title;
        const wchar_t* venue;
    } cases[] = {
        {L"Velvet Orchard Live at Harbor Hall on 1981-03-14", L"Harbor Hall "},
        {L"Velvet Orchard Live at Lakeside Arena on 1983-09-02", L"Lakeside Arena "},
        {L"Onwarde Live at The Mill on 1990-01-05", L"Onwarde Live at The Mill "},
        {L"Lakeside Arena, Boston 1990-06-02", L"Lakeside Arena, Boston"},
        {L"Boston", L"Boston"},
        {L"Lakeside Arena, Boston", L"Lakeside Arena, Boston"},
        {L"1981-03-14", L"1981-03-14"},
        {L"on 1981-03-14", L""},
        {L"Harbor Hall 81/03/14", L"Harbor Ha"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(cShowFinder::CutVenueFromTitle(c.title), c.venue) << c.title;
}

// Year, month and day are read from fixed positions, so missing parts read as 0. A date lacking
// its day is not valid, and an empty text gives all zeros.
TEST(ArchiveDate, ReadsFixedPositions) {
    struct tCase {
        const wchar_t* text;
        tDate date;
    } cases[] = {
        {L"1981-03-14T00:00:00Z", tDate(3, 14, 1981)},
        {L"1981-03-14", tDate(3, 14, 1981)},
        {L"1990-12-31", tDate(12, 31, 1990)},
        {L"1990-12", tDate(12, 0, 1990)},
        {L"1990", tDate(0, 0, 1990)},
        {L"", tDate(0, 0, 0)},
    };
    for (const auto& c : cases) {
        const tDate d = cShowFinder::MakeDateFromArchiveText(c.text);
        EXPECT_EQ(d, c.date) << c.text;
    }
    EXPECT_FALSE(cShowFinder::MakeDateFromArchiveText(L"1990-12").IsValid());
}

}  // namespace
