/*
 * Builds a synthetic show history and gives it a temporary folder of its own. HistoryXml produces
 * the text. cHistoryFolder creates a folder named after the steady clock's count, writes
 * history.xml into it and records whether the write succeeded. Its destructor removes the folder
 * with everything in it.
 */
#include "HistoryFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace nHistoryFixture {

std::string HistoryXml(int shows) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<showHistory version=\"1.10\">\n";
    // Show i cycles its play count through 1 to 7 and its preference through 1 and 2, with
    // lastplayed values 61 apart: show 8 gets play count 2, preference 1 and lastplayed
    // 1700000488.
    for (int i = 0; i < shows; ++i) {
        const std::string n = std::to_string(i);
        xml += "\n<show>\n<identifier>vo1981-03-14.sbd." + n +
               "</identifier>\n<artist>Velvet Orchard</artist>\n"
               "<venue>Th\xC3\xA9\xC3\xA2tre Saint-Denis &amp; Harbor Hall</venue>\n<date>3/14/1981</date>\n"
               "<recorded>Jo Reel</recorded>\n<transferred>Sam Deck</transferred>\n<playcount>" +
               std::to_string(1 + i % 7) + "</playcount>\n<lastplayed>" + std::to_string(1700000000 + i * 61) +
               "</lastplayed>\n<preference>" + std::to_string(1 + i % 2) + "</preference>\n</show>\n";
    }
    return xml + "\n</showHistory>";
}

cHistoryFolder::cHistoryFolder(const std::string& xml) {
    std::error_code error;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path(error) / ("tapehound-bench-" + std::to_string(stamp));
    // On failure mPath stays empty, so IsReady is false and the destructor removes nothing.
    if (error || !std::filesystem::create_directory(folder, error)) return;
    mPath = folder.string();
    std::ofstream out(folder / "history.xml", std::ios::binary);
    out << xml;
    mReady = static_cast<bool>(out);
}

cHistoryFolder::~cHistoryFolder() {
    if (mPath.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(mPath, error);
}

std::string cHistoryFolder::File() const { return (std::filesystem::path(mPath) / "history.xml").string(); }

}  // namespace nHistoryFixture
