"""The configuration dialog of the plug-in DLL in the stand-in player, as a
user meets it: the options page loads from the settings, OK writes them,
Cancel and the close box keep the file byte for byte, the last band cannot
be unchecked, one dialog at a time, the output plug-in's settings, the
about page's links and the help document through the shell.

    python3 tests/win/config_dialog_test.py WINE_RUN standin-player.exe ml_tapehound.dll out_standin.dll

`config open` and `click config` return once the dialog exists: no command
waits for it. No search runs (the archive address is a closed loopback
port). Windows need
an X display: without DISPLAY the player runs under xvfb-run. Screenshots of
both pages go to TAPEHOUND_SCREENSHOTS when it is set.
"""
import configparser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from scenario_common import kinds, windows_path

WINE_RUN = PLAYER = PLUGIN = OUT_PLUGIN = None  # from the command line
RUN_TIMEOUT = 120
BANDS = {1039: "velvet_orchard", 1042: "onwarde", 1040: "bassline_caravan", 1041: "mudcat", 1043: "drumfire_band"}
TITLE = "Tapehound v1.20 (build 34)"


def dialog_looks(events):
    """Every `config look`, in order."""
    return [event for event in kinds(events, "view") if event.get("dialog")]


def controls(look):
    return {control["id"]: control for control in look["controls"] if control["id"] != -1}


def settings_of(folder):
    parser = configparser.ConfigParser()
    parser.read(os.path.join(folder, "player.ini"))
    return dict(parser["Tapehound"]) if parser.has_section("Tapehound") else {}


class ConfigDialogTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = tempfile.mkdtemp(prefix="config_dialog_")
        cls.addClassCleanup(shutil.rmtree, cls.state, ignore_errors=True)
        # Xvfb has no window manager: Wine waits two seconds whenever a
        # managed window hides; the player's windows are made unmanaged.
        subprocess.run([WINE_RUN, "reg", "add", r"HKCU\Software\Wine\AppDefaults\standin-player.exe\X11 Driver",
                        "/v", "Managed", "/d", "N", "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)

    def play(self, commands, settings="", options=(), output_plugin=True, folder=None):
        """Runs the player with the plug-in; returns its events and its folder.

        The player's plug-in folder is FOLDER/Plugins (the stand-in output
        plug-in is copied there unless output_plugin is false); the player
        runs with that folder as its current directory, so that a relative
        name the plug-in loaded by itself would be found."""
        folder = folder or tempfile.mkdtemp(dir=self.state)
        plugins = os.path.join(folder, "Plugins")
        os.makedirs(plugins, exist_ok=True)
        if output_plugin:
            shutil.copy(OUT_PLUGIN, os.path.join(plugins, "out_standin.dll"))
        with open(os.path.join(folder, "player.ini"), "w", encoding="ascii", newline="\r\n") as handle:
            # A closed loopback port: a search that starts fails at once.
            handle.write("[Tapehound]\narchive_url=http://127.0.0.1:9\n" + settings)
        with open(os.path.join(folder, "commands.txt"), "w", encoding="utf-8") as handle:
            handle.write("\n".join(commands) + "\n")
        events_file = os.path.join(folder, "events.jsonl")
        command = [WINE_RUN, PLAYER, "--plugin", windows_path(PLUGIN), "--plugin-directory", windows_path(plugins),
                   "--ini", windows_path(os.path.join(folder, "player.ini")),
                   "--commands", windows_path(os.path.join(folder, "commands.txt")),
                   "--events", windows_path(events_file), *options]
        if not os.environ.get("DISPLAY"):
            command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", *command]
        with open(os.path.join(folder, "stderr.txt"), "w+", encoding="utf-8", errors="replace") as errors:
            result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=errors, timeout=RUN_TIMEOUT,
                                    cwd=plugins)
            errors.seek(0)
            stderr = errors.read()
        with open(events_file, encoding="utf-8") as handle:
            events = [json.loads(line) for line in handle]
        self.assertEqual(result.returncode, 0, stderr)
        self.assertEqual(events[-1]["kind"], "exit", "the player did not end cleanly")
        self.assertEqual(kinds(events, "timeout"), [], "a wait timed out")
        self.assertEqual(kinds(events, "error"), [], "a command failed")
        unloaded = kinds(events, "unloaded")
        self.assertEqual(len(unloaded), 1)
        self.assertEqual(unloaded[0]["windows_left"], 0, "a window of the plug-in outlived it")
        self.assertEqual(unloaded[0]["hooks_left"], 0)
        return events, folder

    def test_options_load_from_the_settings_and_ok_writes_them(self):
        shots = os.environ.get("TAPEHOUND_SCREENSHOTS") or os.path.join(self.state, "screenshots")
        os.makedirs(shots, exist_ok=True)
        options_shot = os.path.join(shots, "config_options.png")
        about_shot = os.path.join(shots, "config_about.png")
        for shot in (options_shot, about_shot):
            if os.path.exists(shot):
                os.remove(shot)
        events, folder = self.play([
            "open main",
            "config open",
            "config look",
            "config screenshot " + windows_path(options_shot),
            "config tab about",
            "config look",
            # The links take their size at their first drawing, which repaints the page once more.
            "sleep 300",
            "config screenshot " + windows_path(about_shot),
            "config tab options",
            "config check 1025 on",
            "config check 1040 on",
            "config check 1041 off",
            "config look",
            "config ok",
            "config look",
            "exit",
        ], settings="bitrate=1\nvelvet_orchard=0\nonwarde=1\nmudcat=1\n")
        self.assertEqual([event["caption"] for event in kinds(events, "dialog")], [TITLE])
        first, about, changed, after = dialog_looks(events)
        self.assertEqual((first["title"], first["page"], first["dialogs"]), (TITLE, "options", 1))
        boxes = controls(first)
        self.assertTrue(boxes[1026]["checked"], "a stored bitrate of 1 selects 64 Kbps")
        self.assertFalse(boxes[1025]["checked"])
        self.assertEqual({BANDS[i]: boxes[i]["checked"] for i in BANDS},
                         {"velvet_orchard": False, "onwarde": True, "bassline_caravan": False, "mudcat": True,
                          "drumfire_band": False})
        self.assertEqual(boxes[1029]["text"], "Open Output Plugin Config")
        self.assertEqual(boxes[1030]["text"], "Help Document")
        texts = [control["text"] for control in first["controls"]]
        self.assertIn("Its default setting is 500ms; you\u2019ll want to increase it to 1000ms or 1500ms.", texts)
        self.assertIn("VBR - high quality\nfor faster connections", [c["text"] for c in boxes.values()])
        self.assertEqual(about["page"], "about")
        self.assertNotIn(1039, controls(about), "the options page is hidden on the about tab")

        self.assertTrue(controls(changed)[1025]["checked"])
        self.assertFalse(controls(changed)[1026]["checked"])
        self.assertFalse(after["exists"], "OK closes the dialog")
        self.assertEqual(settings_of(folder), {
            "archive_url": "http://127.0.0.1:9", "bitrate": "0", "playlist_warning": "1", "velvet_orchard": "0",
            "onwarde": "1", "bassline_caravan": "1", "mudcat": "0", "lyric_wanderer": "0", "drumfire_band": "0"})

        pictures = []
        for shot in (options_shot, about_shot):
            with open(shot, "rb") as handle:
                data = handle.read()
            self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n", shot)
            pictures.append(data)
        self.assertNotEqual(pictures[0], pictures[1], "each page has its own picture")

    def test_cancel_and_the_close_box_keep_the_file_byte_for_byte(self):
        for closing in ("config cancel", "config close"):
            with self.subTest(closing=closing):
                settings = "bitrate=1\nmudcat=1\n; the user's own note\n"
                # Opened from the main view's Config button this time.
                events, folder = self.play([
                    "open main",
                    "click config",
                    "config check 1025 on",
                    "config check 1043 on",
                    "config check 1041 off",
                    closing,
                    "config look",
                    "exit",
                ], settings=settings)
                with open(os.path.join(folder, "player.ini"), "rb") as handle:
                    self.assertEqual(handle.read(), ("[Tapehound]\narchive_url=http://127.0.0.1:9\n" + settings)
                                     .replace("\n", "\r\n").encode("ascii"))
                self.assertFalse(dialog_looks(events)[-1]["exists"])

    def test_the_last_band_cannot_be_unchecked(self):
        events, folder = self.play([
            "config open",
            "config check 1041 off",
            "config look",
            "config check 1039 off",
            "config look",
            "config ok",
            "exit",
        ], settings="velvet_orchard=0\nmudcat=1\n")
        refused, again = dialog_looks(events)
        # Unchecking Mudcat, the only band, leaves Velvet Orchard checked.
        self.assertEqual({BANDS[i] for i, c in controls(refused).items() if i in BANDS and c["checked"]},
                         {"velvet_orchard"})
        self.assertEqual({BANDS[i] for i, c in controls(again).items() if i in BANDS and c["checked"]},
                         {"velvet_orchard"})
        saved = settings_of(folder)
        self.assertEqual((saved["velvet_orchard"], saved["mudcat"]), ("1", "0"))

    def test_a_second_open_brings_back_the_same_dialog(self):
        events, _ = self.play([
            "open main",
            "config open",
            "config tab about",
            "click config",
            "config open",
            "config look",
            "exit",
        ])
        look = dialog_looks(events)[-1]
        self.assertEqual(look["dialogs"], 1)
        self.assertEqual(look["page"], "about", "the open dialog, not a new one on its first page")
        self.assertTrue(look["active"], "the dialog is brought to the front")
        self.assertEqual(len(kinds(events, "dialog")), 1)

    def test_each_dialog_is_reported_however_briefly_open(self):
        # The player's record of dialogs, which the checks above count on:
        # opened and cancelled at once, each dialog is reported once.
        events, folder = self.play(["open main"] + ["config open", "config cancel"] * 8 + ["exit"])
        self.assertEqual([event["caption"] for event in kinds(events, "dialog")], [TITLE] * 8)
        self.assertEqual(settings_of(folder), {"archive_url": "http://127.0.0.1:9"})

    def test_output_plugin_settings_are_opened_from_the_plugin_folder_only(self):
        events, folder = self.play(["config open", "config click 1029", "exit"])
        called = kinds(events, "outplugin_config")
        self.assertEqual(len(called), 1)
        self.assertEqual(called[0]["module"].lower(),
                         windows_path(os.path.join(folder, "Plugins", "out_standin.dll")).lower())
        self.assertTrue(called[0]["parent_is_main"], "the player's main window is the parent")

        # Answers that do not name a file of the plug-in folder load nothing,
        # although each names a real output plug-in.
        for answer in ("..\\out_standin.dll", "out_standin", "elsewhere\\out_standin.dll", "OUT_MISSING.DLL",
                       None):
            with self.subTest(answer=answer):
                folder = tempfile.mkdtemp(dir=self.state)
                elsewhere = os.path.join(folder, "Plugins", "elsewhere")
                os.makedirs(elsewhere)
                shutil.copy(OUT_PLUGIN, os.path.join(folder, "out_standin.dll"))
                shutil.copy(OUT_PLUGIN, os.path.join(folder, "Plugins", "out_standin"))
                shutil.copy(OUT_PLUGIN, os.path.join(elsewhere, "out_standin.dll"))
                if answer is None:
                    answer = windows_path(os.path.join(elsewhere, "out_standin.dll"))
                events, _ = self.play(["config open", "config click 1029", "config look", "exit"],
                                      options=("--output-plugin", answer), output_plugin=False, folder=folder)
                self.assertEqual(kinds(events, "outplugin_config"), [])
                self.assertTrue(dialog_looks(events)[-1]["exists"], "the dialog stays, nothing is shown")

    def test_links_and_help_document_open_through_the_shell(self):
        events, folder = self.play([
            "config open",
            "config click 1030",
            "config tab about",
            "config look",
            "config click 1032",
            "config click 1033",
            "config click 1034",
            "config click 1035",
            "exit",
        ], settings="social_url=https://social.example/someone\ncontact_address=someone@maker.example\n"
                    "image_site_url=file:///C:/Windows/notepad.exe\n")
        about = controls(dialog_looks(events)[-1])
        self.assertEqual(about[1032]["text"], "someone@maker.example")
        self.assertEqual(about[1034]["text"], "https://tapevault.example/donate")
        self.assertEqual(about[1035]["text"], "https://ticketstubs.example/", "a file address keeps the default")
        opened = kinds(events, "shell_open")
        self.assertEqual([(event["verb"], event["show"]) for event in opened], [("open", 1)] * 5, "SW_SHOWNORMAL")
        self.assertEqual([event["file"] for event in opened], [
            windows_path(os.path.join(folder, "Plugins", "Tapehound", "tapehound.mht")),
            "mailto:someone@maker.example",
            "https://social.example/someone",
            "https://tapevault.example/donate",
            "https://ticketstubs.example/",
        ])

    def test_no_help_document_without_a_data_folder(self):
        # A file where the data folder should be: the plug-in has no data
        # folder, and "\\tapehound.mht" would name the root of the drive.
        folder = tempfile.mkdtemp(dir=self.state)
        os.makedirs(os.path.join(folder, "Plugins"))
        with open(os.path.join(folder, "Plugins", "Tapehound"), "w", encoding="ascii") as handle:
            handle.write("not a folder\n")
        events, _ = self.play(["config open", "config click 1030", "config look", "exit"], folder=folder)
        self.assertEqual(kinds(events, "shell_open"), [])
        self.assertTrue(dialog_looks(events)[-1]["exists"])

    def test_playlist_warning_saves_the_open_page(self):
        # The dialog is open: confirming the warning also stores the page.
        events, folder = self.play([
            "open main",
            "config open",
            "config check 1026 on",
            "config check 1042 on",
            "warning continue dont-ask",
            "click start",
            "sleep 1500",
            "config cancel",
            "exit",
        ])
        saved = settings_of(folder)
        self.assertEqual((saved["playlist_warning"], saved["bitrate"], saved["onwarde"]), ("0", "1", "1"))

        # Once the dialog is gone, its page's last state is not saved.
        events, folder = self.play([
            "open main",
            "config open",
            "config check 1026 on",
            "config cancel",
            "warning continue dont-ask",
            "click start",
            "sleep 1500",
            "exit",
        ])
        saved = settings_of(folder)
        self.assertEqual((saved["playlist_warning"], saved["bitrate"]), ("0", "0"))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    WINE_RUN, PLAYER, PLUGIN, OUT_PLUGIN = sys.argv[1:]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
