#pragma once
// How many GDI objects the process holds, for leak checks across many show
// changes, and which they are.
#include <map>
#include <string>
#include <vector>

namespace nGdiCount {

// The system's count where it keeps one (GetGuiResources); where that
// answers 0 (Wine), the live entries of the process's GDI handle table.
// -1 when neither is available.
long Objects();

// One live object of the handle table.
struct tObject {
    unsigned long long mHandle = 0;
    std::string mType;  // "bitmap", "dc", "memdc", "font", "brush", "pen", ...
    bool mStock = false;
    std::string mWhat;  // what it is, enough to tell who made it
    std::string mBy;    // the plug-in's function that made it, or empty
};

struct tCensus {
    long mObjects = -1;                  // as Objects()
    bool mTyped = false;                 // whether the table could be read
    std::map<std::string, long> mTypes;  // live objects by type
    long mPlugin = 0;                    // of them made by the plug-ins themselves
    std::vector<tObject> mList;          // filled when asked for
};

// The count and the live objects of the handle table by type (by
// GetObjectType over the handles the table's entries stand for); with list,
// each object with what it is.
tCensus Take(bool list);

}  // namespace nGdiCount
