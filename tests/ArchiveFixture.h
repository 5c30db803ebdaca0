#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

// The loopback archive shared by the end-to-end tests: a ctest fixture starts
// it (archive/fixture.py) and names its ready file in TAPEHOUND_ARCHIVE_READY,
// so that the Windows tests, which cannot start a Linux process, reach it too.
// Its control endpoint answers JSON, hence the small JSON reader.
namespace nTestUtil {

// A JSON value, read whole. Missing members and items read as null values,
// so that a test can walk an answer without checking every step.
class cJson {
public:
    enum eType { kNull, kBool, kNumber, kString, kArray, kObject };

    // False (and a null value) when the text is not one complete JSON value.
    static bool Parse(const std::string& text, cJson& value);

    eType Type() const { return mType; }
    bool IsNull() const { return mType == kNull; }
    bool Bool() const { return mType == kBool && mBool; }
    double Number() const { return mType == kNumber ? mNumber : 0.0; }
    int Int() const { return static_cast<int>(Number()); }
    const std::string& String() const { return mString; }  // UTF-8; empty unless a string
    size_t Size() const { return mItems.size(); }          // items of an array
    const cJson& operator[](size_t index) const;
    const std::vector<cJson>& Items() const { return mItems; }
    bool Has(const std::string& key) const { return mMembers.count(key) != 0; }
    const cJson& operator[](const std::string& key) const;
    const std::map<std::string, cJson>& Members() const { return mMembers; }
    // Whether an array holds this string.
    bool Contains(const std::string& text) const;

private:
    friend class cJsonParser;
    eType mType = kNull;
    bool mBool = false;
    double mNumber = 0.0;
    std::string mString;
    std::vector<cJson> mItems;
    std::map<std::string, cJson> mMembers;
};

struct tArchive {
    std::string mArchiveUrl;      // no trailing "/"
    std::string mTicketImageUrl;  // ends with "/"
    std::string mControlUrl;
    std::string mCaFile;  // an archive serving https: its certificate's file, else empty
};

// Reads the ready file named by the environment variable (by default
// TAPEHOUND_ARCHIVE_READY). On failure 'why' says what is missing.
bool ReadArchiveReady(tArchive& archive, std::string& why, const char* variable = "TAPEHOUND_ARCHIVE_READY");

// GET control URL + path (for example "/show?id=X"); true when the archive
// answered 200 with JSON, which goes to 'answer' when given.
bool ArchiveControl(const tArchive& archive, const std::string& path, cJson* answer = nullptr);

// Clears every fault, then sets the given ones ("count=status500&files=latency:50";
// empty sets none).
bool SetArchiveFaults(const tArchive& archive, const std::string& faults);

// Clears the faults and the request log.
bool ResetArchive(const tArchive& archive);

}  // namespace nTestUtil
