#pragma once
// Resource ids of the plug-in module, shared by tapehound.rc and the code.
// Plain macros: the resource compiler reads this file too.

// Dialog templates.
#define IDD_MAIN_VIEW 101
#define IDD_SHOW_PANEL 102
#define IDD_PLAYLIST_WARNING 167

// Controls of the main view (101).
#define IDC_NEXT 1005
#define IDC_START 1006
#define IDC_QUIT 1008
#define IDC_CONFIG 1010

// Controls of the show panel (102).
#define IDC_ARCHIVE_LINK 1013
#define IDC_LIKE 1015

// Controls of the playlist warning (167); Continue and Cancel are IDOK and
// IDCANCEL.
#define IDC_DONT_SHOW_AGAIN 1038

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Bitmaps: the main view's buttons (100 x 125, 32 bits with alpha) and the
// glow drawn under each while the mouse is over it.
#define IDB_START 134
#define IDB_START_HIGHLIGHT 135
#define IDB_NEXT 136
#define IDB_NEXT_HIGHLIGHT 137
#define IDB_QUIT 142
#define IDB_QUIT_HIGHLIGHT 143
#define IDB_CONFIG 153
#define IDB_CONFIG_HIGHLIGHT 154

// The show panel's background (600 x 384, 32 bits with alpha) and its like
// mark (32 x 32, 32 bits with alpha).
#define IDB_PANEL_BACKGROUND 141
#define IDB_LIKE_HIGHLIGHT 158
#define IDB_LIKE_OFF 159
#define IDB_LIKE_ON 160

// Media Library tree images (16 x 16, 16 bits).
#define IDB_TREE_HISTORY 164
#define IDB_TREE_TAPEHOUND 165

// The history view (104): its list, and the icons of its first column, the
// rose of a liked show and a clear one for the others.
#define IDD_HISTORY_VIEW 104
#define IDC_HISTORY_LIST 1018
#define IDI_HISTORY_LIKED 123
#define IDI_HISTORY_NEUTRAL 124
// The configuration dialog (144) with its options (145) and about (147)
// pages. OK and Cancel are IDOK and IDCANCEL; the dialog's tab control and
// the options page's help button share 1030 in different templates.
#define IDD_CONFIG 144
#define IDD_CONFIG_OPTIONS 145
#define IDD_CONFIG_ABOUT 147
#define IDC_CONFIG_TABS 1030
#define IDC_BITRATE_VBR 1025
#define IDC_BITRATE_64KBPS 1026
#define IDC_OUTPUT_PLUGIN_CONFIG 1029
#define IDC_HELP_DOCUMENT 1030
#define IDC_ABOUT_CONTACT 1032
#define IDC_ABOUT_SOCIAL 1033
#define IDC_ABOUT_DONATE 1034
#define IDC_ABOUT_IMAGE_SITE 1035
#define IDC_ABOUT_CREDITS 1037
#define IDC_BAND_VELVET_ORCHARD 1039
#define IDC_BAND_BASSLINE_CARAVAN 1040
#define IDC_BAND_MUDCAT 1041
#define IDC_BAND_ONWARDE 1042
#define IDC_BAND_DRUMFIRE_BAND 1043
// The about page's social-link image (20 x 20) and the maker's logo
// (61 x 75), both 32 bits with alpha.
#define IDB_ABOUT_SOCIAL_LINK 149
#define IDB_ABOUT_LOGO 152
