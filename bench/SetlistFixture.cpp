/*
 * Generates a fixed files list and description for the setlist benchmarks. Each song yields four
 * entries whose titles, track numbers, lengths and element order vary with the song's index modulo
 * small numbers. Fixture builds the list and the matching description on its first call and keeps
 * them for the process.
 */
#include "SetlistFixture.h"

#include <cstdio>

namespace nSetlistFixture {

namespace {

constexpr int kSets = 3;

const char* const kAdjectives[] = {"Amber",    "Crooked",  "Drowsy", "Emerald",  "Faded",  "Golden", "Hollow",
                                   "Lonesome", "Midnight", "Quiet",  "Restless", "Silver", "Velvet"};
const char* const kNouns[] = {"Harbor", "Lantern", "Meadow",  "Prairie", "Caravan", "Satellite",
                              "Kettle", "Wagon",   "Orchard", "Mirror",  "Thunder", "Willow"};

// Distinct for every song (13 x 12 > kSongs).
std::string SongTitle(int song) { return std::string(kAdjectives[song % 13]) + " " + kNouns[(song / 13) % 12]; }

// The archive's title as written in the files list: segue marks, encore
// marks, underscores and stray trailing characters, as tapers write them.
std::string RawTitle(int song) {
    // Song 31 is Golden Meadow; 31 % 9 is 4 and 31 % 7 is 3, so it becomes Golden_Meadow &gt;.
    // Only the first matching mark is added, and the last song gets only the E: prefix.
    std::string title = SongTitle(song);
    if (song == kSongs - 1) return "E: " + title;
    if (song % 9 == 4) {
        for (char& c : title)
            if (c == ' ') c = '_';
    }
    if (song % 7 == 3) return title + " &gt;";
    if (song % 11 == 5) return title + " -&gt;";
    if (song % 13 == 6) return title + " *";
    return title;
}

std::string Length(int song, bool seconds) {
    // The total runs from 150 to 1049 seconds. Song 3 gives 441, written as 441.03 in seconds or
    // else 07:21 for an odd song. Song 2 gives 344, written as 344.02 or 5:44.
    const int total = 150 + (song * 97) % 900;
    char text[32];
    if (seconds) std::snprintf(text, sizeof text, "%d.%02d", total, song % 100);
    else if (song % 2) std::snprintf(text, sizeof text, "%02d:%02d", total / 60, total % 60);
    else std::snprintf(text, sizeof text, "%d:%02d", total / 60, total % 60);
    return text;
}

std::string TrackNumber(int song) {
    char text[32];
    const int number = song + 1;
    // Songs 0, 1 and 2 get 1, 02 and 3/150.
    if (song % 3 == 0) std::snprintf(text, sizeof text, "%d", number);
    else if (song % 3 == 1) std::snprintf(text, sizeof text, "%02d", number);
    else std::snprintf(text, sizeof text, "%d/%d", number, kSongs);
    return text;
}

std::string FileEntry(int song, const std::string& name, const char* source, const char* format) {
    const std::string formatElement = std::string("    <format>") + format + "</format>\n";
    // Song 0 puts the format element first, song 1 after the track, and song 2 last.
    const int where = song % 3;  // the format first, in the middle or last
    const bool lossless = std::string(format) == "Flac";
    std::string entry = "  <file name=\"" + name + "\" source=\"" + source + "\">\n";
    if (where == 0) entry += formatElement;
    entry += "    <creator>Velvet Orchard</creator>\n";
    entry += "    <title>" + RawTitle(song) + "</title>\n";
    entry += "    <track>" + TrackNumber(song) + "</track>\n";
    if (where == 1) entry += formatElement;
    entry += "    <album>1981-03-14 - Harbor Hall</album>\n";
    // The FLAC entry and every fourth song's entries carry seconds; the rest carry minutes.
    entry += "    <length>" + Length(song, lossless || song % 4 == 0) + "</length>\n";
    entry += "    <md5>296bb59b78cda9b70cbbc3a5b22d060d</md5>\n";
    entry += "    <size>" + std::to_string(1000000 + song * 7919) + "</size>\n";
    if (where == 2) entry += formatElement;
    return entry + "  </file>\n";
}

std::string Name(int song, const char* suffix) {
    char text[64];
    // The disc number splits the 150 songs into three runs of 50, and the track is song % 100 + 1.
    // Song 120 gives vo81-03-14d3t21 plus the suffix.
    std::snprintf(text, sizeof text, "vo81-03-14d%dt%02d%s", 1 + song * kSets / kSongs, song % 100 + 1, suffix);
    return text;
}

}  // namespace

// The files list and the description that names the songs set by set.
const tFixture& Fixture() {
    // Built once, at the first call, and shared by every caller.
    static const tFixture fixture = [] {
        tFixture f;
        std::string& x = f.mXml;
        x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
        x += "  <file name=\"vo81-03-14.txt\" source=\"original\">\n    <format>Text</format>\n"
             "    <mtime>1164896886</mtime>\n  </file>\n";
        f.mFiles = 1;
        for (int song = 0; song < kSongs; ++song) {
            x += FileEntry(song, Name(song, ".flac"), "original", "Flac");
            // Some originals are upper-case mp3s.
            x += FileEntry(song, Name(song, song % 10 == 0 ? ".MP3" : ".mp3"), "derivative", "VBR MP3");
            x += FileEntry(song, Name(song, "_64kb.mp3"), "derivative", "64Kbps MP3");
            x += FileEntry(song, Name(song, ".ogg"), "derivative", "Ogg Vorbis");
            f.mFiles += 4;
        }
        // Each pair holds a file name and its format, split at the bar.
        for (const char* other : {"vo81-03-14.md5|Checksums", "vo81_vbr.m3u|VBR M3U", "vo81_64kb.m3u|64Kbps M3U",
                                  "vo81_meta.xml|Metadata"}) {
            const std::string pair = other;
            const size_t bar = pair.find('|');
            x += "  <file name=\"" + pair.substr(0, bar) + "\" source=\"derivative\">\n    <format>" +
                 pair.substr(bar + 1) + "</format>\n  </file>\n";
            // One text file, four per song and these four make 605 entries.
            ++f.mFiles;
        }
        x += "</files>\n";

        std::string d = "Velvet Orchard live at Harbor Hall, March 14, 1981.";
        for (int song = 0; song < kSongs - 1; ++song) {
            // Sets are 50 songs long, so Set 1, 2 and 3 begin before songs 0, 50 and 100. A song
            // with song % 7 == 3 is followed by >, as in its raw title, and the last song appears
            // only as the encore.
            if (song % (kSongs / kSets) == 0) d += " Set " + std::to_string(song / (kSongs / kSets) + 1) + ":";
            d += " " + SongTitle(song) + (song % 7 == 3 ? " >" : ",");
        }
        d += " Encore: " + SongTitle(kSongs - 1) + " Recorded by Jo Reel. Thanks for sharing!";
        // Each byte becomes one wide character.
        f.mDescription.assign(d.begin(), d.end());
        return f;
    }();
    return fixture;
}

}  // namespace nSetlistFixture
