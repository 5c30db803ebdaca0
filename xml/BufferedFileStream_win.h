#pragma once
#include <windows.h>
#include <objidl.h>

#include <cstddef>
#include <string>

// The read-only sequential streams the XML reader hands XmlLite: over a file,
// read in blocks of kBufferedFileBlock bytes (a stream made by
// SHCreateStreamOnFile passes each of XmlLite's requests of a few kilobytes on
// to the system as a read of its own, which costs far more than the parsing
// under Wine), or over a copy of a document in memory.
//
// Both end every answer but the last after an ASCII byte where they can,
// giving fewer bytes than asked for (with S_OK) rather than ending inside or
// just after a multi-byte UTF-8 character. Wine's xmllite converts each piece
// it reads on its own and mishandles a piece whose last byte is not ASCII: it
// garbles the characters there and can lose the markup after them, so a
// history lost shows at some byte positions. Documents in UTF-16 are given
// whole, as asked.
namespace nBufferedFileStream {

constexpr DWORD kBufferedFileBlock = 64 * 1024;

// Opens the file for reading, others may read it too but not write it (as
// STGM_READ | STGM_SHARE_DENY_WRITE). On success `stream` holds the one
// reference; on failure the status says why and `stream` is null.
HRESULT Open(const std::wstring& path, ISequentialStream** stream);

// A stream over its own copy of `size` bytes at `data`.
HRESULT OpenCopy(const char* data, size_t size, ISequentialStream** stream);

}  // namespace nBufferedFileStream
