#pragma once
#include <windows.h>
#include <objidl.h>

#include <string>

// A read-only sequential stream over a file, read in blocks of
// kBufferedFileBlock bytes. XmlLite asks its input for a few kilobytes at a
// time; a stream made by SHCreateStreamOnFile passes each request on to the
// system as a read of its own, which costs far more than the parsing under
// Wine.
namespace nBufferedFileStream {

constexpr DWORD kBufferedFileBlock = 64 * 1024;

// Opens the file for reading, others may read it too but not write it (as
// STGM_READ | STGM_SHARE_DENY_WRITE). On success `stream` holds the one
// reference; on failure the status says why and `stream` is null.
HRESULT Open(const std::wstring& path, ISequentialStream** stream);

}  // namespace nBufferedFileStream
