#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The file operations of every store that rewrites a whole file (the show
// history, the portable settings writer) so that a save can never destroy
// the file it replaces. Paths are narrow UTF-8; the Windows back end converts
// them to wide for the W functions. Nothing throws; failures are logged and
// come back as false.
namespace nSafeFile {

// True when path names an existing file (not a folder).
bool FileExists(const std::string& path);

// Deletes the file (a symbolic link itself, never what it names). True when
// it is gone afterwards, also when it never was.
bool RemoveFile(const std::string& path);

enum eReadResult {
    eReadDone,
    eReadMissing,   // nothing under that name
    eReadNotAFile,  // a folder, device or pipe: never opened for reading
    eReadFailed,    // there, but it could not be read whole (or is larger than allowed)
};

// Reads a regular file whole. Never blocks on a pipe or device in its place.
eReadResult ReadWholeFile(const std::string& path, std::string& bytes, size_t maxBytes);

// The file a write to path must change: path itself, or, when path is a
// symbolic link, the file the chain of links ends at (which need not exist
// yet). False when the chain does not end (a loop).
bool ResolveLinks(const std::string& path, std::string& target);

// Makes the complete file at completeTempPath durable on disk and then puts
// it in place of targetPath in one step: a reader sees either the old file or
// the new one, never a mixture or nothing. Both paths must be in the same
// folder. On failure the target is untouched and the temporary file is left
// for the caller to remove.
bool ReplaceFile(const std::string& completeTempPath, const std::string& targetPath);

// Puts bytes in place of the file at path the same way: they go to a new
// temporary file beside it, created under a name of its own (never opened
// through a link, never shared with another writer), which then replaces the
// file. A path that is a symbolic link is written through to its target, and
// an existing file keeps its permissions. Something other than a regular
// file under the name is never replaced. On failure the file is untouched and
// nothing is left behind.
bool ReplaceFileContents(const std::string& path, const std::string& bytes);

// Removes what ReplaceFileContents(path, ...) left beside the file when a
// process died half-way (and path + ".tmp" of older versions). Only safe while
// the caller holds a cFileLock that every writer of path takes.
void RemoveLeftoverTemporaryFiles(const std::string& path);

enum eCopyResult {
    eCopyDone,
    eCopyTargetExists,  // nothing was written; the existing target is untouched
    eCopyFailed,
};

// Copies source to a new file target, durably. Never overwrites: when target
// already exists the result is eCopyTargetExists. A failed copy leaves no
// partial target behind.
eCopyResult CopyToNewFile(const std::string& source, const std::string& target);

// Keeps a copy of path under the first free name of path + ".bak",
// path + ".bak1", path + ".bak2", ... and returns that name, or an empty
// string when no copy could be made. An existing backup is never overwritten.
std::string MakeBackupCopy(const std::string& path);

// One writer at a time for a file, across threads and processes: held from
// construction (when IsHeld) to destruction. The lock is the lock file
// path + ".lock", opened exclusively and removed again on release, so that
// nothing is left beside the file; a process that dies releases it. Waits
// for another holder up to kLockWaitMilliseconds, then gives up.
class cFileLock {
public:
    static constexpr int kLockWaitMilliseconds = 20000;

    explicit cFileLock(const std::string& path);
    ~cFileLock();
    cFileLock(const cFileLock&) = delete;
    cFileLock& operator=(const cFileLock&) = delete;

    bool IsHeld() const { return mHeld; }

private:
    std::string mLockPath;
    bool mHeld = false;
    intptr_t mHandle = -1;  // the platform's descriptor or handle of the lock file
};

}  // namespace nSafeFile
