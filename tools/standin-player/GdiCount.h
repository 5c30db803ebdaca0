#pragma once
// How many GDI objects the process holds, for leak checks across many show
// changes.
namespace nGdiCount {

// The system's count where it keeps one (GetGuiResources); where that
// answers 0 (Wine), the live entries of the process's GDI handle table.
// -1 when neither is available.
long Objects();

}  // namespace nGdiCount
