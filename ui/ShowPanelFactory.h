#pragma once
// Makes a show's display panel as a child of hwndParent; null where there are
// no windows (the portable build) or when the window cannot be made.
#include "ui/PanelFramework.h"

class cShow;

namespace nShowPanelFactory {

cDisplayPanel* CreateShowPanel(cShow& show, const HWND& hwndParent);

}  // namespace nShowPanelFactory
