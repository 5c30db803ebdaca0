#pragma once
// The plug-in record that the Media Library asks for. Its three functions
// (start-up, shut-down and the message procedure) are the host glue's.
#include "host/PlayerAbi.h"

extern "C" winampMediaLibraryPlugin* __cdecl winampGetMediaLibraryPlugin();
