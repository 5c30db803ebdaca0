#include "history/ShowHistory.h"

#include <cfloat>
#include <cmath>
#include <ctime>
#include <limits>

#include "core/Date.h"
#include "core/Show.h"
#include "core/StringHelpers.h"
#include "core/TextNumbers.h"
#include "history/SafeFile.h"
#include "xml/Log.h"
#include "xml/XmlReader.h"
#include "xml/XmlWriter.h"

namespace {

const char kHistoryFileName[] = "history.xml";
// The document is written here first and takes the place of the history
// file only once it is complete.
const char kTempSuffix[] = ".tmp";
#ifdef _WIN32
const char kPathSeparator = '\\';
#else
const char kPathSeparator = '/';
#endif

// Files older than version 1.10 had no artist element: every show in them
// was of this band.
const wchar_t kArtistOfOldFiles[] = L"Velvet Orchard";

// The last second that every platform can turn into local time
// (3000-12-31 23:59:59 UTC, the limit of the Windows run-time library).
constexpr int64_t kLatestDisplayableTime = 32535215999LL;

bool IsAsciiSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// A leading decimal number (sign, digits, optional fraction), independent of
// the C locale's decimal separator; 0 when the text does not start with one.
float ReadVersionNumber(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && IsAsciiSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';

    // Up to 18 significant digits are exact in the mantissa; further integer
    // digits only scale it.
    constexpr int kMaxDigits = 18;
    uint64_t mantissa = 0;
    int significantDigits = 0;
    int exponent = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        if (significantDigits < kMaxDigits) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(text[i] - L'0');
            if (mantissa != 0) ++significantDigits;
        } else if (exponent < 400) {
            ++exponent;
        }
    }
    if (i < text.size() && text[i] == L'.') {
        for (++i; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
            if (significantDigits < kMaxDigits) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(text[i] - L'0');
                if (mantissa != 0) ++significantDigits;
                --exponent;
            }
        }
    }

    // mantissa / 10^k with both exact rounds once, so "1.10" gives exactly
    // the double nearest 1.1 and thus the float 1.1f.
    double value = static_cast<double>(mantissa);
    for (; exponent > 0 && value <= DBL_MAX / 10; --exponent) value *= 10;
    if (exponent > 0) value = DBL_MAX;
    if (exponent < 0) {
        // Repeated multiplication by 10 stays exact up to 1e22, unlike some
        // pow() implementations.
        double divisor = 1.0;
        for (; exponent < 0 && divisor < 1e300; ++exponent) divisor *= 10.0;
        value /= divisor;
    }
    if (value > FLT_MAX) value = FLT_MAX;  // converting a larger double to float is undefined
    return static_cast<float>(negative ? -value : value);
}

// The version attribute as "%0.2f" would print it, without depending on the
// C locale's decimal separator.
std::wstring FormatVersion(float version) {
    long hundredths = std::lround(static_cast<double>(version) * 100.0);
    std::wstring fraction = std::to_wstring(hundredths % 100);
    if (fraction.size() < 2) fraction.insert(0, 1, L'0');
    return std::to_wstring(hundredths / 100) + L"." + fraction;
}

bool IsVersionAccepted(float version) {
    return std::trunc(version) <= std::trunc(cShowHistory::kShowHistoryVersion);
}

// XML 1.0 cannot carry every character (most control characters, lone
// surrogates, U+FFFE and U+FFFF); written as they are they would make the
// whole file unreadable from that show on. Such characters never come from
// the archive; if one does turn up it is stored as U+FFFD.
std::wstring XmlSafeText(const std::wstring& text) {
    std::wstring result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                uint32_t next = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    result += text[i];
                    result += text[++i];
                    continue;
                }
            }
        }
        bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                       (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        result += allowed ? text[i] : static_cast<wchar_t>(0xFFFD);
    }
    return result;
}

template <typename T>
int CompareNumbers(T a, T b) {
    return (a > b) - (a < b);  // a subtraction could overflow
}

int CompareText(const std::wstring& a, const std::wstring& b) {
    int result = a.compare(b);
    return (result > 0) - (result < 0);
}

using tItem = cShowHistory::cShowHistoryItem;

bool WriteField(cXmlWriter& writer, const wchar_t* name, const std::wstring& value) {
    return writer.WriteStartElement(name) && writer.WriteString(XmlSafeText(value)) &&
           writer.WriteFullEndElement() && writer.WriteNewline();
}

bool WriteItem(cXmlWriter& writer, const tItem& item) {
    return writer.WriteNewline() && writer.WriteStartElement(L"show") && writer.WriteNewline() &&
           WriteField(writer, L"identifier", item.mIdentifier) && WriteField(writer, L"artist", item.mArtist) &&
           WriteField(writer, L"venue", item.mVenue) && WriteField(writer, L"date", item.mDate) &&
           WriteField(writer, L"recorded", item.mRecordedBy) &&
           WriteField(writer, L"transferred", item.mTransferredBy) &&
           WriteField(writer, L"playcount", std::to_wstring(item.mPlayCount)) &&
           WriteField(writer, L"lastplayed", std::to_wstring(item.mLastPlayed)) &&
           WriteField(writer, L"preference", std::to_wstring(static_cast<int32_t>(item.mPreference))) &&
           writer.WriteFullEndElement() && writer.WriteNewline();
}

// Reads one field element of a show into the work item. Unknown elements are
// left alone, so their content is not consumed.
void ReadField(cXmlReader& reader, const std::wstring& name, tItem& item) {
    static const struct {
        const wchar_t* name;
        std::wstring tItem::*field;
    } kTextFields[] = {
        {L"identifier", &tItem::mIdentifier}, {L"artist", &tItem::mArtist},
        {L"venue", &tItem::mVenue},           {L"date", &tItem::mDate},
        {L"recorded", &tItem::mRecordedBy},   {L"transferred", &tItem::mTransferredBy},
    };
    std::wstring text;
    for (const auto& field : kTextFields) {
        if (name == field.name) {
            if (reader.GetThisElementsText(text)) item.*field.field = text;
            return;
        }
    }
    // Without text (empty content or the empty form) a field keeps its value.
    if (name == L"playcount") {
        if (reader.GetThisElementsText(text)) item.mPlayCount = nTextNumbers::ParseLeadingInt(text);
    } else if (name == L"lastplayed") {
        if (reader.GetThisElementsText(text)) item.mLastPlayed = nTextNumbers::ParseLeadingInt64(text);
    } else if (name == L"preference") {
        // Numbers other than 1 and 2 are kept as they are.
        if (reader.GetThisElementsText(text)) item.mPreference = static_cast<tItem::ePreference>(nTextNumbers::ParseLeadingInt(text));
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
    if (mPlayCount < std::numeric_limits<int32_t>::max()) ++mPlayCount;  // a count read from a file may be at the top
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
    // A damaged file seen in another folder says nothing about this one.
    mPreserveFileBeforeSave = false;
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

void cShowHistory::AddShow(const cShow& show) {
    if (cShowHistoryItem* item = FindShow(show))
        item->MarkAsJustPlayed();  // keeps its place and its stored fields
    else
        mItems.emplace_back(show);
    (void)SaveHistory();
}

bool cShowHistory::LoadHistory() {
    const std::string& path = GetHistoryFileFullPath();
    if (path.empty()) {
        Log::DebugPrint("No data folder: the show history is not loaded");
        return false;
    }

    cXmlFileReader reader(path);
    if (!reader.GetIsValid()) {
        // A file that is there but cannot be read must not be replaced
        // blindly by the next save.
        if (nSafeFile::FileExists(path)) {
            Log::DebugPrint("Show history %s exists but cannot be read", path.c_str());
            mPreserveFileBeforeSave = true;
        }
        return false;
    }

    bool inShow = false;
    bool versionAccepted = false;
    float version = 0.0f;
    cShowHistoryItem work;
    bool sawRoot = false;
    bool rootUnderstood = false;  // the root is "showHistory" of a version we read

    for (XmlNodeType node = reader.Read(); node != XmlNodeType_None; node = reader.Read()) {
        if (node == XmlNodeType_Element) {
            std::wstring name;
            if (!reader.GetLocalName(name)) continue;
            if (inShow) {
                ReadField(reader, name, work);
                continue;
            }
            if (name == L"showHistory") {
                version = ReadVersionNumber(reader.GetAttribute(L"version"));
                versionAccepted = IsVersionAccepted(version);
                if (!sawRoot) rootUnderstood = versionAccepted;
            } else if (name == L"show" && versionAccepted) {
                inShow = true;
                if (version < kShowHistoryVersion) work.mArtist = kArtistOfOldFiles;
            }
            sawRoot = true;
        } else if (node == XmlNodeType_EndElement) {
            std::wstring name;
            if (!reader.GetLocalName(name) || name != L"show") continue;
            if (inShow) mItems.push_back(work);
            inShow = false;
            work = cShowHistoryItem();
        }
    }

    // Whatever was not understood would be gone after the next save, so the
    // file is kept aside first (see SaveHistory).
    if (reader.HadError() || !rootUnderstood) {
        Log::DebugPrint("Show history %s was read only in part; it will be kept as a backup before the next save",
                        path.c_str());
        mPreserveFileBeforeSave = true;
    }
    return true;
}

bool cShowHistory::WriteDocument(cXmlWriter& writer) const {
    bool ok = writer.WriteStartElement(L"showHistory") &&
              writer.WriteAttributeString(L"version", FormatVersion(kShowHistoryVersion)) && writer.WriteNewline();
    for (size_t i = 0; ok && i < mItems.size(); ++i) ok = WriteItem(writer, mItems[i]);
    return ok && writer.WriteNewline() && writer.WriteFullEndElement() && writer.WriteEndDocument();
}

bool cShowHistory::SaveHistory() {
    const std::string& path = GetHistoryFileFullPath();
    if (path.empty()) {
        Log::DebugPrint("No data folder: the show history is not saved");
        return false;
    }

    // The old file stays untouched until a complete new document exists.
    const std::string tempPath = path + kTempSuffix;
    bool written = false;
    {
        cXmlWriter writer(tempPath);
        if (writer.GetIsValid()) written = WriteDocument(writer);
    }  // the writer closes the file here; it must be closed before it is moved
    if (!written) {
        Log::DebugPrint("Show history not saved: writing %s failed; %s is unchanged", tempPath.c_str(), path.c_str());
        nSafeFile::RemoveFile(tempPath);
        return false;
    }

    if (mPreserveFileBeforeSave && nSafeFile::FileExists(path)) {
        std::string backupPath = nSafeFile::MakeBackupCopy(path);
        if (backupPath.empty()) {
            Log::DebugPrint("Show history not saved: %s could not be kept as a backup", path.c_str());
            nSafeFile::RemoveFile(tempPath);
            return false;
        }
        Log::DebugPrint("Show history %s kept as %s", path.c_str(), backupPath.c_str());
        mBackupPath = backupPath;
    }
    mPreserveFileBeforeSave = false;

    if (!nSafeFile::ReplaceFile(tempPath, path)) {
        Log::DebugPrint("Show history not saved: %s could not be replaced", path.c_str());
        nSafeFile::RemoveFile(tempPath);
        return false;
    }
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
