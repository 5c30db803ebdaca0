// The files-list reader over arbitrary input, under both streaming qualities,
// with the invariants every setlist must keep whatever the archive sends.
// Input: the show's description (for the set markers), a NUL byte, then the
// files list; without a NUL the whole input is the files list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/Config.h"
#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "xml/Log.h"
#include "FuzzCheck.h"

namespace {

constexpr int32_t kMaxMinutes = 99 * 60;

void CheckTrack(const cShow::tTrack& track, int32_t position) {
    Check(track.mTrackNum == position);
    const std::wstring& name = track.mFilename;
    Check(name.size() >= 4 && name.compare(name.size() - 4, 4, L".mp3") == 0);
    Check(StringHelpers::LowercaseString(name) == name);
    Check(track.mMinutes >= 0 && track.mMinutes <= kMaxMinutes);
    Check(track.mSeconds >= 0 && track.mSeconds < 60);
    // Cleaned titles keep none of the marks the archive's titles carry.
    Check(track.mTitle.find_first_of(L"\\<>^") == std::wstring::npos);
}

// Sets rise along the play order. They stay within none..encore, except when
// the disc numbering made them: then each disc is one more than the one
// before, starting from none or the first.
void CheckSets(const cShow& show) {
    bool discCounter = false;
    for (const cShow::tTrack& track : show.mTracks) {
        Check(track.mSet >= cShow::kSetNone);
        if (track.mSet > cShow::kSetEncore) discCounter = true;
    }
    for (size_t i = 1; i < show.mTracks.size(); ++i) {
        const int32_t step = show.mTracks[i].mSet - show.mTracks[i - 1].mSet;
        Check(step >= 0);
        if (discCounter) Check(step <= 1);
    }
    if (discCounter) Check(show.mTracks.front().mSet <= cShow::kSet1);
}

void ReadUnder(nConfig::eBitrate bitrate, const std::wstring& description, const std::string& xml) {
    nConfig::tOptionsPageChoices choices;
    choices.mBitrate = bitrate;
    nConfig::SetChoices(choices);
    Check(nConfig::GetBitrate() == bitrate);

    cShow show;
    show.mDescription = description;
    const bool found = cShowFinder::PopulateSetlistFromXML(xml, show);
    Check(found == !show.mTracks.empty());
    int32_t position = 1;
    for (const cShow::tTrack& track : show.mTracks) CheckTrack(track, position++);
    CheckSets(show);
    show.GetShowLength();
    show.GetShowLengthString();
    // The player names a playing track by the last segment of its address;
    // names with folders in them cannot be found that way.
    for (const cShow::tTrack& track : show.mTracks)
        if (track.mFilename.find_first_of(L"/\\") == std::wstring::npos)
            Check(show.LookForTrackMatchingFilename(track.mFilename.c_str()) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sSinkSet = (Log::SetSink(Discard), true);
    (void)sSinkSet;
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(bytes, 0, size);
    const size_t split = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : 0;
    const std::wstring description = StringHelpers::Utf8ToWide(std::string(bytes, split));
    const std::string xml = nul ? std::string(bytes + split + 1, size - split - 1) : std::string(bytes, size);

    ReadUnder(nConfig::eBitrateVbr, description, xml);
    ReadUnder(nConfig::eBitrate64Kbps, description, xml);

    // The title and length rules on the input itself.
    const std::wstring text = StringHelpers::Utf8ToWide(xml);
    cShow::tTrack track;
    cShowFinder::CleanTrackTitle(text, track);
    Check(track.mTitle.size() <= text.size());
    Check(track.mSegue == (text.find(L'>') != std::wstring::npos));
    Check(track.mTitle.find_first_of(L"\\<>^") == std::wstring::npos);
    int32_t minutes = -1, seconds = -1;
    if (cShowFinder::ParseTrackLength(text, minutes, seconds)) {
        Check(minutes >= 0 && minutes <= kMaxMinutes && seconds >= 0 && seconds < 60);
    } else {
        Check(minutes == -1 && seconds == -1);  // a failed reading leaves the length alone
    }
    return 0;
}
