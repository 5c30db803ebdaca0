#include <cwchar>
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

cShow::tTrack NewTrack() {
    cShow::tTrack track;
    track.mTitle = kUntitled;
    return track;
}

bool EndsWithMp3(const std::wstring& name) {
    if (name.size() < 4) return false;
    const wchar_t* end = name.data() + name.size() - 4;
    return std::wmemcmp(end, L".mp3", 4) == 0 || std::wmemcmp(end, L".MP3", 4) == 0;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Comparisons with a literal that neither allocate nor measure the literal:
// the reader asks them for nearly every node of a long files list.
template <size_t N>
bool Equals(const std::wstring& text, const wchar_t (&literal)[N]) {
    return text.size() == N - 1 && std::wmemcmp(text.data(), literal, N - 1) == 0;
}

// The literal in lower case; A to Z in the text count as a to z (what
// comparing LowercaseString(text) with it would say).
template <size_t N>
bool EqualsLowercase(const std::wstring& text, const wchar_t (&literal)[N]) {
    if (text.size() != N - 1) return false;
    for (size_t i = 0; i + 1 < N; ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != literal[i]) return false;
    }
    return true;
}

bool IsFileElement(const std::wstring& name) { return Equals(name, L"file") || Equals(name, L"FILE"); }

// Taking out the first "//" until none is left leaves each run of slashes
// with one slash if its length was odd and none if even. Done in one pass:
// a title of a million slashes must not take minutes.
std::wstring DropSlashPairs(const std::wstring& text) {
    std::wstring result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != L'/') {
            result += text[i++];
            continue;
        }
        size_t run = 0;
        while (i < text.size() && text[i] == L'/') ++run, ++i;
        if (run % 2 == 1) result += L'/';
    }
    return result;
}

// Digits from position i; false when there are none.
bool ReadDigits(const std::wstring& text, size_t& i, int64_t& value) {
    const size_t start = i;
    value = 0;
    while (i < text.size() && IsDigit(text[i])) {
        if (value < 100000000) value = value * 10 + (text[i] - L'0');
        ++i;
    }
    return i > start;
}

}  // namespace

bool cShowFinder::ParseTrackLength(const std::wstring& rawText, int32_t& minutes, int32_t& seconds) {
    std::wstring text = rawText;
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.pop_back();
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    // Up to three colon-separated fields (H:MM:SS, M:SS) or plain seconds,
    // possibly with decimals ("333.22").
    int64_t fields[3] = {0, 0, 0};
    int count = 0;
    for (;;) {
        int64_t value;
        if (count == 3 || !ReadDigits(text, i, value)) return false;
        fields[count++] = value;
        if (i < text.size() && text[i] == L':') {
            ++i;
            continue;
        }
        break;
    }
    if (i < text.size() && text[i] == L'.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;  // fractions of a second are dropped
    }
    if (i != text.size()) return false;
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
    for (wchar_t c : text)
        if (c != L'\\' && c != L'>' && c != L'<' && c != L'^') title += c;
    while (!title.empty() && std::wstring(L" -*.,/").find(title.back()) != std::wstring::npos) title.pop_back();
    title = DropSlashPairs(title);
    for (wchar_t& c : title)
        if (c == L'_') c = L' ';
    const size_t encore = StringHelpers::LowercaseString(title).find(L"e:");
    if (encore != std::wstring::npos) {
        title.erase(encore, 2);
        track.mSet = cShow::kSetEncore;
    }
    track.mTitle = title;
}

bool cShowFinder::PopulateSetlistFromXML(const std::string& xml, cShow& show, const cCancelToken* cancel) {
    return PopulateSetlistFromXML(xml, nConfig::GetBitrate(), show, cancel);
}

bool cShowFinder::PopulateSetlistFromXML(const std::string& xml, nConfig::eBitrate bitrate, cShow& show,
                                         const cCancelToken* cancel) {
    // The answer outlives the reader: read where it lies.
    cXmlReader reader(xml.data(), xml.size());
    cCancelCheck check(cancel);
    const bool wants64 = bitrate == nConfig::eBitrate64Kbps;
    show.mTracksAre64Kbps = wants64;
    eState state = kSeeking;
    cShow::tTrack track = NewTrack();
    // Kept from node to node, so that reading a name or a text reuses their
    // memory.
    std::wstring name;
    std::wstring text;
    for (XmlNodeType node; (node = reader.Read()) != XmlNodeType_None;) {
        // Cancelled: the tracks read so far stay, unsorted; the search that
        // wanted them is gone.
        if (check.Stop()) return false;
        if (node == XmlNodeType_EndElement) {
            if (!reader.GetLocalName(name) || !IsFileElement(name)) continue;
            // Only a file that was read into the track leaves it changed
            // (one whose format did not fit started a new one already).
            if (state == kInWantedFile) show.mTracks.push_back(std::move(track));
            if (state == kInWantedFile || state == kInMp3File) track = NewTrack();
            state = kSeeking;
            continue;
        }
        if (node != XmlNodeType_Element || state == kSkipping) continue;
        if (!reader.GetLocalName(name)) continue;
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
        if (state == kInMp3File && EqualsLowercase(name, L"format")) {
            if (!reader.GetThisElementsText(text)) continue;
            if (wants64 ? EqualsLowercase(text, L"64kbps mp3") : EqualsLowercase(text, L"vbr mp3")) {
                state = kInWantedFile;
            } else {
                track = NewTrack();
                state = kSkipping;
            }
        } else if (Equals(name, L"track") || Equals(name, L"TRACK")) {
            if (reader.GetThisElementsText(text)) track.mTrackNum = nTextNumbers::ParseLeadingInt(text);
        } else if (Equals(name, L"title") || Equals(name, L"TITLE")) {
            if (reader.GetThisElementsText(text)) CleanTrackTitle(text, track);
        } else if (Equals(name, L"length") || Equals(name, L"LENGTH")) {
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
