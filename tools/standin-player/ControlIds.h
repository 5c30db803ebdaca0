#pragma once
// The dialog ids of the plug-in's controls that scripts click by name: the
// buttons of the main view (template 101) and of the show panel (template
// 102), and the parts of the playlist warning (template 167). The test
// plug-in uses the same ids, so one table serves both.
#include <cstring>

namespace nControlIds {

struct tNamedControl {
    const char* mName;
    int mId;
};

constexpr int kNext = 1005;
constexpr int kStart = 1006;
constexpr int kQuit = 1008;
constexpr int kConfig = 1010;
constexpr int kLink = 1013;
constexpr int kLike = 1015;

constexpr tNamedControl kClickable[] = {
    {"start", kStart}, {"next", kNext}, {"quit", kQuit}, {"config", kConfig}, {"like", kLike}, {"link", kLink},
};

// Playlist warning: Continue is IDOK (1), Cancel IDCANCEL (2).
constexpr int kWarningDialog = 167;
constexpr int kWarningDontAsk = 1038;

// -1 when the name is not one of kClickable.
inline int IdOf(const char* name) {
    for (const tNamedControl& control : kClickable) {
        if (std::strcmp(control.mName, name) == 0) return control.mId;
    }
    return -1;
}

}  // namespace nControlIds
