"""The plug-in DLL in the stand-in player against the loopback archive: the
streaming cycle as a user meets it.

    python3 tests/win/plugin_scenario_test.py WINE_RUN standin-player.exe ml_tapehound.dll [--short]

The loopback archive is the one the ctest fixture started (its ready file is
named by TAPEHOUND_ARCHIVE_READY). --short runs only the main cycle (the
32-bit build, whose Wine runs under an emulator). Windows need an X display:
without DISPLAY the player runs under xvfb-run.
"""
import collections
import configparser
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import zlib

from scenario_common import kinds, windows_path

WINE_RUN = PLAYER = PLUGIN = None  # from the command line
SHORT = False
RUN_TIMEOUT = 240
THREADS_LEFT = "the plug-in left threads running"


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


def gdi_report(counts, before, after):
    """What two of the player's `gdi list` answers differ in: the counts, the
    counts by type, and the objects (by type and what they are) that only
    the later one has and that only the earlier one has."""
    lines = [f"GDI objects after each show change: {counts}",
             f"of them the plug-in's own: {[census.get('plugin') for census in (before, after)]} (then, later)"]
    if "types" not in before or "types" not in after:
        return "\n".join(lines + ["(no counts by type here)"])
    types = sorted(set(before["types"]) | set(after["types"]))
    lines.append("by type: " + ", ".join(f"{kind} {before['types'].get(kind, 0)}->{after['types'].get(kind, 0)}"
                                        for kind in types
                                        if before["types"].get(kind, 0) != after["types"].get(kind, 0)))

    def objects(census):
        return collections.Counter((item["type"], item["what"] + (" by the plug-in's " + item["by"] if "by" in item
                                                                   else "")) for item in census.get("list", []))

    for title, extra in (("only later", objects(after) - objects(before)),
                         ("only earlier", objects(before) - objects(after))):
        lines.append(f"{title}: " + "; ".join(f"{count} x {kind} {what}".rstrip() for (kind, what), count in
                                               sorted(extra.items())))
    return "\n".join(lines)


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

    def play(self, commands, warning=True, options=(), settings=(), speed=100, folder=None):
        """Runs the player with the plug-in (in folder, else a new one); returns its events and its folder.

        A command that is a function is a pause in the script: the player
        gets its commands through a pipe, and the next one only once the
        function, called with the events so far, returns true."""
        folder = folder or tempfile.mkdtemp(dir=self.state)
        self.folder = folder  # for the script's pauses
        with open(os.path.join(folder, "player.ini"), "w", encoding="ascii") as handle:
            handle.write("[Tapehound]\n")
            handle.write(f"archive_url={self.ready['archive_url']}\n")
            handle.write(f"ticket_image_url={self.ready['ticket_image_url']}\n")
            if not warning:
                handle.write("playlist_warning=0\n")
            for line in settings:
                handle.write(line + "\n")
        piped = any(callable(step) for step in commands)
        script = "-" if piped else windows_path(os.path.join(folder, "commands.txt"))
        if not piped:
            with open(os.path.join(folder, "commands.txt"), "w", encoding="utf-8") as handle:
                handle.write("\n".join(commands) + "\n")
        events_file = os.path.join(folder, "events.jsonl")
        command = [WINE_RUN, PLAYER, "--plugin", windows_path(PLUGIN), "--plugin-directory", windows_path(folder),
                   "--ini", windows_path(os.path.join(folder, "player.ini")), "--speed", str(speed),
                   "--commands", script, "--events", windows_path(events_file), *options]
        if not os.environ.get("DISPLAY"):
            command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", *command]
        # Output to a file, not a pipe: Wine's helper processes inherit it.
        with open(os.path.join(folder, "stderr.txt"), "w+", encoding="utf-8", errors="replace") as errors:
            if piped:
                returncode = self.run_piped(command, commands, events_file, errors)
            else:
                returncode = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=errors,
                                            timeout=RUN_TIMEOUT).returncode
            errors.seek(0)
            stderr = errors.read()
        with open(events_file, encoding="utf-8") as handle:
            events = [json.loads(line) for line in handle]
        self.assertEqual(returncode, 0, stderr)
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

    def test_help_document_reaches_the_data_folder(self):
        # What the DLL carries, as the build made it beside the DLL.
        with open(os.path.join(os.path.dirname(PLUGIN), "resources", "help", "tapehound.mht"), "rb") as handle:
            carried = handle.read()

        def document(revision):
            return (b'Content-Type: multipart/related; boundary="b"\r\nX-Tapehound-Help-Revision: %d\r\n\r\n'
                    b"--b\r\nContent-Type: text/html\r\n\r\n<p>%d</p>\r\n--b--\r\n" % (revision, revision))

        newer = document(1000000)
        cases = [("missing", None, carried), ("older", document(0), carried), ("newer", newer, newer)]
        for name, before, after in cases[:1] if SHORT else cases:
            with self.subTest(name):
                folder = tempfile.mkdtemp(dir=self.state)
                data = os.path.join(folder, "Tapehound")
                if before is not None:
                    os.mkdir(data)
                    with open(os.path.join(data, "tapehound.mht"), "wb") as handle:
                        handle.write(before)
                self.play(["exit"], folder=folder)
                with open(os.path.join(data, "tapehound.mht"), "rb") as handle:
                    self.assertEqual(handle.read(), after)
                self.assertEqual(sorted(os.listdir(data)), ["tapehound.mht"])

    @staticmethod
    def read_events(events_file):
        """The complete lines written so far."""
        if not os.path.exists(events_file):
            return []
        with open(events_file, "rb") as handle:
            data = handle.read()
        # Only up to the last line's end: a line still being written may stop
        # inside a character.
        complete = data[:data.rfind(b"\n") + 1].decode("utf-8")
        return [json.loads(line) for line in complete.split("\n") if line.strip()]

    def run_piped(self, command, steps, events_file, errors):
        """Runs the player with its commands on its standard input; returns its exit code."""
        player = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=errors)
        markers = 0

        def caught_up(events):
            # The commands written so far have all been carried out once the
            # marker written after them has started.
            return sum(event["kind"] == "command" and event["line"] == "sleep 0" for event in events) >= markers
        try:
            for step in steps:
                if callable(step):
                    player.stdin.write(b"sleep 0\n")
                    player.stdin.flush()
                    markers += 1
                    deadline = time.monotonic() + 60
                    while not (caught_up(events := self.read_events(events_file)) and step(events)):
                        if time.monotonic() > deadline or player.poll() is not None:
                            player.stdin.close()
                            ended = player.poll()
                            errors.flush()
                            errors.seek(0)
                            self.fail(f"the player never came to {step.__doc__ or step}"
                                      f" (exit status {ended}; its last events "
                                      f"{self.read_events(events_file)[-8:]}; its errors {errors.read()[-2000:]!r})")
                        time.sleep(0.1)
                else:
                    player.stdin.write((step + "\n").encode("utf-8"))
                    player.stdin.flush()
            player.stdin.close()
            try:
                return player.wait(timeout=RUN_TIMEOUT)
            except subprocess.TimeoutExpired:
                # Said with what the player last did, so that a player that
                # never ends can be told from one that is slow.
                errors.flush()
                errors.seek(0)
                self.fail(f"the player did not end within {RUN_TIMEOUT} s of its last command (its last events "
                          f"{self.read_events(events_file)[-12:]}; its errors {errors.read()[-2000:]!r})")
        finally:
            if player.poll() is None:
                player.kill()
                player.wait()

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

    def test_player_quits_cleanly_while_an_answer_stalls(self):
        if SHORT:
            self.skipTest("the main cycle only")
        # The answers open and then stop in the middle of their bodies: the
        # home page's is given up (the show still plays), a picture's holds
        # the search when the player exits.
        for fault, steps, shows in (("reach=stall", ["wait playing 0 60000", "sleep 500"], 1),
                                    ("image=stall", [self.requests_seen("image"), self.settle(500)], 0)):
            with self.subTest(fault):
                self.set_faults(fault)
                events, _ = self.play(["open main", "click start"] + steps + ["exit"], warning=False)
                self.assertEqual(len(self.played(events)), shows)
                log = self.requests(fault.split("=")[0])
                self.assertIn("stall", [entry["fault"] for entry in log], "the answer was stalled")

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

    # ---- The next show, found while the last track plays.

    def requests(self, *kinds_wanted):
        return [entry for entry in self.control("/requests")["requests"] if entry["kind"] in kinds_wanted]

    def prefetch_ended(self, searches):
        """A step: the archive saw `searches` searches (one reachability test each; the count may be
        kept between searches) and the end of the last: its failure, or the reads of its show."""
        def ended(_events):
            log = self.control("/requests")["requests"]
            tests = [entry for entry in log if entry["kind"] == "reach"]
            if len(tests) < searches or any(entry["status"] is None for entry in log):
                return False
            # The test, the count and the show's record go out together, so
            # the archive may log the record or the count first.
            start = log.index(tests[-1])
            while start > 0 and log[start - 1]["kind"] in ("show", "count"):
                start -= 1
            after = log[start:]
            if any(entry["status"] != 200 for entry in after):
                return True
            # The show's record, files list and metadata were read.
            return all(any(entry["kind"] == kind for entry in after) for kind in ("show", "files", "metadata"))
        ended.__doc__ = f"the end of search {searches} at the archive"
        return ended

    @staticmethod
    def last_entry_playing(events):
        """The show's last entry plays (the events so far)."""
        playlists = [event for event in events if event["kind"] == "playlist" and event["entries"]]
        playing = kinds(events, "playing")
        return bool(playlists and playing) and playing[-1]["index"] == len(playlists[-1]["entries"]) - 1

    @staticmethod
    def settle(milliseconds):
        def settled(_events):
            time.sleep(milliseconds / 1000)
            return True
        return settled

    def history_identifiers(self, folder):
        """The identifiers in the plug-in's history file."""
        path = os.path.join(folder, "Tapehound", "history.xml")
        if not os.path.exists(path):
            return set()
        with open(path, encoding="utf-8", errors="replace") as handle:
            text = handle.read()
        return {part.split("<", 1)[0] for part in text.split("<identifier>")[1:]}

    @staticmethod
    def played(events):
        """The identifiers of the shows the player fetched, in order."""
        return [event["url"].rsplit("/", 2)[1] for event in kinds(events, "fetched")]

    def files_read(self):
        """The identifiers whose files list the plug-in read, in order."""
        return [entry["target"].split("/")[2] for entry in self.requests("files")]

    def start_and_reach_the_last_track(self, snapshot):
        """Steps: Start, the first show plays, every entry but the last ends. `snapshot` gets the count
        requests before the last track (`counts`) and the number of events once it plays (`events`)."""
        def before_last(_events):
            snapshot["searches"] = len(self.requests("reach"))
            return True

        def last_plays(events):
            if not self.last_entry_playing(events):
                return False
            snapshot["events"] = len(events)
            return True
        return ["open main", "click start", "wait playing 0 60000", "sleep 1000", before_last,
                "finish-show but-last", last_plays]

    def test_next_show_is_found_while_the_last_track_plays(self):
        if SHORT:
            self.skipTest("the main cycle only")
        self.addCleanup(self.control, "/reset")
        self.control("/reset")
        before = {}
        at_end = {}

        def before_the_end(events):
            at_end["events"] = len(events)
            at_end["searches"] = len(self.requests("reach"))
            at_end["files"] = self.files_read()
            at_end["history"] = self.history_identifiers(self.folder)
            return True
        events, folder = self.play(
            self.start_and_reach_the_last_track(before) +
            [self.prefetch_ended(2), self.settle(500), "look", before_the_end, "finish-track",
             "wait playing 0 60000", "sleep 1000", "look", "exit"], warning=False, speed=1)

        # The next show was searched for and read while the last track played.
        self.assertEqual(before["searches"], 1)
        self.assertEqual(at_end["searches"], 2, "the next search went out before the last track ended")
        self.assertEqual(len(at_end["files"]), 2)
        waiting = events[before["events"]:at_end["events"]]
        self.assertEqual(kinds(waiting, "entry_end"), [], "the last track still played")
        self.assertEqual(kinds(waiting, "playlist"), [], "the playlist was not touched")
        self.assertEqual(kinds(waiting, "fetched"), [])
        view = {control["id"]: control for control in kinds(events, "view")[0]["controls"]}
        self.assertTrue(view[1005]["visible"] and view[1005]["enabled"], "the view did not start searching")
        self.assertEqual(at_end["history"], {self.played(events)[0]},
                         "the prefetched show is not in the history before it plays")

        # At the end it played at once, without another search.
        after = events[at_end["events"]:]
        self.assertEqual([event["code"] for event in kinds(after, "ipc") if event["code"] == 242], [],
                         "no internet question: no new search")
        self.assertEqual(len(self.requests("reach")), 2)
        played = self.played(events)
        self.assertEqual(len(played), 2)
        self.assertEqual(played[1], at_end["files"][1], "the prefetched show is the one that plays")
        self.assertEqual(self.history_identifiers(folder), set(played))
        view = {control["id"]: control for control in kinds(events, "view")[-1]["controls"]}
        self.assertTrue(view[1005]["visible"], "streaming goes on")

    def test_without_prefetching_the_search_starts_at_the_end(self):
        if SHORT:
            self.skipTest("the main cycle only")
        self.addCleanup(self.control, "/reset")
        self.control("/reset")
        before = {}
        at_end = {}

        def before_the_end(events):
            at_end["events"] = len(events)
            at_end["searches"] = len(self.requests("reach"))
            return True
        events, folder = self.play(
            self.start_and_reach_the_last_track(before) +
            ["sleep 2500", before_the_end, "finish-track", "wait playing 0 60000", "sleep 500", "exit"],
            warning=False, speed=1, settings=["prefetch_next_show=0"])
        self.assertEqual(at_end["searches"], 1, "no request before the end")
        self.assertEqual(kinds(events[before["events"]:at_end["events"]], "ipc"), [])
        self.assertEqual(len(self.requests("reach")), 2, "the search at the end")
        self.assertIn(242, [event["code"] for event in kinds(events[at_end["events"]:], "ipc")])
        self.assertEqual(len(self.played(events)), 2)
        self.assertEqual(self.history_identifiers(folder), set(self.played(events)))

    def test_next_quit_and_the_users_edit_drop_the_prefetched_show(self):
        if SHORT:
            self.skipTest("the main cycle only")
        _, track = self.catalogue_track()
        for action, steps, shows, searches in (
                # After Next, the next show's own prefetch is played at its
                # end, not the one that Next dropped.
                ("next", ["click next", "wait playing 0 60000", "sleep 1000", "finish-show but-last",
                          self.last_entry_playing, self.prefetch_ended(4), self.settle(500), "finish-track",
                          "wait playing 0 60000", "sleep 1000"], 3, 4),
                ("quit", ["click quit", "sleep 1000"], 1, 2),
                ("edit", [f"user add {track}", "sleep 1500"], 1, 2)):
            with self.subTest(action):
                self.control("/reset")
                before = {}
                events, folder = self.play(
                    self.start_and_reach_the_last_track(before) +
                    [self.prefetch_ended(2), self.settle(500)] + steps + ["look", "exit"], warning=False, speed=1)
                prefetched = self.files_read()[1]
                played = self.played(events)
                self.assertEqual(len(played), shows)
                self.assertEqual(len(self.requests("reach")), searches)
                if action == "next":
                    self.assertEqual(self.files_read()[2:], played[1:], "Next played a show of its own search")
                self.assertEqual(self.history_identifiers(folder), set(played), "only the played shows")
                if prefetched not in played:
                    self.assertNotIn(prefetched, self.history_identifiers(folder))
                view = {control["id"]: control for control in kinds(events, "view")[-1]["controls"]}
                self.assertEqual(view[1006]["visible"], action != "next", "Start is back after Quit and the edit")
                if action == "edit":
                    self.assertEqual([entry["file"] for entry in kinds(events, "playlist")[-1]["entries"]], [track])
        self.control("/reset")

    def test_choices_changed_in_the_dialog_drop_the_prefetched_show_and_cancel_keeps_it(self):
        if SHORT:
            self.skipTest("the main cycle only")
        self.addCleanup(self.control, "/reset")
        # 1026 is the 64 Kbps choice, 1040 a band not chosen by default.
        for name, dialog, dropped, quality in (
                ("bitrate, OK", ["config check 1026 on", "config ok"], True, "64kb"),
                ("band, OK", ["config check 1040 on", "config ok"], True, "vbr"),
                ("bitrate, Cancel", ["config check 1026 on", "config cancel"], False, "vbr"),
                ("bitrate, close box", ["config check 1026 on", "config close"], False, "vbr")):
            with self.subTest(name):
                self.control("/reset")
                before = {}
                events, folder = self.play(
                    self.start_and_reach_the_last_track(before) +
                    [self.prefetch_ended(2), self.settle(500), "config open"] + dialog +
                    ["sleep 300", "finish-track", "wait playing 0 60000", "sleep 1000", "exit"],
                    warning=False, speed=1)
                prefetched = self.files_read()[1]
                played = self.played(events)
                self.assertEqual(len(played), 2, "the next show played")
                # Dropped: the end searched again, with the new choice.
                self.assertEqual(len(self.requests("reach")), 3 if dropped else 2)
                if not dropped:
                    self.assertEqual(played[1], prefetched, "the prefetched show plays")
                self.assertTrue(kinds(events, "fetched")[1]["url"].endswith(f"_{quality}.m3u"),
                                kinds(events, "fetched")[1]["url"])
                self.assertEqual(self.history_identifiers(folder), set(played),
                                 "only the played shows are in the history")

    def test_a_bitrate_changed_while_a_search_runs_applies_from_the_next_search(self):
        if SHORT:
            self.skipTest("the main cycle only")
        # The search waits for the show's files list while the user switches
        # to 64 Kbps with the dialog's OK.
        self.set_faults("files=latency:3000*1")
        events, _ = self.play(
            ["open main", "click start", self.requests_seen("files"), "config open", "config check 1026 on",
             "config ok", "wait playing 0 60000", "sleep 500", "click quit", "sleep 1000", "exit"],
            warning=False, speed=1)
        fetched = kinds(events, "fetched")
        self.assertEqual(len(fetched), 1)
        # The show was found with the files of the search's bitrate: those are
        # its playlist, with the plug-in's titles, and Quit takes them away.
        self.assertTrue(fetched[0]["url"].endswith("_vbr.m3u"), fetched[0]["url"])
        identifier = fetched[0]["url"].rsplit("/", 2)[1]
        songs = [track["song"] for track in self.control("/show?id=" + identifier)["tracks"]]
        full = max(kinds(events, "playlist"), key=lambda event: len(event["entries"]))
        self.assertEqual([entry["title"] for entry in full["entries"]][:2], songs[:2])
        self.assertEqual(kinds(events, "playlist")[-1]["entries"], [], "Quit left the show's entries behind")

    def test_show_changes_leave_no_gdi_objects_behind(self):
        if SHORT:
            self.skipTest("the main cycle only")
        # Twenty show changes; every fifth also changes the skin, pauses
        # (the veil) and goes to the history view and back.
        steps = ["open main", "click start", "wait playing 0 60000", "sleep 500"]
        for cycle in range(20):
            steps += ["finish-show", "wait playing 0 60000", "sleep 300"]
            if cycle % 5 == 2:
                steps += [f"set skin {1 + cycle % 2}", "pause", "sleep 100", "play", "open history", "sleep 100",
                          "open main", "sleep 200"]
            steps.append("gdi list")
        events, _ = self.play(steps + ["exit"], warning=False)
        self.assertEqual(len(kinds(events, "fetched")), 21)
        censuses = kinds(events, "gdi")
        counts = [census["objects"] for census in censuses]
        self.assertEqual(len(counts), 20)
        if min(counts) < 0:
            self.skipTest("no GDI object count here")
        # What the plug-in made itself and never deleted, however few.
        outstanding = kinds(events, "unloaded")[0]["gdi_outstanding"]
        if "types" not in censuses[0]:
            self.assertEqual(outstanding, 0, "the plug-in's GDI objects left behind")
            return  # the whole process's count only: no telling whose an object is
        # Once every kind of change has happened, the counts stay where they
        # were: an object left behind by each change adds ten over the last
        # ten changes. The plug-in's own objects: a panel whose show has a
        # ticket picture holds a memory DC and its bitmap, so two more when
        # both shown panels have one and none had in the first half.
        own = [census["plugin"] for census in censuses]
        others = [count - mine for count, mine in zip(counts, own)]
        for name, series, room in (("the plug-in's", own, 2), ("the system's and the player's", others, 3)):
            base = 3 + series[3:10].index(max(series[3:10]))
            late = 10 + series[10:].index(max(series[10:]))
            # The others: Wine keeps display DCs in a cache that grows when
            # more are in use at once, as under load: one more is a DC, its
            # drawing surface and its clip region.
            self.assertLessEqual(series[late], series[base] + room,
                                 f"{name} objects rose\n" + gdi_report(counts, censuses[base], censuses[late]))
        self.assertEqual(outstanding, 0, "the plug-in's GDI objects left behind")

    def test_a_player_in_a_folder_with_a_non_ascii_name_keeps_settings_history_and_help(self):
        if SHORT:
            self.skipTest("the main cycle only")
        # The player's narrow answers are in the system's code page, not UTF-8.
        folder = os.path.join(tempfile.mkdtemp(dir=self.state), "Spieler M\u00fcller \u00e9t\u00e9")
        os.makedirs(folder)
        events, _ = self.play(["open main", "warning continue dont-ask", "click start", "wait playing 0 60000",
                               "sleep 1000", "exit"], folder=folder)
        played = self.played(events)
        self.assertEqual(len(played), 1)
        self.assertEqual(sorted(os.listdir(folder)),
                         ["Tapehound", "commands.txt", "events.jsonl", "player.ini", "stderr.txt"],
                         "nothing was made beside the plug-in's folder")
        self.assertEqual(self.history_identifiers(folder), set(played), "the history was kept")
        self.assertTrue(os.path.exists(os.path.join(folder, "Tapehound", "tapehound.mht")), "the help document")
        settings = configparser.ConfigParser()
        settings.read(os.path.join(folder, "player.ini"))
        self.assertEqual(settings["Tapehound"].get("playlist_warning"), "0", "the setting was saved")

    def requests_seen(self, kind):
        """A step: the archive received a request of that kind."""
        def seen(_events):
            return bool(self.requests(kind))
        seen.__doc__ = f"a {kind} request at the archive"
        return seen

    def second_search_reading_its_show(self, _events):
        """A step: the second search has asked for its show's files list (its pictures come next)."""
        return len(self.requests("files")) >= 2

    def test_a_prefetch_still_searching_at_the_end_a_cancel_or_the_exit(self):
        if SHORT:
            self.skipTest("the main cycle only")
        self.addCleanup(self.control, "/reset")
        _, track = self.catalogue_track()
        # The prefetch's pictures are held (slow, or never answered) while
        # the last track ends, the user cancels, edits the playlist, changes
        # the bitrate or the player exits.
        for name, fault, steps, shows, searches, quality in (
                ("the end adopts it", "image=latency:3000",
                 ["finish-track", "wait playing 0 60000", "sleep 1000"], 2, 2, "vbr"),
                ("bitrate changed, then the end", "image=latency:3000",
                 ["config open", "config check 1026 on", "config ok", "sleep 300", "finish-track",
                  "wait playing 0 60000", "sleep 1000"], 2, 3, "64kb"),
                ("quit", "image=hang", ["click quit", "sleep 1500"], 1, 2, "vbr"),
                ("edit", "image=hang", [f"user add {track}", "sleep 1500"], 1, 2, "vbr"),
                ("next", "image=hang", ["click next", "sleep 1500"], 1, 3, "vbr"),
                ("exit", "image=hang", [], 1, 2, "vbr")):
            with self.subTest(name):
                self.control("/reset")

                def switch_on(_events, fault=fault):
                    self.control("/faults?set=" + fault)
                    return True
                held = {}

                def pictures_held(_events):
                    held["pictures"] = [entry["status"] for entry in self.requests("image")
                                        if entry["fault"] and entry["status"] is None]
                    return True
                events, folder = self.play(
                    ["open main", "click start", "wait playing 0 60000", "sleep 1000", switch_on,
                     "finish-show but-last", self.last_entry_playing, self.second_search_reading_its_show,
                     self.settle(300), pictures_held] + steps + ["look", "exit"], warning=False, speed=1)
                self.assertTrue(held["pictures"], "the prefetch's pictures were still on their way")
                prefetched = self.files_read()[1]
                played = self.played(events)
                self.assertEqual(len(played), shows, played)
                self.assertEqual(len(self.requests("reach")), searches)
                self.assertTrue(kinds(events, "fetched")[-1]["url"].endswith(f"_{quality}.m3u"),
                                kinds(events, "fetched")[-1]["url"])
                if name == "the end adopts it":
                    self.assertEqual(played[1], prefetched, "the search under way at the end found the next show")
                self.assertEqual(self.history_identifiers(folder), set(played), "only the played shows")
                view = {control["id"]: control for control in kinds(events, "view")[-1]["controls"]}
                self.assertEqual(view[1006]["visible"], name in ("quit", "edit"),
                                 "Start is back after Quit and the edit")
                if name == "quit":
                    self.assertEqual(kinds(events, "playlist")[-1]["entries"], [], "the show's entries left")
                if name == "edit":
                    self.assertEqual([entry["file"] for entry in kinds(events, "playlist")[-1]["entries"]], [track])
                if name == "next":
                    # Next's own search is held at the same pictures: nothing plays yet.
                    self.assertEqual(kinds(events, "playlist")[-1]["entries"], [], "a stale playlist was left")
                    self.assertTrue(view[1005]["visible"], "still streaming")

    def test_a_failed_prefetch_falls_back_to_the_search_at_the_end(self):
        if SHORT:
            self.skipTest("the main cycle only")
        self.addCleanup(self.control, "/reset")
        # The show's record fails: the count may be kept from the search before.
        for fault, records, shows in (("show=status500*1", [200, 500, 200], 2),
                                      ("show=status500", [200, 500, 500], 1)):
            with self.subTest(fault):
                self.control("/reset")

                def switch_on(_events, fault=fault):
                    self.control("/faults?set=" + fault)
                    return True
                events, _ = self.play(
                    ["open main", "click start", "wait playing 0 60000", "sleep 1000", switch_on,
                     "finish-show but-last", self.last_entry_playing, self.prefetch_ended(2), self.settle(500),
                     "look", "finish-track", "sleep 3000", "look", "exit"], warning=False, speed=1)
                self.assertEqual([entry["status"] for entry in self.requests("show")], records)
                self.assertEqual(len(self.played(events)), shows)
                views = kinds(events, "view")
                before_end = {control["id"]: control for control in views[0]["controls"]}
                self.assertTrue(before_end[1005]["visible"], "the failed prefetch stopped nothing")
                self.assertFalse(before_end[1006]["visible"])
                after_end = {control["id"]: control for control in views[-1]["controls"]}
                # The search at the end: the next show, or today's failure (Start back).
                self.assertEqual(after_end[1006]["visible"], shows == 1)
                if shows == 1:
                    self.assertEqual(kinds(events, "playlist")[-1]["entries"], [], "the show's entries left")


if __name__ == "__main__":
    arguments = [argument for argument in sys.argv[1:] if argument != "--short"]
    SHORT = "--short" in sys.argv[1:]
    if len(arguments) < 3:
        sys.exit(__doc__)
    # Any further arguments name the tests to run (unittest's names).
    WINE_RUN, PLAYER, PLUGIN = arguments[:3]
    unittest.main(argv=[sys.argv[0], *arguments[3:]], verbosity=2)
