#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/ArchiveSearch.h"
#include "core/Show.h"

class cCancelToken;

// Finds the next show on a worker thread, one search at a time, and reports
// its progress through a status callback. Cancelling abandons the worker
// without waiting for it: from then on the worker publishes nothing and
// stops at its next check. Reports never overlap: one that a worker was
// already delivering when its search was cancelled ends first, the cancel's
// 0 follows it (from that worker), and the next search's reports come after
// both. Once Shutdown (or the destructor) has returned, nothing reaches the
// callback any more.
class cShowFinder {
public:
    enum eStatus : int32_t {
        kStatusIdle = 0,
        kStatusSearching = 1,
        kStatusShowFound = 2,
        kStatusNoInternet = 3,
        kStatusInternetDisabled = 4,
        kStatusArchiveUnreachable = 5,
        kStatusNoShowsFound = 6,
        kStatusError = 7,
    };
    using tStatusCallback = void (*)(eStatus status);
    // Names one search of this finder; 0 names none.
    using tSearchId = uint64_t;

    cShowFinder();
    virtual ~cShowFinder();
    cShowFinder(const cShowFinder&) = delete;
    cShowFinder& operator=(const cShowFinder&) = delete;

    // Replaces the current search (cancelling it) in one step. After
    // Shutdown nothing starts: kStatusError, and no callback.
    eStatus StartSearch();
    eStatus StartSearch(const std::wstring& identifier);
    // Cancels the current search. Called from inside the callback, it
    // cancels only the search that is reporting: the failure report of an
    // abandoned search must not stop the search that replaced it.
    void CancelSearch();
    // Cancels the given search only if it is still the current one: for a
    // stop that was decided on one search's report and carried out later.
    void CancelSearch(tSearchId search);
    // From inside the callback, the search that is reporting; elsewhere the
    // current search; 0 when there is none.
    tSearchId GetSearchId() const;
    // For the plug-in's quit, so that nothing waits while the module is
    // being unloaded: cancels, waits for a report under way to end (carrying
    // out the messages sent to this thread meanwhile), and gives the
    // workers kDestroyWaitMs to end. Once it returns nothing reaches the
    // callback and nothing starts. True when every worker has ended; a
    // worker left waiting ends on its own later, touching nothing of ours.
    // The destructor does it when it was not done.
    // kEndTransfers, for the plug-in's quit only, also ends the transfers the
    // workers abandoned (still blocked on a silent server) within the same
    // time: that touches the sockets of the whole process (under Wine it
    // has crashed the Wine server when the process went on using sockets),
    // so a finder that merely goes leaves them to their own time limits.
    enum eTransfers { kLeaveTransfers, kEndTransfers };
    bool Shutdown(eTransfers transfers = kLeaveTransfers);
    // Lets searches start again after Shutdown: the process-wide finder of a
    // plug-in that the player starts again without unloading it.
    void Reopen();
    eStatus GetSearchStatus() const;
    void SetStatusUpdateCallback(tStatusCallback callback);
    cShow GetShow() const;

    // Readers of the archive's answers. Each fetches with the given search
    // (its transport) and parses; the *FromXML forms parse text alone.
    // They use no state of the finder, so a worker can run them after the
    // finder that started it is gone.
    // Long loops over an answer stop early, with what was read so far, once
    // the given token (or the search's) is cancelled.
    static int32_t GetShowCount(const ArchiveSearch& search);
    static cShow GetShow(const ArchiveSearch& search, int32_t showNum);
    static cShow GetShow(const ArchiveSearch& search, const std::wstring& identifier);
    static cShow GetShowFromXML(const ArchiveSearch& search, const std::string& xml);
    static bool PopulateSetlist(const ArchiveSearch& search, cShow& show);
    static bool ReadMetadata(const ArchiveSearch& search, cShow& show);
    static bool FindTicketImage(const ArchiveSearch& search, cShow& show);
    // Wide tickets are turned a quarter clockwise to stand upright.
    static void TurnWideImageUpright(tImageData& image);

    static int32_t ReadShowCountFromXML(const std::string& xml);
    // The search fields of the first doc; true when its end was reached.
    static bool ReadShowFieldsFromXML(const std::string& xml, cShow& show, const cCancelToken* cancel = nullptr);
    // The tracks of the given bitrate's files; the first form takes the
    // bitrate of the settings as they are now.
    static bool PopulateSetlistFromXML(const std::string& xml, cShow& show, const cCancelToken* cancel = nullptr);
    static bool PopulateSetlistFromXML(const std::string& xml, nConfig::eBitrate bitrate, cShow& show,
                                       const cCancelToken* cancel = nullptr);
    static void ReadMetadataFromXML(const std::string& xml, cShow& show, const cCancelToken* cancel = nullptr);
    static bool SortTracksIntoSets(cShow& show);
    // The sorter reads no further into a description than this (characters):
    // real ones are a few thousand, and it bounds the work on hostile ones.
    static constexpr size_t kMaxSortedDescriptionChars = 256 * 1024;
    static tDate MakeDateFromArchiveText(const std::wstring& dateText);
    static std::wstring GetSetlistRomanNumeral(cShow::eSet set);
    static std::wstring CutVenueFromTitle(const std::wstring& title);
    static void CleanTrackTitle(const std::wstring& text, cShow::tTrack& track);
    // "MM:SS", "M:SS", "H:MM:SS" or seconds with decimals; false if none.
    static bool ParseTrackLength(const std::wstring& text, int32_t& minutes, int32_t& seconds);

    // A worker that has not ended this long after the shut-down is left to
    // end on its own (it may be waiting for the thread shutting us down).
    static constexpr int kDestroyWaitMs = 3000;
    // How many XML nodes a reader takes between two looks at its token.
    static constexpr int kNodesPerCancelCheck = 64;
    // How long the count of matching shows is kept for the next random
    // search with the same site, bands and bitrate.
    static constexpr int kCountKeepMs = 5 * 60 * 1000;
    // Requests of one search that go out at once, at most (each on a
    // connection of its own).
    static constexpr size_t kRequestsAtOnce = 4;
    // The same where the requests share one connection per host: the files
    // list, the metadata and the four picture addresses.
    static constexpr size_t kRequestsAtOnceShared = 6;
    // How long a picture that is no longer wanted, sent together with the
    // one chosen, is given to end on its own before it is abandoned (which
    // closes its connection).
    static constexpr int kAbandonGraceMs = 15;

private:
    struct tSearch;  // one worker's own state
    struct tCore;    // what the finder shares with its workers; outlives the finder while they run

    eStatus StartWorker(bool random, const std::wstring& identifier);
    // Makes 'next' (null: none) the current search, abandoning the previous
    // one, and reports the 0 of a cancelled running search. With onlyId,
    // only when that search is current; 'fromReport' applies the rule of a
    // cancel from inside the callback.
    bool Replace(const std::shared_ptr<tSearch>& next, tSearchId onlyId, bool fromReport);
    static void RunSearch(std::shared_ptr<tCore> core, std::shared_ptr<tSearch> search);
    static eStatus Search(const std::shared_ptr<tCore>& core, const std::shared_ptr<tSearch>& search);
    // The count kept for this choice, or 0; KeepCount with 0 forgets it.
    static int32_t KeptCount(const std::shared_ptr<tCore>& core, const std::string& choice);
    static void KeepCount(const std::shared_ptr<tCore>& core, const std::string& choice, int32_t count);
    // Whether a readable answer for the page drawn from a kept count says
    // that the count is out of date: another total, or no show there.
    static bool ContradictsCount(const std::string& xml, int32_t count);
    // Sets a status (and the record read, if any) only while the search is
    // still the current one, then calls the callback on this thread when the
    // status changed (or always, for the worker's first report).
    static void Publish(const std::shared_ptr<tCore>& core, const std::shared_ptr<tSearch>& search, eStatus status,
                        const cShow* show, bool always);

    std::shared_ptr<tCore> mCore;
};
