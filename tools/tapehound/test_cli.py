#!/usr/bin/env python3
"""Runs the built tapehound program against the loopback archive.

    python3 tools/tapehound/test_cli.py PATH/TO/tapehound

The archive is started once for all tests with archive/fixture.py; each test
that writes a history file gets a folder of its own.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ARCHIVE = os.path.join(HERE, "..", "..", "archive")
sys.path.insert(0, ARCHIVE)
import ports  # noqa: E402  (the archive's own helpers)

BINARY = None  # set from the command line
TIMEOUT = 60


def run(*arguments):
    """Runs the program; returns (exit status, stdout, stderr)."""
    environment = dict(os.environ)
    environment.pop("TAPEHOUND_DEBUG", None)  # keep stderr to the program's own messages
    result = subprocess.run([BINARY, *arguments], capture_output=True, text=True, timeout=TIMEOUT, env=environment)
    return result.returncode, result.stdout, result.stderr


def run_bytes(*arguments):
    """Runs the program with arguments that may be any bytes; returns (exit status, stdout, stderr) as bytes."""
    environment = dict(os.environ)
    environment.pop("TAPEHOUND_DEBUG", None)
    result = subprocess.run([os.fsencode(BINARY), *arguments], capture_output=True, timeout=TIMEOUT, env=environment)
    return result.returncode, result.stdout, result.stderr


def credits(taper, transferer):
    """The history view's recorded/transferred text."""
    if taper and taper == transferer:
        return taper
    return f"{taper or '(unknown)'} / {transferer or '(unknown)'}"


class CliTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = tempfile.mkdtemp(prefix="tapehound_cli_")
        cls.addClassCleanup(shutil.rmtree, cls.state, ignore_errors=True)
        started = subprocess.run([sys.executable, os.path.join(ARCHIVE, "fixture.py"), "start", cls.state],
                                 capture_output=True, text=True, timeout=60)
        if started.returncode != 0:
            raise RuntimeError("the loopback archive did not start: " + started.stderr)
        cls.addClassCleanup(subprocess.run, [sys.executable, os.path.join(ARCHIVE, "fixture.py"), "stop", cls.state],
                            capture_output=True, timeout=60)
        with open(os.path.join(cls.state, "ready.json"), encoding="utf-8") as handle:
            ready = json.load(handle)
        cls.control_url = ready["control_url"]
        cls.seed4 = None
        cls.sites = ["--archive-url", ready["archive_url"], "--ticket-url", ready["ticket_image_url"]]

    def seed4_show(self):
        """The show that seed 4 draws, found once for the tests that need some show."""
        if CliTest.seed4 is None:
            status, result, err = self.find_json("--seed", "4")
            self.assertEqual(status, 0, err)
            CliTest.seed4 = result
        return CliTest.seed4

    def find(self, *arguments):
        return run("find", *self.sites, *arguments)

    def find_json(self, *arguments):
        status, out, err = self.find("--json", *arguments)
        return status, json.loads(out), err

    def catalogue_show(self, identifier):
        address = self.control_url + "/show?id=" + urllib.parse.quote(identifier)
        with urllib.request.urlopen(address, timeout=10) as answer:
            return json.load(answer)

    def history_folder(self):
        folder = tempfile.mkdtemp(dir=self.state)
        return folder, os.path.join(folder, "history.xml")

    def list_history(self, path):
        status, out, err = run("history", "--file", path, "--json")
        self.assertEqual(status, 0, err)
        return json.loads(out)

    # ------------------------------------------------------------------ find

    def test_random_show_is_a_complete_record(self):
        result = self.seed4_show()
        self.assertEqual((result["status"], result["status_name"]), (2, "show_found"))
        show = result["show"]
        expected = self.catalogue_show(show["identifier"])
        self.assertEqual(show["artist"], expected["band"])
        self.assertEqual(show["venue"], expected["shown_venue"])
        year, month, day = (int(part) for part in expected["date"].split("-"))
        self.assertEqual(show["date"], f"{month}/{day}/{year}")
        self.assertEqual((show["taper"], show["transferer"]), (expected["taper"], expected["transferer"]))

        # Every file of the chosen quality is a track; the sets cover them in play order.
        self.assertEqual(sorted(t["filename"] for t in show["tracks"]),
                         sorted(name.lower() for name in expected["playlists"]["vbr"]))
        self.assertTrue(show["sets"])
        self.assertEqual(sum(s["track_count"] for s in show["sets"]), len(show["tracks"]))
        self.assertEqual([s["set"] for s in show["sets"]], sorted(s["set"] for s in show["sets"]))
        position = 0
        for summary in show["sets"]:
            for track in show["tracks"][position:position + summary["track_count"]]:
                self.assertEqual(track["set"], summary["set"])
            position += summary["track_count"]
        self.assertEqual(show["length_seconds"], sum(t["minutes"] * 60 + t["seconds"] for t in show["tracks"]))

        # The picture is one of the date's, turned when it is wide.
        sizes = [(i["height"], i["width"]) if i["rotated_by_client"] else (i["width"], i["height"])
                 for i in expected["images"]]
        if sizes:
            self.assertIn((show["image"]["width"], show["image"]["height"]), sizes)
        else:
            self.assertIsNone(show["image"])
        self.assertTrue(show["playlist_url"].endswith(show["identifier"] + "_vbr.m3u"))

    def test_identifier_finds_the_same_show_again(self):
        _, first, _ = self.find_json("--seed", "7")
        identifier = first["show"]["identifier"]
        status, again, err = self.find_json("--id", identifier, "--bitrate", "64kb")
        self.assertEqual(status, 0, err)
        self.assertEqual(again["show"]["identifier"], identifier)
        self.assertEqual(again["show"]["venue"], first["show"]["venue"])
        self.assertEqual(len(again["show"]["tracks"]), len(first["show"]["tracks"]))
        self.assertTrue(again["show"]["playlist_url"].endswith("_64kb.m3u"))

    def test_card_names_the_show(self):
        status, out, err = self.find("--seed", "4")
        result = self.seed4_show()
        self.assertEqual(status, 0, err)
        self.assertIn(result["show"]["venue"], out)
        self.assertIn(result["show"]["tracks"][0]["title"], out)

    def test_failures_end_with_the_finder_status(self):
        closed = "http://127.0.0.1:%d" % ports.closed_port()
        cases = [
            ("offline", ["--offline"], 4, "internet_disabled"),
            ("closed port", ["--archive-url", closed], 5, "archive_unreachable"),
            ("unknown identifier", ["--id", "no-such-show-1999"], 7, "error"),
        ]
        for name, arguments, expected, status_name in cases:
            with self.subTest(name):
                status, result, err = self.find_json(*arguments)
                self.assertEqual(status, expected, err)
                self.assertEqual((result["status"], result["status_name"]), (expected, status_name))
                self.assertNotIn("show", result)
        status, out, _ = self.find("--offline")
        self.assertEqual(status, 4)
        self.assertIn("No show: internet connection disabled", out)

    def test_bad_usage(self):
        cases = [
            [],
            ["unknown-command"],
            ["find", "--bogus"],
            ["find", "--seed", "x"],
            ["find", "--seed", "99999999999"],
            ["find", "--bitrate", "128kb"],
            ["find", "--bands", "VelvetOrchard,Nobody"],
            ["find", "--id"],
            ["find", "--ini", ""],
            ["find", "--history", "/tmp/not-a-history.xml"],
            ["history"],
            ["history", "--file"],
            ["history", "--file", "/tmp/history.txt"],
            ["history", "--file", "x/history.xml", "--table"],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                status, out, err = run(*arguments)
                self.assertEqual(status, 2)
                self.assertIn("usage: tapehound find", err)
                self.assertRegex(err, r"^tapehound: ")
                self.assertEqual(out, "")

    def test_help(self):
        for arguments in (["--help"], ["find", "--help"], ["history", "-h"]):
            with self.subTest(arguments=arguments):
                status, out, err = run(*arguments)
                self.assertEqual(status, 0, err)
                self.assertIn("usage: tapehound find", out)
                self.assertIn("--history FILE", out)
                self.assertIn("exit status", out)

    # -------------------------------------------------------------- settings

    def settings_file(self, content):
        """A settings file in a folder of its own; content is bytes, or None for no file."""
        folder = tempfile.mkdtemp(dir=self.state)
        path = os.path.join(folder, "player.ini")
        if content is not None:
            with open(path, "wb") as handle:
                handle.write(content)
        return path

    def test_settings_file_that_cannot_be_used_is_bad_usage(self):
        archive = self.sites[1]
        section = f"[Tapehound]\r\narchive_url={archive}\r\n"
        big = self.settings_file(None)
        with open(big, "wb") as handle:
            handle.truncate(16 * 1024 * 1024 + 1)  # sparse: no disk is spent on it
        unreadable = self.settings_file(section.encode())
        os.chmod(unreadable, 0)
        cases = [
            ("missing", self.settings_file(None), "does not exist"),
            ("a folder", os.path.dirname(self.settings_file(None)), "not a regular file"),
            ("too large", big, "too large"),
            ("UTF-16", self.settings_file(section.encode("utf-16")), "UTF-16"),
        ]
        if os.geteuid() != 0:  # root reads the file anyway
            cases.append(("unreadable", unreadable, "Permission denied"))
        for name, path, message in cases:
            with self.subTest(name):
                status, out, err = run("find", "--ini", path, "--seed", "4")
                self.assertEqual(status, 2, err)
                self.assertRegex(err, r"^tapehound: ")
                self.assertIn(path, err)
                self.assertIn(message, err)
                self.assertIn("usage: tapehound find", err)
                self.assertEqual(out, "")

    def test_settings_file_is_used(self):
        archive, ticket = self.sites[1], self.sites[3]
        good = f"[Tapehound]\nbitrate=1\narchive_url={archive}\nticket_image_url={ticket}\n"
        status, result, err = (lambda s, o, e: (s, json.loads(o), e))(
            *run("find", "--ini", self.settings_file(good.encode()), "--seed", "4", "--json"))
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "")
        self.assertTrue(result["show"]["playlist_url"].endswith("_64kb.m3u"))

        # A file without a usable archive address leaves the placeholder, and says so.
        cases = [
            ("no archive_url", "[Tapehound]\nbitrate=0\n", "has no archive_url"),
            ("not http", "[Tapehound]\narchive_url=ftp://mirror.example\n", "not an http or https address"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                path = self.settings_file(text.encode())
                status, out, err = run("find", "--ini", path, "--offline")
                self.assertEqual(status, 4, err)
                self.assertIn("tapehound: warning: ", err)
                self.assertIn(message, err)
                status, out, err = run("find", "--ini", path, "--archive-url", archive, "--offline")
                self.assertEqual(err, "")

    def test_stored_bitrate_other_than_0_or_1_streams_one_quality(self):
        """Search, files list and playlist all take the variable bitrate: every track of the show is listed."""
        archive, ticket = self.sites[1], self.sites[3]
        for stored in ("2", "99999999999"):
            with self.subTest(bitrate=stored):
                text = f"[Tapehound]\nbitrate={stored}\narchive_url={archive}\nticket_image_url={ticket}\n"
                status, out, err = run("find", "--ini", self.settings_file(text.encode()), "--seed", "4", "--json")
                self.assertEqual(status, 0, err)
                show = json.loads(out)["show"]
                expected = self.catalogue_show(show["identifier"])
                self.assertTrue(show["playlist_url"].endswith("_vbr.m3u"))
                self.assertEqual(sorted(t["filename"] for t in show["tracks"]),
                                 sorted(name.lower() for name in expected["playlists"]["vbr"]))

    def test_every_band_of_the_help_is_taken(self):
        status, out, _ = run("--help")
        self.assertEqual(status, 0)
        names = out.split("comma-separated, of ")[1].split()[0].split(",")
        self.assertEqual(names, ["VelvetOrchard", "Onwarde", "BasslineCaravan", "Mudcat", "DrumfireBand"])
        for name in names:
            with self.subTest(band=name):
                status, result, err = self.find_json("--bands", name, "--seed", "3")
                self.assertEqual(status, 0, err)
                self.assertEqual(self.catalogue_show(result["show"]["identifier"])["collection"], name)
        status, _, err = run("find", "--bands", "LyricWanderer")
        self.assertEqual(status, 2)
        self.assertIn("unknown band collection 'LyricWanderer'", err)

    # --------------------------------------------------------------- history

    def test_found_shows_enter_the_history(self):
        folder, path = self.history_folder()
        identifier = self.seed4_show()["show"]["identifier"]

        before = int(time.time())
        status, result, err = self.find_json("--id", identifier, "--history", path)
        self.assertEqual(status, 0, err)
        self.assertEqual(result["history"]["play_count"], 1)
        items = self.list_history(path)
        after = int(time.time())
        self.assertEqual(len(items), 1)
        item = items[0]
        show = result["show"]
        self.assertEqual((item["identifier"], item["artist"], item["venue"], item["date"]),
                         (identifier, show["artist"], show["venue"], show["date"]))
        self.assertEqual(item["recorded_transferred_by"], credits(show["taper"], show["transferer"]))
        self.assertEqual((item["play_count"], item["preference"]), (1, 1))
        self.assertTrue(before <= item["last_played"] <= after, item["last_played"])

        status, out, err = self.find("--id", identifier, "--history", path)
        self.assertEqual(status, 0, err)
        self.assertIn("play count 2", out)
        items = self.list_history(path)
        self.assertEqual([(i["identifier"], i["play_count"]) for i in items], [(identifier, 2)])

        # A second show comes first: the view lists the latest played first.
        _, other, _ = self.find_json("--seed", "9", "--history", path)
        self.assertNotEqual(other["show"]["identifier"], identifier)
        items = self.list_history(path)
        self.assertEqual([(i["identifier"], i["play_count"]) for i in items],
                         [(other["show"]["identifier"], 1), (identifier, 2)])

        status, out, err = run("history", "--file", path)
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        for header in ("Last Played", "Play Count", "Show Date", "Artist", "Show Venue", "Recorded/Transferred By"):
            self.assertIn(header, lines[0])
        self.assertEqual(len(lines), 3)
        self.assertIn(other["show"]["venue"].strip(), lines[1])
        self.assertIn(show["venue"].strip(), lines[2])
        self.assertRegex(lines[2], r"\d+/\d+/\d{4} \d+:\d\d:\d\d [AP]M +2 ")
        self.assertEqual(sorted(os.listdir(folder)), ["history.xml"])

    def test_history_path_that_is_not_utf8_leaves_valid_json(self):
        folder = os.path.join(os.fsencode(tempfile.mkdtemp(dir=self.state)), b"caf\xe9 \xff\"\\")
        os.mkdir(folder)
        path = os.path.join(folder, b"history.xml")
        arguments = [a.encode() for a in ["find", *self.sites, "--seed", "4", "--json", "--history"]] + [path]
        status, out, err = run_bytes(*arguments)
        self.assertEqual(status, 0, err)
        result = json.loads(out.decode("utf-8"))  # strict: JSON text is UTF-8
        # Each byte that is not UTF-8 stands as U+FFFD; everything else is kept.
        self.assertEqual(result["history"]["file"], path.decode("utf-8", "replace"))
        self.assertEqual(result["history"]["play_count"], 1)
        self.assertTrue(os.path.exists(path))

    def test_found_show_in_a_damaged_history_keeps_the_old_file(self):
        folder, path = self.history_folder()
        damaged = "<showHistory version=\"1.10\"><show><identifier>kept-1</identifier></show><show><ident"
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(damaged)
        status, result, err = self.find_json("--seed", "4", "--history", path)
        self.assertEqual(status, 0, err)
        self.assertIn("kept as", err)
        with open(os.path.join(folder, "history.xml.bak"), encoding="utf-8") as handle:
            self.assertEqual(handle.read(), damaged)
        self.assertEqual(self.list_history(path)[0]["identifier"], result["show"]["identifier"])

    def test_history_that_cannot_take_the_show(self):
        folder, path = self.history_folder()
        os.mkdir(path)
        cases = [
            ("a folder in its place", path, "not a regular file"),
            ("no such folder", os.path.join(folder, "missing", "history.xml"), "no folder"),
        ]
        for name, target, message in cases:
            with self.subTest(name):
                status, out, err = self.find("--seed", "4", "--history", target)
                self.assertEqual(status, 1)
                self.assertIn(message, err)
                self.assertEqual(out, "")

    def test_history_files_that_cannot_be_listed(self):
        cases = [
            ("missing", None, "no history file"),
            ("another document", "<playlist/>", "not a show history"),
            ("later version", "<showHistory version=\"2.00\"><show><identifier>a</identifier></show></showHistory>",
             "later version"),
        ]
        for name, content, message in cases:
            with self.subTest(name):
                _, path = self.history_folder()
                if content is not None:
                    with open(path, "w", encoding="utf-8") as handle:
                        handle.write(content)
                status, out, err = run("history", "--file", path, "--json")
                self.assertEqual(status, 1)
                self.assertIn(message, err)
                self.assertEqual(out, "")

    def test_damaged_history_lists_what_can_be_read(self):
        def show(identifier, played, liked=False):
            return (f"<show><identifier>{identifier}</identifier><artist>Mudcat</artist><playcount>1</playcount>"
                    f"<lastplayed>{played}</lastplayed><preference>{2 if liked else 1}</preference></show>\n")
        head = "<showHistory version=\"1.10\">\n" + show("a", 100) + show("b", 300, liked=True)
        cases = [
            # name, file content (None: no file), exit status, identifiers listed, text on stderr
            ("valid", head + show("c", 200) + "</showHistory>\n", 0, ["b", "c", "a"], None),
            ("truncated", head + "<show><identifier>c</iden", 1, ["b", "a"], "warning: "),
            ("cut after a show", head, 1, ["b", "a"], "warning: "),
            ("garbage in the middle", head + "<<\x01 not xml &&&\n" + show("c", 200) + "</showHistory>\n", 1,
             ["b", "a"], "warning: "),
            ("empty", "", 1, [], "no show could be read"),
            ("not XML", "identifier,venue\n", 1, [], "no show could be read"),
            ("later version", "<showHistory version=\"2.00\">" + show("a", 100) + "</showHistory>", 1, None,
             "later version"),
            ("missing", None, 1, None, "no history file"),
        ]
        for name, content, expected_status, expected_ids, message in cases:
            with self.subTest(name):
                _, path = self.history_folder()
                if content is not None:
                    with open(path, "w", encoding="utf-8") as handle:
                        handle.write(content)
                status, out, err = run("history", "--file", path, "--json")
                self.assertEqual(status, expected_status, err)
                if message is None:
                    self.assertEqual(err, "")
                else:
                    self.assertIn(message, err)
                if expected_ids is None:  # refused: nothing listed
                    self.assertEqual(out, "")
                    continue
                self.assertEqual([item["identifier"] for item in json.loads(out)], expected_ids)
                if expected_ids and expected_status == 1:
                    self.assertIn(f"listing the {len(expected_ids)} show(s) read before the damage", err)
                # The table lists the same shows, the liked one marked; the
                # warning goes to stderr only.
                status, out, err = run("history", "--file", path)
                self.assertEqual(status, expected_status, err)
                rows = out.splitlines()[1:]
                self.assertEqual(len(rows), len(expected_ids))
                self.assertNotIn("warning", out)
                if expected_ids:
                    self.assertRegex(rows[0], r"^\* ")
                if content is not None:  # listing never changes the file
                    with open(path, encoding="utf-8") as handle:
                        self.assertEqual(handle.read(), content)

    def test_history_files_that_list(self):
        old = ("<showHistory version=\"1.00\"><show><identifier>old&amp;1</identifier><venue>Hall \"A\"</venue>"
               "<playcount>3</playcount><lastplayed>100</lastplayed><preference>2</preference></show>"
               "<show><identifier>old2</identifier><lastplayed>200</lastplayed><recorded>Ann</recorded>"
               "<transferred>Ann</transferred></show></showHistory>")
        cases = [
            ("no shows", "<showHistory version=\"1.10\">\n</showHistory>\n", []),
            ("old format", old, [
                {"identifier": "old2", "artist": "Velvet Orchard", "venue": "", "date": "",
                 "recorded_transferred_by": "Ann", "play_count": 0, "last_played": 200, "preference": 1},
                {"identifier": "old&1", "artist": "Velvet Orchard", "venue": "Hall \"A\"", "date": "",
                 "recorded_transferred_by": "(unknown) / (unknown)", "play_count": 3, "last_played": 100,
                 "preference": 2},
            ]),
        ]
        for name, content, expected in cases:
            with self.subTest(name):
                _, path = self.history_folder()
                with open(path, "w", encoding="utf-8") as handle:
                    handle.write(content)
                self.assertEqual(self.list_history(path), expected)
                status, out, err = run("history", "--file", path)
                self.assertEqual(status, 0, err)
                if expected:
                    self.assertRegex(out.splitlines()[2], r"^\* ")  # the liked show, listed last
                else:
                    self.assertIn("holds no shows", out)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_cli.py PATH/TO/tapehound [unittest options]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
