"""The advanced-search grammar: what the client sends is understood, anything else refused."""
import itertools
import os
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import catalogue  # noqa: E402
import client_urls  # noqa: E402
import search  # noqa: E402

BASE = "http://127.0.0.1:1"


def query_of(url):
    return url.split("?", 1)[1]


def expected_matches(shows, bands, bitrate):
    """The shows a band and bitrate search should find, worked out from the files lists."""
    chosen = {name for name, on in zip(client_urls.COLLECTIONS, bands) if on}
    wanted = "64Kbps M3U" if bitrate == client_urls.KBPS64 else "VBR M3U"
    return [s for s in shows if s.collection in chosen and any(f.format == wanted for f in s.files)
            and not (bitrate == client_urls.KBPS64 and s.stream_only)]


class SearchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.catalogue = catalogue.build(1)

    def answer(self, url):
        return ET.fromstring(search.parse_request(query_of(url)).answer(self.catalogue))

    def test_band_and_bitrate_searches_find_exactly_the_matching_shows(self):
        combinations = [(True,) * 6, (True, False, False, False, False, False), (False,) * 6,
                        (False, True, False, True, False, True), (True, True, False, False, False, False)]
        for bands, bitrate in itertools.product(combinations, (client_urls.VBR, client_urls.KBPS64)):
            with self.subTest(bands=bands, bitrate=bitrate):
                request = search.parse_request(query_of(client_urls.search_url(BASE, bands, bitrate, 0, 1)))
                found = request.run(self.catalogue)
                self.assertEqual([s.identifier for s in found],
                                 [s.identifier for s in expected_matches(self.catalogue.shows, bands, bitrate)])
                result = self.answer(client_urls.search_url(BASE, bands, bitrate, 0, 1)).find("result")
                self.assertEqual(int(result.get("numFound")), len(found))
                self.assertEqual(result.findall("doc"), [])

    def test_stream_only_items_are_left_out_of_64kbps_searches_only(self):
        everything = (True,) * 6
        vbr = search.parse_request(query_of(client_urls.search_url(BASE, everything, client_urls.VBR, 0, 1)))
        kbps = search.parse_request(query_of(client_urls.search_url(BASE, everything, client_urls.KBPS64, 0, 1)))
        self.assertTrue(any(s.stream_only for s in vbr.run(self.catalogue)))
        self.assertFalse(any(s.stream_only for s in kbps.run(self.catalogue)))
        stream_only_with_64kb = [s for s in self.catalogue.shows
                                 if s.stream_only and "64kb" in s.qualities and s.collection != "Miscellany"]
        self.assertTrue(stream_only_with_64kb)

    def test_paging_walks_the_matches_in_a_stable_order(self):
        bands = (True, False, True, False, False, False)
        everything = search.parse_request(query_of(client_urls.search_url(BASE, bands, client_urls.VBR, 0, 1)))
        matches = [s.identifier for s in everything.run(self.catalogue)]
        self.assertGreater(len(matches), 40)
        for page in (1, 2, 17, len(matches)):
            with self.subTest(page=page):
                result = self.answer(client_urls.search_url(BASE, bands, client_urls.VBR, 1, page)).find("result")
                self.assertEqual(result.get("start"), str(page - 1))
                docs = result.findall("doc")
                self.assertEqual(len(docs), 1)
                self.assertEqual(docs[0].find("str[@name='identifier']").text, matches[page - 1])
        beyond = self.answer(client_urls.search_url(BASE, bands, client_urls.VBR, 1, len(matches) + 1))
        self.assertEqual(beyond.find("result").findall("doc"), [])
        self.assertEqual(beyond.find("result").get("numFound"), str(len(matches)))
        several = self.answer(client_urls.search_url(BASE, bands, client_urls.VBR, 3, 2)).find("result")
        self.assertEqual([d.find("str[@name='identifier']").text for d in several.findall("doc")], matches[3:6])

    def test_identifier_search_finds_one_show_whatever_its_collection(self):
        for show in (self.catalogue.shows[0], self.catalogue.by_id["misc1979-06-02.nodate"],
                     next(s for s in self.catalogue.shows if s.stream_only)):
            with self.subTest(identifier=show.identifier):
                result = self.answer(client_urls.identifier_search_url(BASE, show.identifier)).find("result")
                self.assertEqual(result.get("numFound"), "1")
                self.assertEqual(result.find("doc/str[@name='identifier']").text, show.identifier)
        unknown = self.answer(client_urls.identifier_search_url(BASE, "no-such-item"))
        self.assertEqual(unknown.find("result").get("numFound"), "0")
        self.assertIsNone(unknown.find("result/doc"))

    def test_terms_are_read_as_the_grammar_says(self):
        cases = {
            'collection:(A OR B) -/metadata/stream_only:(1) format:"64kbps m3u"':
                [(False, "collection", ["A", "B"]), (True, "/metadata/stream_only", ["1"]),
                 (False, "format", ["64kbps m3u"])],
            "collection:() format:\"vbr m3u\"": [(False, "collection", []), (False, "format", ["vbr m3u"])],
            "identifier:(vo1981-03-14.sbd.x_y.123)": [(False, "identifier", ["vo1981-03-14.sbd.x_y.123"])],
            "  collection:Mudcat   -format:Flac ": [(False, "collection", ["Mudcat"]), (True, "format", ["Flac"])],
        }
        for text, expected in cases.items():
            with self.subTest(q=text):
                self.assertEqual([(t.negated, t.field, t.values) for t in search.parse_q(text)], expected)

    def test_requests_it_does_not_understand_are_refused(self):
        good = query_of(client_urls.search_url(BASE, (True,) * 6, client_urls.VBR, 1, 1))
        without = lambda name: "&".join(p for p in good.split("&") if not p.startswith(name + "="))
        cases = {
            "empty": "",
            "no q": without("q"),
            "no fmt": without("fmt"),
            "json": good.replace("fmt=xml", "fmt=json"),
            "unknown parameter": good + "&callback=x",
            "sort order": good.replace("sort%5B%5D=", "sort%5B%5D=date+desc", 1),
            "negative rows": good.replace("rows=1", "rows=-1"),
            "rows not a number": good.replace("rows=1", "rows=one"),
            "page zero": good.replace("page=1", "page=0"),
            "q twice": good + "&q=collection%3A%28Mudcat%29",
            "unknown field in fl": good + "&fl%5B%5D=downloads",
            "unknown search field": good.replace("q=collection", "q=year%3A1981+collection"),
            "explicit AND": good.replace("%29+format", "%29+AND+format"),
            "unclosed group": good.replace("DrumfireBand%29", "DrumfireBand"),
            "group ends with OR": good.replace("DrumfireBand%29", "DrumfireBand+OR%29"),
            "values without OR": good.replace("+OR+Onwarde", "+Onwarde"),
            "stream_only other than 1": good.replace("+format", "+-%2Fmetadata%2Fstream_only%3A%282%29+format"),
            "unclosed quote": good.replace("m3u%22", "m3u"),
            "junk after a term": good.replace("%29+format", "%29x+format"),
            "bad UTF-8": good.replace("q=collection", "q=%FFcollection"),
            "no value": good.replace("q=collection%3A", "q=collection%3A+"),
        }
        for name, query in cases.items():
            with self.subTest(case=name):
                with self.assertRaises(search.SearchError):
                    search.parse_request(query)


if __name__ == "__main__":
    unittest.main()
