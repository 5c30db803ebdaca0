/*
 * Window-free rules of the configuration dialog: the title text, integer placement of a page and
 * the logo, restoring a default band, and checking the player's output plug-in answer. PlacePage
 * and LogoPosition work on plain rectangle arithmetic. KeepOneBandChosen scans the band table
 * twice. OutputPluginPath refuses anything that is not a plain ".dll" file name, using EndsWithDll
 * and IsDeviceName, before joining it to the plug-in folder.
 */
#include "config/ConfigDialogLogic.h"

#include <cstdio>
#include <cstring>

#include "core/StringHelpers.h"

namespace nConfigDialogLogic {

namespace {

// Printed with two decimals, so the title reads "<name> v1.20 (build 34)".
constexpr double kVersion = 1.2;
constexpr int kBuild = 34;
constexpr long kLogoGap = 32;
// The player keeps the name in a buffer of 128 characters.
constexpr std::string::size_type kMaxOutputPluginName = 127;

bool EndsWithDll(const std::string& name) {
    // A name of four characters or fewer, such as ".dll" alone, has no stem and is refused;
    // "A.DLL" passes because the tail is lower-cased first (ASCII only).
    if (name.size() <= 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".dll";
}

// CON, NUL, COM1 and the like name devices whatever their extension.
bool IsDeviceName(const std::string& name) {
    // The stem runs up to the first dot, or is the whole name without one: "com1.dll" gives
    // "COM1", a device; "console.dll" gives "CONSOLE", which is not one.
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (stem == device) return true;
    // Only COM or LPT followed by exactly one digit counts; "COM10" has five characters and
    // passes.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '0' &&
           stem[3] <= '9';
}

}  // namespace

std::wstring DialogTitle(const char* pluginName) {
    char title[256];
    std::snprintf(title, sizeof title, "%s v%0.2f (build %d)", pluginName ? pluginName : "", kVersion, kBuild);
    std::wstring wide;
    // Each byte becomes one wide character of the same unsigned value; no UTF-8 decoding is done.
    for (const char* c = title; *c; ++c) wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return wide;
}

RECT PlacePage(const RECT& displayArea, long pageWidth, long pageHeight) {
    const long displayWidth = displayArea.right - displayArea.left;
    // Example: display left 4 and width 300, page width 280 gives left 4 + 10 = 14. A wider page
    // gives a negative half, and the page overhangs both sides.
    const long left = displayArea.left + (displayWidth - pageWidth) / 2;
    return nWindowsHelpers::MakeRect(left, displayArea.top, left + pageWidth, displayArea.top + pageHeight);
}

POINT LogoPosition(const RECT& credits, long logoWidth, long logoHeight) {
    const long creditsWidth = credits.right - credits.left;
    // Example: credits at left 10, width 200, top 120, with a 100 by 50 logo, give x 60 and y 120
    // - 82 = 38.
    return nWindowsHelpers::MakePoint(credits.left + (creditsWidth - logoWidth) / 2,
                                      credits.top - (logoHeight + kLogoGap));
}

nBands::eBand KeepOneBandChosen(nConfig::tOptionsPageChoices& choices) {
    for (const nBands::tBand& band : nBands::kBands)
        if (band.mUserChoosable && choices.mPlay[band.mBand]) return nBands::kBandCount;
    for (const nBands::tBand& band : nBands::kBands) {
        if (band.mUserChoosable && band.mChosenByDefault) {
            choices.mPlay[band.mBand] = true;
            return band.mBand;
        }
    }
    // Also reached when no choosable band is on by default: nothing is turned on.
    return nBands::kBandCount;
}

std::string OutputPluginPath(const std::string& pluginFolder, const std::string& answer) {
    if (pluginFolder.empty() || answer.empty() || answer.size() > kMaxOutputPluginName) return std::string();
    for (char c : answer) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::string();
        // Folders, drives, streams and wildcards.
        if (std::strchr("\\/:*?\"<>|", c)) return std::string();
    }
    // The platform drops trailing dots and blanks, and a leading blank or a
    // name of dots only is no plain file name.
    const char first = answer.front(), last = answer.back();
    if (first == ' ' || first == '.' || last == ' ' || last == '.') return std::string();
    if (!EndsWithDll(answer) || IsDeviceName(answer)) return std::string();
    const char end = pluginFolder.back();
    // A separator is added only when the folder lacks one: "plugins" and "out.dll" give
    // "plugins\out.dll".
    return pluginFolder + (end == '\\' || end == '/' ? "" : "\\") + answer;
}

}  // namespace nConfigDialogLogic
