/*
 * Carries out the script's "history" commands against the first list view inside the plug-in's
 * current view. The commands are a report of its rows, clicks on column headers, double-clicks on
 * rows, and sort arrows set straight on the header. Every window call goes through
 * nPlayer::RunOnUiThread, and each helper hands a reason back by reference so Run can write an
 * "error" event. Clicks are posted mouse messages, so Run then calls nPlayer::FlushPosted for them
 * to be handled before the script moves on.
 */
#include "HistoryCommands.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>

#include "EventLog.h"
#include "Library.h"
#include "Player.h"
#include "Text.h"

namespace nHistoryCommands {
namespace {

BOOL CALLBACK FindList(HWND child, LPARAM context) {
    wchar_t className[64] = L"";
    GetClassNameW(child, className, 64);
    // The class match is case-insensitive, and returning FALSE stops the enumeration at the first
    // list view found among all descendants.
    if (lstrcmpiW(className, WC_LISTVIEWW) != 0) return TRUE;
    *reinterpret_cast<HWND*>(context) = child;
    return FALSE;
}

// The list of the plug-in's view, or null.
HWND ViewList() {
    HWND view = nLibrary::CurrentView();
    HWND list = nullptr;
    if (view) EnumChildWindows(view, FindList, reinterpret_cast<LPARAM>(&list));
    return list;
}

void Error(const std::string& line, const char* why) {
    Events().Emit("error", nText::cJsonObject().Add("command", line).Add("reason", why));
}

bool ToIndex(const std::string& text, int& value) {
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // Rejects empty text, trailing characters ("12x" leaves end on 'x'), negatives and anything
    // above 100000.
    if (text.empty() || !end || *end != '\0' || number < 0 || number > 100000) return false;
    value = static_cast<int>(number);
    return true;
}

// A client point packed x low, y high: a rect of 10,20,110,40 gives (60,30).
LPARAM CentreOf(const RECT& rect) { return MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2); }

// A mouse click (or double click) posted to a window at a point of its client area.
void PostClick(HWND window, LPARAM point, bool doubleClick) {
    // Posted, not sent, so this returns before the window reacts; the double click repeats the
    // down-up pair the way a real one arrives.
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(window, WM_LBUTTONUP, 0, point);
    if (doubleClick) {
        PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
        PostMessageW(window, WM_LBUTTONUP, 0, point);
    }
}

// Clicks the header of column N. False (with reason) when there is none.
bool ClickColumn(int column, const char*& reason) {
    bool done = false;
    nPlayer::RunOnUiThread([&] {
        HWND list = ViewList();
        HWND header = list ? ListView_GetHeader(list) : nullptr;
        RECT rect;
        if (!header) {
            reason = "no history list";
        } else if (!SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column),
                                 reinterpret_cast<LPARAM>(&rect))) {
            reason = "no such column";
        } else {
            PostClick(header, CentreOf(rect), false);
            done = true;
        }
    });
    return done;
}

// Double-clicks row N in the middle of its third cell (a click there only
// reaches the row when the whole row is selectable).
bool DoubleClickRow(int row, const char*& reason) {
    bool done = false;
    nPlayer::RunOnUiThread([&] {
        HWND list = ViewList();
        RECT rect = {};
        // For LVM_GETSUBITEMRECT, top holds the subitem index (2, the third cell) and left the
        // part of it wanted.
        rect.top = 2;
        rect.left = LVIR_BOUNDS;
        if (!list) {
            reason = "no history list";
        } else if (row >= ListView_GetItemCount(list)) {
            reason = "no such row";
        } else {
            // Scrolls the row fully into view first, so that the rect, and so the posted point,
            // fall inside the list's client area.
            ListView_EnsureVisible(list, row, FALSE);
            if (!SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect))) {
                reason = "no such row";
            } else {
                PostClick(list, CentreOf(rect), true);
                done = true;
            }
        }
    });
    return done;
}

// Puts arrow ("up", "down" or "none") on header item N and takes it off the
// others, behind the view's back, as a host that draws its own header may.
bool SetArrow(int column, const std::string& arrow, const char*& reason) {
    bool done = false;
    nPlayer::RunOnUiThread([&] {
        HWND list = ViewList();
        HWND header = list ? ListView_GetHeader(list) : nullptr;
        const int columns = header ? Header_GetItemCount(header) : 0;
        if (!header) {
            reason = "no history list";
        } else if (column >= columns) {
            reason = "no such column";
        } else {
            for (int other = 0; other < columns; ++other) {
                HDITEMW item = {};
                item.mask = HDI_FORMAT;
                // Only the format is read, and the same mask is used on writing back, so the other
                // fields of each item are kept as they are.
                SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(other), reinterpret_cast<LPARAM>(&item));
                // Every column loses both flags; "none" stops here, leaving no arrow anywhere.
                item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
                if (other == column && arrow == "up") item.fmt |= HDF_SORTUP;
                if (other == column && arrow == "down") item.fmt |= HDF_SORTDOWN;
                SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(other), reinterpret_cast<LPARAM>(&item));
            }
            done = true;
        }
    });
    return done;
}

const char* ArrowName(int format) {
    // Down is checked first, so a header with both flags reads as down.
    if (format & HDF_SORTDOWN) return "down";
    if (format & HDF_SORTUP) return "up";
    return "";
}

// The `history` event: each row's cells in view order (the first "liked"
// when the row shows image 1, the rose) and each header's arrow.
void EmitRows() {
    HWND list = ViewList();
    std::string rows = "[", arrows = "[", place = "[]", viewSize = "[]", selected = "[";
    int count = 0;
    if (list) {
        HWND view = GetParent(list);
        RECT rect, client;
        GetWindowRect(list, &rect);
        // Converts the list's two screen corners into the view's client coordinates.
        MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&rect), 2);
        GetClientRect(view, &client);
        place = "[" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) +
                "," + std::to_string(rect.bottom) + "]";
        viewSize = "[" + std::to_string(client.right) + "," + std::to_string(client.bottom) + "]";
        HWND header = ListView_GetHeader(list);
        const int columns = header ? Header_GetItemCount(header) : 0;
        for (int column = 0; column < columns; ++column) {
            HDITEMW item = {};
            item.mask = HDI_FORMAT;
            SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
            arrows += std::string(column ? "," : "") + nText::Json(ArrowName(item.fmt));
        }
        count = ListView_GetItemCount(list);
        for (int row = 0; row < count; ++row) {
            LVITEMW entry = {};
            entry.mask = LVIF_IMAGE;
            entry.iItem = row;
            SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&entry));
            std::string cells = "[" + nText::Json(entry.iImage == 1 ? "liked" : "");
            for (int column = 1; column < columns; ++column) {
                wchar_t text[1024] = L"";
                LVITEMW cell = {};
                cell.iSubItem = column;
                cell.pszText = text;
                cell.cchTextMax = 1024;
                // Each cell's text is cut at 1023 characters by the buffer.
                SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
                cells += "," + nText::Json(std::wstring(text));
            }
            rows += std::string(row ? "," : "") + cells + "]";
        }
        // Starting from -1, each LVNI_SELECTED search returns the next selected row after the last
        // one, and -1 once there are none; listed only places the commas.
        for (int row = -1, listed = 0;; ++listed) {
            row = ListView_GetNextItem(list, row, LVNI_SELECTED);
            if (row < 0) break;
            selected += std::string(listed ? "," : "") + std::to_string(row);
        }
    }
    selected += "]";
    rows += "]";
    arrows += "]";
    // The row count is the match value, so "wait history 3" waits for a report of three rows; with
    // no list, the arrays stay empty and exists is false.
    Events().Emit("history",
                  nText::cJsonObject()
                      .Add("exists", list != nullptr)
                      .Raw("list", place)
                      .Raw("view", viewSize)
                      .Raw("arrows", arrows)
                      .Raw("rows", rows)
                      .Raw("selected", selected),
                  std::to_string(count));
}

}  // namespace

bool Run(const std::vector<std::string>& words, const std::string& line) {
    // False means the line is not a valid history command; once the command is recognised, this
    // returns true even when carrying it out fails, and the failure goes out as an error event.
    if (words.size() < 2 || words[0] != "history") return false;
    int number = 0;
    const char* reason = nullptr;
    if (words[1] == "rows" && words.size() == 2) {
        // The report reads window state, so it is built on the UI thread too.
        nPlayer::RunOnUiThread(EmitRows);
        return true;
    }
    if (words[1] == "set-arrow") {
        if (words.size() != 4 || !ToIndex(words[2], number) ||
            (words[3] != "up" && words[3] != "down" && words[3] != "none"))
            return false;
        if (!SetArrow(number, words[3], reason)) Error(line, reason ? reason : "not done");
        return true;
    }
    // The remaining verbs take exactly one index; "rows" with extra words also ends up false here.
    if (words.size() != 3 || !ToIndex(words[2], number)) return false;
    bool done = false;
    if (words[1] == "click-column") done = ClickColumn(number, reason);
    else if (words[1] == "doubleclick") done = DoubleClickRow(number, reason);
    else return false;
    if (!done) Error(line, reason ? reason : "not done");
    // The click is taken (or a dialog it opened is waiting) before the next command.
    else nPlayer::FlushPosted();
    return true;
}

}  // namespace nHistoryCommands
