#pragma once
#include <string>
#include <string_view>

// The help document "tapehound.mht" in the data folder. The plug-in carries
// the current one in its resources (a user may copy only the DLL) and puts it
// into the data folder at start when the copy there is missing, damaged or of
// an older revision. The revision is the number in the archive's header
// "X-Tapehound-Help-Revision" (scripts/make_help.py writes it): file times say
// nothing about which document is newer once files are copied around.
namespace nHelpDocument {

extern const char kFileName[];  // "tapehound.mht"

// The revision in a document's header; -1 when it has none (not one of ours,
// or cut off before it).
int ReadRevision(std::string_view document);

// Whether the document ends with its archive's closing boundary, that is,
// was written whole.
bool IsComplete(std::string_view document);

enum eInstallResult {
    eInstallWritten,   // there was none; now there is
    eInstallReplaced,  // an older or damaged copy was replaced
    eInstallKept,      // the copy there is ours, as new as ours, or newer: untouched
    eInstallFailed,    // could not be written (logged); anything there is untouched
};

// Puts the carried document into dataFolder unless the copy there is as new
// or newer. A copy of the carried revision and size that differs from it was
// changed in place (a damaged disk, an editor's slip) and is replaced; one of
// another size stays. The file is replaced whole or not at all, so a reader
// never finds half a document. A copy that cannot be replaced now (a viewer
// holds it open, or it is read-only) is left for a later start at once: this
// runs while the player starts, so the usual start (the copy there is ours)
// reads that copy once and copies nothing. Failures are logged.
eInstallResult InstallHelpDocument(const std::string& dataFolder, std::string_view carried);

// Whether the file at path exists and cannot be replaced now: held open
// without its deletion shared, read-only, or not ours to delete.
bool IsHeldAgainstReplacement(const std::string& path);

}  // namespace nHelpDocument
