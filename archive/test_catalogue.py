"""The catalogue: the same for a seed in every process, and covering every variety the client meets."""
import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import catalogue  # noqa: E402
import client_urls  # noqa: E402
import documents  # noqa: E402
import files  # noqa: E402
import setlists  # noqa: E402
import tickets  # noqa: E402

MARKER_STYLES = ("set_digit", "set_word", "set_roman", "encore_e", "html")


def clean_title(text):
    """The client's title cleaning: (title, segue, encore)."""
    segue = ">" in text
    for character in "\\><^":
        text = text.replace(character, "")
    while text and text[-1] in " -*.,/":
        text = text[:-1]
    while "//" in text:
        text = text.replace("//", "", 1)
    text = text.replace("_", " ")
    position = text.lower().find("e:")
    if position >= 0:
        text = text[:position] + text[position + 2:]
    return text, segue, position >= 0


def style_of(show):
    return next(tag[len("desc_"):] for tag in show.tags if tag.startswith("desc_"))


class DeterminismTest(unittest.TestCase):
    def test_same_seed_same_catalogue_and_pictures(self):
        first, second = catalogue.build(7), catalogue.build(7)
        self.assertEqual(first.digest(), second.digest())
        address = sorted(first.images)[3]
        self.assertEqual(tickets.ImageStore(first.images).get(address), tickets.ImageStore(second.images).get(address))

    def test_other_seed_other_catalogue(self):
        first, second = catalogue.build(7), catalogue.build(8)
        self.assertNotEqual(first.digest(), second.digest())
        self.assertNotEqual([s.identifier for s in first.shows], [s.identifier for s in second.shows])

    def test_same_seed_same_catalogue_across_processes(self):
        script = f"import sys; sys.path.insert(0, {HERE!r}); import catalogue; print(catalogue.build(7).digest())"
        digests = set()
        for hash_seed in ("0", "12345"):
            environment = dict(os.environ, PYTHONHASHSEED=hash_seed)
            result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=environment,
                                    timeout=60, check=True)
            digests.add(result.stdout.strip())
        self.assertEqual(digests, {catalogue.build(7).digest()})


class CoverageTest(unittest.TestCase):
    """Counts every variety in the served documents themselves, for two seeds."""

    SEEDS = (1, 2)

    @classmethod
    def setUpClass(cls):
        cls.catalogues = {seed: catalogue.build(seed) for seed in cls.SEEDS}

    def each(self):
        for seed, built in self.catalogues.items():
            with self.subTest(seed=seed):
                yield built

    def test_at_least_300_shows_over_the_six_collections(self):
        for built in self.each():
            per_collection = {name: 0 for name in client_urls.COLLECTIONS}
            for show in built.shows:
                if show.collection in per_collection:
                    per_collection[show.collection] += 1
            self.assertGreaterEqual(sum(per_collection.values()), 300)
            self.assertTrue(all(count >= 30 for count in per_collection.values()), per_collection)
            identifiers = [s.identifier for s in built.shows]
            self.assertEqual(len(identifiers), len(set(identifiers)))
            for identifier in identifiers:
                self.assertRegex(identifier, r"^[A-Za-z0-9._-]+$")

    def test_search_fields_vary_as_on_the_real_service(self):
        for built in self.each():
            counts = {"creator arr": 0, "creator arr of two": 0, "creator str": 0, "no rating": 0,
                      "no description": 0, "live at form": 0, "other band live at": 0, "velvet other form": 0,
                      "non-ASCII": 0}
            for show in built.shows:
                doc = ET.fromstring(documents.search_doc_xml(show, documents.SEARCH_FIELDS))
                creator = doc.find("*[@name='creator']")
                if creator.tag == "arr":
                    counts["creator arr"] += 1
                    counts["creator arr of two"] += len(creator.findall("str")) == 2
                else:
                    self.assertEqual(creator.tag, "str")
                    counts["creator str"] += 1
                counts["no rating"] += doc.find("float[@name='avg_rating']") is None
                counts["no description"] += doc.find("str[@name='description']") is None
                title = doc.find("str[@name='title']")
                if show.collection == "VelvetOrchard":
                    if re.fullmatch(r"Velvet Orchard Live at .+ on \d{4}-\d\d-\d\d", title.text):
                        counts["live at form"] += 1
                    else:
                        counts["velvet other form"] += 1
                elif title is not None and " Live at " in title.text:
                    counts["other band live at"] += 1
                counts["non-ASCII"] += any(ord(c) > 127 for c in ET.tostring(doc, encoding="unicode"))
                date = doc.find("date[@name='date']")
                if show.date:
                    self.assertRegex(date.text, r"^\d{4}-\d\d-\d\dT00:00:00Z$")
            for variety, count in counts.items():
                self.assertGreaterEqual(count, 10, variety)

    def test_descriptions_use_every_marker_form_and_none(self):
        markers = {"set 1": 0, "first set": 0, "second set": 0, "set i:": 0, "set ii:": 0, "set iv": 0,
                   "fourth set": 0, "set 5": 0, " encore": 0, " e:": 0, "<br>": 0}
        for built in self.each():
            without_markers = missing = gap = 0
            for show in built.shows:
                if show.description is None:
                    missing += 1
                    continue
                text = show.description.lower()
                for marker in markers:
                    markers[marker] += marker in text
                if "set" not in text and " encore" not in text and " e:" not in text:
                    without_markers += 1
                if "set 1" in text and "set 3" in text and "set 2" not in text:
                    gap += 1
            self.assertGreaterEqual(without_markers, 20)
            self.assertGreaterEqual(missing, 20)
            self.assertGreaterEqual(gap, 20)
        for marker, count in markers.items():
            self.assertGreaterEqual(count, 5, marker)

    def test_descriptions_hold_no_accidental_markers(self):
        for built in self.each():
            for show in built.shows:
                if show.description is None or "misc" in show.tags:
                    continue
                text = show.description.lower()
                set_count = max(t.intended_set for t in show.tracks if t.intended_set != setlists.ENCORE)
                has_encore = any(t.intended_set == setlists.ENCORE for t in show.tracks)
                style = style_of(show)
                expected_sets = {"set_gap": set_count - 1, "encore_only": 0, "no_markers": 0}.get(style, set_count)
                self.assertEqual(text.count("set"), expected_sets, show.identifier)
                expected_encores = int(has_encore and style != "no_markers")
                self.assertEqual(text.count(" encore") + text.count(" e:"), expected_encores, show.identifier)
                for track in show.tracks:
                    if track.in_description:
                        self.assertIn(track.song.lower(), text)

    def test_track_titles_clean_to_their_songs(self):
        counts = {"segue": 0, "encore mark": 0, "untitled": 0, "underscore": 0, "non-song": 0}
        for built in self.each():
            for show in built.shows:
                for track in show.tracks:
                    counts["non-song"] += not track.in_description
                    if track.title is None:
                        counts["untitled"] += 1
                        continue
                    title, segue, encore = clean_title(track.title)
                    self.assertEqual(title, " " + track.song if encore else track.song, track.title)
                    self.assertEqual(segue, track.segue)
                    self.assertTrue(not encore or track.intended_set == setlists.ENCORE)
                    counts["segue"] += segue
                    counts["encore mark"] += encore
                    counts["underscore"] += "_" in track.title
        for variety, count in counts.items():
            self.assertGreaterEqual(count, 20, variety)

    def test_files_lists_cover_numbering_lengths_names_and_qualities(self):
        counts = {"disc restart": 0, "length m:ss": 0, "length seconds": 0, "length mm:ss": 0, "upper .MP3": 0,
                  "only vbr": 0, "only 64kb": 0, "both": 0, "stream only": 0, "format after title": 0,
                  "track n/total": 0, "out of order": 0}
        for built in self.each():
            for show in built.shows:
                if "no_mp3" in show.tags:
                    continue
                root = ET.fromstring(documents.files_xml(show))
                mp3s = {"VBR MP3": [], "64Kbps MP3": []}
                for entry in root.findall("file"):
                    self.assertIn(entry.get("source"), ("original", "derivative", "metadata"))
                    format_name = entry.find("format").text
                    if format_name in mp3s:
                        self.assertTrue(entry.get("name").endswith((".mp3", ".MP3")))
                        mp3s[format_name].append(entry)
                        names = [child.tag for child in entry]
                        counts["format after title"] += "title" in names and \
                            names.index("format") > names.index("title")
                        length = entry.find("length").text
                        counts["length seconds"] += bool(re.fullmatch(r"\d+\.\d\d", length))
                        counts["length m:ss"] += bool(re.fullmatch(r"\d:\d\d", length))
                        counts["length mm:ss"] += bool(re.fullmatch(r"\d\d:\d\d", length))
                        counts["upper .MP3"] += entry.get("name").endswith(".MP3")
                        counts["track n/total"] += "/" in entry.find("track").text
                qualities = [q for q, f in (("vbr", "VBR MP3"), ("64kb", "64Kbps MP3")) if mp3s[f]]
                self.assertEqual(tuple(qualities), show.qualities)
                counts["both" if len(qualities) == 2 else "only " + qualities[0]] += 1
                counts["stream only"] += show.stream_only
                for entries in mp3s.values():
                    if not entries:
                        continue
                    self.assertEqual(len(entries), len(show.tracks))
                    numbers = [int(e.find("track").text.split("/")[0]) for e in entries]
                    restarts = numbers.count(1)
                    if "disc_restart" in show.tags:
                        self.assertGreaterEqual(restarts, 2)
                        counts["disc restart"] += 1
                    else:
                        self.assertEqual(restarts, 1)
                        self.assertEqual(sorted(numbers), list(range(1, len(numbers) + 1)))
                        counts["out of order"] += numbers != sorted(numbers)
                for quality in show.qualities:
                    names = files.playlist_files(show, quality)
                    self.assertEqual(len(names), len(show.tracks))
                    self.assertEqual([n.lower().replace("_64kb", "").rsplit(".", 1)[0] for n in names],
                                     [t.stem.lower() for t in show.tracks])
        for variety, count in counts.items():
            self.assertGreaterEqual(count, 10, variety)

    def test_metadata_credits_vary(self):
        for built in self.each():
            tapers, transferers = {}, {}
            for show in built.shows:
                root = ET.fromstring(documents.metadata_xml(show))
                self.assertEqual(root.tag, "metadata")
                for element, seen in (("taper", tapers), ("transferer", transferers)):
                    node = root.find(element)
                    key = "missing" if node is None else node.text if node.text.lower() == "unknown" else "name"
                    seen[key] = seen.get(key, 0) + 1
                self.assertIsNotNone(root.find("venue"))
                self.assertIsNotNone(root.find("coverage"))
            for key in ("missing", "unknown", "Unknown", "name"):
                self.assertGreaterEqual(tapers.get(key, 0), 10, f"taper {key}")
            for key in ("missing", "unknown", "name"):
                self.assertGreaterEqual(transferers.get(key, 0), 10, f"transferer {key}")

    def test_pictures_cover_kinds_alternates_widths_and_missing_dates(self):
        for built in self.each():
            per_date = {}
            for address, plan in built.images.items():
                per_date.setdefault(plan.date_key, set()).add((plan.kind, plan.variant))
                self.assertEqual(address, tickets.address(plan.kind, plan.variant, plan.date_key))
            dates = {tickets.date_key(s.date) for s in built.shows if s.date}
            counts = {
                "no picture": len(dates - set(per_date)),
                "ticket main": sum(("ticket", "main") in held for held in per_date.values()),
                "ticket only alternate": sum(("ticket", "alt") in held and ("ticket", "main") not in held
                                             for held in per_date.values()),
                "pass main": sum(("pass", "main") in held for held in per_date.values()),
                "pass only alternate": sum(("pass", "alt") in held and ("pass", "main") not in held
                                           for held in per_date.values()),
                "pass but no ticket": sum(not any(k == "ticket" for k, _ in held) for held in per_date.values()),
                "wide": sum(tickets.rotates(s.width, s.height) for s in built.images.values()),
                "upright": sum(not tickets.rotates(s.width, s.height) for s in built.images.values()),
                "on the limit": sum((s.width, s.height) == (240, 200) for s in built.images.values()),
                "gray": sum(s.grayscale for s in built.images.values()),
            }
            for variety, count in counts.items():
                self.assertGreaterEqual(count, 10, variety)

    def test_every_titled_show_names_the_venue_a_client_shows(self):
        for built in self.each():
            for show in built.shows:
                if show.title is None:
                    self.assertIsNone(show.shown_venue)
                    continue
                # The shown venue is the title's start, less Velvet Orchard's prefix, and holds the venue whole.
                title = show.title.replace("Velvet Orchard Live at ", "", 1)
                self.assertTrue(title.startswith(show.shown_venue), (show.title, show.shown_venue))
                self.assertIn(show.venue, show.shown_venue)
                self.assertFalse(show.shown_venue.endswith((" on", " on ")), show.shown_venue)
            forms = {tag for show in built.shows for tag in show.tags if tag.startswith("title_")}
            self.assertEqual(len(forms), 6)
            self.assertTrue(any("venue_ends_on" in s.tags and "title_venue_date" in s.tags for s in built.shows))

    def test_broken_items_are_reachable_by_identifier_only(self):
        for built in self.each():
            misc = [s for s in built.shows if s.collection == catalogue.MISC_COLLECTION]
            self.assertEqual(sorted(t for s in misc for t in s.tags if t != "misc"),
                             ["missing_date", "missing_title", "no_files", "no_metadata", "no_mp3"])
            self.assertNotIn(catalogue.MISC_COLLECTION, client_urls.COLLECTIONS)


if __name__ == "__main__":
    unittest.main()
