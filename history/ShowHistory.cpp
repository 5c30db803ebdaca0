#include "history/ShowHistory.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/Date.h"
#include "core/SafeFile.h"
#include "core/Show.h"
#include "core/StringHelpers.h"
#include "core/TextNumbers.h"
#include "xml/Log.h"
#include "xml/XmlReader.h"
#include "xml/XmlWriter.h"

namespace {

const char kHistoryFileName[] = "history.xml";
#ifdef _WIN32
const char kPathSeparator = '\\';
#else
const char kPathSeparator = '/';
#endif

// Far larger than any history (a show takes some 400 bytes); reading a file
// beyond it whole would only exhaust memory.
constexpr size_t kMaxHistoryBytes = 256u * 1024 * 1024;

// Files older than version 1.10 had no artist element: every show in them
// was of this band.
const wchar_t kArtistOfOldFiles[] = L"Velvet Orchard";

// The last second that every platform can turn into local time
// (3000-12-31 23:59:59 UTC, the limit of the Windows run-time library).
constexpr int64_t kLatestDisplayableTime = 32535215999LL;

// The version attribute, held in single precision; 0 when it does not start
// with a number.
float ReadVersionNumber(const std::wstring& text) {
    const double value = nTextNumbers::ParseLeadingDecimal(text);
    // Converting a double beyond a float's range to float is undefined.
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

// The version attribute as "%0.2f" would print it, without depending on the
// C locale's decimal separator.
std::wstring FormatVersion(float version) {
    long hundredths = std::lround(static_cast<double>(version) * 100.0);
    std::wstring fraction = std::to_wstring(hundredths % 100);
    if (fraction.size() < 2) fraction.insert(0, 1, L'0');
    return std::to_wstring(hundredths / 100) + L"." + fraction;
}

bool IsVersionAccepted(float version) { return std::trunc(version) <= std::trunc(cShowHistory::kShowHistoryVersion); }

template <typename T>
int CompareNumbers(T a, T b) {
    return (a > b) - (a < b);  // a subtraction could overflow
}

int CompareText(const std::wstring& a, const std::wstring& b) {
    int result = a.compare(b);
    return (result > 0) - (result < 0);
}

using tItem = cShowHistory::cShowHistoryItem;

// The elements of a show, in the order they are written.
const wchar_t* const kFieldNames[] = {L"identifier",  L"artist",    L"venue",      L"date",      L"recorded",
                                      L"transferred", L"playcount", L"lastplayed", L"preference"};

// The text fields of a show, in the order of kFieldNames; the numbers follow.
std::wstring tItem::*const kTextFields[] = {&tItem::mIdentifier, &tItem::mArtist,     &tItem::mVenue,
                                            &tItem::mDate,       &tItem::mRecordedBy, &tItem::mTransferredBy};

// The element names as strings, made once: the writer takes strings, and a
// literal would become a new string (an allocation) at each of a long
// history's hundred thousand elements; most names read are told apart by
// their length alone.
const std::wstring& FieldName(int index) {
    static const std::wstring kNames[] = {kFieldNames[0], kFieldNames[1], kFieldNames[2],
                                          kFieldNames[3], kFieldNames[4], kFieldNames[5],
                                          kFieldNames[6], kFieldNames[7], kFieldNames[8]};
    static_assert(sizeof kNames / sizeof kNames[0] == sizeof kFieldNames / sizeof kFieldNames[0], "every field");
    return kNames[index];
}
constexpr int kFieldCount = static_cast<int>(sizeof kFieldNames / sizeof kFieldNames[0]);

const std::wstring& ShowElementName() {
    static const std::wstring kShow = L"show";
    return kShow;
}

// Whether the reader's UTF-8 name is the ASCII literal: the length first,
// so that most names are told apart without reading them.
template <size_t N>
bool NameIs(const std::string& name, const char (&literal)[N]) {
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// The index of the field in kFieldNames; -1 for an unknown element. Compared
// as the reader's UTF-8, without a conversion of every element's name.
int FieldIndex(const std::string& name) {
    using namespace std::string_view_literals;
    static constexpr std::string_view kUtf8[] = {"identifier"sv, "artist"sv,     "venue"sv,
                                                 "date"sv,       "recorded"sv,   "transferred"sv,
                                                 "playcount"sv,  "lastplayed"sv, "preference"sv};
    static_assert(sizeof kUtf8 / sizeof kUtf8[0] == kFieldCount, "every field");
    for (int i = 0; i < kFieldCount; ++i)
        if (name.size() == kUtf8[i].size() && std::memcmp(name.data(), kUtf8[i].data(), name.size()) == 0) return i;
    return -1;
}

// Whether the current element has attributes other than the allowed one
// (which may be null for none). Leaves the reader on one of them; the next
// Read goes on after the element as from the element itself.
bool HasOtherAttributes(cXmlReader& reader, const wchar_t* allowed) {
    if (!reader.MoveToFirstAttribute()) return false;
    do {
        std::wstring name;
        if (reader.IsDefaultAttribute()) continue;
        if (!reader.GetLocalName(name) || allowed == nullptr || name != allowed) return true;
    } while (reader.MoveToNextAttribute());
    return false;
}

// A number in decimal, as std::to_wstring writes it (which formats through
// swprintf), into the caller's string, reusing its memory: three numbers for
// every show of a save.
const std::wstring& DecimalText(int64_t value, std::wstring& text) {
    wchar_t digits[24];
    wchar_t* end = digits + sizeof digits / sizeof digits[0];
    wchar_t* start = end;
    // Counting in the negative range holds the lowest value too.
    int64_t rest = value < 0 ? value : -value;
    do {
        *--start = static_cast<wchar_t>(L'0' - rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0) *--start = L'-';
    text.assign(start, end);
    return text;
}

bool WriteField(cXmlWriter& writer, const std::wstring& name, const std::wstring& value) {
    // The writer itself stores what XML cannot carry as U+FFFD.
    return writer.WriteStartElement(name) && writer.WriteString(value) && writer.WriteFullEndElement() &&
           writer.WriteNewline();
}

// `number`: the caller's scratch string, kept from item to item.
bool WriteItem(cXmlWriter& writer, const tItem& item, std::wstring& number) {
    return writer.WriteNewline() && writer.WriteStartElement(ShowElementName()) && writer.WriteNewline() &&
           WriteField(writer, FieldName(0), item.mIdentifier) && WriteField(writer, FieldName(1), item.mArtist) &&
           WriteField(writer, FieldName(2), item.mVenue) && WriteField(writer, FieldName(3), item.mDate) &&
           WriteField(writer, FieldName(4), item.mRecordedBy) &&
           WriteField(writer, FieldName(5), item.mTransferredBy) &&
           WriteField(writer, FieldName(6), DecimalText(item.mPlayCount, number)) &&
           WriteField(writer, FieldName(7), DecimalText(item.mLastPlayed, number)) &&
           WriteField(writer, FieldName(8), DecimalText(static_cast<int32_t>(item.mPreference), number)) &&
           writer.WriteFullEndElement() && writer.WriteNewline();
}

// Reads the field element (an index into kFieldNames) of a show into the work
// item; `text` is the caller's scratch string, kept from field to field.
// Unknown elements (-1) are left alone, so their content is not consumed.
void ReadField(cXmlReader& reader, int field, tItem& item, std::wstring& text) {
    constexpr int kTextFieldCount = static_cast<int>(sizeof kTextFields / sizeof kTextFields[0]);
    if (field < 0) return;
    // Without text (empty content or the empty form) a field keeps its value.
    if (!reader.GetThisElementsText(text)) return;
    if (field < kTextFieldCount) {
        // The text's memory becomes the field's; the field's old value is
        // the next scratch.
        (item.*kTextFields[field]).swap(text);
    } else if (field == kTextFieldCount) {
        item.mPlayCount = nTextNumbers::ParseLeadingInt(text);
    } else if (field == kTextFieldCount + 1) {
        item.mLastPlayed = nTextNumbers::ParseLeadingInt64(text);
    } else {
        // Numbers other than 1 and 2 are kept as they are.
        item.mPreference = static_cast<tItem::ePreference>(nTextNumbers::ParseLeadingInt(text));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// cShowHistoryItem

cShowHistory::cShowHistoryItem::cShowHistoryItem(const cShow& show)
    : mIdentifier(show.mIdentifier),
      mArtist(show.mArtist),
      mVenue(show.mVenue),
      mDate(show.mDate.GetStringShortFormat()),
      mRecordedBy(show.mTaper),
      mTransferredBy(show.mTransferer) {
    MarkAsJustPlayed();
}

void cShowHistory::cShowHistoryItem::MarkAsJustPlayed() {
    // A count read from a file may be at the top, or below 0 (a damaged or
    // hand-edited file: this is then the first play it knows of).
    if (mPlayCount < 0) mPlayCount = 0;
    if (mPlayCount < std::numeric_limits<int32_t>::max()) ++mPlayCount;
    mLastPlayed = static_cast<int64_t>(std::time(nullptr));
}

std::wstring cShowHistory::cShowHistoryItem::GetDisplayRecordedAndTransferredBy() const {
    if (!mRecordedBy.empty() && mRecordedBy == mTransferredBy) return mRecordedBy;
    const std::wstring unknown = L"(unknown)";
    return (mRecordedBy.empty() ? unknown : mRecordedBy) + L" / " + (mTransferredBy.empty() ? unknown : mTransferredBy);
}

std::wstring cShowHistory::cShowHistoryItem::GetDisplayPlayCount() const { return std::to_wstring(mPlayCount); }

std::wstring cShowHistory::cShowHistoryItem::GetDisplayLastPlayed() const {
    // The same range on every platform, so that a file shows the same texts
    // wherever it is read.
    if (mLastPlayed < 0 || mLastPlayed > kLatestDisplayableTime) return std::wstring();
    if (static_cast<int64_t>(static_cast<time_t>(mLastPlayed)) != mLastPlayed) return std::wstring();
    const time_t time = static_cast<time_t>(mLastPlayed);
    struct tm local = {};
#ifdef _WIN32
    if (localtime_s(&local, &time) != 0) return std::wstring();
#else
    if (localtime_r(&time, &local) == nullptr) return std::wstring();
#endif
    int hour12 = local.tm_hour % 12;
    if (hour12 == 0) hour12 = 12;
    const wchar_t* halfOfDay = local.tm_hour < 12 ? L"AM" : L"PM";
    return StringHelpers::Format(L"%d/%d/%d %d:%02d:%02d %s", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                                 hour12, local.tm_min, local.tm_sec, halfOfDay);
}

// ---------------------------------------------------------------------------
// cShowHistory

void cShowHistory::SetDataFolder(const std::string& folder) {
    mDataFolder = folder;
    mHistoryFileFullPath.clear();
    // What was seen of a file in another folder says nothing about this one.
    ForgetFile();
}

void cShowHistory::ForgetFile() {
    mPreserveFileBeforeSave = false;
    mLoadResult = eLoadNotLoaded;
    mLoadedRootName.clear();
    mLoadedVersionText.clear();
    mBaseItems.Clear();
    mBaseStamp = tFileStamp();
}

const std::string& cShowHistory::GetHistoryFileFullPath() {
    // Without a data folder there is no file: "\history.xml" would be the root
    // of the current drive.
    if (mHistoryFileFullPath.empty() && !mDataFolder.empty()) {
        mHistoryFileFullPath = mDataFolder;
        char last = mHistoryFileFullPath.back();
        bool endsWithSeparator = last == kPathSeparator || last == '/';
        if (!endsWithSeparator) mHistoryFileFullPath += kPathSeparator;
        mHistoryFileFullPath += kHistoryFileName;
    }
    return mHistoryFileFullPath;
}

cShowHistory::cShowHistoryItem* cShowHistory::FindShow(const cShow& show) {
    for (cShowHistoryItem& item : mItems)
        if (item.mIdentifier == show.mIdentifier) return &item;
    return nullptr;
}

bool cShowHistory::AddShow(const cShow& show) {
    if (cShowHistoryItem* item = FindShow(show)) item->MarkAsJustPlayed();  // keeps its place and its stored fields
    else mItems.emplace_back(show);
    return SaveHistory();
}

// ---------------------------------------------------------------------------
// Reading

bool cShowHistory::tFileStamp::operator==(const tFileStamp& other) const {
    return mKnown == other.mKnown && mExists == other.mExists && mSize == other.mSize && mHash == other.mHash;
}

cShowHistory::tFileStamp cShowHistory::StampOf(bool exists, const std::string& bytes) {
    tFileStamp stamp;
    stamp.mKnown = true;
    stamp.mExists = exists;
    stamp.mSize = bytes.size();
    // FNV-1a over 64-bit words (then the last bytes one by one): only ever
    // compared with the stamp of this process's own reading or writing of the
    // same file. Each step is a bijection of the running value, so a file that
    // differs in one word always differs in its stamp; a word at a time keeps
    // a save of a long history from spending milliseconds here.
    uint64_t hash = 14695981039346656037ULL;
    const char* data = bytes.data();
    size_t left = bytes.size();
    for (; left >= sizeof(uint64_t); left -= sizeof(uint64_t), data += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, data, sizeof word);
        hash = (hash ^ word) * 1099511628211ULL;
    }
    for (; left > 0; --left, ++data) hash = (hash ^ static_cast<unsigned char>(*data)) * 1099511628211ULL;
    stamp.mHash = hash;
    return stamp;
}

void cShowHistory::Parse(std::string bytes, tParsed& parsed) {
    parsed = tParsed();
    // The indentation between elements means nothing here.
    cXmlReader reader(std::move(bytes), eXmlWhitespace::kSkipped);
    if (!reader.GetIsValid()) {
        parsed.mResult = eLoadDamaged;
        return;
    }

    bool inShow = false;
    bool versionAccepted = false;
    float version = 0.0f;
    cShowHistoryItem work;
    bool sawRoot = false;
    bool unknownParts = false;  // something a save would not write back
    std::string name;           // UTF-8
    std::wstring text;

    for (XmlNodeType node = reader.Read(); node != XmlNodeType_None; node = reader.Read()) {
        if (node == XmlNodeType_Element) {
            if (!reader.GetLocalNameUtf8(name)) continue;
            if (inShow) {
                const int field = FieldIndex(name);
                if (field < 0 || HasOtherAttributes(reader, nullptr)) unknownParts = true;
                ReadField(reader, field, work, text);
                continue;
            }
            const bool isRoot = !sawRoot;
            if (isRoot) {
                sawRoot = true;
                parsed.mRootName = StringHelpers::Utf8ToWide(name);
            }
            if (NameIs(name, "showHistory")) {
                const std::wstring versionText = reader.GetAttribute(L"version");
                if (isRoot) parsed.mVersionText = versionText;
                version = ReadVersionNumber(versionText);
                versionAccepted = IsVersionAccepted(version);
                if (!isRoot || version > kShowHistoryVersion || HasOtherAttributes(reader, L"version"))
                    unknownParts = true;
            } else if (NameIs(name, "show") && versionAccepted) {
                inShow = true;
                if (version < kShowHistoryVersion) work.mArtist = kArtistOfOldFiles;
                if (HasOtherAttributes(reader, nullptr)) unknownParts = true;
            } else {
                unknownParts = true;
            }
        } else if (node == XmlNodeType_EndElement) {
            if (!reader.GetLocalNameUtf8(name) || !NameIs(name, "show")) continue;
            if (inShow) parsed.mItems.push_back(std::move(work));
            inShow = false;
            work = cShowHistoryItem();
        }
    }

    // The document element decides first: another document, or a later
    // format, is that even where it is also cut short.
    if (sawRoot && parsed.mRootName != L"showHistory") parsed.mResult = eLoadNotHistory;
    else if (sawRoot && !IsVersionAccepted(ReadVersionNumber(parsed.mVersionText))) parsed.mResult = eLoadNewerVersion;
    else if (reader.HadError() || !sawRoot) parsed.mResult = eLoadDamaged;
    else if (unknownParts) parsed.mResult = eLoadUnknownParts;
}

bool cShowHistory::LoadHistory() {
    mLoadedRootName.clear();
    mLoadedVersionText.clear();
    const std::string& path = GetHistoryFileFullPath();
    if (path.empty()) {
        Log::DebugPrint("No data folder: the show history is not loaded");
        mLoadResult = eLoadNoFolder;
        return false;
    }

    std::string bytes;
    switch (nSafeFile::ReadWholeFile(path, bytes, kMaxHistoryBytes)) {
        case nSafeFile::eReadMissing:
            mLoadResult = eLoadMissing;
            mBaseItems.Clear();
            mBaseStamp = StampOf(false, std::string());
            return false;
        case nSafeFile::eReadNotAFile:
            Log::DebugPrint("Show history %s is not a file", path.c_str());
            mLoadResult = eLoadNotAFile;
            return false;
        case nSafeFile::eReadFailed:
            // A file that is there but cannot be read must not be replaced
            // blindly by the next save.
            Log::DebugPrint("Show history %s exists but cannot be read", path.c_str());
            mLoadResult = eLoadUnreadable;
            mPreserveFileBeforeSave = true;
            return false;
        case nSafeFile::eReadDone:
            break;
    }

    mBaseStamp = StampOf(true, bytes);
    tParsed parsed;
    Parse(std::move(bytes), parsed);
    mBaseItems.Take(parsed.mItems);
    if (mItems.empty()) mItems = std::move(parsed.mItems);
    else
        mItems.insert(mItems.end(), std::make_move_iterator(parsed.mItems.begin()),
                      std::make_move_iterator(parsed.mItems.end()));
    mLoadResult = parsed.mResult;
    mLoadedRootName = parsed.mRootName;
    mLoadedVersionText = parsed.mVersionText;
    // Whatever was not understood would be gone after the next save, so the
    // file is kept aside first (see SaveHistory).
    if (parsed.mResult != eLoadOk) {
        Log::DebugPrint("Show history %s was not read in full; it will be kept as a backup before the next save",
                        path.c_str());
        mPreserveFileBeforeSave = true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The base kept for merging

void cShowHistory::cSnapshot::Take(const std::vector<cShowHistoryItem>& items) {
    static_assert(sizeof kTextFields / sizeof kTextFields[0] == kTexts, "every text of an item is kept");
    size_t length = 0;
    for (const cShowHistoryItem& item : items)
        for (std::wstring cShowHistoryItem::*text : kTextFields) length += (item.*text).size();
    mText.clear();
    mText.reserve(length);
    mEntries.clear();
    mEntries.reserve(items.size());
    for (const cShowHistoryItem& item : items) {
        tEntry entry;
        for (int i = 0; i < kTexts; ++i) {
            mText += item.*kTextFields[i];
            entry.mEnds[i] = mText.size();
        }
        entry.mPlayCount = item.mPlayCount;
        entry.mLastPlayed = item.mLastPlayed;
        entry.mPreference = item.mPreference;
        mEntries.push_back(entry);
    }
}

void cShowHistory::cSnapshot::Clear() {
    mText.clear();
    mText.shrink_to_fit();
    mEntries.clear();
    mEntries.shrink_to_fit();
}

std::vector<cShowHistory::cShowHistoryItem> cShowHistory::cSnapshot::Items() const {
    std::vector<cShowHistoryItem> items(mEntries.size());
    size_t start = 0;
    for (size_t n = 0; n < mEntries.size(); ++n) {
        const tEntry& entry = mEntries[n];
        cShowHistoryItem& item = items[n];
        for (int i = 0; i < kTexts; ++i) {
            item.*kTextFields[i] = mText.substr(start, entry.mEnds[i] - start);
            start = entry.mEnds[i];
        }
        item.mPlayCount = entry.mPlayCount;
        item.mLastPlayed = entry.mLastPlayed;
        item.mPreference = entry.mPreference;
    }
    return items;
}

// ---------------------------------------------------------------------------
// Merging

namespace {

// Where each identifier occurs in a list of items, in order, so that the
// occurrence-th item (0-based) with an identifier is found without a walk
// through the list (a merge looks up every item of a long history).
class cOccurrences {
public:
    explicit cOccurrences(const std::vector<tItem>& items) {
        mIndexes.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i) Add(items[i].mIdentifier, i);
    }
    void Add(const std::wstring& identifier, size_t index) { mIndexes[identifier].push_back(index); }
    // The index of the occurrence-th item with the identifier, or -1.
    long Find(const std::wstring& identifier, int occurrence) const {
        const auto found = mIndexes.find(identifier);
        if (found == mIndexes.end() || occurrence < 0 || static_cast<size_t>(occurrence) >= found->second.size())
            return -1;
        return static_cast<long>(found->second[static_cast<size_t>(occurrence)]);
    }

private:
    std::unordered_map<std::wstring, std::vector<size_t>> mIndexes;
};

int32_t AddCounts(int32_t a, int64_t delta) {
    const int64_t sum = static_cast<int64_t>(a) + delta;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

}  // namespace

std::vector<cShowHistory::cShowHistoryItem> cShowHistory::Merge(const std::vector<cShowHistoryItem>& file,
                                                                const std::vector<cShowHistoryItem>& base,
                                                                const std::vector<cShowHistoryItem>& mine) {
    // The file's items in the file's order; then each of this store's items,
    // matched by identifier (the n-th of an identifier with the n-th), brings
    // what changed in it since the base: further plays, a later play, a new
    // mark or new texts. Items the file does not hold are appended, so a show
    // this store knows is never lost.
    std::vector<cShowHistoryItem> result = file;
    const cOccurrences baseOccurrences(base);
    cOccurrences resultOccurrences(result);
    std::unordered_map<std::wstring, int> seen;  // occurrences so far per identifier
    for (const cShowHistoryItem& item : mine) {
        const auto counted = seen.emplace(item.mIdentifier, 0);
        const int occurrence = counted.second ? 0 : ++counted.first->second;

        const long inBase = baseOccurrences.Find(item.mIdentifier, occurrence);
        const long inFile = resultOccurrences.Find(item.mIdentifier, occurrence);
        if (inFile < 0) {
            resultOccurrences.Add(item.mIdentifier, result.size());
            result.push_back(item);
            continue;
        }
        cShowHistoryItem& merged = result[static_cast<size_t>(inFile)];
        // What this store's item adds to the file's: everything, when the
        // show is new to this store since the base (another store added the
        // same show meanwhile).
        static const cShowHistoryItem kNothing;
        const cShowHistoryItem& before = inBase >= 0 ? base[static_cast<size_t>(inBase)] : kNothing;
        merged.mPlayCount = AddCounts(merged.mPlayCount,
                                      static_cast<int64_t>(item.mPlayCount) - static_cast<int64_t>(before.mPlayCount));
        if (item.mLastPlayed != before.mLastPlayed && item.mLastPlayed > merged.mLastPlayed)
            merged.mLastPlayed = item.mLastPlayed;
        if (item.mPreference != before.mPreference) merged.mPreference = item.mPreference;
        if (inBase >= 0) {
            for (std::wstring cShowHistoryItem::*text :
                 {&cShowHistoryItem::mArtist, &cShowHistoryItem::mVenue, &cShowHistoryItem::mDate,
                  &cShowHistoryItem::mRecordedBy, &cShowHistoryItem::mTransferredBy})
                if (item.*text != before.*text) merged.*text = item.*text;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Writing

bool cShowHistory::WriteDocument(cXmlWriter& writer, const std::vector<cShowHistoryItem>& items) {
    bool ok = writer.WriteStartElement(L"showHistory") &&
              writer.WriteAttributeString(L"version", FormatVersion(kShowHistoryVersion)) && writer.WriteNewline();
    std::wstring number;
    for (size_t i = 0; ok && i < items.size(); ++i) ok = WriteItem(writer, items[i], number);
    return ok && writer.WriteNewline() && writer.WriteFullEndElement() && writer.WriteEndDocument();
}

bool cShowHistory::SaveHistory() {
    const std::string& path = GetHistoryFileFullPath();
    if (path.empty()) {
        Log::DebugPrint("No data folder: the show history is not saved");
        return false;
    }
    // Held across reading, merging and replacing, so that no other store
    // saves in between and nothing one of them saved is lost.
    nSafeFile::cFileLock lock(path);
    if (!lock.IsHeld()) {
        Log::DebugPrint("Show history not saved: %s could not be locked", path.c_str());
        return false;
    }
    return SaveLocked(path);
}

bool cShowHistory::SaveLocked(const std::string& path) {
    std::string bytes;
    const nSafeFile::eReadResult read = nSafeFile::ReadWholeFile(path, bytes, kMaxHistoryBytes);
    if (read == nSafeFile::eReadNotAFile || read == nSafeFile::eReadFailed) {
        Log::DebugPrint("Show history not saved: %s cannot be read, so it is not replaced", path.c_str());
        return false;
    }
    const bool exists = read == nSafeFile::eReadDone;
    const tFileStamp stamp = StampOf(exists, bytes);
    // Unchanged since this store read or wrote it (or missing, as it was, or
    // never seen and still missing): this store's list is the whole story.
    const bool unchanged = mBaseStamp.mKnown ? stamp == mBaseStamp : !exists;
    std::vector<cShowHistoryItem> merged;
    tParsed parsed;
    if (!unchanged) {
        Log::DebugPrint("Show history %s changed since it was read; merging", path.c_str());
        if (exists) Parse(std::move(bytes), parsed);
        merged = Merge(parsed.mItems, mBaseItems.Items(), mItems);
        // The file to be replaced is now this one: whether it must be kept
        // depends on it alone.
        mPreserveFileBeforeSave = exists && parsed.mResult != eLoadOk;
    }
    const std::vector<cShowHistoryItem>& items = unchanged ? mItems : merged;

    std::string document;
    bool written = false;
    {
        cXmlWriter writer;
        if (writer.GetIsValid()) written = WriteDocument(writer, items) && writer.TakeDocument(document);
    }
    if (!written) {
        Log::DebugPrint("Show history not saved: writing the document failed; %s is unchanged", path.c_str());
        return false;
    }

    if (mPreserveFileBeforeSave && exists) {
        std::string backupPath = nSafeFile::MakeBackupCopy(path);
        if (backupPath.empty()) {
            Log::DebugPrint("Show history not saved: %s could not be kept as a backup", path.c_str());
            return false;
        }
        Log::DebugPrint("Show history %s kept as %s", path.c_str(), backupPath.c_str());
        mBackupPath = backupPath;
    }
    // Kept once is enough, also if the replacing below fails.
    mPreserveFileBeforeSave = false;

    // Every writer holds this lock, so anything of ours beside the file is a
    // leftover of a save that died.
    nSafeFile::RemoveLeftoverTemporaryFiles(path);
    if (!nSafeFile::ReplaceFileContents(path, document)) {
        Log::DebugPrint("Show history not saved: %s could not be replaced", path.c_str());
        return false;
    }
    if (!unchanged) mItems = std::move(merged);
    mBaseItems.Take(mItems);
    mBaseStamp = StampOf(true, document);
    return true;
}

// ---------------------------------------------------------------------------
// Sorting

int cShowHistory::CompareItems_Preference(const cShowHistoryItem& a, const cShowHistoryItem& b) {
    return CompareNumbers<int32_t>(a.mPreference, b.mPreference);
}

int cShowHistory::CompareItems_LastPlayed(const cShowHistoryItem& a, const cShowHistoryItem& b) {
    return CompareNumbers(a.mLastPlayed, b.mLastPlayed);
}

int cShowHistory::CompareItems_PlayCount(const cShowHistoryItem& a, const cShowHistoryItem& b) {
    return CompareNumbers(a.mPlayCount, b.mPlayCount);
}

int cShowHistory::CompareItems_ShowDate(const cShowHistoryItem& a, const cShowHistoryItem& b) {
    const tDate dateA(a.mDate);
    const tDate dateB(b.mDate);
    if (dateA < dateB) return -1;
    if (dateA > dateB) return 1;
    return 0;
}

int cShowHistory::CompareItems_Artist(const cShowHistoryItem& a, const cShowHistoryItem& b) {
    return CompareText(a.mArtist, b.mArtist);
}

int cShowHistory::CompareItems_Venue(const cShowHistoryItem& a, const cShowHistoryItem& b) {
    return CompareText(a.mVenue, b.mVenue);
}

int cShowHistory::CompareItems_RecordedAndTransferredBy(const cShowHistoryItem& a, const cShowHistoryItem& b) {
    int result = CompareText(a.mRecordedBy, b.mRecordedBy);
    return result != 0 ? result : CompareText(a.mTransferredBy, b.mTransferredBy);
}
