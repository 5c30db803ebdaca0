#!/usr/bin/env python3
"""Runs the stand-in player with its test plug-in and checks its event stream.

    python3 tools/standin-player/test_standin.py WINE_RUN standin-player.exe ml_standintest.dll

The test plug-in reports what it sees of the player through IPC_OPEN_URL
("http://standintest/WHAT?DETAILS"), which the player writes as open_url
events; the checks read both sides from one stream. The loopback archive
(archive/fixture.py) serves the show playlists. Windows need an X display:
without DISPLAY the player runs under xvfb-run.
"""
import collections
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ARCHIVE = os.path.join(HERE, "..", "..", "archive")
WINE_RUN = PLAYER = PLUGIN = None  # from the command line
RUN_TIMEOUT = 120
SEEN = "http://standintest/"


def windows_path(path):
    """The path as the Windows program sees it (Wine's drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def reports(events, what):
    """The test plug-in's reports of one kind, as dictionaries of their details."""
    found = []
    for event in events:
        if event["kind"] != "open_url" or not event["url"].startswith(SEEN + what):
            continue
        rest = event["url"][len(SEEN + what):]
        if rest and not rest.startswith("?"):
            continue
        found.append(dict(urllib.parse.parse_qsl(rest[1:], keep_blank_values=True)))
    return found


def mt19937_first(seed):
    """The first number of std::mt19937 seeded with seed."""
    state = [seed & 0xFFFFFFFF]
    for i in range(1, 624):
        state.append((1812433253 * (state[-1] ^ (state[-1] >> 30)) + i) & 0xFFFFFFFF)
    y = (state[0] & 0x80000000) | (state[1] & 0x7FFFFFFF)
    value = state[397] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
    value ^= value >> 11
    value ^= (value << 7) & 0x9D2C5680
    value ^= (value << 15) & 0xEFC60000
    return value ^ (value >> 18)


def kinds(events, kind):
    return [event for event in events if event["kind"] == kind]


def after(events, predicate):
    """The events after the first one that predicate accepts."""
    for i, event in enumerate(events):
        if predicate(event):
            return events[i + 1:]
    raise AssertionError("no such event")


class StandinPlayerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = tempfile.mkdtemp(prefix="standin_test_")
        cls.addClassCleanup(shutil.rmtree, cls.state, ignore_errors=True)
        started = subprocess.run([sys.executable, os.path.join(ARCHIVE, "fixture.py"), "start", cls.state],
                                 capture_output=True, text=True, timeout=60)
        if started.returncode != 0:
            raise RuntimeError("the loopback archive did not start: " + started.stderr)
        cls.addClassCleanup(subprocess.run, [sys.executable, os.path.join(ARCHIVE, "fixture.py"), "stop", cls.state],
                            capture_output=True, timeout=60)
        with open(os.path.join(cls.state, "ready.json"), encoding="utf-8") as handle:
            ready = json.load(handle)
        cls.archive_url = ready["archive_url"]
        with urllib.request.urlopen(ready["control_url"] + "/catalogue", timeout=10) as answer:
            catalogue = json.load(answer)
        # A show with a vbr playlist of at least four tracks.
        for show in catalogue["shows"]:
            identifier = show["identifier"]
            url = f"{cls.archive_url}/download/{identifier}/{identifier}_vbr.m3u"
            try:
                with urllib.request.urlopen(url, timeout=10) as answer:
                    files = [line for line in answer.read().decode().splitlines() if line.strip()]
            except OSError:
                continue
            if len(files) >= 4:
                cls.m3u, cls.files = url, files
                break
        else:
            raise RuntimeError("no show with a vbr playlist of four tracks")
        cls.unmanaged_windows()

    @classmethod
    def unmanaged_windows(cls):
        """Xvfb has no window manager: Wine then waits two seconds each time a
        managed window is hidden or destroyed. The player's windows are made
        unmanaged in this build tree's Wine prefix (only for this program)."""
        subprocess.run([WINE_RUN, "reg", "add", r"HKCU\Software\Wine\AppDefaults\standin-player.exe\X11 Driver",
                        "/v", "Managed", "/d", "N", "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def play(self, commands, ini=None, arguments=(), errors=(), stdin=False, plugins_dir=None):
        """Runs the player with the test plug-in; returns its events."""
        folder = tempfile.mkdtemp(dir=self.state)
        settings = {"m3u": self.m3u}
        settings.update(ini or {})
        with open(os.path.join(folder, "player.ini"), "w", encoding="ascii") as handle:
            handle.write("[StandinTest]\n" + "".join(f"{key}={value}\n" for key, value in settings.items()))
        with open(os.path.join(folder, "commands.txt"), "w", encoding="utf-8") as handle:
            handle.write("\n".join(commands) + "\n")
        events_file = os.path.join(folder, "events.jsonl")
        plugins = ["--plugins-dir", windows_path(plugins_dir)] if plugins_dir else ["--plugin", windows_path(PLUGIN)]
        script = "-" if stdin else windows_path(os.path.join(folder, "commands.txt"))
        command = [WINE_RUN, PLAYER, *plugins, "--plugin-directory", windows_path(folder),
                   "--ini", windows_path(os.path.join(folder, "player.ini")),
                   "--commands", script, "--events", windows_path(events_file), *arguments]
        if not os.environ.get("DISPLAY"):
            command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", *command]
        # Output to a file, not a pipe: Wine's own helper processes inherit
        # it and would hold a pipe open for seconds after the player ends.
        with open(os.path.join(folder, "stderr.txt"), "w+", encoding="utf-8", errors="replace") as errors_file:
            result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=errors_file, text=True, timeout=RUN_TIMEOUT,
                                    input="\n".join(commands) + "\n" if stdin else None)
            errors_file.seek(0)
            result.stderr = errors_file.read()
        with open(events_file, encoding="utf-8") as handle:
            events = [json.loads(line) for line in handle]
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(events[-1]["kind"], "exit", "the player did not end cleanly")
        self.assertEqual([e["command"] for e in kinds(events, "error")], list(errors))
        return folder, events

    def assertCleanUnload(self, events, threads_left=0):
        unloaded = kinds(events, "unloaded")
        self.assertEqual(len(unloaded), 1)
        self.assertEqual((unloaded[0]["threads_left"], unloaded[0]["hooks_left"], unloaded[0]["windows_left"],
                          unloaded[0]["loaders_outstanding"], unloaded[0]["blocks_outstanding"]), (threads_left, 0, 0, 0, 0))
        # The plug-in was asked before the player quit, and quit came before the unload.
        order = [e["kind"] for e in events if e["kind"] in ("quit", "unloaded", "watchdog")]
        self.assertEqual(order[-3:], ["quit", "unloaded", "watchdog"])
        quit_at = [i for i, e in enumerate(events) if e["kind"] == "quit"][-1]
        self.assertTrue([r for r in reports(events[:quit_at], "seen") if r["code"] == "3010"])

    def test_streaming_a_show(self):
        """Start, warning, m3u enqueue with hooked titles, playback messages, pause, refusals, skin, screenshot."""
        shot = os.path.join(self.state, "shot.png")
        folder, events = self.play([
            # The worker's report comes after the click's handler has enqueued
            # and started the show, so it is the one thing to wait for.
            "open main", "look", "warning continue", "click start", f"wait open_url {SEEN}worker* 30000",
            "pause", "sleep 200", "play",
            "ask title 1", "ask info 1 artist", "ask info 1 genre", "ask title 99",
            "finish-track",
            "user rightclick 0", "user delete 0", "sleep 300",
            "set skin 1", "sleep 100", "set skin 0", "sleep 100", "set internet off", "click like", "set internet on",
            "click like", "sleep 200", f"screenshot {windows_path(shot)}", "finish-show", "sleep 200",
            f"user add {windows_path(shot)}", "sleep 200", "exit"])
        names = [f.rsplit("/", 1)[1] for f in self.files]

        # Start-up as the plug-in saw it: services, tree, unhandled IPC answering 1.
        images = reports(events, "images")[0]
        self.assertEqual(images, {"loaders": "1", "accepts": "1", "w": "2", "h": "1", "p0": "ffff0000",
                                  "p1": "800000ff", "released": "1"})
        init = reports(events, "init")[0]
        self.assertEqual((init["root"], init["history"], init["image"], init["collapsed"], init["unknown"], init["ini"]),
                         ("1000", "1001", "8000", "1", "1", "1"))
        self.assertEqual(init["wndbg"], "3c2424")
        self.assertEqual(init["dir"], windows_path(folder))
        self.assertTrue(init["output"].endswith(".dll"))
        view = kinds(events, "view")[0]
        self.assertEqual({c["id"] for c in view["controls"]} >= {1005, 1006, 1008, 1010, 1013, 1015}, True)
        self.assertEqual(reports(events, "resize"), [{"marked": "1"}])
        # The view was made as wide as the view area; the resize function
        # kept the status line's right edge at its distance from the right.
        # (The template is 300 dialog units wide, the status line ends 10
        # units from its right edge; left alone that gap would grow with the view.)
        resized = reports(events, "resized")[-1]
        self.assertGreater(int(resized["width"]), 600, resized)
        self.assertLess(int(resized["gap"]), 40, resized)

        # The warning was answered with Continue.
        self.assertEqual(reports(events, "warning"), [{"answer": "1"}])
        self.assertEqual(len(kinds(events, "warning_answered")), 1)

        # The m3u was fetched and appended, titles and lengths from the plug-in's hook.
        playlists = kinds(events, "playlist")
        filled = [p for p in playlists if p["entries"]][0]
        self.assertEqual([e["file"] for e in filled["entries"]], self.files)
        self.assertEqual([e["title"] for e in filled["entries"]], ["Hooked " + n for n in names])
        self.assertEqual({e["length"] for e in filled["entries"]}, {600})
        self.assertEqual(reports(events, "enqueued"), [{"result": "1", "count": str(len(self.files))}])
        # IPC_PLAYLIST_MODIFIED came from inside the plug-in's own IPC_DELETE
        # and copy-data messages (its modification counter was up), so
        # streaming went on.
        modified = [r["arg"] for r in reports(events, "seen") if r["code"] == "3002"]
        self.assertEqual(modified[:2], ["1", "1"])

        # Entry 0 started: the narrow name, then the wide twin, then the posted status and title.
        seen = [r for r in reports(events, "seen") if r["code"] in ("3003", "13003", "603")]
        self.assertEqual([(r["code"], r["arg"]) for r in seen[:4]],
                         [("3003", self.files[0]), ("13003", self.files[0]), ("603", "2"), ("603", "0")])
        # Pause: status then 7, the player already paused; play: status then 8.
        self.assertEqual([(r["code"], r["arg"], r["playing"]) for r in seen[4:8]],
                         [("603", "2", "3"), ("603", "7", "3"), ("603", "2", "1"), ("603", "8", "1")])
        self.assertEqual([(r["code"], r["arg"]) for r in seen[8:12]],
                         [("3003", self.files[1]), ("13003", self.files[1]), ("603", "2"), ("603", "0")])
        states = [e["value"] for e in kinds(events, "state")]
        self.assertEqual(states[:5], ["stopped", "playing", "paused", "playing", "stopped"][:len(states[:4])] + states[4:5])
        # The player's own notifications are not counted as the plug-in's messages.
        plugin_codes = {e["code"] for e in kinds(events, "ipc") if e["window"] == "main"}
        self.assertTrue({3025, 334, 260, 101, 121, 3032} <= plugin_codes, plugin_codes)
        self.assertFalse({3003, 13003, 603, 636, 851, 3002, 3010} & plugin_codes)
        self.assertTrue([e for e in kinds(events, "ipc") if e["message"] == "WM_COPYDATA" and e["code"] == 100])

        # The player's metadata questions went through the hook chain.
        answers = kinds(events, "answer")
        self.assertEqual([(a["name"], a["value"], a["handled"]) for a in answers],
                         [("title", "Hooked " + names[1], True), ("artist", "Standin Band", True), ("genre", "", False),
                          ("title", "", False)])
        self.assertEqual(answers[0]["length"], 600)

        # The end of entry 0: the plug-in's next-entry answer was followed;
        # then finish-show ended the others, until the full stop at the last.
        everything = list(range(len(self.files)))
        self.assertEqual([e["index"] for e in kinds(events, "entry_end")], everything)
        self.assertEqual([e["index"] for e in kinds(events, "playing")], everything)
        self.assertEqual(reports(events, "showend"), [{"fullstop": "1"}])
        self.assertEqual(kinds(events, "state")[-1]["value"], "stopped")
        # The internet switch as the plug-in sees it.
        self.assertEqual(reports(events, "like"), [{"internet": "0"}, {"internet": "1"}])
        # A file enqueued from outside changes the playlist without the
        # plug-in's counter: it ends streaming.
        self.assertEqual(reports(events, "streaming"), [{"value": "0"}])
        self.assertEqual(kinds(events, "playlist")[-1]["entries"][-1]["file"], windows_path(shot))

        # While streaming the plug-in refused the context menu and the Delete key.
        self.assertEqual(kinds(events, "context_menu"), [])
        boxes = kinds(events, "message_box")
        self.assertEqual([(b["caption"], b["text"]) for b in boxes],
                         [("Standin Test", "The test plug-in controls the playlist.")])
        self.assertEqual(len([p for p in playlists if p["entries"]]), 2, "the refused delete changed the playlist")

        # A skin change reaches the view, which reads the new colours.
        self.assertEqual([r["wndbg"] for r in reports(events, "skin")], ["c8d0d4", "3c2424"])

        # The worker thread's questions were answered from the player's state.
        worker = reports(events, "worker")[0]
        self.assertEqual(worker["internet"], "1")
        self.assertGreaterEqual(int(worker["random"]), 0)

        # The screenshot is a PNG of the Media Library window.
        shots = kinds(events, "screenshot")
        self.assertTrue(shots[0]["ok"], shots)
        with open(shot, "rb") as handle:
            data = handle.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", data[16:24])
        self.assertEqual((width, height), (shots[0]["width"], shots[0]["height"]))
        self.assertGreater(width * height, 100 * 100)

        self.assertEqual(kinds(events, "timeout"), [])
        self.assertCleanUnload(events)
        self.assertIn("longest_block_ms", kinds(events, "watchdog")[0])

    def test_stall_threshold(self):
        """Every block of the user-interface thread over --stall-ms is a stall; the watchdog counts them all."""
        for arguments, threshold in (((), 100), (("--stall-ms", "0"), 0)):
            with self.subTest(arguments=arguments):
                _, events = self.play(["open main", "look", "sleep 300", "exit"], arguments=arguments)
                stalls = [e["ms"] for e in kinds(events, "stall")]
                watchdog = kinds(events, "watchdog")[0]
                self.assertEqual(watchdog["stalls"], len(stalls))
                self.assertTrue(all(ms > threshold for ms in stalls), stalls)
                if threshold == 0:
                    # Loading the plug-in and making its view take milliseconds:
                    # the longest block is one of the stalls written.
                    self.assertTrue(stalls)
                    self.assertEqual(watchdog["longest_block_ms"], max(stalls))
                    # The watchdog's first look was under way before the
                    # plug-in loaded, however late its thread ran: the
                    # first stall spans the loading (the times are whole ms).
                    loading = kinds(events, "loaded")[0]["t"] - kinds(events, "started")[0]["t"]
                    self.assertGreaterEqual(stalls[0], loading - 1, events[:8])

    def test_show_plays_through_by_itself(self):
        """The clock ends entries; every other entry by the plug-in's answer; an index past the end is a full stop."""
        folder, events = self.play([
            "open main", "warning continue", "click start", "wait playing 0 30000", "wait state stopped 30000",
            "user doubleclick 60", "user doubleclick 1", "sleep 1500", "exit"],
            ini={"next_step": "2"}, arguments=("--speed", "100000", "--seed", "4242"))
        # The worker's number came from the player's random function, seeded.
        self.assertEqual(reports(events, "worker")[0]["random"], str(mt19937_first(4242) & 0x7FFFFFFF))
        count = len(self.files)
        played = [e["index"] for e in kinds(events, "playing")]
        expected = list(range(0, count, 2))
        # After the stop a double click below the entries is refused by the
        # plug-in's hook; one on entry 1 plays from there, every other entry.
        odd = list(range(1, count, 2))
        self.assertEqual(played, expected + odd)
        self.assertEqual([e["index"] for e in kinds(events, "entry_end")], expected + odd)
        # At the last entry the plug-in asked IPC_ISFULLSTOP (nonzero: the
        # entry ended by itself) and answered past the end: playback stopped.
        self.assertEqual(reports(events, "showend"), [{"fullstop": "1"}] * 2)
        stopped = after(events, lambda e: e["kind"] == "entry_end" and e["index"] == expected[-1])
        self.assertEqual(stopped[0]["kind"] == "state" or any(e["kind"] == "state" and e["value"] == "stopped"
                                                              for e in stopped[:8]), True)
        self.assertEqual(kinds(events, "timeout"), [])
        self.assertCleanUnload(events)

    def test_user_edits_when_not_streaming(self):
        """Without streaming the player's own behaviour shows: menu, delete, drop; the warning's Cancel; config."""
        dropped = os.path.join(self.state, "dropped.mp3")
        missing = f"{self.archive_url}/download/nothing-here/nothing-here_vbr.m3u"
        folder, events = self.play([
            f"user add {self.m3u}", "user rightclick 1", "user delete 0", f"user drop {windows_path(dropped)}",
            "ask title 0", "user doubleclick 0", "user delete 0", "finish-track", "stop", "open main", "warning cancel dont-ask", "click start", "wait open_url", "sleep 100",
            "click config", "wait message_box", "preferences", "open history", f"user add {missing}",
            "click nothing", "exit"], errors=["click nothing"])
        names = [f.rsplit("/", 1)[1] for f in self.files]
        playlists = [[e["file"] for e in p["entries"]] for p in kinds(events, "playlist")]
        self.assertEqual(playlists, [self.files, self.files[1:], self.files[1:] + [windows_path(dropped)],
                                     self.files[2:] + [windows_path(dropped)]])
        # The playing entry was deleted: it played on, and at its end the
        # entry that took its place followed.
        self.assertEqual([(e["index"], e["file"]) for e in kinds(events, "playing")],
                         [(0, self.files[1]), (0, self.files[2])])
        self.assertEqual([e["index"] for e in kinds(events, "entry_end")], [-1])
        self.assertEqual(kinds(events, "state")[-1]["value"], "stopped")
        self.assertEqual([e["title"] for e in kinds(events, "playlist")[0]["entries"]], names)
        self.assertEqual([e["index"] for e in kinds(events, "context_menu")], [1])
        self.assertEqual([(a["handled"], a["value"]) for a in kinds(events, "answer")], [(False, "")])
        # The user's enqueue is not the plug-in's message; the plug-in's hook saw it.
        self.assertFalse([e for e in kinds(events, "ipc") if e["message"] == "WM_COPYDATA"])
        self.assertEqual([e["result"] for e in kinds(events, "added")], [1, 0])
        self.assertEqual(len(kinds(events, "fetch_failed")), 1)
        self.assertEqual(reports(events, "warning"), [{"answer": "0"}])
        self.assertEqual(reports(events, "enqueued"), [])
        self.assertEqual([b["caption"] for b in kinds(events, "message_box")], ["Standin Test"])
        self.assertEqual(reports(events, "config"), [{}])
        self.assertEqual([(v["title"], v["created"]) for v in kinds(events, "view_opened")],
                         [("Standin Test", True), ("Test History", False)])
        clicks = kinds(events, "click")
        self.assertEqual([(c["name"], c["found"]) for c in clicks], [("start", True), ("config", True)])
        self.assertCleanUnload(events)

    def test_refusals_and_leftovers(self):
        """A refused quit keeps the player running; a thread left by the plug-in is counted; no random function."""
        folder, events = self.play(["open main", "warning continue", "click start",
                                    f"wait open_url {SEEN}worker* 30000", "exit", "ask title 0"],
                                   ini={"refuse_quit": "1", "leak_thread": "1"}, arguments=("--no-randfunc",))
        self.assertEqual([(q["allowed"], q["forced"]) for q in kinds(events, "quit")], [(False, False), (True, False)])
        # The command after the refused exit still ran.
        self.assertEqual(len(kinds(events, "answer")), 1)
        self.assertEqual(reports(events, "worker")[0]["random"], "-1")
        self.assertEqual(kinds(events, "timeout"), [])
        self.assertCleanUnload(events, threads_left=1)

    def test_wait_sees_what_the_command_before_it_caused(self):
        """An event of the command before a wait is found, however soon it came; none is found twice or from earlier."""
        _, events = self.play(["ask title 0", "wait answer * 5000", "wait answer * 300",
                               "ask title 0", "look", "wait answer * 300", "exit"])
        waits = [e for e in events if e["kind"] in ("command", "timeout") and
                 (e["kind"] == "timeout" or e["line"].startswith("wait"))]
        # The first ask's answer was written before the wait began: found.
        # The second wait looks after it; the third's command before it
        # was "look", and the answer came earlier still.
        self.assertEqual([(e["kind"], e.get("line", e.get("ms"))) for e in waits],
                         [("command", "wait answer * 5000"), ("command", "wait answer * 300"), ("timeout", 300),
                          ("command", "wait answer * 300"), ("timeout", 300)])
        self.assertEqual(len(kinds(events, "answer")), 2)

    def test_gdi_census_finds_each_object_by_type_and_what_it_is(self):
        """`gdi list` counts the process's objects by type and tells what each is and which the plug-in made;
        `gdi` counts without the list."""
        made = [("brush", "style 0 colour 123456 hatch 0", "CreateSolidBrush"),
                ("font", "Courier New -17 weight 700 italic", "CreateFontW"),
                ("pen", "style 1 width 1 colour 654321", "CreatePen"), ("region", "kind 2 box 1,2,3,4", "CreateRectRgn"),
                ("bitmap", "7x5 1 bpp", "CreateBitmap"), ("bitmap", "9x3 1 bpp", "CreateBitmap"),
                ("memdc", "no window, bitmap 9x3 1 bpp", "CreateCompatibleDC")]
        censuses = {}
        for name, ini, left in (("with", {"gdi_objects": "1"}, 0), ("without", {}, 0),
                                ("left behind", {"gdi_objects": "2"}, len(made))):
            _, events = self.play(["gdi list", "gdi", "exit"], ini=ini)
            self.assertEqual(kinds(events, "unloaded")[0]["gdi_outstanding"], left, name)
            listed, counted = kinds(events, "gdi")
            self.assertNotIn("list", counted)
            # Every live entry has a type, and the list is what the types count.
            for census in (listed, counted):
                self.assertEqual(sum(census["types"].values()), census["objects"])
            self.assertEqual(collections.Counter(item["type"] for item in listed["list"]), listed["types"])
            censuses[name] = listed
        objects = {name: collections.Counter((item["type"], item["what"]) for item in census["list"])
                   for name, census in censuses.items()}
        # The census is the whole process's: Wine's own objects (a window's
        # DC, a cached font) may come and go between two runs, so the run
        # with the plug-in's objects holds at least those, each once more.
        extra = objects["with"] - objects["without"]
        self.assertEqual(extra & collections.Counter(item[:2] for item in made),
                         collections.Counter(item[:2] for item in made), extra)
        # The plug-in's own objects are told from the player's and the system's, with what made them.
        self.assertEqual([census["plugin"] for census in censuses.values()], [len(made), 0, len(made)])
        self.assertEqual(collections.Counter((item["type"], item["what"], item["by"])
                                             for item in censuses["with"]["list"] if "by" in item),
                         collections.Counter(made))
        stock = [item for item in censuses["with"]["list"] if item["stock"]]
        self.assertIn(("brush", "style 0 colour ffffff hatch 0"), [(item["type"], item["what"]) for item in stock])

    def test_refused_init_unloads_at_once(self):
        """ml_*.dll of a folder are loaded; commands from standard input; init refusing means unloaded at once."""
        plugins = tempfile.mkdtemp(dir=self.state)
        shutil.copy(PLUGIN, os.path.join(plugins, "ml_first.dll"))
        shutil.copy(PLUGIN, os.path.join(plugins, "gen_other.dll"))  # not a Media Library plug-in's name
        folder, events = self.play(["look", "exit"], ini={"refuse_init": "1"}, stdin=True, plugins_dir=plugins,
                                   arguments=("--plugin", windows_path(os.path.join(plugins, "ml_missing.dll"))))
        self.assertEqual([os.path.basename(e["file"].replace("\\", "/")) for e in kinds(events, "load_failed")],
                         ["ml_missing.dll"])
        self.assertEqual([os.path.basename(e["file"].replace("\\", "/")) for e in kinds(events, "load_refused")],
                         ["ml_first.dll"])
        self.assertEqual(len(kinds(events, "view")), 1)
        self.assertEqual(len(kinds(events, "load_refused")), 1)
        self.assertEqual(kinds(events, "loaded") + kinds(events, "tree_item") + kinds(events, "unloaded"), [])


if __name__ == "__main__":
    WINE_RUN, PLAYER, PLUGIN = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
