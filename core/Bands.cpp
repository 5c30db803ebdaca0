/*
 * Looks up and lists the command-line names of the bands the user can choose, by walking kBands.
 */
#include "core/Bands.h"

namespace nBands {

const tBand* FindByCommandLineName(const std::string& name) {
    for (const tBand& band : kBands)
        if (band.mUserChoosable && name == band.mCommandLineName) return &band;
    return nullptr;
}

std::string CommandLineNames(const char* separator) {
    std::string names;
    for (const tBand& band : kBands) {
        // Unchoosable bands are skipped, and the separator goes only between names, never before
        // the first.
        if (!band.mUserChoosable) continue;
        if (!names.empty()) names += separator;
        names += band.mCommandLineName;
    }
    return names;
}

}  // namespace nBands
