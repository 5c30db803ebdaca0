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
    const std::wstring end = name.substr(name.size() - 4);
    return end == L".mp3" || end == L".MP3";
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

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
    cXmlReader reader(xml);
    cCancelCheck check(cancel);
    const std::wstring wanted = bitrate == nConfig::eBitrate64Kbps ? L"64kbps mp3" : L"vbr mp3";
    show.mTracksAre64Kbps = bitrate == nConfig::eBitrate64Kbps;
    eState state = kSeeking;
    cShow::tTrack track = NewTrack();
    for (XmlNodeType node; (node = reader.Read()) != XmlNodeType_None;) {
        // Cancelled: the tracks read so far stay, unsorted; the search that
        // wanted them is gone.
        if (check.Stop()) return false;
        std::wstring name;
        if (node == XmlNodeType_EndElement) {
            if (!reader.GetLocalName(name) || (name != L"file" && name != L"FILE")) continue;
            if (state == kInWantedFile) show.mTracks.push_back(track);
            track = NewTrack();
            state = kSeeking;
            continue;
        }
        if (node != XmlNodeType_Element || state == kSkipping) continue;
        if (!reader.GetLocalName(name)) continue;
        if (state == kSeeking) {
            if (name != L"file" && name != L"FILE") continue;
            std::wstring fileName;
            const bool named = (reader.MoveToAttributeByName(L"name") || reader.MoveToAttributeByName(L"NAME")) &&
                               reader.GetValue(fileName);
            if (named && EndsWithMp3(fileName)) {
                track.mFilename = StringHelpers::LowercaseString(fileName);
                state = kInMp3File;
            } else {
                state = kSkipping;
            }
            continue;
        }
        std::wstring text;
        if (state == kInMp3File && StringHelpers::LowercaseString(name) == L"format") {
            if (!reader.GetThisElementsText(text)) continue;
            if (StringHelpers::LowercaseString(text) == wanted) {
                state = kInWantedFile;
            } else {
                track = NewTrack();
                state = kSkipping;
            }
        } else if (name == L"track" || name == L"TRACK") {
            if (reader.GetThisElementsText(text)) track.mTrackNum = nTextNumbers::ParseLeadingInt(text);
        } else if (name == L"title" || name == L"TITLE") {
            if (reader.GetThisElementsText(text)) CleanTrackTitle(text, track);
        } else if (name == L"length" || name == L"LENGTH") {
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
