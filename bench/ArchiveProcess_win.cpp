#include "ArchiveProcess.h"

// A Windows program under Wine cannot start the Linux archive: it is
// started by archive/fixture.py and taken with Attach.
bool cArchiveProcess::Start(const std::string&, bool, bool) {
    mError = "start the archive with archive/fixture.py and name its ready file in TAPEHOUND_ARCHIVE_READY";
    return false;
}

void cArchiveProcess::Stop() {
    mArchiveUrl.clear();
    mTicketImageUrl.clear();
    mControlUrl.clear();
    mCaFile.clear();
}
