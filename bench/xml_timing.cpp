// The XML and history figures without Google Benchmark, so that the Windows
// build (XmlLite, run under Wine) can be measured beside the native one:
// each case runs a few times and prints its fastest and median wall time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "HistoryFixture.h"
#include "SetlistFixture.h"
#include "config/Config.h"
#include "core/ShowFinder.h"
#include "history/ShowHistory.h"
#include "xml/XmlReader.h"

namespace {

// Number of shows in the generated history that every history case loads, saves or reads.
constexpr int kShows = 10000;

// False from the case makes the run report a failure.
void Measure(const char* name, int runs, const std::function<bool()>& once) {
    // Wall time of each run in milliseconds, the case's construction included.
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The first failed run ends the case: it prints FAILED and no times.
        if (!once()) {
            std::printf("%-28s FAILED\n", name);
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // After sorting, front() is the fastest run and ms[size / 2] the median; with 10 runs that is
    // index 5, the upper of the two middle values.
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s fastest %9.3f ms, median %9.3f ms (%d runs)\n", name, ms.front(), ms[ms.size() / 2], runs);
}

}  // namespace

int main() {
    // The same XML text feeds the folder fixture and the size printed below.
    const std::string xml = nHistoryFixture::HistoryXml(kShows);
    nHistoryFixture::cHistoryFolder folder(xml);
    // Nothing can be measured without the folder, so the program exits with 1.
    if (!folder.IsReady()) {
        std::printf("no folder for the history\n");
        return 1;
    }
    std::printf("history of %d shows, %zu bytes\n", kShows, xml.size());
    Measure("LoadHistory", 10, [&] {
        cShowHistory history;
        history.SetDataFolder(folder.Path());
        return history.LoadHistory() && history.GetNumItems() == kShows &&
               history.GetLoadResult() == cShowHistory::eLoadOk;
    });
    // Loaded once, outside any timing, so that each SaveHistory run times only the save of the
    // same history.
    cShowHistory loaded;
    loaded.SetDataFolder(folder.Path());
    if (!loaded.LoadHistory()) return 1;
    Measure("SaveHistory", 10, [&] { return loaded.SaveHistory(); });
    // A bare read of every node of the same file, to set against LoadHistory's time; a run fails
    // if the reader turned invalid or saw an error.
    Measure("cXmlFileReader loop", 10, [&] {
        cXmlFileReader reader(folder.File());
        while (reader.Read() != XmlNodeType_None) {
        }
        return reader.GetIsValid() && !reader.HadError();
    });

    const nSetlistFixture::tFixture& files = nSetlistFixture::Fixture();
    std::printf("files list of %d entries, %zu bytes\n", files.mFiles, files.mXml.size());
    nConfig::tOptionsPageChoices choices;
    // The bitrate is fixed to VBR before timing, whatever the settings held, so that every run
    // builds its setlist under the same choice.
    choices.mBitrate = nConfig::eBitrateVbr;
    nConfig::SetChoices(choices);
    Measure("PopulateSetlist (VBR)", 50, [&] {
        cShow show;
        show.mDescription = files.mDescription;
        cShowFinder::PopulateSetlistFromXML(files.mXml, show);
        // A run succeeds only when every song of the fixture became a track.
        return show.mTracks.size() == static_cast<size_t>(nSetlistFixture::kSongs);
    });
    Measure("cXmlReader loop", 50, [&] {
        cXmlReader reader(files.mXml);
        std::wstring name;
        // Fetching each element's local name adds the name lookup's cost to the bare parse.
        for (XmlNodeType node; (node = reader.Read()) != XmlNodeType_None;)
            if (node == XmlNodeType_Element) reader.GetLocalName(name);
        return !reader.HadError();
    });
    return 0;
}
