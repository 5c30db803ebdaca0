"""The plug-in DLL in the stand-in player against the loopback archive: the
streaming cycle as a user meets it.

    python3 tests/win/plugin_scenario_test.py WINE_RUN standin-player.exe ml_tapehound.dll [--short]

The loopback archive is the one the ctest fixture started (its ready file is
named by TAPEHOUND_ARCHIVE_READY). --short runs only the main cycle (the
32-bit build, whose Wine runs under an emulator). Windows need an X display:
without DISPLAY the player runs under xvfb-run.
"""
import configparser
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request
import zlib

WINE_RUN = PLAYER = PLUGIN = None  # from the command line
SHORT = False
RUN_TIMEOUT = 240
THREADS_LEFT = "the plug-in left threads running"


def windows_path(path):
    """The path as the Windows program sees it (Wine's drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def kinds(events, kind):
    return [event for event in events if event["kind"] == kind]


def controls_of(events):
    """The main view's controls by id, as the last `look` saw them."""
    return {control["id"]: control for control in kinds(events, "view")[-1]["controls"]}


def read_png(path):
    """(width, height, rows of pixel tuples) of an 8-bit, non-interlaced RGB or RGBA PNG."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    position, header, compressed = 8, None, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[position + 8 + length:position + 12 + length])[0]:
            raise ValueError(path + ": bad CRC in " + kind.decode("latin-1"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: unexpected PNG form {header}")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(compressed)
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError(path + ": wrong amount of pixel data")
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        method, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if method == 1:
                row[x] = (row[x] + left) & 0xFF
            elif method == 2:
                row[x] = (row[x] + up) & 0xFF
            elif method == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif method == 4:
                estimate = left + up - corner
                a, b, c = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
                row[x] = (row[x] + (left if a <= b and a <= c else up if b <= c else corner)) & 0xFF
            elif method != 0:
                raise ValueError(f"{path}: filter {method}")
        rows.append([tuple(row[x:x + 3]) for x in range(0, stride, channels)])
        previous = row
    return width, height, rows


def changed_box(first, second):
    """(left, top, right, bottom) around the pixels that differ between two same-sized images, or None."""
    left = top = right = bottom = None
    for y, (row_a, row_b) in enumerate(zip(first[2], second[2])):
        columns = [x for x, (a, b) in enumerate(zip(row_a, row_b)) if a != b]
        if columns:
            top = y if top is None else top
            bottom = y + 1
            left = columns[0] if left is None else min(left, columns[0])
            right = columns[-1] + 1 if right is None else max(right, columns[-1] + 1)
    return None if top is None else (left, top, right, bottom)


class PluginScenarioTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        ready_file = os.environ.get("TAPEHOUND_ARCHIVE_READY")
        if not ready_file or not os.path.exists(ready_file):
            raise unittest.SkipTest("no loopback archive (TAPEHOUND_ARCHIVE_READY)")
        with open(ready_file, encoding="utf-8") as handle:
            cls.ready = json.load(handle)
        cls.state = tempfile.mkdtemp(prefix="plugin_scenario_")
        cls.addClassCleanup(shutil.rmtree, cls.state, ignore_errors=True)
        # Xvfb has no window manager: Wine waits two seconds whenever a
        # managed window hides; the player's windows are made unmanaged in
        # this build tree's prefix.
        subprocess.run([WINE_RUN, "reg", "add", r"HKCU\Software\Wine\AppDefaults\standin-player.exe\X11 Driver",
                        "/v", "Managed", "/d", "N", "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)

    def control(self, what):
        with urllib.request.urlopen(self.ready["control_url"] + what, timeout=10) as answer:
            return json.load(answer)

    def set_faults(self, faults):
        """Sets archive faults (KIND=FAULT,...) for this test only, with an empty request log."""
        self.addCleanup(self.control, "/reset")
        self.control("/reset")
        self.control("/faults?set=" + faults)

    def shots_folder(self):
        """Where the screenshots that are kept as build artefacts go."""
        folder = os.environ.get("TAPEHOUND_SCREENSHOTS") or os.path.join(self.state, "screenshots")
        os.makedirs(folder, exist_ok=True)
        return folder

    def play(self, commands, warning=True, options=()):
        """Runs the player with the plug-in; returns its events and its folder."""
        folder = tempfile.mkdtemp(dir=self.state)
        with open(os.path.join(folder, "player.ini"), "w", encoding="ascii") as handle:
            handle.write("[Tapehound]\n")
            handle.write(f"archive_url={self.ready['archive_url']}\n")
            handle.write(f"ticket_image_url={self.ready['ticket_image_url']}\n")
            if not warning:
                handle.write("playlist_warning=0\n")
        with open(os.path.join(folder, "commands.txt"), "w", encoding="utf-8") as handle:
            handle.write("\n".join(commands) + "\n")
        events_file = os.path.join(folder, "events.jsonl")
        command = [WINE_RUN, PLAYER, "--plugin", windows_path(PLUGIN), "--plugin-directory", windows_path(folder),
                   "--ini", windows_path(os.path.join(folder, "player.ini")), "--speed", "100",
                   "--commands", windows_path(os.path.join(folder, "commands.txt")),
                   "--events", windows_path(events_file), *options]
        if not os.environ.get("DISPLAY"):
            command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", *command]
        # Output to a file, not a pipe: Wine's helper processes inherit it.
        with open(os.path.join(folder, "stderr.txt"), "w+", encoding="utf-8", errors="replace") as errors:
            result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=errors, timeout=RUN_TIMEOUT)
            errors.seek(0)
            stderr = errors.read()
        with open(events_file, encoding="utf-8") as handle:
            events = [json.loads(line) for line in handle]
        self.assertEqual(result.returncode, 0, stderr)
        self.assertEqual(events[-1]["kind"], "exit", "the player did not end cleanly")
        self.assertEqual(kinds(events, "timeout"), [], "a wait timed out")
        unloaded = kinds(events, "unloaded")
        self.assertEqual(len(unloaded), 1)
        self.assertEqual(unloaded[0]["windows_left"], 0)
        self.assertEqual(unloaded[0]["hooks_left"], 0)
        self.assertEqual(unloaded[0]["loaders_outstanding"], 0, "image loaders not given back to their factory")
        self.assertEqual(unloaded[0]["blocks_outstanding"], 0, "pictures of the player's heap not freed")
        self.assertEqual(unloaded[0]["threads_left"], 0, THREADS_LEFT)
        return events, folder

    def test_one_show_after_another(self):
        shot = os.path.join(self.state, "show.png")
        events, folder = self.play([
            "open main",
            "warning continue dont-ask",
            "click start",
            "wait playing 0 60000",
            "ask title 0",
            "screenshot " + windows_path(shot),
            "finish-show",
            "wait playing 0 60000",
            "exit",
        ])
        fetched = kinds(events, "fetched")
        self.assertEqual(len(fetched), 2, "two shows, one after the other")
        first, second = (entry["url"] for entry in fetched)
        self.assertNotEqual(first, second)
        self.assertTrue(first.endswith("_vbr.m3u"), first)

        # The playlist holds the first show's tracks with the plug-in's titles.
        identifier = first.rsplit("/", 2)[1]
        show = self.control("/show?id=" + identifier)
        full = [event for event in kinds(events, "playlist") if event["entries"]
                and identifier in event["entries"][0]["file"]]
        self.assertTrue(full, "the first show's playlist")
        self.assertIn("tracks", show)
        self.assertEqual([entry["title"] for entry in full[-1]["entries"]][:2],
                         [track["song"] for track in show["tracks"]][:2])
        answers = kinds(events, "answer")
        self.assertTrue(answers and answers[0]["handled"], answers)

        # "Don't show this message again" turned the warning off in the settings.
        settings = configparser.ConfigParser()
        settings.read(os.path.join(folder, "player.ini"))
        self.assertEqual(settings["Tapehound"]["playlist_warning"], "0")
        with open(shot, "rb") as handle:
            self.assertEqual(handle.read(8), b"\x89PNG\r\n\x1a\n")

    def test_cancelled_warning_changes_nothing(self):
        if SHORT:
            self.skipTest("the main cycle only")
        events, folder = self.play(["open main", "warning cancel dont-ask", "click start", "sleep 1500", "look", "exit"])
        self.assertEqual(kinds(events, "fetched"), [])
        self.assertEqual(kinds(events, "playing"), [])
        controls = {control["id"]: control for control in kinds(events, "view")[-1]["controls"]}
        self.assertTrue(controls[1006]["visible"], "Start stays")
        self.assertFalse(controls[1005]["visible"], "Next stays hidden")
        settings = configparser.ConfigParser()
        settings.read(os.path.join(folder, "player.ini"))
        self.assertNotEqual(settings["Tapehound"].get("playlist_warning"), "0", "Cancel leaves the warning on")

    def test_quit_gives_the_playlist_back(self):
        if SHORT:
            self.skipTest("the main cycle only")
        events, _ = self.play(["open main", "click start", "wait playing 0 60000", "click quit", "sleep 1000", "look",
                               "exit"], warning=False)
        self.assertEqual(len(kinds(events, "fetched")), 1)
        playlists = kinds(events, "playlist")
        self.assertEqual(playlists[-1]["entries"], [], "the show's entries left the playlist")
        controls = {control["id"]: control for control in kinds(events, "view")[-1]["controls"]}
        self.assertTrue(controls[1006]["visible"], "Start is back")

    def catalogue_track(self):
        """(identifier, address) of a track of some show of the catalogue."""
        for show in self.control("/catalogue")["shows"]:
            for quality in ("vbr", "64kb"):
                identifier = show["identifier"]
                try:
                    with urllib.request.urlopen(f"{self.ready['archive_url']}/download/{identifier}/"
                                                f"{identifier}_{quality}.m3u", timeout=10) as answer:
                        lines = answer.read().decode("utf-8").split()
                except urllib.error.HTTPError:
                    continue
                if lines:
                    return identifier, lines[0]
        self.fail("no show of the catalogue has a playlist")

    def test_user_edit_stops_streaming_and_the_users_entry_plays_on(self):
        if SHORT:
            self.skipTest("the main cycle only")
        own_show, track = self.catalogue_track()
        # The edit comes once the show has slid in and is the one displayed.
        events, _ = self.play(["open main", "click start", "wait playing 0 60000", "sleep 1000", f"user add {track}",
                               "sleep 1500", "look", "exit"], warning=False)
        shows = kinds(events, "fetched")
        self.assertEqual(len(shows), 1, "no further show is fetched")
        self.assertNotIn(own_show, shows[0]["url"], "the user's track is not one of the show's")
        self.assertEqual([added["result"] for added in kinds(events, "added")], [1])

        # The user's entry joined the show's, then the show's entries left.
        playlists = kinds(events, "playlist")
        joined = [index for index, playlist in enumerate(playlists)
                  if len(playlist["entries"]) > 1 and playlist["entries"][-1]["file"] == track]
        self.assertTrue(joined, "the user's entry was added after the show's")
        self.assertEqual([entry["file"] for entry in playlists[-1]["entries"]], [track], "only the user's entry stays")

        # Playback went on with the user's entry.
        self.assertEqual(kinds(events, "playing")[-1]["file"], track)
        quit_at = next(index for index, event in enumerate(events) if event["kind"] == "quit")
        self.assertEqual(kinds(events[:quit_at], "state")[-1]["value"], "playing")
        self.assertEqual(kinds(events, "message_box"), [], "the user's edit is not refused")
        controls = controls_of(events)
        self.assertTrue(controls[1006]["visible"], "Start is back")
        self.assertFalse(controls[1005]["visible"], "Next is hidden")

    def test_quitting_the_player_takes_the_shows_entries_away(self):
        if SHORT:
            self.skipTest("the main cycle only")
        events, _ = self.play(["open main", "click start", "wait playing 0 60000", "exit"], warning=False)
        quit_at = next(index for index, event in enumerate(events) if event["kind"] == "quit")
        self.assertTrue(events[quit_at]["allowed"])
        before_quit = kinds(events[:quit_at], "playlist")
        self.assertGreater(max(len(playlist["entries"]) for playlist in before_quit), 0, "the show was playing")
        self.assertEqual(before_quit[-1]["entries"], [], "the show's entries left before the player quit")

    def test_each_failure_shows_its_text_and_puts_start_back(self):
        if SHORT:
            self.skipTest("the main cycle only")
        # One failure after the other: internet use forbidden (no request),
        # then the count fails, then the show's search page fails.
        self.set_faults("count=status500*1,show=status500*1")
        folder = tempfile.mkdtemp(dir=self.state)
        shot = {name: os.path.join(folder, name + ".png") for name in ("none", "4", "5", "7")}
        commands = ["open main", "sleep 500", "screenshot " + windows_path(shot["none"])]
        for status, before, after in (("4", "set internet off", "set internet on"), ("5", None, None),
                                      ("7", None, None)):
            commands += [before] if before else []
            commands += ["click start", "sleep 2000", "look", "screenshot " + windows_path(shot[status])]
            commands += [after] if after else []
        events, _ = self.play(commands + ["exit"], warning=False)

        self.assertEqual(kinds(events, "fetched"), [], "no show was found")
        self.assertEqual(kinds(events, "message_box"), [], "failures are shown only as the view's text")
        views = kinds(events, "view")
        self.assertEqual(len(views), 3)
        for status, view in zip(("4", "5", "7"), views):
            controls = {control["id"]: control for control in view["controls"]}
            self.assertTrue(controls[1006]["visible"], f"Start is back after status {status}")
            self.assertFalse(controls[1005]["visible"], f"Next is hidden after status {status}")
        log = self.control("/requests")["requests"]
        self.assertEqual([entry["status"] for entry in log if entry["kind"] == "count"], [500, 200])
        self.assertEqual([entry["status"] for entry in log if entry["kind"] == "show"], [500])

        # The text is drawn, not a control: each failure's text changes the
        # view from its plain state, centred, as wide as its text is long:
        # "internet connection disabled in winamp preferences" (4), "trouble
        # communicating with Tapevault" (5), "connection error" (7).
        plain = read_png(shot["none"])
        for status in ("4", "5", "7"):
            shutil.copy(shot[status], os.path.join(self.shots_folder(), f"error-{status}.png"))
        boxes = {}
        for status in ("4", "5", "7"):
            image = read_png(shot[status])
            self.assertEqual(image[:2], plain[:2])
            boxes[status] = changed_box(plain, image)
            self.assertIsNotNone(boxes[status], f"status {status} drew nothing")
        widths = {status: box[2] - box[0] for status, box in boxes.items()}
        self.assertGreater(widths["4"], widths["5"], boxes)
        self.assertGreater(widths["5"], widths["7"], boxes)
        centres = [box[0] + box[2] for box in boxes.values()]
        self.assertLessEqual(max(centres) - min(centres), 4, boxes)
        for box in boxes.values():
            self.assertLess(box[3] - box[1], 40, "one line of text")

    def test_player_quits_cleanly_while_a_search_hangs(self):
        if SHORT:
            self.skipTest("the main cycle only")
        self.set_faults("count=hang")
        # play() checks the exit code and, last, that no thread of the plug-in
        # is left: the transfer blocked on the held count has ended too.
        self.play(["open main", "click start", "sleep 500", "exit"], warning=False)
        log = self.control("/requests")["requests"]
        self.assertEqual([(entry["fault"], entry["status"]) for entry in log if entry["kind"] == "count"],
                         [("hang", None)], "the count request was held")

    def assert_screenshots(self, events, files):
        """Each file is a PNG of the size its screenshot event gave, not of one colour; returns the images."""
        shots = kinds(events, "screenshot")
        self.assertEqual(len(shots), len(files))
        images = []
        for event, path in zip(shots, files):
            self.assertTrue(event["ok"], event)
            image = read_png(path)
            self.assertEqual(image[:2], (event["width"], event["height"]), path)
            self.assertGreater(len({pixel for row in image[2] for pixel in row}), 1, path + " is of one colour")
            images.append(image)
        return images

    def pictures_by_show(self):
        """For each show the plug-in read (by identifier): "ticket", "pass" or None, from the archive's log.

        A show's pictures are asked for beside its files list, so they are told
        apart by the date in their address, not by their place in the log."""
        pictures, dates = {}, {}
        for entry in self.control("/requests")["requests"]:
            target = entry["target"]
            if entry["kind"] == "files":
                show = target.split("/")[2]
                pictures[show] = None
                date = re.search(r"(\d{4})-(\d{2})-(\d{2})", show)
                dates[show] = date.group(1)[2:] + date.group(2) + date.group(3) if date else None
        for entry in self.control("/requests")["requests"]:
            target = entry["target"]
            picture = re.search(r"/images/(tickets|passes)/[tb](\d{6})a?\.jpg$", target)
            if entry["kind"] != "image" or entry["status"] != 200 or not picture:
                continue
            for show, date in dates.items():
                if date == picture.group(2) and pictures[show] is None:
                    pictures[show] = "ticket" if picture.group(1) == "tickets" else "pass"
        return pictures

    def test_screenshots_of_the_main_view(self):
        if SHORT:
            self.skipTest("the main cycle only")
        folder = self.shots_folder()
        shot = {name: os.path.join(folder, name + ".png") for name in
                ("searching", "no-picture", "show-1", "paused", "show-2", "show-3")}

        # A slow search, then a show whose pictures are all missing.
        self.set_faults("count=latency:2500,image=status404")
        events, _ = self.play(["open main", "click start", "sleep 1200", "screenshot " + windows_path(shot["searching"]),
                               "wait playing 0 60000", "sleep 800",
                               "screenshot " + windows_path(shot["no-picture"]), "exit"], warning=False)
        searching, no_picture = self.assert_screenshots(events, [shot["searching"], shot["no-picture"]])
        self.assertIsNotNone(changed_box(searching, no_picture))
        self.assertEqual(list(self.pictures_by_show().values()), [None])

        # Shows one after the other, the first one paused for a while.
        self.control("/reset")
        commands = ["open main", "click start"]
        for number in (1, 2, 3):
            commands += ["wait playing 0 60000", "sleep 800", "screenshot " + windows_path(shot[f"show-{number}"])]
            if number == 1:
                commands += ["pause", "sleep 300", "screenshot " + windows_path(shot["paused"]), "play"]
            commands += ["finish-show"]
        events, _ = self.play(commands + ["wait playing 0 60000", "exit"], warning=False)
        images = self.assert_screenshots(events, [shot[name] for name in ("show-1", "paused", "show-2", "show-3")])
        self.assertEqual(len({image[:2] for image in images + [searching, no_picture]}), 1, "all of one size")
        self.assertIsNotNone(changed_box(images[0], images[1]), "pausing shows on the panel")
        pictures = self.pictures_by_show()
        shown = [pictures[event["url"].rsplit("/", 2)[1]] for event in kinds(events, "fetched")[:3]]
        self.assertIn("ticket", shown, pictures)
        self.assertIn("pass", shown, pictures)
        for kind in ("ticket", "pass"):
            shutil.copy(shot[f"show-{shown.index(kind) + 1}"], os.path.join(folder, kind + ".png"))


if __name__ == "__main__":
    arguments = [argument for argument in sys.argv[1:] if argument != "--short"]
    SHORT = "--short" in sys.argv[1:]
    if len(arguments) != 3:
        sys.exit(__doc__)
    WINE_RUN, PLAYER, PLUGIN = arguments
    unittest.main(argv=[sys.argv[0]], verbosity=2)
