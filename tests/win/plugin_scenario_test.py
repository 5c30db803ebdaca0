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
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

WINE_RUN = PLAYER = PLUGIN = None  # from the command line
SHORT = False
RUN_TIMEOUT = 240


def windows_path(path):
    """The path as the Windows program sees it (Wine's drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def kinds(events, kind):
    return [event for event in events if event["kind"] == kind]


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

    def play(self, commands, warning=True):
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
                   "--events", windows_path(events_file)]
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
        self.assertEqual(unloaded[0]["threads_left"], 0, "the plug-in left threads running")
        self.assertEqual(unloaded[0]["windows_left"], 0)
        self.assertEqual(unloaded[0]["hooks_left"], 0)
        self.assertEqual(unloaded[0]["loaders_outstanding"], 0, "image loaders not given back to their factory")
        self.assertEqual(unloaded[0]["blocks_outstanding"], 0, "pictures of the player's heap not freed")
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


if __name__ == "__main__":
    arguments = [argument for argument in sys.argv[1:] if argument != "--short"]
    SHORT = "--short" in sys.argv[1:]
    if len(arguments) != 3:
        sys.exit(__doc__)
    WINE_RUN, PLAYER, PLUGIN = arguments
    unittest.main(argv=[sys.argv[0]], verbosity=2)
