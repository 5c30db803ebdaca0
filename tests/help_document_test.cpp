/*
 * Tests for installing the help document the module carries into the data folder. They cover
 * reading the revision from the document's MIME header, telling a whole document from a cut-off
 * one, and choosing whether to write, replace or keep the file already on disk. Each case runs in
 * its own temporary folder. After every install the folder must hold the document alone, so an
 * install may never leave a temporary file beside it. The failure cases check both the
 * eInstallFailed result and the log line that gives the reason, captured with cLogCapture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "TestUtil.h"
#include "host/HelpDocument.h"

namespace {

using nHelpDocument::eInstallResult;
using nTestUtil::cLogCapture;
using nTestUtil::cTempDir;

// A document as scripts/make_help.py writes it, small.
std::string Document(int revision, const std::string& body = "<p>help</p>") {
    // The header's second line begins with a space, so it continues the Content-Type field. The
    // revision line follows, then the empty line that ends the header, then one HTML part closed
    // by "------=_B--". For example, Document(7) carries "X-Tapehound-Help-Revision: 7" and
    // ReadRevision gives 7.
    return "Content-Type: multipart/related; type=\"text/html\";\r\n boundary=\"----=_B\"\r\nMIME-Version: 1.0\r\n"
           "X-Tapehound-Help-Revision: " +
           std::to_string(revision) + "\r\n\r\n------=_B\r\nContent-Type: text/html\r\n\r\n" + body +
           "\r\n------=_B--\r\n";
}

TEST(HelpDocument, ReadsTheRevisionFromTheHeaderOnly) {
    EXPECT_EQ(nHelpDocument::ReadRevision(Document(7)), 7);
    EXPECT_EQ(nHelpDocument::ReadRevision(Document(0)), 0);
    // Only the header counts: here the revision line comes after the first empty line, so it is
    // body text and the result is -1.
    EXPECT_EQ(nHelpDocument::ReadRevision("Subject: x\r\n\r\nX-Tapehound-Help-Revision: 9\r\n"), -1);
    EXPECT_EQ(nHelpDocument::ReadRevision("X-Tapehound-Help-Revision: 4\r\n\r\n"), 4);  // first line
    EXPECT_EQ(nHelpDocument::ReadRevision("X-Tapehound-Help-Revision: none\r\n\r\n"), -1);
    // An eleven-digit revision is refused with -1, the same result as a value that is not a number
    // or an empty input.
    EXPECT_EQ(nHelpDocument::ReadRevision("X-Tapehound-Help-Revision: 99999999999\r\n\r\n"), -1);
    EXPECT_EQ(nHelpDocument::ReadRevision(""), -1);
    // Lines that end in LF alone: the header ends at the first empty one.
    EXPECT_EQ(nHelpDocument::ReadRevision("X-Tapehound-Help-Revision: 5\n\nbody\r\n\r\n"), 5);
    // With LF-only lines the header already ends at "\n\n", so the revision line after it is body
    // and does not count.
    EXPECT_EQ(nHelpDocument::ReadRevision("Subject: x\n\nX-Tapehound-Help-Revision: 9\r\n\r\n"), -1);
    EXPECT_TRUE(nHelpDocument::IsComplete(Document(1)));
    const std::string whole = Document(1);
    // Cutting the last 8 bytes takes away part of the 13-byte closing boundary "------=_B--\r\n",
    // so the document no longer counts as complete.
    EXPECT_FALSE(nHelpDocument::IsComplete(whole.substr(0, whole.size() - 8)));
}

// The copy carried in every case is revision 3. What is on disk is replaced when it is missing,
// older, has no readable revision, is empty or is cut off. It is kept when it is whole and of the
// same or a later revision, whatever its bytes.
TEST(HelpDocument, IsWrittenWhenMissingOlderOrDamagedAndKeptOtherwise) {
    const std::string carried = Document(3, "<p>revision three</p>");
    const std::string older = Document(2, "<p>revision two</p>");
    const std::string newer = Document(4, "<p>revision four</p>");
    const std::string same = Document(3, "<p>the same revision, other bytes</p>");
    // Of our size (the quick comparison finds them different): ours with a
    // letter changed, and a later revision.
    std::string changed = carried;
    // Changing the "t" of "three" to "T" keeps both the revision and the size but changes the
    // bytes. A same-size file therefore cannot be judged equal by its size alone.
    changed[changed.find("three")] = 'T';
    // "4" and "3" have the same length and the body is the same, so this later revision has
    // exactly the carried document's size.
    const std::string newerOfOurSize = Document(4, "<p>revision three</p>");
    struct tCase {
        const char* name;
        bool exists;
        std::string before;
        eInstallResult result;
        bool replaced;
    };
    // "newer but cut off" is replaced even though its header reads revision 4. A file that fails
    // the completeness check is not kept, whatever revision it claims.
    const std::vector<tCase> cases = {
        {"missing", false, "", nHelpDocument::eInstallWritten, true},
        {"older", true, older, nHelpDocument::eInstallReplaced, true},
        {"ours", true, carried, nHelpDocument::eInstallKept, false},
        {"same revision", true, same, nHelpDocument::eInstallKept, false},
        {"our revision and size, other bytes", true, changed, nHelpDocument::eInstallKept, false},
        {"newer, of our size", true, newerOfOurSize, nHelpDocument::eInstallKept, false},
        {"newer", true, newer, nHelpDocument::eInstallKept, false},
        {"no revision (not ours)", true, "<html>someone's page</html>", nHelpDocument::eInstallReplaced, true},
        {"empty", true, "", nHelpDocument::eInstallReplaced, true},
        {"newer but cut off", true, newer.substr(0, newer.size() / 2), nHelpDocument::eInstallReplaced, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        cTempDir folder;
        const std::string path = folder.File("tapehound.mht");
        if (c.exists) {
            ASSERT_TRUE(nTestUtil::WriteFile(path, c.before));
        }
        EXPECT_EQ(nHelpDocument::InstallHelpDocument(folder.Path(), carried), c.result);
        std::string after;
        ASSERT_TRUE(nTestUtil::ReadFile(path, after));
        // A kept file must still hold exactly the bytes it held before the install. A replaced
        // file must hold exactly the carried bytes.
        EXPECT_EQ(after, c.replaced ? carried : c.before);
        // Nothing but the document: no temporary file left beside it.
        EXPECT_EQ(nTestUtil::ListFolder(folder.Path()), std::vector<std::string>{"tapehound.mht"});
    }
}

// Each failure must return eInstallFailed, log its reason and leave the folder as it found it: no
// document written and no temporary file left.
TEST(HelpDocument, FailsCleanlyWhereItCannotWrite) {
    const std::string carried = Document(3);
    {
        SCOPED_TRACE("no data folder");
        cLogCapture log;
        EXPECT_EQ(nHelpDocument::InstallHelpDocument("", carried), nHelpDocument::eInstallFailed);
        EXPECT_TRUE(log.Contains("no data folder"));
    }
    {
        SCOPED_TRACE("the data folder has gone");
        cTempDir parent;
        // The folder named "gone" is never created inside parent. The install must fail rather
        // than create it, which the empty listing of parent confirms afterwards.
        const std::string gone = parent.File("Tapehound");
        cLogCapture log;
        EXPECT_EQ(nHelpDocument::InstallHelpDocument(gone, carried), nHelpDocument::eInstallFailed);
        EXPECT_TRUE(log.Contains("could not be written")) << (log.Lines().empty() ? "" : log.Lines().back());
        EXPECT_TRUE(nTestUtil::ListFolder(parent.Path()).empty());
    }
    {
        SCOPED_TRACE("a folder in the document's place");
        cTempDir folder;
        const std::string path = folder.File("tapehound.mht");
        // A folder under the document's name must be reported as "not a file" and left in place.
        ASSERT_TRUE(std::filesystem::create_directory(path));
        cLogCapture log;
        EXPECT_EQ(nHelpDocument::InstallHelpDocument(folder.Path(), carried), nHelpDocument::eInstallFailed);
        EXPECT_TRUE(log.Contains("is not a file"));
        EXPECT_EQ(nTestUtil::ListFolder(folder.Path()), std::vector<std::string>{"tapehound.mht"});
    }
    {
        SCOPED_TRACE("the module carries a damaged document");
        cTempDir folder;
        cLogCapture log;
        // The first 40 bytes stop inside the header, so the carried document is unusable and
        // nothing may be written.
        EXPECT_EQ(nHelpDocument::InstallHelpDocument(folder.Path(), carried.substr(0, 40)),
                  nHelpDocument::eInstallFailed);
        EXPECT_TRUE(log.Contains("carries no usable document"));
        EXPECT_TRUE(nTestUtil::ListFolder(folder.Path()).empty());
    }
#ifdef _WIN32
    // A viewer holding the old document open without sharing it, or a copy
    // made read-only: left for a later start, without waiting for the viewer
    // (this runs while the player starts, on its user-interface thread).
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "older copy read-only" : "older copy held open");
        cTempDir folder;
        const std::string path = folder.File("tapehound.mht");
        const std::string older = Document(1);
        ASSERT_TRUE(nTestUtil::WriteFile(path, older));
        // A share mode of 0 opens the file so that no other handle can open it until this one is
        // closed, as a viewer might hold it.
        HANDLE held = INVALID_HANDLE_VALUE;
        if (readOnly) {
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        } else {
            held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        cLogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(nHelpDocument::InstallHelpDocument(folder.Path(), carried), nHelpDocument::eInstallFailed);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_TRUE(log.Contains("is in use or read-only")) << (log.Lines().empty() ? "" : log.Lines().back());
        // The install must give up well within 1.5 seconds rather than wait for the holder to let
        // go.
        EXPECT_LT(waited, std::chrono::milliseconds(1500)) << "the start waited for the viewer";
        std::string after;
        ASSERT_TRUE(nTestUtil::ReadFile(path, after));
        EXPECT_EQ(after, older);
        EXPECT_EQ(nTestUtil::ListFolder(folder.Path()), std::vector<std::string>{"tapehound.mht"});
        // This clears the read-only mark set above so that the file can be deleted again
        // afterwards.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
#endif
}

}  // namespace
