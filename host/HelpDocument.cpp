#include "host/HelpDocument.h"

#include <cstdlib>

#include "core/SafeFile.h"
#include "xml/Log.h"

namespace nHelpDocument {

const char kFileName[] = "tapehound.mht";

namespace {

const char kRevisionHeader[] = "\nX-Tapehound-Help-Revision:";
// Far more than the document with its screenshots; a larger file in its
// place is not ours and counts as damaged.
const size_t kMaxDocumentBytes = 64u << 20;

// The top-level header block: everything before the first empty line.
std::string HeaderOf(std::string_view document) {
    size_t end = document.find("\r\n\r\n");
    // Only before that: a document in CRLF lines has no bare one.
    const size_t lfEnd = document.substr(0, end).find("\n\n");
    if (lfEnd != std::string_view::npos) end = lfEnd;
    return "\n" + std::string(document.substr(0, end == std::string_view::npos ? document.size() : end));
}

std::string PathIn(const std::string& folder) {
#ifdef _WIN32
    return folder + "\\" + kFileName;
#else
    return folder + "/" + kFileName;
#endif
}

}  // namespace

int ReadRevision(std::string_view document) {
    const std::string header = HeaderOf(document);
    const size_t at = header.find(kRevisionHeader);
    if (at == std::string::npos) return -1;
    size_t i = at + sizeof(kRevisionHeader) - 1;
    while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
    long long revision = 0;
    const size_t digits = i;
    while (i < header.size() && header[i] >= '0' && header[i] <= '9' && revision < 1000000000)
        revision = revision * 10 + (header[i++] - '0');
    if (i == digits || revision >= 1000000000) return -1;
    return static_cast<int>(revision);
}

bool IsComplete(std::string_view document) {
    const std::string header = HeaderOf(document);
    const size_t at = header.find("boundary=\"");
    if (at == std::string::npos) return false;
    const size_t start = at + 10;
    const size_t end = header.find('"', start);
    if (end == std::string::npos || end == start) return false;
    const std::string closing = "--" + header.substr(start, end - start) + "--";
    size_t last = document.size();
    while (last > 0 && (document[last - 1] == '\r' || document[last - 1] == '\n')) --last;
    return last >= closing.size() && document.compare(last - closing.size(), closing.size(), closing) == 0;
}

eInstallResult InstallHelpDocument(const std::string& dataFolder, std::string_view carried) {
    const int carriedRevision = ReadRevision(carried);
    if (dataFolder.empty() || carriedRevision < 0 || !IsComplete(carried)) {
        Log::DebugPrint("The help document was not written: %s",
                        dataFolder.empty() ? "there is no data folder" : "the module carries no usable document");
        return eInstallFailed;
    }
    const std::string path = PathIn(dataFolder);
    std::string existing;
    const nSafeFile::eReadResult read = nSafeFile::ReadWholeFile(path, existing, kMaxDocumentBytes);
    if (read == nSafeFile::eReadNotAFile) {
        Log::DebugPrint("The help document was not written: \"%s\" is not a file", path.c_str());
        return eInstallFailed;
    }
    if (read == nSafeFile::eReadDone) {
        // The usual start: ours, byte for byte (sizes first).
        if (std::string_view(existing) == carried) return eInstallKept;
        if (IsComplete(existing)) {
            const int existingRevision = ReadRevision(existing);
            // A later plug-in's document stays: this one would take it back.
            // So does any complete copy of our revision, so that two builds
            // sharing the folder do not rewrite it at each other's start.
            if (existingRevision >= carriedRevision) return eInstallKept;
        }
    }
    // Missing, unreadable, damaged, not ours or older: ours replaces it whole,
    // unless that would mean waiting for whoever holds it.
    if (read != nSafeFile::eReadMissing && IsHeldAgainstReplacement(path)) {
        Log::DebugPrint("The help document \"%s\" is in use or read-only; it is replaced at a later start",
                        path.c_str());
        return eInstallFailed;
    }
    if (!nSafeFile::ReplaceFileContents(path, std::string(carried))) {
        Log::DebugPrint("The help document could not be written to \"%s\"; the copy there (if any) is unchanged",
                        path.c_str());
        return eInstallFailed;
    }
    Log::DebugPrint("The help document revision %d was written to \"%s\"", carriedRevision, path.c_str());
    return read == nSafeFile::eReadMissing ? eInstallWritten : eInstallReplaced;
}

}  // namespace nHelpDocument
