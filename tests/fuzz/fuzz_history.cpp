// Feeds arbitrary bytes to the history loader as history.xml, then uses what
// was loaded the way the history view does, saves it and loads it again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/SafeFile.h"
#include "history/ShowHistory.h"

namespace {

using tItem = cShowHistory::cShowHistoryItem;
using tCompare = int (*)(const tItem&, const tItem&);

const tCompare kComparisons[] = {
    cShowHistory::CompareItems_Preference,
    cShowHistory::CompareItems_LastPlayed,
    cShowHistory::CompareItems_PlayCount,
    cShowHistory::CompareItems_ShowDate,
    cShowHistory::CompareItems_Artist,
    cShowHistory::CompareItems_Venue,
    cShowHistory::CompareItems_RecordedAndTransferredBy,
};

int Sign(int v) { return (v > 0) - (v < 0); }

// One folder for the whole run, made on the first input; in memory where
// possible, since every save flushes to disk. A plain array, so that it is
// still there when the exit handler removes the folder.
char sFolder[64];

std::string Folder() {
    static const bool sMade = [] {
        std::strcpy(sFolder, "/dev/shm/tapehound-fuzz-history-XXXXXX");
        if (!mkdtemp(sFolder)) {
            std::strcpy(sFolder, "/tmp/tapehound-fuzz-history-XXXXXX");
            if (!mkdtemp(sFolder)) abort();
        }
        // Every input cleans up after itself, so the folder is empty at exit.
        std::atexit([] { rmdir(sFolder); });
        return true;
    }();
    (void)sMade;
    return sFolder;
}

void Clean(cShowHistory& history) {
    const std::string path = history.GetHistoryFileFullPath();
    nSafeFile::RemoveFile(path);
    nSafeFile::RemoveFile(path + ".tmp");
    if (!history.GetBackupPath().empty()) nSafeFile::RemoveFile(history.GetBackupPath());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cShowHistory history;
    history.SetDataFolder(Folder());
    {
        FILE* file = std::fopen(history.GetHistoryFileFullPath().c_str(), "wb");
        if (!file) abort();
        if (size > 0 && std::fwrite(data, 1, size, file) != size) abort();
        std::fclose(file);
    }
    history.LoadHistory();

    const int count = history.GetNumItems();
    for (int i = 0; i < count; ++i) {
        const tItem& item = history.GetShowHistoryItem(i);
        if (item.GetDisplayLastPlayed().size() > 31) abort();
        (void)item.GetDisplayPlayCount();
        (void)item.GetDisplayRecordedAndTransferredBy();
        // The view sorts with these: they must be a consistent order.
        const tItem& other = history.GetShowHistoryItem((i + 1) % count);
        for (tCompare compare : kComparisons) {
            if (compare(item, item) != 0) abort();
            if (Sign(compare(item, other)) != -Sign(compare(other, item))) abort();
        }
    }

    if (history.SaveHistory()) {
        cShowHistory reloaded;
        reloaded.SetDataFolder(Folder());
        if (!reloaded.LoadHistory()) abort();
        // Our own file is whole and holds nothing this version does not know.
        if (reloaded.GetLoadResult() != cShowHistory::eLoadOk) abort();
        // Whatever was loaded must survive our own save: every show, and its
        // numbers exactly.
        if (reloaded.GetNumItems() != count) abort();
        for (int i = 0; i < count; ++i) {
            const tItem& before = history.GetShowHistoryItem(i);
            const tItem& after = reloaded.GetShowHistoryItem(i);
            if (before.mPlayCount != after.mPlayCount || before.mLastPlayed != after.mLastPlayed ||
                before.mPreference != after.mPreference || before.mIdentifier != after.mIdentifier)
                abort();
        }
        // Our own file loads cleanly, so saving over it keeps no backup.
        if (reloaded.SaveHistory() && !reloaded.GetBackupPath().empty()) abort();
    }
    Clean(history);
    return 0;
}
