#include "ui/ShowPanelFactory.h"

// No windows outside Windows: a show has no panel there.
cDisplayPanel* nShowPanelFactory::CreateShowPanel(cShow& show, const HWND& hwndParent) { return nullptr; }
