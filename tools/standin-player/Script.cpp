/*
 * Runs a line-based test script against the player on its own thread. Start opens the script file,
 * or standard input for "-", and creates the thread, which reads nothing until Begin signals. Each
 * line is split into words and dispatched by Run, which hands user-interface work to RunOnUiThread
 * and reports through events. After every command, dialogs are looked at; "exit" or the script's
 * end asks the player to quit. Join waits a bounded time for the thread while serving messages
 * sent to the calling thread.
 */
#include "Script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "ConfigScript.h"
#include "ControlIds.h"
#include "EventLog.h"
#include "GdiCount.h"
#include "HistoryCommands.h"
#include "Library.h"
#include "Player.h"
#include "Screenshot.h"
#include "Text.h"
#include "Watch.h"

namespace nScript {
namespace {

// The timeout of "wait" when its fourth word is missing, not a number, or negative.
constexpr DWORD kDefaultWaitMs = 10000;
constexpr DWORD kLookAtDialogsMs = 5000;
constexpr DWORD kJoinMs = 3000;

// The script thread, and the manual-reset event it waits on before reading its first line.
HANDLE sThread = nullptr;
HANDLE sBegin = nullptr;
FILE* sInput = nullptr;
// Join closes the input only when Start opened a file; standard input is left open.
bool sOwnsInput = false;

// Splits on whitespace; an empty or blank line gives no words.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word) words.push_back(word);
    return words;
}

// The rest of the line after the first count words, as typed.
std::string Rest(const std::string& line, size_t count) {
    // Trace: Rest("ask info 3  Artist Name", 3) skips "ask", "info" and "3" and the spaces after
    // them, giving "Artist Name" with its inner spacing kept; a line with fewer words than count
    // gives "".
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) return {};
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.substr(at);
}

// Accepts only a whole base-10 number: "12" passes, while "12ms" and "" fail.
bool ToInt(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && end && *end == '\0';
}

void Error(const std::string& line, const char* why) {
    Events().Emit("error", nText::cJsonObject().Add("command", line).Add("reason", why));
}

// Per-type counts and the plugin total are written only for a typed census. list adds each object
// with its handle as hex text, and its creator when one is known.
void EmitGdi(const nGdiCount::tCensus& census, bool list) {
    nText::cJsonObject event;
    event.Add("objects", static_cast<long long>(census.mObjects));
    if (census.mTyped) {
        nText::cJsonObject types;
        for (const auto& [type, count] : census.mTypes) types.Add(type.c_str(), static_cast<long long>(count));
        event.Raw("types", types.Text());
        event.Add("plugin", static_cast<long long>(census.mPlugin));
    }
    if (list && census.mTyped) {
        std::string objects = "[";
        for (const nGdiCount::tObject& object : census.mList) {
            char handle[24];
            std::snprintf(handle, sizeof handle, "%llx", object.mHandle);
            if (objects.size() > 1) objects += ",";
            nText::cJsonObject item;
            item.Add("handle", handle).Add("type", object.mType).Add("stock", object.mStock).Add("what", object.mWhat);
            if (!object.mBy.empty()) item.Add("by", object.mBy);
            objects += item.Text();
        }
        event.Raw("list", objects + "]");
    }
    Events().Emit("gdi", event);
}

struct tSearch {
    int mId;
    HWND mVisible = nullptr;
    HWND mAny = nullptr;
};

// Keeps the first match in mAny and stops the enumeration at the first visible match.
// EnumChildWindows visits all descendants, so controls inside panels are found too.
BOOL CALLBACK MatchId(HWND child, LPARAM context) {
    auto* found = reinterpret_cast<tSearch*>(context);
    if (GetDlgCtrlID(child) != found->mId) return TRUE;
    if (!found->mAny) found->mAny = child;
    if (IsWindowVisible(child)) {
        found->mVisible = child;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK Collect(HWND child, LPARAM context) {
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(child);
    return TRUE;
}

// The control with this id in the plug-in's view (also inside its panels);
// a visible one first.
HWND FindControl(HWND view, int id) {
    tSearch search{id};
    EnumChildWindows(view, MatchId, reinterpret_cast<LPARAM>(&search));
    return search.mVisible ? search.mVisible : search.mAny;
}

// Reports every descendant of the current view with its id, class, text (at most 511 characters),
// visibility and enabled state; without a view, exists is false and the list is empty.
void Look() {
    HWND view = nLibrary::CurrentView();
    std::string controls = "[";
    if (view) {
        std::vector<HWND> children;
        EnumChildWindows(view, Collect, reinterpret_cast<LPARAM>(&children));
        for (size_t i = 0; i < children.size(); ++i) {
            wchar_t className[64] = L"", text[512] = L"";
            GetClassNameW(children[i], className, 64);
            GetWindowTextW(children[i], text, 512);
            if (i) controls += ",";
            controls += nText::cJsonObject()
                            .Add("id", GetDlgCtrlID(children[i]))
                            .Add("class", std::wstring(className))
                            .Add("text", std::wstring(text))
                            .Add("visible", IsWindowVisible(children[i]) != FALSE)
                            .Add("enabled", IsWindowEnabled(children[i]) != FALSE)
                            .Text();
        }
    }
    controls += "]";
    Events().Emit("view", nText::cJsonObject().Add("exists", view != nullptr).Raw("controls", controls));
}

void EmitAnswer(long index, const std::wstring& name, const tAnswer& answer) {
    Events().Emit("answer",
                  nText::cJsonObject()
                      .Add("index", static_cast<int>(index))
                      .Add("name", name)
                      .Add("value", answer.mValue)
                      .Add("length", answer.mLength)
                      .Add("handled", answer.mHandled),
                  nText::ToUtf8(answer.mValue));
}

// Where "wait" starts looking: at the start of the command before it, so
// that an event that command caused is not missed however soon it came
// (the script thread may be held up between the two), but after the event
// an earlier wait found.
unsigned long long sPreviousStart = 0;
// The event mark taken when the current command began.
unsigned long long sThisStart = 0;
// The mark just after the event the last successful wait matched.
unsigned long long sAfterFound = 0;

// Runs one command; false for "exit".
bool Run(const std::string& line) {
    std::vector<std::string> words = Words(line);
    // Blank lines and lines whose first word starts with '#' are skipped with no event and no
    // change to the marks.
    if (words.empty() || words[0][0] == '#') return true;
    const std::string& verb = words[0];
    // The marks shift before the command runs, so a "wait" finds the start of the command before
    // it in sPreviousStart.
    sPreviousStart = sThisStart;
    sThisStart = Events().Mark();
    Events().Emit("command", nText::cJsonObject().Add("line", line));
    long number = 0;
    if (verb == "open" && words.size() == 2 && (words[1] == "main" || words[1] == "history")) {
        bool opened = false;
        nPlayer::RunOnUiThread([&] { opened = nLibrary::Open(words[1]); });
        if (!opened) Error(line, "no such tree item");
    } else if (verb == "click" && words.size() == 2) {
        int id = nControlIds::IdOf(words[1].c_str());
        // An unknown control name gives an error event, and the script goes on.
        if (id < 0) return Error(line, "unknown control"), true;
        HWND control = nullptr;
        // The view and control are found on the user-interface thread; visibility and enabled
        // state are then read from the script thread.
        nPlayer::RunOnUiThread([&] {
            HWND view = nLibrary::CurrentView();
            control = view ? FindControl(view, id) : nullptr;
        });
        Events().Emit("click", nText::cJsonObject()
                                   .Add("name", words[1])
                                   .Add("id", id)
                                   .Add("found", control != nullptr)
                                   .Add("visible", control && IsWindowVisible(control))
                                   .Add("enabled", control && IsWindowEnabled(control)));
        // Posted: the click may open a modal dialog, which the script answers.
        // The next command starts once the click was taken (or a modal
        // loop runs), so that it does not overtake the click.
        if (control) {
            PostMessageW(control, BM_CLICK, 0, 0);
            nPlayer::FlushPosted();
        }
    } else if (verb == "warning" && words.size() >= 2 && (words[1] == "continue" || words[1] == "cancel")) {
        bool dontAsk = words.size() >= 3 && words[2] == "dont-ask";
        // Only "dont-ask" as the third word sets the don't-ask choice; any other third word is
        // ignored.
        nWatch::AnswerWarning(words[1] == "continue" ? IDOK : IDCANCEL, dontAsk);
    } else if (verb == "wait" && words.size() >= 2) {
        // The later of the two marks wins. After "click" then "wait loaded", the search starts at
        // the click's start, unless an earlier wait matched an event after that; an event already
        // consumed is not found again.
        const unsigned long long mark = std::max(sPreviousStart, sAfterFound);
        std::string value;
        DWORD timeout = kDefaultWaitMs;
        if (words.size() >= 3) value = words[2];
        // A bad or negative fourth word keeps the default timeout instead of failing the command.
        if (words.size() >= 4 && ToInt(words[3], number) && number >= 0) timeout = static_cast<DWORD>(number);
        if (!Events().WaitFor(mark, words[1], value, timeout, &sAfterFound)) {
            Events().Emit(
                "timeout",
                nText::cJsonObject().Add("wait", words[1]).Add("value", value).Add("ms", static_cast<int>(timeout)));
        }
    } else if (verb == "sleep" && words.size() == 2 && ToInt(words[1], number) && number >= 0) {
        Sleep(static_cast<DWORD>(number));
    } else if (verb == "finish-track") {
        nPlayer::RunOnUiThread([] { nPlayer::FinishTrack(); });
    } else if (verb == "finish-show" && words.size() == 1) {
        nPlayer::RunOnUiThread([] { nPlayer::FinishShow(); });
    } else if (verb == "finish-show" && words.size() == 2 && words[1] == "but-last") {
        nPlayer::RunOnUiThread([] { nPlayer::FinishShowButLast(); });
    } else if (verb == "user" && words.size() >= 3) {
        const std::string& action = words[1];
        // The argument is everything after the action, so file names with spaces survive; isIndex
        // looks only at the third word.
        std::wstring argument = nText::FromUtf8(Rest(line, 2));
        bool isIndex = ToInt(words[2], number) && number >= 0;
        if (action == "add") {
            // As the shell's "Enqueue": a copy-data message from outside the plug-in.
            LRESULT result = 0;
            nPlayer::RunOnUiThread([&] { result = nPlayer::UserEnqueue(argument); });
            Events().Emit("added",
                          nText::cJsonObject().Add("file", argument).Add("result", static_cast<long long>(result)));
        } else if (action == "drop") {
            nPlaylistEditor::UserDrop(argument);
        } else if (isIndex && action == "delete") {
            nPlaylistEditor::UserDelete(static_cast<int>(number));
        } else if (isIndex && action == "rightclick") {
            nPlaylistEditor::UserRightClick(static_cast<int>(number));
        } else if (isIndex && action == "doubleclick") {
            nPlaylistEditor::UserClick(static_cast<int>(number), true);
        } else if (isIndex && action == "click") {
            nPlaylistEditor::UserClick(static_cast<int>(number), false);
        } else {
            Error(line, "unknown user action");
        }
        // The posted input is taken before the next command.
        nPlayer::FlushPosted();
    } else if (verb == "ask" && words.size() >= 3 && ToInt(words[2], number)) {
        tAnswer answer;
        // For "ask info 2 Artist", the name is "Artist", taken as the rest of the line; "ask
        // title" uses the fixed name "title". The index may be negative.
        std::wstring name = words[1] == "title" ? L"title" : nText::FromUtf8(Rest(line, 3));
        if (words[1] == "title") {
            nPlayer::RunOnUiThread([&] { answer = nPlayer::AskTitle(static_cast<int>(number)); });
        } else if (words[1] == "info" && !name.empty()) {
            nPlayer::RunOnUiThread([&] { answer = nPlayer::AskInfo(static_cast<int>(number), name); });
        } else {
            return Error(line, "ask title INDEX or ask info INDEX NAME"), true;
        }
        EmitAnswer(number, name, answer);
    } else if (verb == "set" && words.size() == 3 && words[1] == "internet" &&
               (words[2] == "on" || words[2] == "off")) {
        bool on = words[2] == "on";
        nPlayer::RunOnUiThread([on] { nPlayer::SetInternet(on); });
    } else if (verb == "set" && words.size() == 3 && words[1] == "skin" && ToInt(words[2], number)) {
        nPlayer::RunOnUiThread([number] { nPlayer::SetSkin(static_cast<int>(number)); });
        // The skin event's value is the number as given.
        Events().Emit("skin", nText::cJsonObject().Add("value", static_cast<int>(number)), std::to_string(number));
    } else if (verb == "pause") {
        nPlayer::RunOnUiThread([] { nPlayer::UserCommand(WINAMP_BUTTON3); });
    } else if (verb == "play") {
        nPlayer::RunOnUiThread([] { nPlayer::UserCommand(WINAMP_BUTTON2); });
    } else if (verb == "stop") {
        nPlayer::RunOnUiThread([] { nPlayer::UserCommand(WINAMP_BUTTON4); });
    } else if (verb == "look") {
        nPlayer::RunOnUiThread(Look);
    } else if (verb == "gdi" && (words.size() == 1 || (words.size() == 2 && words[1] == "list"))) {
        // Counted on the user-interface thread, between its messages.
        const bool list = words.size() == 2;
        nGdiCount::tCensus census;
        // The census is taken on the user-interface thread and emitted from the script thread.
        nPlayer::RunOnUiThread([&census, list] { census = nGdiCount::Take(list); });
        EmitGdi(census, list);
    } else if (verb == "preferences") {
        nPlayer::RunOnUiThread([] { nLibrary::Preferences(); });
    } else if (verb == "screenshot" && words.size() >= 2) {
        std::wstring file = nText::FromUtf8(Rest(line, 1));
        // The file is the rest of the line, so paths with spaces are kept; the library window is
        // captured.
        nScreenshot::CaptureAndReport(nPlayer::Library(), file);
    } else if (verb == "config" && words.size() >= 2) {
        nConfigScript::Run(words, line);
    } else if (verb == "exit") {
        return false;
    } else if (verb == "history" && nHistoryCommands::Run(words, line)) {
        // The history list's own commands.
    } else {
        Error(line, "unknown command");
    }
    return true;
}

// fgets reads at most 8191 bytes per call, so a longer line is split and run as several commands.
// Trailing CR and LF are stripped, so CRLF scripts work.
DWORD WINAPI ScriptMain(void*) {
    WaitForSingleObject(sBegin, INFINITE);
    char buffer[8192];
    bool quit = false;
    while (!quit && fgets(buffer, sizeof buffer, sInput)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const bool goOn = Run(line);
        // What the command opened is reported before the next one can close it.
        nWatch::LookAtDialogs(kLookAtDialogsMs);
        // "exit" asks the player to quit without forcing it; if that is refused, the script reads
        // on.
        if (!goOn) {
            bool allowed = false;
            nPlayer::RunOnUiThread([&] { allowed = nPlayer::RequestQuit(false); });
            quit = allowed;
        }
    }
    if (!quit) {
        // The end of the script ends the player, also when a hook refuses.
        nPlayer::RunOnUiThread([] { nPlayer::RequestQuit(true); });
    }
    return 0;
}

}  // namespace

bool Start(const std::wstring& file) {
    // "-" reads standard input, which Join never closes.
    if (file == L"-") {
        sInput = stdin;
    } else {
        sInput = _wfopen(file.c_str(), L"rb");
        sOwnsInput = true;
    }
    // A failed open returns false before the event or thread is created.
    if (!sInput) return false;
    // Manual-reset and unsignalled: the thread starts at once but reads nothing until Begin.
    sBegin = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sThread = CreateThread(nullptr, 0, ScriptMain, nullptr, 0, nullptr);
    return sThread != nullptr;
}

void Begin() {
    // Does nothing when Start did not get as far as creating the event.
    if (sBegin) SetEvent(sBegin);
}

void Join() {
    if (!sThread) return;
    // The script may still be sending to this thread. A script that went on
    // after the player was closed otherwise (it may be reading a pipe) is
    // left behind; the process ends it.
    DWORD deadline = GetTickCount() + kJoinMs;
    bool ended = false;
    while (!ended && GetTickCount() < deadline) {
        // Each 100 ms wait also wakes on messages sent to this thread. PeekMessageW then handles
        // those sent messages without removing posted ones, so a script thread blocked in a send
        // to this thread can finish.
        ended = MsgWaitForMultipleObjects(1, &sThread, FALSE, 100, QS_SENDMESSAGE) == WAIT_OBJECT_0;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    // When the thread has not ended by the deadline, its handle and the input stay open.
    if (!ended) return;
    CloseHandle(sThread);
    sThread = nullptr;
    if (sOwnsInput && sInput) fclose(sInput);
}

}  // namespace nScript
