#include "tools/tapehound/HistoryFile.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/Show.h"
#include "core/StringHelpers.h"
#include "xml/XmlReader.h"

namespace nCli {

namespace {

const char kHistoryFileName[] = "history.xml";

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The version attribute as the store reads it: a leading decimal number
// (no exponent), 0 when there is none, held in single precision.
float ReadVersion(const std::wstring& attribute) {
    const std::string text = StringHelpers::WideToUtf8(attribute);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    }
    const std::string number = text.substr(start, i - start);
    // The program never changes the C locale, so '.' is the decimal point.
    const double value = std::strtod(number.c_str(), nullptr);
    if (!std::isfinite(value) || std::fabs(value) > 3.0e38) return value < 0 ? -3.0e38f : 3.0e38f;
    return static_cast<float>(value);
}

}  // namespace

bool HistoryFolderOf(const std::string& file, std::string& folder, std::string& message) {
    size_t nameStart = file.size();
    while (nameStart > 0 && !IsSeparator(file[nameStart - 1])) --nameStart;
    if (file.compare(nameStart, std::string::npos, kHistoryFileName) != 0) {
        message = "the history file must be named " + std::string(kHistoryFileName) + " (got '" + file + "')";
        return false;
    }
    if (nameStart == 0) {
        folder = ".";
    } else {
        folder = file.substr(0, nameStart);
        // "dir/" and "dir" name the same folder; keep "/" itself whole.
        while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
    }
    return true;
}

std::string CheckHistoryTarget(const std::string& file) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return file + " is not a regular file";
    std::string folder, message;
    if (!HistoryFolderOf(file, folder, message)) return message;
    if (!std::filesystem::is_directory(folder, error)) return "there is no folder " + folder + " for " + file;
    return std::string();
}

std::string CheckHistoryFile(const std::string& file) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) return "there is no history file " + file;
    // A folder or a FIFO would fail to open, or block the reader.
    if (!std::filesystem::is_regular_file(status)) return file + " is not a regular file";

    cXmlFileReader reader(file);
    if (!reader.GetIsValid()) return file + " cannot be read";
    bool sawRoot = false;
    for (XmlNodeType node = reader.Read(); node != XmlNodeType_None; node = reader.Read()) {
        if (node != XmlNodeType_Element || sawRoot) continue;
        sawRoot = true;
        std::wstring name;
        reader.GetLocalName(name);
        if (name != L"showHistory")
            return file + " is not a show history (its document element is <" + StringHelpers::WideToUtf8(name) + ">)";
        const std::wstring version = reader.GetAttribute(L"version");
        if (std::trunc(ReadVersion(version)) > std::trunc(cShowHistory::kShowHistoryVersion))
            return file + " was written by a later version of the history format (" +
                   StringHelpers::WideToUtf8(version) + ") and cannot be read";
    }
    if (reader.HadError()) return file + " is damaged: it is not a complete XML document";
    if (!sawRoot) return file + " is damaged: it holds no XML document";
    return std::string();
}

bool AddShowToHistory(const std::string& file, const std::string& folder, const cShow& show,
                      cShowHistory::cShowHistoryItem& item, std::string& notice, std::string& message) {
    cShowHistory history;
    history.SetDataFolder(folder);
    history.LoadHistory();  // a missing file is an empty history, as at the plug-in's start
    history.AddShow(show);
    const cShowHistory::cShowHistoryItem* added = history.FindShow(show);
    if (!added) {
        message = "the show was not added to the history";
        return false;
    }
    if (!history.GetBackupPath().empty())
        notice = file + " could not be read in full; it was kept as " + history.GetBackupPath() +
                 " before the show was added";

    // AddShow keeps the result of its save to itself: read the file back.
    cShowHistory saved;
    saved.SetDataFolder(folder);
    const cShowHistory::cShowHistoryItem* stored = saved.LoadHistory() ? saved.FindShow(show) : nullptr;
    if (!stored || stored->mPlayCount != added->mPlayCount || stored->mLastPlayed != added->mLastPlayed) {
        message = "the show could not be saved to " + file;
        return false;
    }
    item = *stored;
    return true;
}

}  // namespace nCli
