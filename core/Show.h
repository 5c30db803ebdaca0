#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Date.h"
#include "host/ImageData.h"
#include "ui/PanelFramework.h"

// One live concert recording. A value type; copies share the image's pixels
// and start without a panel.
class cShow : public cPanelableItem {
public:
    enum eSet : int32_t {
        kSetNone = 0,
        kSet1 = 1,
        kSet2 = 2,
        kSet3 = 3,
        kSet4 = 4,
        kSet5 = 5,
        kSetEncore = 6,
    };

    struct tTrack {
        eSet mSet = kSetNone;
        int32_t mTrackNum = 0;
        int32_t mMinutes = 0;
        int32_t mSeconds = 0;
        std::wstring mTitle;
        bool mSegue = false;
        std::wstring mFilename;  // lower case

        // By set, then by track number.
        bool operator<(const tTrack& other) const;
    };

    // The show's display panel (Windows only).
    class cShowPanel;

    cShow() = default;
    cShow(const cShow&) = default;
    cShow& operator=(const cShow&) = default;
    ~cShow() override;

    void CreateDisplayPanel(const HWND& hwndParent) override;

    bool IsValid() const;
    std::wstring GetWebpageUrl() const;
    std::wstring GetVbrUrl() const;
    std::wstring Get64KbpsUrl() const;
    // The playlist of the files mTracks lists: a show found for one bitrate
    // keeps it, whatever the user chooses meanwhile (the next search takes
    // the new choice).
    std::wstring GetPlaylistUrl() const { return mTracksAre64Kbps ? Get64KbpsUrl() : GetVbrUrl(); }
    int32_t GetShowLength() const;             // seconds
    std::wstring GetShowLengthString() const;  // H:MM:SS
    // The track whose file name is the last path segment of filename (either
    // separator, any case), or null.
    const tTrack* LookForTrackMatchingFilename(const wchar_t* filename) const;

    std::wstring mVenue;
    std::wstring mArtist;
    std::wstring mDescription;
    tDate mDate;
    std::wstring mTaper;
    std::wstring mTransferer;
    std::wstring mIdentifier;
    int32_t mNumReviews = 0;
    float mAvgRating = 0.0f;
    std::vector<tTrack> mTracks;
    bool mTracksAre64Kbps = false;  // the 64 Kbps files, else the VBR ones
    tImageData mImage;
};

// Identifiers go into addresses unchanged when they are letters, digits, ".",
// "-" and "_"; any other character is percent-encoded (UTF-8 bytes).
std::string EncodeIdentifierForUrl(const std::wstring& identifier);
