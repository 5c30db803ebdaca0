// tapehound history: a history file's shows as the history view lists them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/StringHelpers.h"
#include "history/ShowHistory.h"
#include "tools/tapehound/Cli.h"
#include "tools/tapehound/HistoryFile.h"
#include "tools/tapehound/Json.h"

namespace nCli {

namespace {

using tItem = cShowHistory::cShowHistoryItem;

// The view's first fill: the item appended last first, then sorted by last
// played, latest first. Equal times keep that order.
std::vector<tItem> ItemsInViewOrder(const cShowHistory& history) {
    std::vector<tItem> items;
    for (int i = history.GetNumItems() - 1; i >= 0; --i) items.push_back(history.GetShowHistoryItem(i));
    std::stable_sort(items.begin(), items.end(),
                     [](const tItem& a, const tItem& b) { return cShowHistory::CompareItems_LastPlayed(b, a) < 0; });
    return items;
}

void PrintJson(const std::vector<tItem>& items) {
    using nJson::String;
    std::printf("[");
    for (size_t i = 0; i < items.size(); ++i) {
        const tItem& item = items[i];
        std::printf(
            "%s\n  {\"identifier\":%s,\"artist\":%s,\"venue\":%s,\"date\":%s,\"recorded_transferred_by\":%s,"
            "\"play_count\":%d,\"last_played\":%lld,\"preference\":%d}",
            i ? "," : "", String(item.GetIdentifier()).c_str(), String(item.GetArtist()).c_str(),
            String(item.GetDisplayName()).c_str(), String(item.GetDisplayDate()).c_str(),
            String(item.GetDisplayRecordedAndTransferredBy()).c_str(), item.mPlayCount,
            static_cast<long long>(item.mLastPlayed), static_cast<int>(item.GetPreference()));
    }
    std::printf("%s]\n", items.empty() ? "" : "\n");
}

// The view's seven columns; the first has no header and a mark for liked
// shows where the view shows its rose.
void PrintTable(const std::vector<tItem>& items) {
    const size_t kColumns = 7;
    std::vector<std::vector<std::wstring>> rows;
    rows.push_back(
        {L"", L"Last Played", L"Play Count", L"Show Date", L"Artist", L"Show Venue", L"Recorded/Transferred By"});
    for (const tItem& item : items)
        rows.push_back({item.GetPreference() == tItem::ePreferenceLiked ? L"*" : L"", item.GetDisplayLastPlayed(),
                        item.GetDisplayPlayCount(), item.GetDisplayDate(), item.GetArtist(), item.GetDisplayName(),
                        item.GetDisplayRecordedAndTransferredBy()});
    // Widths in characters (a code point each here), so accented names line up.
    std::vector<size_t> widths(kColumns, 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::wstring line;
        for (size_t c = 0; c < kColumns; ++c) {
            if (c) line += L"  ";
            const size_t padding = widths[c] - row[c].size();
            if (c == 2) line.append(padding, L' ');  // counts line up on the right
            line += row[c];
            if (c != 2 && c + 1 < kColumns) line.append(padding, L' ');
        }
        while (!line.empty() && line.back() == L' ') line.pop_back();
        std::printf("%s\n", StringHelpers::WideToUtf8(line).c_str());
    }
}

}  // namespace

int RunHistory(int argc, char** argv) {
    std::string file;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (IsHelpOption(arg)) {
            PrintHelp(stdout);
            return kExitOk;
        } else if (arg == "--file") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return BadUsage("bad or missing value for --file");
            file = argv[++i];
        } else if (arg == "--json") {
            json = true;
        } else {
            return BadUsage("unknown option " + arg);
        }
    }
    if (file.empty()) return BadUsage("history needs --file FILE");
    std::string folder, message;
    if (!HistoryFolderOf(file, folder, message)) return BadUsage(message);

    cShowHistory history;
    history.SetDataFolder(folder);
    history.LoadHistory();
    // A damaged file loads in part: someone looking at it wants to see what
    // is still there, but must not take the part for the whole.
    const bool damaged = history.GetLoadResult() == cShowHistory::eLoadDamaged;
    message = damaged ? std::string() : WhyNotListable(file, history);
    if (!message.empty()) {
        std::fprintf(stderr, "tapehound: %s\n", message.c_str());
        return kExitFileError;
    }

    const std::vector<tItem> items = ItemsInViewOrder(history);
    if (damaged)
        std::fprintf(stderr, "tapehound: warning: %s; %s\n", WhyNotListable(file, history).c_str(),
                     items.empty() ? "no show could be read from it"
                                   : ("listing the " + std::to_string(items.size()) +
                                      " show(s) read before the damage; later ones may be missing")
                                         .c_str());
    if (json) PrintJson(items);
    else if (!items.empty()) PrintTable(items);
    else if (!damaged) std::printf("The history %s holds no shows.\n", file.c_str());
    return damaged ? kExitFileError : kExitOk;
}

}  // namespace nCli
