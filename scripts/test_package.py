#!/usr/bin/env python3
"""Checks what scripts/package put into dist/.

    scripts/test_package.py [--dist dist] [--wine-run build/win64/wine-run]

- The installer, listed and unpacked with 7-Zip, holds exactly the i686 DLL
  (Plugins/ml_tapehound.dll), the help document
  (Plugins/Tapehound/tapehound.mht) and the uninstaller, and its DLL and
  document are the ones in dist/.
- Both DLLs export winampGetMediaLibraryPlugin, undecorated, and import only
  system DLLs (tests/win/check_dll_tables.py over objdump -p), each of its own
  machine.
- The help document is a complete archive with its revision.
- With --wine-run: the installer runs silently under Wine, once into the
  folder the player's registry entry names and once into a folder given with
  /D; the files land; the uninstaller removes them and keeps the history, and
  with /REMOVEHISTORY removes the history too.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
CHECK_TABLES = os.path.join(ROOT, "tests", "win", "check_dll_tables.py")
DIST = os.path.join(ROOT, "dist")
WINE_RUN = None
EXPECTED = {"Plugins/ml_tapehound.dll", "Plugins/Tapehound/tapehound.mht", "Plugins/Tapehound/uninstall.exe"}
PLAYER_KEY = r"HKCU\Software\Winamp"
PLAYER_UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp"
# The installer is a 32-bit program: its machine-wide keys are in the 32-bit view.
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tapehound"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.installer = os.path.join(DIST, "tapehound-setup.exe")
        self.assertTrue(os.path.isfile(self.installer), "no installer: run scripts/package first")
        self.scratch = tempfile.mkdtemp(prefix="tapehound_package_")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def test_installer_holds_the_dll_the_document_and_the_uninstaller(self):
        listing = subprocess.run(["7z", "l", "-slt", self.installer], capture_output=True, text=True, check=True)
        self.assertIn("Type = Nsis", listing.stdout)
        paths = {path.replace("\\", "/") for path in re.findall(r"^Path = (.+)$", listing.stdout, re.M)}
        paths.discard(self.installer)
        self.assertEqual(paths, EXPECTED)
        out = os.path.join(self.scratch, "unpacked")
        subprocess.run(["7z", "x", "-y", "-o" + out, self.installer], capture_output=True, check=True)
        self.assertEqual(read(os.path.join(out, "Plugins", "ml_tapehound.dll")),
                         read(os.path.join(DIST, "ml_tapehound.dll")))
        self.assertEqual(read(os.path.join(out, "Plugins", "Tapehound", "tapehound.mht")),
                         read(os.path.join(DIST, "tapehound.mht")))

    def test_dlls_export_the_entry_point_and_import_system_dlls_only(self):
        for dll, objdump, machine in [
            (os.path.join(DIST, "ml_tapehound.dll"), "i686-w64-mingw32-objdump", "i386"),
            (os.path.join(DIST, "x86_64", "ml_tapehound.dll"), "x86_64-w64-mingw32-objdump", "x86-64"),
        ]:
            with self.subTest(machine):
                checked = subprocess.run([sys.executable, CHECK_TABLES, "--objdump", objdump, "--machine", machine,
                                          "--export", "winampGetMediaLibraryPlugin", dll],
                                         capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                # The release carries no debugging sections.
                headers = subprocess.run([objdump, "-h", dll], capture_output=True, text=True, check=True).stdout
                self.assertNotIn(".debug_info", headers)

    def test_help_document_is_complete(self):
        document = read(os.path.join(DIST, "tapehound.mht"))
        header = document.split(b"\r\n\r\n", 1)[0]
        self.assertRegex(header, rb"\r\nX-Tapehound-Help-Revision: \d+\r\n")
        boundary = re.search(rb'boundary="([^"]+)"', header).group(1)
        self.assertTrue(document.rstrip(b"\r\n").endswith(b"--" + boundary + b"--"))
        self.assertIn(b"Content-Location: file:///tapehound/main-view-first-show.png", document)

    # ------------------------------------------------------- under Wine

    def wine(self, *arguments):
        # Output to a file, not a pipe: Wine's helper processes started by
        # the call inherit it and would hold a pipe open for seconds after
        # the program ends.
        with open(os.path.join(self.scratch, "wine-output.txt"), "a+", encoding="utf-8", errors="replace") as output:
            return subprocess.run([WINE_RUN, *arguments], stdout=output, stderr=output, timeout=300).returncode

    def wait_gone(self, path, seconds=60):
        """The uninstaller runs on from a copy of itself; waits until path has gone."""
        deadline = time.monotonic() + seconds
        while os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.2)
        return not os.path.exists(path)

    def fake_player(self, name):
        folder = os.path.join(self.scratch, name)
        os.makedirs(folder)
        open(os.path.join(folder, "winamp.exe"), "wb").close()
        return folder

    def test_silent_install_and_uninstall_under_wine(self):
        if not WINE_RUN:
            self.skipTest("no --wine-run")
        by_registry = self.fake_player("registered player")
        by_uninstall_entry = self.fake_player("uninstallable player")
        # /D= takes the rest of the command line unquoted: no blank here, as
        # the program that passes it would quote it.
        by_option = self.fake_player("chosen_player")
        self.addCleanup(self.wine, "reg", "delete", PLAYER_KEY, "/f")
        self.addCleanup(self.wine, "reg", "delete", PLAYER_UNINSTALL_KEY, "/f", "/reg:32")
        uninstaller = '"' + windows_path(os.path.join(by_uninstall_entry, "UninstWA.exe")) + '" /quiet'
        cases = [
            # name, the player's registry entry, its uninstall entry, installer options, where it lands
            ("the player's registry entry", by_registry, uninstaller, [], by_registry),
            ("the player's uninstall entry", None, uninstaller, [], by_uninstall_entry),
            ("a folder the user picks", by_registry, None, ["/D=" + windows_path(by_option)], by_option),
        ]
        for name, registered, uninstall_entry, options, player in cases:
            with self.subTest(name):
                self.wine("reg", "delete", PLAYER_KEY, "/f")
                self.wine("reg", "delete", PLAYER_UNINSTALL_KEY, "/f", "/reg:32")
                if registered:
                    self.assertEqual(self.wine("reg", "add", PLAYER_KEY, "/ve", "/d", windows_path(registered), "/f"),
                                     0)
                if uninstall_entry:
                    self.assertEqual(self.wine("reg", "add", PLAYER_UNINSTALL_KEY, "/v", "UninstallString", "/d",
                                               uninstall_entry, "/f", "/reg:32"), 0)
                self.assertEqual(self.wine(windows_path(self.installer), "/S", *options), 0)
                plugins = os.path.join(player, "Plugins")
                data = os.path.join(plugins, "Tapehound")
                self.assertEqual(read(os.path.join(plugins, "ml_tapehound.dll")),
                                 read(os.path.join(DIST, "ml_tapehound.dll")))
                self.assertEqual(read(os.path.join(data, "tapehound.mht")), read(os.path.join(DIST, "tapehound.mht")))
                for other in {by_registry, by_uninstall_entry, by_option} - {player}:
                    self.assertFalse(os.path.exists(os.path.join(other, "Plugins", "ml_tapehound.dll")), other)
                self.assertEqual(self.wine("reg", "query", UNINSTALL_KEY, "/v", "InstallLocation", "/reg:32"), 0)

                # The user's history and its backup stay unless asked for.
                history = {"history.xml": b'<showHistory version="1.10"></showHistory>\n',
                           "history.xml.bak": b"<showHistory"}
                for file, content in history.items():
                    with open(os.path.join(data, file), "wb") as handle:
                        handle.write(content)
                self.assertEqual(self.wine(windows_path(os.path.join(data, "uninstall.exe")), "/S"), 0)
                self.assertTrue(self.wait_gone(os.path.join(data, "tapehound.mht")))
                self.assertTrue(self.wait_gone(os.path.join(data, "uninstall.exe")))
                self.assertFalse(os.path.exists(os.path.join(plugins, "ml_tapehound.dll")))
                self.assertEqual(sorted(os.listdir(data)), sorted(history))
                for file, content in history.items():
                    self.assertEqual(read(os.path.join(data, file)), content)
                self.assertNotEqual(self.wine("reg", "query", UNINSTALL_KEY, "/reg:32"), 0)

                # Installed again, then removed with the history.
                self.assertEqual(self.wine(windows_path(self.installer), "/S", *options), 0)
                self.assertEqual(self.wine(windows_path(os.path.join(data, "uninstall.exe")), "/S",
                                           "/REMOVEHISTORY"), 0)
                self.assertTrue(self.wait_gone(data), os.listdir(data) if os.path.isdir(data) else "")
                self.assertEqual(os.listdir(plugins), [])
                self.assertTrue(os.path.isfile(os.path.join(player, "winamp.exe")))

    def test_a_non_ascii_player_folder_and_the_users_own_files(self):
        if not WINE_RUN:
            self.skipTest("no --wine-run")
        player = self.fake_player("Spieler M\u00fcller \u00e9t\u00e9")
        self.addCleanup(self.wine, "reg", "delete", PLAYER_KEY, "/f")
        self.wine("reg", "delete", PLAYER_UNINSTALL_KEY, "/f", "/reg:32")
        self.assertEqual(self.wine("reg", "add", PLAYER_KEY, "/ve", "/d", windows_path(player), "/f"), 0)
        self.assertEqual(self.wine(windows_path(self.installer), "/S"), 0)
        plugins = os.path.join(player, "Plugins")
        data = os.path.join(plugins, "Tapehound")
        self.assertEqual(read(os.path.join(plugins, "ml_tapehound.dll")), read(os.path.join(DIST, "ml_tapehound.dll")))
        # Besides the history: a file of the user's own, and what a save cut
        # short left behind.
        for file in ("history.xml", "history.xml.bak", "history.xml.tmp-12-1", "my notes.txt"):
            with open(os.path.join(data, file), "wb") as handle:
                handle.write(b"kept?")
        self.assertEqual(self.wine(windows_path(os.path.join(data, "uninstall.exe")), "/S", "/REMOVEHISTORY"), 0)
        self.assertTrue(self.wait_gone(os.path.join(data, "uninstall.exe")))
        self.assertFalse(os.path.exists(os.path.join(plugins, "ml_tapehound.dll")))
        self.assertEqual(os.listdir(data), ["my notes.txt"], "only the user's own file stays, with its folder")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", default=DIST)
    parser.add_argument("--wine-run")
    arguments, rest = parser.parse_known_args()
    DIST = os.path.abspath(arguments.dist)
    WINE_RUN = arguments.wine_run
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
