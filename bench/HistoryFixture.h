#pragma once
// A show history of many shows written as the store writes it, in a folder
// of its own that goes with the fixture.
#include <string>

namespace nHistoryFixture {

// The file's text: `shows` shows with every field filled, about 300 bytes
// each.
std::string HistoryXml(int shows);

class cHistoryFolder {
public:
    // Makes a fresh folder under the system's temporary folder and writes
    // history.xml with the given text into it.
    explicit cHistoryFolder(const std::string& xml);
    ~cHistoryFolder();
    cHistoryFolder(const cHistoryFolder&) = delete;
    cHistoryFolder& operator=(const cHistoryFolder&) = delete;

    const std::string& Path() const { return mPath; }
    std::string File() const;
    bool IsReady() const { return mReady; }

private:
    std::string mPath;
    bool mReady = false;
};

}  // namespace nHistoryFixture
