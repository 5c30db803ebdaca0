/*
 * Turns the argument list into tOptions in one left-to-right pass: each known switch sets its
 * field, and those taking a value consume the next argument through the value helper. A repeated
 * switch overwrites the earlier value, except --plugin, which adds to the list. The first unknown
 * switch, missing value or bad number stops parsing with a message in error, and fields set before
 * it stay set.
 */
#include "Options.h"

#include <cwchar>

const wchar_t kUsage[] =
    L"standin-player [--plugin FILE]... [--plugins-dir DIR] [--plugin-directory DIR] [--ini FILE] [--speed N] [--seed "
    L"N]\n"
    L"               [--no-randfunc] [--no-internet] [--skin N] [--stall-ms N] [--output-plugin NAME]\n"
    L"               [--no-skinning] [--commands FILE|-] [--events FILE]\n";

namespace {

// Only text that wcstod consumes to its end counts, so "12abc" and an empty string fail; leading
// whitespace is skipped by wcstod.
bool ParseNumber(const std::wstring& text, double& value) {
    wchar_t* end = nullptr;
    value = std::wcstod(text.c_str(), &end);
    return !text.empty() && end && *end == L'\0';
}

}  // namespace

bool ParseOptions(const std::vector<std::wstring>& arguments, tOptions& options, std::wstring& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& name = arguments[i];
        // Advances i past the value so the loop does not read it as a switch; fails when the
        // switch is the last argument.
        auto value = [&](std::wstring& out) {
            if (i + 1 >= arguments.size()) {
                error = name + L" needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        std::wstring text;
        double number = 0;
        if (name == L"--help" || name == L"-h") {
            options.mHelp = true;
        } else if (name == L"--plugin") {
            if (!value(text)) return false;
            options.mPlugins.push_back(text);
        } else if (name == L"--plugins-dir") {
            if (!value(options.mPluginsDir)) return false;
        } else if (name == L"--plugin-directory") {
            if (!value(options.mPluginDirectory)) return false;
        } else if (name == L"--output-plugin") {
            if (!value(options.mOutputPlugin)) return false;
        } else if (name == L"--ini") {
            if (!value(options.mIni)) return false;
        } else if (name == L"--commands") {
            if (!value(options.mCommands)) return false;
        } else if (name == L"--events") {
            if (!value(options.mEvents)) return false;
        } else if (name == L"--speed" || name == L"--seed" || name == L"--skin" || name == L"--stall-ms") {
            if (!value(text)) return false;
            // Zero is allowed for all but --speed, e.g. "--seed 0" passes while "--speed 0" fails.
            if (!ParseNumber(text, number) || number < 0 || (name == L"--speed" && number <= 0)) {
                error = name + L" needs a positive number, not \"" + text + L"\"";
                return false;
            }
            // --stall-ms is capped at 60000, and integer fields drop any fraction, e.g. "--skin
            // 2.7" stores 2.
            if (name == L"--speed") options.mSpeed = number;
            else if (name == L"--seed") options.mSeed = static_cast<unsigned>(number);
            else if (name == L"--stall-ms") options.mStallMs = static_cast<int>(number < 60000 ? number : 60000);
            else options.mSkin = static_cast<int>(number);
        } else if (name == L"--no-randfunc") {
            options.mRandFunc = false;
        } else if (name == L"--no-internet") {
            options.mInternet = false;
        } else if (name == L"--no-skinning") {
            options.mSkinning = false;
        } else {
            error = L"unknown option " + name;
            return false;
        }
    }
    return true;
}
