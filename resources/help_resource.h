#pragma once
// The help document the module carries (help.rc), written into the data
// folder at start. Kept apart from resource.h: plain macros, the resource
// compiler reads this file too.
#define IDR_HELP_DOCUMENT 201
