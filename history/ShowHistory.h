#pragma once
#include <cstdint>
#include <string>
#include <vector>

class cShow;
class cXmlWriter;

// Every show the plug-in has streamed, mirrored in "history.xml". Used from
// one thread (the player's UI thread); holds no lock.
class cShowHistory {
public:
    static constexpr float kShowHistoryVersion = 1.1f;

    class cShowHistoryItem {
    public:
        enum ePreference : int32_t {
            ePreferenceNeutral = 1,
            ePreferenceLiked = 2,
        };

        cShowHistoryItem() = default;
        explicit cShowHistoryItem(const cShow& show);

        const std::wstring& GetIdentifier() const { return mIdentifier; }
        const std::wstring& GetArtist() const { return mArtist; }
        const std::wstring& GetDisplayName() const { return mVenue; }
        const std::wstring& GetDisplayDate() const { return mDate; }
        ePreference GetPreference() const { return mPreference; }
        void SetPreference(ePreference pref) { mPreference = pref; }
        void MarkAsJustPlayed();

        std::wstring GetDisplayRecordedAndTransferredBy() const;
        std::wstring GetDisplayPlayCount() const;
        // Local time as "6/15/2021 12:30:00 PM". Empty when the time cannot be
        // shown: before 1970, after the year 3000 (the Windows limit, applied
        // everywhere), or refused by the platform's local-time conversion
        // (Windows refuses local times before 1970, e.g. 0 west of UTC).
        std::wstring GetDisplayLastPlayed() const;

        std::wstring mIdentifier;
        std::wstring mArtist;
        std::wstring mVenue;
        std::wstring mDate;
        std::wstring mRecordedBy;
        std::wstring mTransferredBy;
        int32_t mPlayCount = 0;
        int64_t mLastPlayed = 0;
        ePreference mPreference = ePreferenceNeutral;
    };

    // Appends the shows of the file; false when it cannot be opened. A file
    // that is read only in part (damaged, or of a later major version) is
    // kept under a backup name before the next save replaces it.
    bool LoadHistory();
    // Writes a complete new file beside the old one and swaps it in; on any
    // failure the old file is left exactly as it was and the result is false.
    bool SaveHistory();
    void AddShow(const cShow& show);
    cShowHistoryItem* FindShow(const cShow& show);
    cShowHistoryItem& GetShowHistoryItem(int index) { return mItems[index]; }
    const cShowHistoryItem& GetShowHistoryItem(int index) const { return mItems[index]; }
    int GetNumItems() const { return static_cast<int>(mItems.size()); }

    // The file is <data folder><separator>history.xml; the plug-in context
    // sets the folder at start-up. Without a folder the path is empty and
    // loading and saving fail, rather than using the root of the drive.
    void SetDataFolder(const std::string& folder);
    const std::string& GetHistoryFileFullPath();

    // Where a damaged or newer-version file is kept before the first save
    // replaces it: history.xml.bak, or history.xml.bak1, .bak2, ... when that
    // name is taken (empty until one was needed).
    const std::string& GetBackupPath() const { return mBackupPath; }

    static int CompareItems_Preference(const cShowHistoryItem& a, const cShowHistoryItem& b);
    static int CompareItems_LastPlayed(const cShowHistoryItem& a, const cShowHistoryItem& b);
    static int CompareItems_PlayCount(const cShowHistoryItem& a, const cShowHistoryItem& b);
    static int CompareItems_ShowDate(const cShowHistoryItem& a, const cShowHistoryItem& b);
    static int CompareItems_Artist(const cShowHistoryItem& a, const cShowHistoryItem& b);
    static int CompareItems_Venue(const cShowHistoryItem& a, const cShowHistoryItem& b);
    static int CompareItems_RecordedAndTransferredBy(const cShowHistoryItem& a, const cShowHistoryItem& b);

private:
    // Writes the whole list; false as soon as one writing step fails.
    bool WriteDocument(cXmlWriter& writer) const;

    std::vector<cShowHistoryItem> mItems;
    std::string mDataFolder;
    std::string mHistoryFileFullPath;
    std::string mBackupPath;
    bool mPreserveFileBeforeSave = false;  // the loaded file was not fully understood
};
