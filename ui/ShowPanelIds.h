#pragma once
// Resource ids of the show panel, by the names the panel's code uses.
#include "resources/resource.h"

enum {
    kIddShowPanel = IDD_SHOW_PANEL,
    kIdcArchiveLink = IDC_ARCHIVE_LINK,
    kIdcLikeButton = IDC_LIKE,
    kIdbPanelBackground = IDB_PANEL_BACKGROUND,
    kIdbLikeHighlight = IDB_LIKE_HIGHLIGHT,
    kIdbLikeOff = IDB_LIKE_OFF,
    kIdbLikeOn = IDB_LIKE_ON,
};
