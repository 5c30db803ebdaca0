#pragma once
// The glue's part of the history view.

namespace nAppMain {

// Gives the history view the plug-in's answers and offers it to the Media
// Library; start-up calls it before any view can be created.
void InstallHistoryView();

}  // namespace nAppMain
