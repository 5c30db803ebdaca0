#pragma once
#include <cstdint>
#include <string>
#include <vector>

class cShow;
class cXmlWriter;

// Every show the plug-in has streamed, mirrored in "history.xml". One object
// is used from one thread (the player's UI thread). Several objects, in this
// process or others (two players on one data folder, the command line), may
// share the file: each save takes the file's lock and first merges what the
// others saved since this object last read or wrote the file.
class cShowHistory {
public:
    static constexpr float kShowHistoryVersion = 1.1f;

    // How the last LoadHistory went. After eLoadNotHistory, eLoadNewerVersion,
    // eLoadDamaged and eLoadUnknownParts the file is kept under a backup name
    // before the next save replaces it (see GetBackupPath); after
    // eLoadNotAFile and eLoadUnreadable saves fail rather than replace it.
    enum eLoadResult {
        eLoadNotLoaded,     // LoadHistory has not run for this folder
        eLoadOk,            // every part of the file was read
        eLoadNoFolder,      // no data folder: no file
        eLoadMissing,       // no file yet: an empty history
        eLoadNotAFile,      // a folder or device is in its place
        eLoadUnreadable,    // it is there but could not be read
        eLoadNotHistory,    // an XML document, but not a show history: no shows
        eLoadNewerVersion,  // a later major version: no shows
        eLoadDamaged,       // not a complete XML document: the shows before the break
        eLoadUnknownParts,  // every show, but also elements or attributes (or a
                            // later minor version) that a save would drop
    };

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

    // Appends the shows of the file; false when it cannot be opened. Why it
    // stopped short is GetLoadResult.
    bool LoadHistory();
    eLoadResult GetLoadResult() const { return mLoadResult; }
    // The file's document element and its "version" attribute as last
    // loaded (empty when there was none), for messages.
    const std::wstring& GetLoadedRootName() const { return mLoadedRootName; }
    const std::wstring& GetLoadedVersionText() const { return mLoadedVersionText; }

    // Under the file's lock: merges what other stores saved since this one
    // last read or wrote the file (their shows, plays and likes; this
    // store's changes win field by field), then writes a complete new file
    // beside the old one and swaps it in. On any failure the old file is left
    // exactly as it was, the list keeps this store's changes for the next
    // save, and the result is false.
    bool SaveHistory();
    // Records the play and saves; the result is SaveHistory's.
    bool AddShow(const cShow& show);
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
    // What the file held when this store last read or wrote it, to tell
    // whether another store has saved since.
    struct tFileStamp {
        bool mKnown = false;  // never looked at in this folder
        bool mExists = false;
        uint64_t mSize = 0;
        uint64_t mHash = 0;
        bool operator==(const tFileStamp& other) const;
    };
    static tFileStamp StampOf(bool exists, const std::string& bytes);

    // One reading of the file's bytes.
    struct tParsed {
        std::vector<cShowHistoryItem> mItems;
        eLoadResult mResult = eLoadOk;
        std::wstring mRootName;
        std::wstring mVersionText;
    };
    static void Parse(std::string bytes, tParsed& parsed);

    // The items as they were at one moment, in one block of text: keeping
    // them costs one copy of their characters instead of a string apiece
    // (a long history is kept so at every load and save, and read back only
    // when another store saved meanwhile).
    class cSnapshot {
    public:
        void Take(const std::vector<cShowHistoryItem>& items);
        void Clear();
        std::vector<cShowHistoryItem> Items() const;

    private:
        static constexpr int kTexts = 6;
        struct tEntry {
            size_t mEnds[kTexts];  // where each text ends in mText
            int32_t mPlayCount;
            int64_t mLastPlayed;
            cShowHistoryItem::ePreference mPreference;
        };
        std::wstring mText;
        std::vector<tEntry> mEntries;
    };

    // The file's items with this store's changes since `base` applied.
    static std::vector<cShowHistoryItem> Merge(const std::vector<cShowHistoryItem>& file,
                                               const std::vector<cShowHistoryItem>& base,
                                               const std::vector<cShowHistoryItem>& mine);

    // Writes the whole list; false as soon as one writing step fails.
    static bool WriteDocument(cXmlWriter& writer, const std::vector<cShowHistoryItem>& items);
    // SaveHistory's work once the lock is held.
    bool SaveLocked(const std::string& path);
    void ForgetFile();

    std::vector<cShowHistoryItem> mItems;
    std::string mDataFolder;
    std::string mHistoryFileFullPath;
    std::string mBackupPath;
    bool mPreserveFileBeforeSave = false;  // the file in place was not fully understood
    eLoadResult mLoadResult = eLoadNotLoaded;
    std::wstring mLoadedRootName;
    std::wstring mLoadedVersionText;
    // The file's items and stamp when this store last read or wrote it.
    cSnapshot mBaseItems;
    tFileStamp mBaseStamp;
};
