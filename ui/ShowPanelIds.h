#pragma once
// Resource ids of the show panel. They mirror the module's resource header;
// once that header is part of this tree, these names come from it instead.
enum {
    kIddShowPanel = 102,
    kIdcArchiveLink = 1013,
    kIdcLikeButton = 1015,
    kIdbPanelBackground = 141,
    kIdbLikeHighlight = 158,
    kIdbLikeOff = 159,
    kIdbLikeOn = 160,
};
