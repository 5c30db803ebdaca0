#include <algorithm>

#include "core/ShowFinder.h"
#include "core/StringHelpers.h"
#include "core/TextSearch.h"

// Sorting a show's tracks into sets and encore, from the disc numbering or
// from the set markers in the item's description.
namespace {

constexpr int kMaxSet = 5;

int FindMarker(const std::wstring& description, size_t from, const std::wstring& marker) {
    const size_t at = description.find(marker, from);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::wstring cShowFinder::GetSetlistRomanNumeral(cShow::eSet set) {
    static const wchar_t* const kNumerals[] = {L"I", L"II", L"III", L"IV", L"V"};
    if (set < cShow::kSet1 || set > cShow::kSet5) return std::wstring();
    return kNumerals[set - cShow::kSet1];
}

bool cShowFinder::SortTracksIntoSets(cShow& show) {
    std::vector<cShow::tTrack>& tracks = show.mTracks;

    // Numbering that restarts at 1 marks the discs, one set each.
    const auto firsts =
        std::count_if(tracks.begin(), tracks.end(), [](const cShow::tTrack& t) { return t.mTrackNum == 1; });
    if (firsts >= 2) {
        int disc = 0;
        for (cShow::tTrack& t : tracks) {
            if (t.mTrackNum == 1) ++disc;
            t.mSet = static_cast<cShow::eSet>(disc);
        }
        return true;
    }

    std::stable_sort(tracks.begin(), tracks.end());

    static const wchar_t* const kSecondTries[] = {L"first set", L"second set", L"third set", L"fourth set",
                                                  L"fifth set"};
    const std::wstring description =
        StringHelpers::LowercaseString(show.mDescription.substr(0, kMaxSortedDescriptionChars));
    int setPosition[kMaxSet + 1] = {-1, -1, -1, -1, -1, -1};
    size_t searchStart = 0;
    int highestSet = 0;
    for (int set = 1; set <= kMaxSet; ++set) {
        const std::wstring tries[] = {
            L"set " + std::to_wstring(set), kSecondTries[set - 1],
            L"set " + StringHelpers::LowercaseString(GetSetlistRomanNumeral(static_cast<cShow::eSet>(set)))};
        for (const std::wstring& marker : tries) {
            const int at = FindMarker(description, searchStart, marker);
            if (at < 0) continue;
            setPosition[set] = at;
            searchStart = static_cast<size_t>(at);
            highestSet = set;
            break;
        }
    }
    int encorePosition = FindMarker(description, searchStart, L" encore");
    if (encorePosition < 0) encorePosition = FindMarker(description, searchStart, L" e:");
    const bool hasEncore = encorePosition >= 0;
    if (highestSet == 0 && !hasEncore) return false;

    // Backwards: each title matches its last mention before the mention of
    // the track after it; a title not found takes the set of the next track.
    // A title is looked for only when its first mention lies before the
    // search end, so each search ends at a match and the searches together
    // read the description about once: titles that are nowhere cost nothing
    // but the one pass that finds every title's first mention.
    std::vector<std::wstring> titles;
    titles.reserve(tracks.size());
    for (const cShow::tTrack& t : tracks) titles.push_back(StringHelpers::LowercaseString(t.mTitle));
    const std::vector<size_t> firstMention = nTextSearch::FindFirstOfEach(description, titles);
    size_t searchEnd = description.size();
    int currentSet = hasEncore ? cShow::kSetEncore : highestSet;
    for (size_t k = tracks.size(); k-- > 0;) {
        const size_t p = firstMention[k] <= searchEnd
                             ? nTextSearch::FindLastAtOrBefore(description, titles[k], searchEnd)
                             : std::wstring::npos;
        if (p != std::wstring::npos) {
            searchEnd = p;
            const int position = static_cast<int>(p);
            if (currentSet == cShow::kSetEncore && position < encorePosition) currentSet = highestSet;
            if (currentSet < cShow::kSetEncore) {
                for (int set = currentSet; set >= 1; --set) {
                    if (setPosition[set] < position) {
                        currentSet = set;
                        break;
                    }
                }
            }
        }
        tracks[k].mSet = static_cast<cShow::eSet>(currentSet);
    }
    return true;
}
