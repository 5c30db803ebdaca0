#include "core/Show.h"

#include <climits>
#include <cstdio>

#include "config/Config.h"
#include "core/StringHelpers.h"
#include "ui/ShowPanelFactory.h"

namespace {

// The encoded identifier is ASCII, so widening byte by byte is exact.
std::wstring AsciiToWide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring ArchiveUrl(const char* path) {
    return StringHelpers::Utf8ToWide(nConfig::GetArchiveUrl()) + AsciiToWide(path);
}

}  // namespace

std::string EncodeIdentifierForUrl(const std::wstring& identifier) {
    return StringHelpers::PercentEncode(StringHelpers::WideToUtf8(identifier));
}

bool cShow::tTrack::operator<(const tTrack& other) const {
    if (mSet != other.mSet) {
        return mSet < other.mSet;
    }
    return mTrackNum < other.mTrackNum;
}

cShow::~cShow() { DestroyDisplayPanel(); }

void cShow::CreateDisplayPanel(const HWND& hwndParent) {
    if (HasDisplayPanel()) {
        return;
    }
    // Null where there are no windows: the show then stays without a panel.
    cDisplayPanel* panel = nShowPanelFactory::CreateShowPanel(*this, hwndParent);
    if (panel != nullptr) {
        SetDisplayPanel(panel);
    }
}

bool cShow::IsValid() const { return mDate.IsValid() && !mVenue.empty() && !mArtist.empty() && !mIdentifier.empty(); }

std::wstring cShow::GetWebpageUrl() const {
    if (mIdentifier.empty()) {
        return std::wstring();
    }
    return ArchiveUrl("/details/") + AsciiToWide(EncodeIdentifierForUrl(mIdentifier));
}

std::wstring cShow::GetVbrUrl() const {
    if (mIdentifier.empty()) {
        return std::wstring();
    }
    const std::wstring id = AsciiToWide(EncodeIdentifierForUrl(mIdentifier));
    return ArchiveUrl("/download/") + id + L"/" + id + L"_vbr.m3u";
}

std::wstring cShow::Get64KbpsUrl() const {
    if (mIdentifier.empty()) {
        return std::wstring();
    }
    const std::wstring id = AsciiToWide(EncodeIdentifierForUrl(mIdentifier));
    return ArchiveUrl("/download/") + id + L"/" + id + L"_64kb.m3u";
}

int32_t cShow::GetShowLength() const {
    // The lengths come from the archive's answers; a nonsense length must not
    // overflow, so the sum saturates at the 32-bit limits.
    int64_t total = 0;
    for (const tTrack& track : mTracks) {
        total += static_cast<int64_t>(track.mMinutes) * 60 + track.mSeconds;
    }
    if (total > INT32_MAX) {
        return INT32_MAX;
    }
    if (total < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(total);
}

std::wstring cShow::GetShowLengthString() const {
    const int32_t total = GetShowLength();
    char text[64];
    std::snprintf(text, sizeof(text), "%d:%02d:%02d", total / 3600, (total / 60) % 60, total % 60);
    return AsciiToWide(text);
}

namespace {

// The text after the last backslash or forward slash.
std::wstring LastPathSegment(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

}  // namespace

const cShow::tTrack* cShow::LookForTrackMatchingFilename(const wchar_t* filename) const {
    if (filename == nullptr) {
        return nullptr;
    }
    // Local paths and stream URLs both reduce to the bare file name; so does
    // a stored name that keeps the item's folder ("disc1/t01.mp3").
    const std::wstring name = LastPathSegment(StringHelpers::LowercaseString(filename));
    if (name.empty()) {
        return nullptr;
    }
    for (const tTrack& track : mTracks) {
        if (LastPathSegment(track.mFilename) == name) {
            return &track;
        }
    }
    return nullptr;
}
