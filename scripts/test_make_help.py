#!/usr/bin/env python3
"""Tests scripts/make_help.py, the builder of the help document tapehound.mht."""
import email
import email.policy
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_HELP = os.path.join(HERE, "make_help.py")
SOURCE = os.path.join(HERE, "..", "docs", "help", "tapehound.html")
SCREENSHOTS = os.path.join(HERE, "..", "docs", "screenshots")
PNG = b"\x89PNG\r\n\x1a\n" + b"\x00" * 40  # enough for the builder, which only checks the signature


def build(output, source=SOURCE, screenshots=SCREENSHOTS):
    return subprocess.run([sys.executable, MAKE_HELP, "--source", source, "--screenshots", screenshots, output],
                          capture_output=True, text=True)


class MakeHelpTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tapehound_help_")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_the_document_is_reproducible_and_complete(self):
        for name in ("a.mht", "b.mht"):
            result = build(self.path(name))
            self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("a.mht"), "rb") as a, open(self.path("b.mht"), "rb") as b:
            first = a.read()
            self.assertEqual(first, b.read())
        archive = email.message_from_bytes(first, policy=email.policy.default)
        self.assertEqual(archive.get_content_type(), "multipart/related")
        self.assertRegex(archive["X-Tapehound-Help-Revision"], r"^\d+$")
        self.assertIsNone(archive["Date"])
        parts = list(archive.iter_parts())
        page = parts[0].get_content()
        # Every picture the page shows travels with it, under the address the
        # page names, and nothing else does.
        locations = {part["Content-Location"].rsplit("/", 1)[1] for part in parts[1:]}
        shown = {name for name in locations if f'src="{name}"' in page}
        self.assertEqual(shown, locations)
        self.assertIn("main-view-first-show.png", locations)
        for text in ("no internet connection found", "internet connection disabled in winamp preferences",
                     "trouble communicating with Tapevault", "no shows found matching criteria", "connection error",
                     "history.xml.bak", "playlist_warning", "drumfire_band"):
            self.assertIn(text, page)
        self.assertTrue(first.endswith(b"--\r\n"))
        self.assertNotIn(b"\n", first.replace(b"\r\n", b""))  # CRLF throughout

    def test_figures_follow_the_screenshots_that_exist(self):
        shots = self.path("shots")
        os.mkdir(shots)
        with open(os.path.join(shots, "history-view.png"), "wb") as handle:
            handle.write(PNG)
        result = build(self.path("h.mht"), screenshots=shots)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("no screenshot main-view-first-show.png yet", result.stderr)
        with open(self.path("h.mht"), "rb") as handle:
            archive = email.message_from_bytes(handle.read(), policy=email.policy.default)
        parts = list(archive.iter_parts())
        self.assertEqual([part["Content-Location"] for part in parts[1:]], ["file:///tapehound/history-view.png"])
        page = parts[0].get_content()
        self.assertIn('src="history-view.png"', page)
        self.assertNotIn("main-view-first-show.png", page)  # no broken image

    def test_bad_inputs_are_refused_and_leave_no_document(self):
        shots = self.path("shots")
        os.mkdir(shots)
        with open(os.path.join(shots, "history-view.png"), "wb") as handle:
            handle.write(b"GIF89a not a png")
        with open(SOURCE, encoding="utf-8") as handle:
            page = handle.read()
        no_revision = self.path("no-revision.html")
        with open(no_revision, "w", encoding="utf-8") as handle:
            handle.write(page.replace('name="tapehound-help-revision"', 'name="other"'))
        cases = [("picture that is not a PNG", SOURCE, shots, "is not a PNG"),
                 ("no revision", no_revision, SCREENSHOTS, "tapehound-help-revision")]
        for name, source, screenshots, message in cases:
            with self.subTest(name):
                result = build(self.path("bad.mht"), source=source, screenshots=screenshots)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(self.path("bad.mht")))
                self.assertFalse(os.path.exists(self.path("bad.mht.tmp")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
