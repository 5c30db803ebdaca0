// The configuration dialog's rules without windows, and the about page's
// read-only link settings.
#include <gtest/gtest.h>

#include <string>

#include "SettingsFixture.h"
#include "TestUtil.h"
#include "config/AboutLinks.h"
#include "config/ConfigDialogLogic.h"
#include "config/Profile.h"

using namespace nConfigDialogLogic;

namespace {

// Each answer is the plug-in name the player reports. OutputPluginPath returns the folder, a
// separator and the name when the name is a plain ".dll" file name, and an empty string otherwise,
// so callers treat "" as a refusal.
TEST(ConfigDialogLogic, OutputPluginAnswers) {
    const std::string folder = "C:\\Program Files\\Player\\Plugins";
    struct tCase {
        const char* mAnswer;
        const char* mPath;  // null: refused
    };
    // The refused names cover a missing or wrong extension, any folder, drive or share prefix, a
    // stream suffix, a trailing dot or blank (which Windows drops from file names), a leading
    // blank, wildcards and other characters not allowed in file names, control characters, and
    // reserved device names. "console.dll" shows that only the exact device stems are refused, not
    // names that merely start with one.
    const tCase cases[] = {
        {"out_ds.dll", "C:\\Program Files\\Player\\Plugins\\out_ds.dll"},
        {"OUT_WAVE.DLL", "C:\\Program Files\\Player\\Plugins\\OUT_WAVE.DLL"},
        {"out ds v2.dll", "C:\\Program Files\\Player\\Plugins\\out ds v2.dll"},
        {"out.ds.dll", "C:\\Program Files\\Player\\Plugins\\out.ds.dll"},
        // Nothing the DLL search order could find elsewhere, nothing outside the folder.
        {"", nullptr},
        {"out_ds", nullptr},
        {"out_ds.exe", nullptr},
        {".dll", nullptr},
        {"..\\out_ds.dll", nullptr},
        {"../out_ds.dll", nullptr},
        {"..", nullptr},
        {"sub\\out_ds.dll", nullptr},
        {"C:\\Windows\\System32\\out_ds.dll", nullptr},
        {"C:out_ds.dll", nullptr},
        {"\\\\server\\share\\out_ds.dll", nullptr},
        {"/tmp/out_ds.dll", nullptr},
        {"out_ds.dll:stream", nullptr},
        {"out_ds.dll.", nullptr},
        {"out_ds.dll ", nullptr},
        {" out_ds.dll", nullptr},
        {"out_*.dll", nullptr},
        {"out_ds?.dll", nullptr},
        {"out\"ds.dll", nullptr},
        {"out|ds.dll", nullptr},
        {"out_ds\t.dll", nullptr},
        {"out_ds\n.dll", nullptr},
        {"CON.dll", nullptr},
        {"nul.dll", nullptr},
        {"com1.dll", nullptr},
        {"LPT9.dll", nullptr},
        {"console.dll", "C:\\Program Files\\Player\\Plugins\\console.dll"},
    };
    // A null mPath means a refusal, compared here as the empty string.
    for (const tCase& c : cases) {
        EXPECT_EQ(OutputPluginPath(folder, c.mAnswer), c.mPath ? c.mPath : "") << '"' << c.mAnswer << '"';
    }
    // The player's name buffer holds 127 characters and the terminator.
    const std::string longest = std::string(123, 'o') + ".dll";
    // 123 + 4 = 127 characters, exactly the buffer's limit, is accepted; one more "o" makes 128
    // and is refused.
    EXPECT_EQ(OutputPluginPath(folder, longest), folder + "\\" + longest);
    EXPECT_EQ(OutputPluginPath(folder, "o" + longest), "");
}

// A trailing separator of either kind is not doubled: "C:\\Plugins\\" plus "out_ds.dll" gives a
// single backslash between them.
TEST(ConfigDialogLogic, OutputPluginFolderForms) {
    EXPECT_EQ(OutputPluginPath("C:\\Plugins\\", "out_ds.dll"), "C:\\Plugins\\out_ds.dll");
    EXPECT_EQ(OutputPluginPath("C:/Plugins/", "out_ds.dll"), "C:/Plugins/out_ds.dll");
    // Without a folder there is no full path, and a bare name is never loaded.
    EXPECT_EQ(OutputPluginPath("", "out_ds.dll"), "");
}

// Sets the five options-page bands as given; the entries of any other band are left as they were.
nConfig::tOptionsPageChoices Boxes(bool velvet, bool onwarde, bool bassline, bool mudcat, bool drumfire) {
    nConfig::tOptionsPageChoices choices;
    choices.mPlay[nBands::eVelvetOrchard] = velvet;
    choices.mPlay[nBands::eOnwarde] = onwarde;
    choices.mPlay[nBands::eBasslineCaravan] = bassline;
    choices.mPlay[nBands::eMudcat] = mudcat;
    choices.mPlay[nBands::eDrumfireBand] = drumfire;
    return choices;
}

// KeepOneBandChosen returns the band it checked again, or kBandCount when a user-choosable band
// was already chosen and nothing changed.
TEST(ConfigDialogLogic, OneBandAlwaysStaysChosen) {
    // The last box unchecked was not Velvet Orchard's: Velvet Orchard comes back.
    nConfig::tOptionsPageChoices none = Boxes(false, false, false, false, false);
    EXPECT_EQ(KeepOneBandChosen(none), nBands::eVelvetOrchard);
    EXPECT_TRUE(none.mPlay[nBands::eVelvetOrchard]);
    for (nBands::eBand other : {nBands::eOnwarde, nBands::eBasslineCaravan, nBands::eMudcat, nBands::eDrumfireBand})
        EXPECT_FALSE(none.mPlay[other]);

    // Any one chosen band is enough, and nothing changes.
    for (nBands::eBand only :
         {nBands::eVelvetOrchard, nBands::eOnwarde, nBands::eBasslineCaravan, nBands::eMudcat, nBands::eDrumfireBand}) {
        nConfig::tOptionsPageChoices choices = Boxes(false, false, false, false, false);
        choices.mPlay[only] = true;
        EXPECT_EQ(KeepOneBandChosen(choices), nBands::kBandCount) << only;
        // When only another band is chosen, eVelvetOrchard must still be off, so the call added
        // nothing.
        EXPECT_FALSE(choices.mPlay[nBands::eVelvetOrchard] && only != nBands::eVelvetOrchard) << only;
    }

    // Lyric Wanderer has no box: it does not count as a chosen band.
    nConfig::tOptionsPageChoices lyric = Boxes(false, false, false, false, false);
    // eLyricWanderer on its own still leads to eVelvetOrchard being checked again, so only
    // user-choosable bands are counted.
    lyric.mPlay[nBands::eLyricWanderer] = true;
    EXPECT_EQ(KeepOneBandChosen(lyric), nBands::eVelvetOrchard);
    EXPECT_TRUE(lyric.mPlay[nBands::eVelvetOrchard]);
}

// DialogTitle appends the version and build to the plug-in name; a null name yields the suffix
// with its leading blank.
TEST(ConfigDialogLogic, TitleAndPlacement) {
    EXPECT_EQ(DialogTitle("Tapehound"), L"Tapehound v1.20 (build 34)");
    EXPECT_EQ(DialogTitle(nullptr), L" v1.20 (build 34)");

    // A page keeps its size, sits on the display area's top and is centred
    // across it; the odd pixel goes to the right.
    const RECT display = nWindowsHelpers::MakeRect(4, 25, 605, 340);
    // The display area is 601 wide (605 - 4) and 315 high (340 - 25). The 600 by 325 page leaves
    // (601 - 600) / 2 = 0 on the left, so it starts at 4, and it starts at top 25 although it is
    // taller than the area.
    const RECT page = PlacePage(display, 600, 325);
    EXPECT_EQ(page.left, 4);
    EXPECT_EQ(page.top, 25);
    EXPECT_EQ(page.right - page.left, 600);
    EXPECT_EQ(page.bottom - page.top, 325);
    // (601 - 300) / 2 = 150 by integer division, which leaves 151 pixels on the right.
    const RECT narrow = PlacePage(display, 300, 100);
    EXPECT_EQ(narrow.left, 4 + 150);
    EXPECT_EQ(narrow.right, 4 + 150 + 300);
    // A page wider than the area sticks out on both sides.
    const RECT wide = PlacePage(nWindowsHelpers::MakeRect(0, 0, 100, 50), 120, 10);
    EXPECT_EQ(wide.left, -10);

    // The logo is centred above the credits, 32 pixels clear of them.
    const POINT logo = LogoPosition(nWindowsHelpers::MakeRect(18, 150, 283, 217), 61, 75);
    // The credits are 265 wide (283 - 18), so the 61-wide logo sits (265 - 61) / 2 = 102 from
    // their left. Its top is 150 - 75 - 32 = 43: the logo's height and the 32-pixel gap above the
    // credits' top.
    EXPECT_EQ(logo.x, 18 + (265 - 61) / 2);
    EXPECT_EQ(logo.y, 150 - 75 - 32);
}

// A web address must start with http or https in any case, have a host and hold no blanks, quotes
// or control characters. A contact address needs exactly one "@" with text on both sides and none
// of the characters that add a query, more recipients or escapes.
TEST(AboutLinks, AddressesThatMayReachTheShell) {
    struct tCase {
        const char* mValue;
        bool mWeb;
        bool mMail;
    };
    const tCase cases[] = {
        {"https://social.example/tapehound", true, false},
        {"http://tapevault.example/donate?campaign=tapehound", true, false},
        {"HTTPS://Example.org/", true, false},
        {"maker@example.org", false, true},
        {"first.last+tapes@mail.example", false, true},
        {"", false, false},
        {"https://", false, false},
        {"https:///path", false, false},
        {"ftp://files.example/", false, false},
        {"file:///C:/Windows/System32/calc.exe", false, false},
        {"C:\\Windows\\System32\\calc.exe", false, false},
        {"calc.exe", false, false},
        {"javascript:alert(1)", false, false},
        {"mailto:maker@example.org", false, false},
        {"https://social.example/a b", false, false},
        {"https://social.example/\"quoted\"", false, false},
        {"https://social.example/\x01", false, false},
        {"maker", false, false},
        {"@example.org", false, false},
        {"maker@", false, false},
        {"a@b@example.org", false, false},
        {"maker@example.org?subject=hi", false, false},
        {"maker@example.org&cc=other@example.org", false, false},
        {"maker@example.org,other@example.org", false, false},
        {"maker@example.org;other@example.org", false, false},
        {"maker @example.org", false, false},
        {"maker%40@example.org", false, false},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(nConfig::IsOpenableWebAddress(c.mValue), c.mWeb) << c.mValue;
        EXPECT_EQ(nConfig::IsUsableContactAddress(c.mValue), c.mMail) << c.mValue;
    }
}

TEST(AboutLinks, DefaultsAreReservedExampleAddresses) {
    cSettingsFixture settings;
    // The built-in defaults must pass the same checks and point at reserved example domains.
    const nConfig::tAboutLinks& links = nConfig::GetAboutLinks();
    for (const std::string* value : {&links.mSocialUrl, &links.mDonationUrl, &links.mImageSiteUrl}) {
        EXPECT_TRUE(nConfig::IsOpenableWebAddress(*value)) << *value;
        EXPECT_NE(value->find(".example/"), std::string::npos) << *value;
    }
    EXPECT_TRUE(nConfig::IsUsableContactAddress(links.mContactAddress));
    EXPECT_EQ(links.mContactAddress.substr(links.mContactAddress.size() - 8), ".example");
}

TEST(AboutLinks, KeysAreReadCheckedAndNeverWritten) {
    nTestUtil::cTempDir dir;
    const std::string file = dir.File("player.ini");
    const std::string section =
        "[Tapehound]\n"
        "contact_address=someone@maker.example\n"
        "social_url=https://social.example/someone\n"
        "donation_url=C:\\Windows\\System32\\calc.exe\n"
        "image_site_url=http://stubs.example/collection\n";
    nTestUtil::WriteFile(file, section);
    // The reset comes before SetConfigFilename and ReadConfig, so nothing an earlier test set is
    // mixed into what this file gives.
    nConfig::ResetConfig();
    nConfig::SetConfigFilename(file);
    nConfig::ReadConfig();
    const nConfig::tAboutLinks links = nConfig::GetAboutLinks();
    EXPECT_EQ(links.mContactAddress, "someone@maker.example");
    EXPECT_EQ(links.mSocialUrl, "https://social.example/someone");
    // A value the shell could run as a program keeps the default.
    EXPECT_EQ(links.mDonationUrl, "https://tapevault.example/donate");
    EXPECT_EQ(links.mImageSiteUrl, "http://stubs.example/collection");

    // Saving writes the user's choices only: the link keys stay as the user wrote them.
    nConfig::SaveConfig();
    std::string value;
    // ReadProfileValue reads the key straight from the file, so this sees what SaveConfig left on
    // disk, not the value held in memory.
    ASSERT_TRUE(nConfig::ReadProfileValue("Tapehound", "donation_url", value, file));
    EXPECT_EQ(value, "C:\\Windows\\System32\\calc.exe");

    // A file without the keys keeps the defaults, and a reset brings them back.
    nConfig::ResetConfig();
    EXPECT_EQ(nConfig::GetAboutLinks().mSocialUrl, "https://social.example/tapehound");
    EXPECT_EQ(nConfig::GetAboutLinks().mContactAddress, "tapehound@maker.example");
}

// Saving a reset configuration to a fresh file must write no link key, so a default is never
// stored as if the user had written it.
TEST(AboutLinks, NothingButTheLinkKeysIsWrittenWhenAbsent) {
    nTestUtil::cTempDir dir;
    const std::string file = dir.File("player.ini");
    nConfig::ResetConfig();
    nConfig::SetConfigFilename(file);
    nConfig::SaveConfig();
    std::string text;
    ASSERT_TRUE(nTestUtil::ReadFile(file, text));
    for (const char* key : {"contact_address", "social_url", "donation_url", "image_site_url"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    // Resets again, so the file name inside the temporary folder does not stay set after the
    // folder is removed.
    nConfig::ResetConfig();
}

}  // namespace
