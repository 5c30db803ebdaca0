#pragma once
#include <string>

// The few file operations the history store needs so that a save can never
// destroy the file it replaces. Paths are narrow UTF-8; the Windows back end
// converts them to wide for the W functions. Nothing throws; failures are
// logged and come back as false.
namespace nSafeFile {

// True when path names an existing file (not a folder).
bool FileExists(const std::string& path);

// Deletes the file. True when it is gone afterwards, also when it never was.
bool RemoveFile(const std::string& path);

// Makes the complete file at completeTempPath durable on disk and then puts
// it in place of targetPath in one step: a reader sees either the old file or
// the new one, never a mixture or nothing. Both paths must be in the same
// folder. On failure the target is untouched and the temporary file is left
// for the caller to remove.
bool ReplaceFile(const std::string& completeTempPath, const std::string& targetPath);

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

}  // namespace nSafeFile
