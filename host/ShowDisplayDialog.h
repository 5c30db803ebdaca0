#pragma once
// The glue's view of the plug-in's main view, and the answers that the main
// view and the show panel get from the rest of the plug-in.
#include "ui/MainView.h"

namespace nAppMain {

// Gives the main view and the show panel the plug-in's own answers; start-up
// calls it before any view can be created.
void InstallViewHosts();

}  // namespace nAppMain
