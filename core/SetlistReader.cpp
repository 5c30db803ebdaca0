#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "config/Config.h"
#include "core/CancelCheck.h"
#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "core/TextNumbers.h"
#include "xml/Log.h"
#include "xml/XmlReader.h"

// Reading an item's files list into the show's tracks for the streamed
// quality.
namespace {

const wchar_t kUntitled[] = L"[untitled track]";

enum eState { kSeeking, kSkipping, kInMp3File, kInWantedFile };

bool EndsWithMp3(const std::wstring& name) {
    if (name.size() < 4) return false;
    const wchar_t* end = name.data() + name.size() - 4;
    return std::wmemcmp(end, L".mp3", 4) == 0 || std::wmemcmp(end, L".MP3", 4) == 0;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Element names are compared as the parser's UTF-8 (a name equals an ASCII
// literal in UTF-8 exactly when it does in wide characters), without a
// string or a conversion per node; only the values kept are made wide.
template <size_t N>
bool Equals(const std::string& text, const char (&literal)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}

// The literal in lower case; A to Z in the text count as a to z (what
// comparing LowercaseString(text) with it would say).
template <typename Char, size_t N>
bool EqualsLowercase(const std::basic_string<Char>& text, const char (&literal)[N]) {
    if (text.size() != N - 1) return false;
    for (size_t i = 0; i + 1 < N; ++i) {
        Char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c - 'A' + 'a');
        if (c != static_cast<Char>(literal[i])) return false;
    }
    return true;
}

bool IsFileElement(const std::string& name) { return Equals(name, "file") || Equals(name, "FILE"); }

// Taking out the first "//" until none is left leaves each run of slashes
// with one slash if its length was odd and none if even. Done in one pass,
// in place: a title of a million slashes must not take minutes.
void DropSlashPairs(std::wstring& text) {
    size_t out = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != L'/') {
            text[out++] = text[i++];
            continue;
        }
        size_t run = 0;
        while (i < text.size() && text[i] == L'/') ++run, ++i;
        if (run % 2 == 1) text[out++] = L'/';
    }
    text.resize(out);
}

bool IsTrailingJunk(wchar_t c) { return c == L' ' || c == L'-' || c == L'*' || c == L'.' || c == L',' || c == L'/'; }

// Digits from position i up to end; false when there are none.
bool ReadDigits(const std::wstring& text, size_t end, size_t& i, int64_t& value) {
    const size_t start = i;
    value = 0;
    while (i < end && IsDigit(text[i])) {
        if (value < 100000000) value = value * 10 + (text[i] - L'0');
        ++i;
    }
    return i > start;
}

}  // namespace

bool cShowFinder::ParseTrackLength(const std::wstring& text, int32_t& minutes, int32_t& seconds) {
    // Blanks around the figure do not count.
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == L' ' || text[end - 1] == L'\t')) --end;
    size_t i = 0;
    while (i < end && (text[i] == L' ' || text[i] == L'\t')) ++i;
    // Up to three colon-separated fields (H:MM:SS, M:SS) or plain seconds,
    // possibly with decimals ("333.22").
    int64_t fields[3] = {0, 0, 0};
    int count = 0;
    for (;;) {
        int64_t value;
        if (count == 3 || !ReadDigits(text, end, i, value)) return false;
        fields[count++] = value;
        if (i < end && text[i] == L':') {
            ++i;
            continue;
        }
        break;
    }
    if (i < end && text[i] == L'.') {
        ++i;
        while (i < end && IsDigit(text[i])) ++i;  // fractions of a second are dropped
    }
    if (i != end) return false;
    int64_t total = 0;
    for (int k = 0; k < count; ++k) total = total * 60 + fields[k];
    if (count > 1) {
        // Minutes and seconds after the first field stay below 60.
        for (int k = 1; k < count; ++k)
            if (fields[k] >= 60) return false;
    }
    if (total > 99 * 3600) return false;
    minutes = static_cast<int32_t>(total / 60);
    seconds = static_cast<int32_t>(total % 60);
    return true;
}

void cShowFinder::CleanTrackTitle(const std::wstring& text, cShow::tTrack& track) {
    track.mSegue = text.find(L'>') != std::wstring::npos;
    std::wstring title;
    title.reserve(text.size());
    for (wchar_t c : text)
        if (c != L'\\' && c != L'>' && c != L'<' && c != L'^') title += c;
    while (!title.empty() && IsTrailingJunk(title.back())) title.pop_back();
    DropSlashPairs(title);
    for (wchar_t& c : title)
        if (c == L'_') c = L' ';
    // The first "e:" in any case.
    for (size_t i = 0; i + 1 < title.size(); ++i) {
        if ((title[i] == L'e' || title[i] == L'E') && title[i + 1] == L':') {
            title.erase(i, 2);
            track.mSet = cShow::kSetEncore;
            break;
        }
    }
    track.mTitle = std::move(title);
}

bool cShowFinder::PopulateSetlistFromXML(const std::string& xml, cShow& show, const cCancelToken* cancel) {
    return PopulateSetlistFromXML(xml, nConfig::GetBitrate(), show, cancel);
}

bool cShowFinder::PopulateSetlistFromXML(const std::string& xml, nConfig::eBitrate bitrate, cShow& show,
                                         const cCancelToken* cancel) {
    // The answer outlives the reader: read where it lies. Whitespace between
    // the elements means nothing here.
    cXmlReader reader(xml.data(), xml.size(), eXmlWhitespace::kSkipped);
    cCancelCheck check(cancel);
    const bool wants64 = bitrate == nConfig::eBitrate64Kbps;
    show.mTracksAre64Kbps = wants64;
    eState state = kSeeking;
    cShow::tTrack track;
    // Whether the track has had a title element; one without gets
    // kUntitled when it is kept.
    bool titled = false;
    auto startTrack = [&track, &titled] {
        track = cShow::tTrack();
        titled = false;
    };
    // Kept from node to node, so that reading a name or a text reuses their
    // memory.
    std::string name;
    std::wstring text;
    for (XmlNodeType node; (node = reader.Read()) != XmlNodeType_None;) {
        // Cancelled: the tracks read so far stay, unsorted; the search that
        // wanted them is gone.
        if (check.Stop()) return false;
        if (node == XmlNodeType_EndElement) {
            if (!reader.GetLocalNameUtf8(name) || !IsFileElement(name)) continue;
            // Only a file that was read into the track leaves it changed
            // (one whose format did not fit started a new one already).
            if (state == kInWantedFile) {
                if (!titled) track.mTitle = kUntitled;
                show.mTracks.push_back(std::move(track));
            }
            if (state == kInWantedFile || state == kInMp3File) startTrack();
            state = kSeeking;
            continue;
        }
        if (node != XmlNodeType_Element || state == kSkipping) continue;
        if (!reader.GetLocalNameUtf8(name)) continue;
        if (state == kSeeking) {
            if (!IsFileElement(name)) continue;
            const bool named = (reader.MoveToAttributeByName(L"name") || reader.MoveToAttributeByName(L"NAME")) &&
                               reader.GetValue(text);
            if (named && EndsWithMp3(text)) {
                track.mFilename = StringHelpers::LowercaseString(text);
                state = kInMp3File;
            } else {
                state = kSkipping;
            }
            continue;
        }
        if (state == kInMp3File && EqualsLowercase(name, "format")) {
            if (!reader.GetThisElementsText(text)) continue;
            if (wants64 ? EqualsLowercase(text, "64kbps mp3") : EqualsLowercase(text, "vbr mp3")) {
                state = kInWantedFile;
            } else {
                startTrack();
                state = kSkipping;
            }
        } else if (Equals(name, "track") || Equals(name, "TRACK")) {
            if (reader.GetThisElementsText(text)) track.mTrackNum = nTextNumbers::ParseLeadingInt(text);
        } else if (Equals(name, "title") || Equals(name, "TITLE")) {
            if (reader.GetThisElementsText(text)) {
                CleanTrackTitle(text, track);
                titled = true;
            }
        } else if (Equals(name, "length") || Equals(name, "LENGTH")) {
            int32_t minutes = 0, seconds = 0;
            if (reader.GetThisElementsText(text) && ParseTrackLength(text, minutes, seconds)) {
                track.mMinutes = minutes;
                track.mSeconds = seconds;
            }
        }
    }
    SortTracksIntoSets(show);
    int32_t number = 1;
    for (cShow::tTrack& t : show.mTracks) t.mTrackNum = number++;
    return !show.mTracks.empty();
}

bool cShowFinder::PopulateSetlist(const ArchiveSearch& search, cShow& show) {
    const std::string xml = search.GetXmlForSetlist(StringHelpers::WideToUtf8(show.mIdentifier));
    if (xml.empty()) {
        Log::DebugPrint("Could not get xml for setlist");
        return false;
    }
    return PopulateSetlistFromXML(xml, search.Inputs().mBitrate, show, search.CancelToken());
}
