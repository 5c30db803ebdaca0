#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/HttpClient.h"

#include "xml/Log.h"

namespace nTestUtil {

// A fresh, empty folder of this test's own under the platform's temporary
// folder, removed with its contents when the object goes.
class cTempDir {
public:
    cTempDir();
    ~cTempDir();
    cTempDir(const cTempDir&) = delete;
    cTempDir& operator=(const cTempDir&) = delete;
    const std::string& Path() const { return mPath; }
    // Path of a file inside the folder, with the platform's separator.
    std::string File(const std::string& name) const;

private:
    std::string mPath;
};

// Runs work on a thread of its own; false when it has not ended within the
// bound (the thread is then left behind).
bool FinishesWithin(int seconds, std::function<nHttp::tResponse()> work, nHttp::tResponse& result);

// Runs the requests side by side, each on a thread of its own; their answers
// in the same order.
std::vector<nHttp::tResponse> GetSideBySide(const std::vector<nHttp::tRequest>& requests);

bool WriteFile(const std::string& path, const std::string& bytes);
bool ReadFile(const std::string& path, std::string& bytes);
bool FileExists(const std::string& path);
std::vector<std::string> ListFolder(const std::string& path);

// Collects the log lines written while it lives.
class cLogCapture {
public:
    cLogCapture();
    ~cLogCapture();
    const std::vector<std::string>& Lines() const { return mLines; }
    // Whether any line contains the text.
    bool Contains(const std::string& text) const;

private:
    std::vector<std::string> mLines;
};

}  // namespace nTestUtil
