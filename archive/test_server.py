"""The archive over HTTP on loopback: answers, pictures, faults, control and the command line."""
import datetime
import http.client
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import unittest.mock
import xml.etree.ElementTree as ET
from urllib.parse import urlencode, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import catalogue  # noqa: E402
import client_urls  # noqa: E402
import jpeg  # noqa: E402
import ports  # noqa: E402
import server as server_module  # noqa: E402
import tickets  # noqa: E402

EVERY_BAND = (True,) * 6
SHARED = {}


def shared_catalogue():
    if "catalogue" not in SHARED:
        SHARED["catalogue"] = catalogue.build(1)
    return SHARED["catalogue"]


def http_get(url, agent="Search Session", method="GET", body=None, timeout=10):
    """(status, headers, body) without following redirects."""
    parts = urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=timeout)
    try:
        target = parts.path or "/"
        if parts.query:
            target += "?" + parts.query
        headers = {"User-Agent": agent}
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        connection.request(method, target, body=body, headers=headers)
        response = connection.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
    finally:
        connection.close()


def raw_exchange(url, timeout=5):
    """Sends a GET on a plain socket and returns every byte until the server closes."""
    parts = urlsplit(url)
    with socket.create_connection((parts.hostname, parts.port), timeout=timeout) as connection:
        target = parts.path + ("?" + parts.query if parts.query else "")
        connection.sendall(f"GET {target} HTTP/1.1\r\nHost: {parts.netloc}\r\nConnection: close\r\n\r\n".encode())
        received = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return received
            received += chunk


def split_response(raw):
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {k.strip().lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
    return int(lines[0].split()[1]), headers, body


class ArchiveCase(unittest.TestCase):
    """One server for the class; faults and log are reset before each test."""

    @classmethod
    def setUpClass(cls):
        cls.server = server_module.ArchiveServer(catalogue=shared_catalogue()).start()
        cls.base = cls.server.archive_url()
        cls.tickets = cls.server.ticket_image_url()
        cls.catalogue = cls.server.catalogue

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.control("reset")

    def control(self, endpoint, method="GET", expect=200, **params):
        url = f"{self.server.control_url()}/{endpoint}"
        body = None
        if method == "POST":
            body = urlencode(params)
        elif params:
            url += "?" + urlencode(params)
        status, _, answer = http_get(url, method=method, body=body)
        self.assertEqual(status, expect, answer)
        return json.loads(answer)

    def show_where(self, predicate):
        return next(s for s in self.catalogue.shows if predicate(s))

    def some_urls(self):
        """One address of each faultable kind, each answering 200 without faults."""
        show = self.show_where(lambda s: s.qualities == ("vbr", "64kb") and s.date and "misc" not in s.tags)
        picture = sorted(self.catalogue.images)[0]
        return {
            "reach": self.base,
            "count": client_urls.search_url(self.base, EVERY_BAND, client_urls.VBR, 0, 1),
            "show": client_urls.search_url(self.base, EVERY_BAND, client_urls.VBR, 1, 3),
            "files": client_urls.files_url(self.base, show.identifier),
            "metadata": client_urls.metadata_url(self.base, show.identifier),
            "image": self.tickets + picture,
            "m3u": client_urls.playlist_url(self.base, show.identifier, client_urls.VBR),
            "details": f"{self.base}/details/{show.identifier}",
        }


class AddressTest(ArchiveCase):
    def test_listens_on_loopback_and_names_its_sites(self):
        self.assertEqual(self.server.httpd.server_address[0], "127.0.0.1")
        info = self.server.ready_info()
        self.assertRegex(info["archive_url"], r"^http://127\.0\.0\.1:\d+$")
        self.assertTrue(info["ticket_image_url"].startswith(info["archive_url"] + "/"))
        self.assertTrue(info["ticket_image_url"].endswith("/"))
        self.assertTrue(info["control_url"].startswith(info["archive_url"] + "/"))

    def test_every_kind_answers_without_faults(self):
        for kind, url in self.some_urls().items():
            with self.subTest(kind=kind):
                status, headers, body = http_get(url)
                self.assertEqual(status, 200, body[:200])
                self.assertEqual(int(headers["content-length"]), len(body))
                self.assertIn("no-store", headers["cache-control"])
                self.assertNotIn("connection", headers, "kept alive, as a real server does")

    def test_unknown_addresses_get_404_with_an_html_page(self):
        for url in (f"{self.base}/download/no-such-item/no-such-item_files.xml",
                    f"{self.base}/download/no-such-item/no-such-item_meta.xml",
                    f"{self.base}/details/no-such-item", f"{self.base}/nothing/here",
                    f"{self.tickets}images/tickets/t000000.jpg",
                    client_urls.files_url(self.base, "misc1982-09-11.nofiles"),
                    client_urls.metadata_url(self.base, "misc1983-10-14.nometa")):
            with self.subTest(url=url):
                status, headers, body = http_get(url)
                self.assertEqual(status, 404)
                self.assertTrue(headers["content-type"].startswith("text/html"))
                self.assertIn(b"<html>", body)

    def test_post_outside_control_is_refused(self):
        self.assertEqual(http_get(self.base + "/", method="POST", body="")[0], 405)


class SearchAnswerTest(ArchiveCase):
    def parse(self, url):
        status, headers, body = http_get(url)
        self.assertEqual(status, 200, body)
        self.assertTrue(headers["content-type"].startswith("text/xml"))
        return ET.fromstring(body)

    def test_count_answer_has_the_service_shape(self):
        root = self.parse(client_urls.search_url(self.base, EVERY_BAND, client_urls.KBPS64, 0, 1))
        self.assertEqual(root.tag, "response")
        self.assertEqual(root[0].tag, "lst")
        self.assertEqual(root[0].get("name"), "responseHeader")
        result = root.find("result")
        self.assertEqual(result.get("name"), "response")
        self.assertEqual(result.get("start"), "0")
        expected = [s for s in self.catalogue.shows if s.collection in client_urls.COLLECTIONS
                    and "64kb" in s.qualities and not s.stream_only]
        self.assertEqual(int(result.get("numFound")), len(expected))
        self.assertEqual(result.findall("doc"), [])
        named = [e.get("name") for e in root.iter() if e.get("name") in client_urls.FIELDS]
        self.assertEqual(named, [], "field names outside a doc would be read as fields")

    def test_show_answer_holds_one_doc_with_typed_fields(self):
        root = self.parse(client_urls.search_url(self.base, EVERY_BAND, client_urls.VBR, 1, 5))
        docs = root.findall("result/doc")
        self.assertEqual(len(docs), 1)
        self.assertEqual(root.find("result").get("start"), "4")
        types = {"avg_rating": "float", "num_reviews": "int", "date": "date", "description": "str",
                 "identifier": "str", "title": "str", "creator": ("arr", "str")}
        for field in docs[0]:
            with self.subTest(field=field.get("name")):
                self.assertIn(field.tag, types[field.get("name")])
                if field.tag == "arr":
                    self.assertTrue(all(child.tag == "str" for child in field))
                else:
                    self.assertTrue(field.text and field.text.strip() == field.text)

    def test_fields_follow_each_show(self):
        cases = {
            "creator as plain text": lambda s: not s.creator_as_list,
            "two creators": lambda s: len(s.creators) == 2,
            "no rating": lambda s: s.avg_rating is None and s.collection != catalogue.MISC_COLLECTION,
            "no description": lambda s: s.description is None,
            "venue with accents": lambda s: "non_ascii_venue" in s.tags,
            "no date": lambda s: s.date is None,
        }
        for name, predicate in cases.items():
            show = self.show_where(predicate)
            with self.subTest(case=name, identifier=show.identifier):
                doc = self.parse(client_urls.identifier_search_url(self.base, show.identifier)).find("result/doc")
                creator = doc.find("*[@name='creator']")
                values = [c.text for c in creator] if creator.tag == "arr" else [creator.text]
                self.assertEqual(values, show.creators)
                rating = doc.find("float[@name='avg_rating']")
                self.assertEqual(rating is None, show.avg_rating is None)
                if rating is not None:
                    self.assertAlmostEqual(float(rating.text), show.avg_rating)
                    self.assertEqual(int(doc.find("int[@name='num_reviews']").text), show.num_reviews)
                description = doc.find("str[@name='description']")
                self.assertEqual(None if description is None else description.text, show.description)
                date = doc.find("date[@name='date']")
                self.assertEqual(None if date is None else date.text[:10], show.date and show.date.isoformat())
                title = doc.find("str[@name='title']")
                self.assertEqual(title.text, show.title)

    def test_bad_search_gets_400(self):
        status, _, body = http_get(f"{self.base}/advancedsearch.php?q=year%3A1981&fmt=xml")
        self.assertEqual(status, 400)
        self.assertIn(b"year", body)


class ItemDocumentsTest(ArchiveCase):
    def fetch(self, url, content_type):
        status, headers, body = http_get(url)
        self.assertEqual(status, 200, url)
        self.assertTrue(headers["content-type"].startswith(content_type), headers["content-type"])
        return body

    def test_files_list_names_the_mp3s_of_each_quality(self):
        for qualities in (("vbr", "64kb"), ("vbr",), ("64kb",)):
            show = self.show_where(lambda s: s.qualities == qualities and "misc" not in s.tags)
            with self.subTest(qualities=qualities):
                root = ET.fromstring(self.fetch(client_urls.files_url(self.base, show.identifier), "text/xml"))
                self.assertEqual(root.tag, "files")
                formats = [f.find("format").text for f in root.findall("file")]
                self.assertEqual(formats.count("VBR MP3"), len(show.tracks) if "vbr" in qualities else 0)
                self.assertEqual(formats.count("64Kbps MP3"), len(show.tracks) if "64kb" in qualities else 0)
                for entry in root.findall("file"):
                    self.assertTrue(entry.get("name"))
                    self.assertIn(entry.get("source"), ("original", "derivative", "metadata"))
                titled = [f for f in root.findall("file") if f.find("format").text in ("VBR MP3", "64Kbps MP3")]
                for entry in titled:
                    self.assertIsNotNone(entry.find("track"))
                    self.assertIsNotNone(entry.find("length"))

    def test_metadata_gives_credits_as_the_catalogue_says(self):
        cases = {
            "named taper": lambda s: s.taper and s.taper.lower() != "unknown",
            "unknown taper": lambda s: s.taper == "unknown",
            "Unknown taper": lambda s: s.taper == "Unknown",
            "no taper": lambda s: s.taper is None and "misc" not in s.tags,
            "no transferer": lambda s: s.transferer is None and "misc" not in s.tags,
        }
        for name, predicate in cases.items():
            show = self.show_where(predicate)
            with self.subTest(case=name):
                root = ET.fromstring(self.fetch(client_urls.metadata_url(self.base, show.identifier), "text/xml"))
                self.assertEqual(root.tag, "metadata")
                for element, value in (("taper", show.taper), ("transferer", show.transferer)):
                    node = root.find(element)
                    self.assertEqual(None if node is None else node.text, value)
                self.assertEqual(root.find("venue").text, show.venue)

    def test_playlists_list_the_served_tracks_in_play_order(self):
        show = self.show_where(lambda s: "disc_restart" in s.tags and len(s.qualities) == 2
                               and not s.layout["upper_case"])
        for bitrate, marker in ((client_urls.VBR, ".mp3"), (client_urls.KBPS64, "_64kb.mp3")):
            with self.subTest(bitrate=bitrate):
                text = self.fetch(client_urls.playlist_url(self.base, show.identifier, bitrate), "audio/x-mpegurl")
                lines = text.decode().splitlines()
                self.assertEqual(len(lines), len(show.tracks))
                prefix = f"{self.base}/download/{show.identifier}/"
                for line, track in zip(lines, show.tracks):
                    self.assertEqual(line, prefix + track.stem + marker)
                audio = self.fetch(lines[0], "audio/mpeg")
                self.assertEqual(audio[:2], b"\xff\xfb")
        only_vbr = self.show_where(lambda s: s.qualities == ("vbr",))
        status, _, _ = http_get(client_urls.playlist_url(self.base, only_vbr.identifier, client_urls.KBPS64))
        self.assertEqual(status, 404)

    def test_details_page_shows_the_show(self):
        show = self.show_where(lambda s: "non_ascii_venue" in s.tags)
        page = self.fetch(f"{self.base}/details/{show.identifier}", "text/html").decode("utf-8")
        self.assertIn(show.venue, page)
        self.assertIn(show.band, page)


class BlobTest(ArchiveCase):
    def test_bodies_of_exact_sizes(self):
        for size, kind in ((0, "text"), (1023, "text"), (1024, "text"), (4194304, "jpeg"), (4194305, "jpeg")):
            with self.subTest(size=size, kind=kind):
                status, headers, body = http_get(f"{self.base}/_blob?size={size}&type={kind}")
                self.assertEqual(status, 200)
                self.assertEqual(len(body), size)
                if kind == "jpeg":
                    self.assertEqual(headers["content-type"], "image/jpeg")
                    self.assertIsNotNone(jpeg.read_frame_size(body))
                    self.assertEqual(body[-2:], b"\xff\xd9")

    def test_sizes_it_cannot_make_are_refused(self):
        for query in ("size=-1", "size=x", "size=67108865", "size=10&type=jpeg", ""):
            with self.subTest(query=query):
                self.assertEqual(http_get(f"{self.base}/_blob?{query}")[0], 400)


class PictureTest(ArchiveCase):
    def test_pictures_are_baseline_jpegs_of_their_size(self):
        chosen = {}
        for address, plan in sorted(self.catalogue.images.items()):
            chosen.setdefault((plan.kind, tickets.rotates(plan.width, plan.height)), plan)
            chosen.setdefault(plan.grayscale, plan)
        self.assertEqual(len(chosen), 6)
        for plan in chosen.values():
            with self.subTest(address=plan.address):
                status, headers, body = http_get(self.tickets + plan.address)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], "image/jpeg")
                self.assertEqual(body[:2], b"\xff\xd8")
                self.assertEqual(body[-2:], b"\xff\xd9")
                self.assertEqual(jpeg.read_frame_size(body), (plan.width, plan.height, 1 if plan.grayscale else 3))

    def test_date_addresses_follow_the_plan(self):
        per_date = {}
        for plan in self.catalogue.images.values():
            per_date.setdefault(plan.date_key, set()).add((plan.kind, plan.variant))
        alternate_only = next(k for k, held in sorted(per_date.items()) if held == {("ticket", "alt")})
        nothing = self.catalogue.dates_without_image()[0]
        cases = {alternate_only: [404, 200, 404, 404], nothing: [404, 404, 404, 404]}
        for key, statuses in cases.items():
            date = datetime.date(2000 + int(key[:2]) if int(key[:2]) < 50 else 1900 + int(key[:2]),
                                 int(key[2:4]), int(key[4:]))
            with self.subTest(date=key):
                self.assertEqual([http_get(u)[0] for u in client_urls.image_urls(self.tickets, date)], statuses)


class FaultTest(ArchiveCase):
    def set_fault(self, **items):
        return self.control("faults", **items)["faults"]

    def test_a_fault_hits_only_its_own_kind(self):
        urls = self.some_urls()
        for kind in ("reach", "count", "show", "files", "metadata", "image"):
            with self.subTest(kind=kind):
                self.control("faults", clear="1", **{kind: "status404"})
                for other, url in urls.items():
                    self.assertEqual(http_get(url)[0], 404 if other == kind else 200, other)

    def test_status_faults_answer_an_html_page(self):
        url = self.some_urls()["count"]
        for fault, status in (("status500", 500), ("status404", 404)):
            with self.subTest(fault=fault):
                self.set_fault(count=fault)
                got, headers, body = http_get(url)
                self.assertEqual(got, status)
                self.assertTrue(headers["content-type"].startswith("text/html"))
                self.assertIn(b"<html>", body)

    def test_latency_delays_the_answer(self):
        url = self.some_urls()["files"]
        self.set_fault(set="files=latency:300,files=status500")
        started = time.monotonic()
        status = http_get(url)[0]
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        self.assertEqual(status, 500)

    def test_latency_is_the_whole_delay_however_long_the_answer_takes_to_make(self):
        # The server's own time to make an answer runs inside the latency,
        # as a real server's runs while the request is on the wire; it must
        # not be added to it (which slowed every benchmark round trip).
        url = self.some_urls()["files"]
        router = self.server.router
        plain_route = router.route

        def slow_route(path, query):
            route = plain_route(path, query)
            plain_build = route.build

            def slow_build():
                time.sleep(0.4)
                return plain_build()

            route.build = slow_build
            return route

        router.route = slow_route
        try:
            for latency, least, most in ((600, 0.6, 0.9), (0, 0.4, 0.7)):
                with self.subTest(latency=latency):
                    self.set_fault(files=f"latency:{latency}")
                    started = time.monotonic()
                    status = http_get(url)[0]
                    took = time.monotonic() - started
                    self.assertEqual(status, 200)
                    self.assertGreaterEqual(took, least)
                    self.assertLess(took, most)
        finally:
            router.route = plain_route

    def test_truncate_announces_more_than_it_sends(self):
        urls = self.some_urls()
        for kind in ("files", "image"):
            with self.subTest(kind=kind):
                self.set_fault(**{kind: "truncate"})
                status, headers, body = split_response(raw_exchange(urls[kind]))
                self.assertEqual(status, 200)
                self.assertGreater(int(headers["content-length"]), len(body))
                self.assertGreater(len(body), 0)
                with self.assertRaises(http.client.IncompleteRead):
                    http_get(urls[kind])

    def test_reset_drops_the_connection(self):
        self.set_fault(metadata="reset")
        with self.assertRaises(ConnectionResetError):
            raw_exchange(self.some_urls()["metadata"])

    def test_hang_never_answers_but_others_are_served(self):
        urls = self.some_urls()
        self.set_fault(show="hang")
        parts = urlsplit(urls["show"])
        with socket.create_connection((parts.hostname, parts.port), timeout=0.5) as hung:
            hung.sendall(f"GET {parts.path}?{parts.query} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
            self.assertEqual(http_get(urls["reach"])[0], 200)
            self.assertEqual(http_get(urls["count"])[0], 200)
            with self.assertRaises(socket.timeout):
                hung.recv(1)

    def test_stall_sends_the_headers_and_half_the_body_then_nothing(self):
        urls = self.some_urls()
        whole = http_get(urls["reach"])[2]
        self.set_fault(reach="stall")
        parts = urlsplit(urls["reach"])
        with socket.create_connection((parts.hostname, parts.port), timeout=0.5) as stalled:
            stalled.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            answer = b""
            while b"\r\n\r\n" not in answer or len(answer.split(b"\r\n\r\n", 1)[1]) < len(whole) // 2:
                answer += stalled.recv(65536)
            head, body = answer.split(b"\r\n\r\n", 1)
            self.assertIn(f"Content-Length: {len(whole)}".encode(), head)
            self.assertEqual(body, whole[:len(whole) // 2])
            self.assertEqual(http_get(urls["count"])[0], 200)
            with self.assertRaises(socket.timeout):
                stalled.recv(1)

    def test_empty_and_redirect(self):
        urls = self.some_urls()
        plain = http_get(urls["files"])[2]
        self.set_fault(files="empty")
        status, _, body = http_get(urls["files"])
        self.assertEqual((status, body), (200, b""))
        self.set_fault(files="redirect")
        status, headers, _ = http_get(urls["files"])
        self.assertEqual(status, 302)
        self.assertTrue(headers["location"].startswith(self.base + "/_redirected/download/"))
        self.assertEqual(http_get(headers["location"]), (200, unittest.mock.ANY, plain))

    def test_malformed_documents_do_not_parse(self):
        urls = self.some_urls()
        for kind in ("count", "show", "files", "metadata"):
            with self.subTest(kind=kind):
                self.set_fault(**{kind: "malformed"})
                status, _, body = http_get(urls[kind])
                self.assertEqual(status, 200)
                self.assertTrue(body.startswith(b"<?xml"))
                with self.assertRaises(ET.ParseError):
                    ET.fromstring(body)
        self.set_fault(image="malformed")
        body = http_get(urls["image"])[2]
        self.assertEqual(body[:2], b"\xff\xd8")
        self.assertIsNone(jpeg.read_frame_size(body))

    def test_doctype_is_declared_before_the_root(self):
        urls = self.some_urls()
        for kind, root in (("count", b"response"), ("files", b"files"), ("metadata", b"metadata")):
            with self.subTest(kind=kind):
                plain = http_get(urls[kind])[2]
                self.set_fault(**{kind: "doctype"})
                body = http_get(urls[kind])[2]
                declaration_end = body.index(b"?>") + 2
                self.assertTrue(body[declaration_end:].lstrip().startswith(b"<!DOCTYPE " + root + b" ["))
                self.assertEqual(body[body.index(b"]>") + 2:], plain[declaration_end:])

    def test_big_image_passes_four_mebibytes_and_stays_a_jpeg(self):
        plan = self.catalogue.images[sorted(self.catalogue.images)[0]]
        self.set_fault(image="bigimage")
        for url, size in ((self.tickets + plan.address, (plan.width, plan.height)),
                          (self.tickets + "images/tickets/t000000.jpg", None)):
            with self.subTest(url=url):
                status, _, body = http_get(url)
                self.assertEqual(status, 200)
                self.assertGreater(len(body), 4 * 1024 * 1024)
                frame = jpeg.read_frame_size(body)
                self.assertIsNotNone(frame)
                if size:
                    self.assertEqual(frame[:2], size)

    def test_limited_faults_wear_off(self):
        url = self.some_urls()["image"]
        self.set_fault(image="status500*2")
        self.assertEqual([http_get(url)[0] for _ in range(3)], [500, 500, 200])

    def test_star_sets_every_kind_and_none_clears(self):
        urls = self.some_urls()
        table = self.set_fault(**{"*": "status500"})
        self.assertEqual(set(table), {"reach", "count", "show", "files", "metadata", "image", "m3u", "details",
                                      "audio", "blob", "other"})
        self.assertEqual(http_get(urls["reach"])[0], 500)
        self.assertEqual(http_get(urls["image"])[0], 500)
        self.assertEqual(self.set_fault(**{"*": "none"}), {})
        self.assertEqual(http_get(urls["reach"])[0], 200)

    def test_faults_can_be_posted(self):
        answer = self.control("faults", method="POST", set="count=status500,files=latency:50")
        self.assertEqual(answer["faults"], {"count": {"mode": "status500"}, "files": {"latency": 50}})

    def test_senseless_faults_are_refused_and_change_nothing(self):
        self.set_fault(count="status500")
        for items in ({"image": "doctype"}, {"files": "bigimage"}, {"printer": "reset"}, {"files": "latency"},
                      {"files": "explode"}, {"files": "status500*0"}, {"set": "count=none,files"}):
            with self.subTest(items=items):
                answer = self.control("faults", expect=400, **items)
                self.assertIn("error", answer)
                self.assertEqual(answer["faults"], {"count": {"mode": "status500"}})

    def test_faults_given_at_start(self):
        with server_module.ArchiveServer(catalogue=shared_catalogue(), fault_list="reach=status500,image=empty") as s:
            self.assertEqual(http_get(s.archive_url())[0], 500)
            self.assertEqual(http_get(s.ticket_image_url() + sorted(s.catalogue.images)[0])[2], b"")
            self.assertEqual(http_get(client_urls.files_url(s.archive_url(), s.catalogue.shows[0].identifier))[0],
                             200)

    def test_stopping_releases_hung_requests(self):
        hung_server = server_module.ArchiveServer(catalogue=shared_catalogue(), fault_list="files=hang").start()
        url = client_urls.files_url(hung_server.archive_url(), hung_server.catalogue.shows[0].identifier)
        parts = urlsplit(url)
        with socket.create_connection((parts.hostname, parts.port), timeout=5) as hung:
            hung.sendall(f"GET {parts.path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
            time.sleep(0.2)
            stopper = threading.Thread(target=hung_server.stop)
            stopper.start()
            stopper.join(5)
            self.assertFalse(stopper.is_alive())
            self.assertEqual(hung.recv(1), b"")


class RequestLogTest(ArchiveCase):
    def test_requests_are_counted_per_kind_with_their_agent(self):
        urls = self.some_urls()
        http_get(urls["reach"], agent="Test Session")
        for kind in ("count", "show", "files", "metadata", "image", "image"):
            http_get(urls[kind])
        http_get(self.tickets + "images/passes/b000000a.jpg")
        log = self.control("requests")
        self.assertEqual(log["counts"], {"reach": 1, "count": 1, "show": 1, "files": 1, "metadata": 1, "image": 3})
        self.assertEqual(log["total"], 8)
        self.assertEqual(log["requests"][0]["agent"], "Test Session")
        self.assertEqual(log["requests"][-1]["status"], 404)
        count = urlsplit(urls["count"])
        self.assertEqual(log["requests"][1]["target"], f"{count.path}?{count.query}")
        self.control("requests", clear="1")
        self.assertEqual(self.control("requests")["total"], 0)

    def test_faults_are_recorded_in_the_log(self):
        self.control("faults", set="files=latency:10,files=status500")
        http_get(self.some_urls()["files"])
        entry = self.control("requests")["requests"][0]
        self.assertEqual((entry["kind"], entry["fault"], entry["status"]), ("files", "latency:10+status500", 500))

    def test_connections_are_kept_alive_numbered_and_counted(self):
        urls = self.some_urls()
        parts = urlsplit(self.base)
        first = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
        second = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
        try:
            for connection, kinds in ((first, ("reach", "count", "show")), (second, ("files",)), (first, ("image",))):
                for kind in kinds:
                    target = urlsplit(urls[kind])
                    connection.request("GET", (target.path or "/") + ("?" + target.query if target.query else ""))
                    response = connection.getresponse()
                    response.read()
                    self.assertEqual(response.status, 200, kind)
        finally:
            first.close()
            second.close()
        # An answer's end is logged just after its last byte went out: the
        # client may have read it first.
        deadline = time.monotonic() + 10
        log = self.control("requests")
        while any(entry["end"] is None for entry in log["requests"]) and time.monotonic() < deadline:
            time.sleep(0.01)
            log = self.control("requests")
        self.assertEqual(log["connections"], 2)
        numbers = [entry["connection"] for entry in log["requests"]]
        self.assertEqual(len(set(numbers)), 2)
        self.assertEqual(numbers, [numbers[0]] * 3 + [numbers[3], numbers[0]])
        for entry in log["requests"]:
            self.assertLessEqual(entry["time"], entry["end"])
        # Each request shows when its connection was accepted: the same for
        # every request of a connection, before the first of them arrived.
        accepted = {}
        for entry in log["requests"]:
            self.assertEqual(accepted.setdefault(entry["connection"], entry["connected"]), entry["connected"])
            self.assertLessEqual(entry["connected"], entry["time"])
        self.assertLess(accepted[numbers[0]], accepted[numbers[3]])
        self.control("requests", clear="1")
        self.assertEqual(self.control("requests")["connections"], 0)

    def test_idle_connections_can_be_closed_as_a_keep_alive_timeout_does(self):
        parts = urlsplit(self.base)
        kept = socket.create_connection((parts.hostname, parts.port), timeout=10)
        ahead = socket.create_connection((parts.hostname, parts.port), timeout=10)
        try:
            kept.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            answer = b""
            while b"</html>" not in answer:
                chunk = kept.recv(65536)
                self.assertTrue(chunk, "the answer broke off")
                answer += chunk
            self.assertNotIn(b"Connection: close", answer)
            # The server takes the connection opened ahead in its own time.
            deadline = time.monotonic() + 10
            while self.control("requests")["connections"] < 2 and time.monotonic() < deadline:
                time.sleep(0.01)
            # The control request's own connection is busy, so not closed;
            # connections of earlier requests may still be winding down.
            self.assertGreaterEqual(self.control("close_idle")["closed"], 2)
            for connection in (kept, ahead):
                self.assertEqual(connection.recv(16), b"", "the server closed it")
        finally:
            kept.close()
            ahead.close()
        status, _, _ = http_get(self.base + "/")
        self.assertEqual(status, 200)
        # The control request's own connection closes after its answer.
        status, headers, _ = http_get(self.server.control_url() + "/close_idle")
        self.assertEqual(status, 200)
        self.assertEqual(headers.get("connection"), "close")

    def test_a_new_connection_pays_the_setup_delay_once(self):
        self.control("faults", set="connect=latency:300,count=latency:50")
        parts = urlsplit(self.base)
        count = urlsplit(self.some_urls()["count"])
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
        times = []
        try:
            for _ in range(2):
                started = time.monotonic()
                connection.request("GET", f"{count.path}?{count.query}")
                connection.getresponse().read()
                times.append(time.monotonic() - started)
        finally:
            connection.close()
        self.assertGreaterEqual(times[0], 0.35)
        self.assertGreaterEqual(times[1], 0.05)
        self.assertLess(times[1], 0.3)
        log = self.control("requests")
        self.assertEqual([entry["fault"] for entry in log["requests"]], ["connect:300+latency:50", "latency:50"])
        self.assertEqual(self.control("faults")["faults"]["connect"], {"latency": 300})

    def test_overcount_and_undercount_change_only_the_count(self):
        urls = self.some_urls()
        _, _, honest = http_get(urls["count"])
        self.control("faults", set="count=overcount*1")
        _, _, inflated = http_get(urls["count"])
        found = lambda body: int(re.search(rb'numFound="(\d+)"', body).group(1))
        self.assertEqual(found(inflated), found(honest) * 2 + 5)
        self.assertEqual(found(http_get(urls["count"])[2]), found(honest))
        self.control("faults", expect=400, set="show=overcount")
        self.control("faults", set="count=undercount*1")
        self.assertEqual(found(http_get(urls["count"])[2]), (found(honest) + 1) // 2)
        self.assertEqual(found(http_get(urls["count"])[2]), found(honest))
        self.control("faults", expect=400, set="show=undercount")

    def test_connect_takes_only_a_setup_delay_and_star_leaves_it(self):
        self.control("faults", expect=400, set="connect=status500")
        self.control("faults", set="*=latency:5")
        self.assertNotIn("connect", self.control("faults")["faults"])

    def test_catalogue_and_show_descriptions(self):
        summary = self.control("catalogue")
        self.assertEqual(summary["seed"], 1)
        self.assertEqual(summary["shows_count"], len(self.catalogue.shows))
        self.assertGreater(summary["varieties"]["disc_restart"], 0)
        show = self.catalogue.shows[10]
        full = self.control("show", id=show.identifier)
        self.assertEqual([t["song"] for t in full["tracks"]], [t.song for t in show.tracks])
        self.assertEqual(self.control("show", expect=404, id="nothing")["error"], "no such show")
        images = self.control("images")["images"]
        self.assertEqual(len(images), len(self.catalogue.images))


class NotListeningTest(unittest.TestCase):
    def test_closed_port_refuses_connections(self):
        port = ports.closed_port()
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=2).close()


class CommandLineTest(unittest.TestCase):
    SCRIPT = os.path.join(HERE, "server.py")

    def start(self, *arguments):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        ready = os.path.join(folder, "ready.json")
        process = subprocess.Popen([sys.executable, self.SCRIPT, "--port", "0", "--ready-file", ready,
                                    "--max-lifetime", "60", *arguments], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, process)
        deadline = time.monotonic() + 20
        while not os.path.exists(ready):
            self.assertIsNone(process.poll(), process.stderr.read() if process.poll() is not None else "")
            self.assertLess(time.monotonic(), deadline, "no ready file")
            time.sleep(0.05)
        with open(ready, encoding="utf-8") as handle:
            line = handle.read()
        self.assertEqual(line.count("\n"), 1)
        self.assertEqual(process.stdout.readline(), line)
        return process, json.loads(line)

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.kill()
        process.wait(10)
        process.stdout.close()
        process.stderr.close()

    def test_ready_line_faults_and_stop_endpoint(self):
        process, info = self.start("--seed", "3", "--faults", "count=status500")
        self.assertEqual(set(info) >= {"archive_url", "ticket_image_url", "control_url"}, True)
        self.assertEqual(info["pid"], process.pid)
        self.assertEqual(http_get(info["archive_url"])[0], 200)
        self.assertEqual(http_get(client_urls.search_url(info["archive_url"], EVERY_BAND, 0, 0, 1))[0], 500)
        self.assertEqual(json.loads(http_get(info["control_url"] + "/catalogue")[2])["seed"], 3)
        http_get(info["control_url"] + "/stop")
        self.assertEqual(process.wait(10), 0)

    @unittest.skipUnless(hasattr(signal, "SIGTERM") and os.name == "posix", "POSIX signals")
    def test_terminate_stops_cleanly(self):
        process, info = self.start()
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(10), 0)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", info["port"]), timeout=2).close()

    def test_bad_fault_list_is_refused(self):
        result = subprocess.run([sys.executable, self.SCRIPT, "--faults", "count=explode"], capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn("explode", result.stderr)

    def test_fixture_starts_and_stops_a_detached_server(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        fixture = os.path.join(HERE, "fixture.py")
        started = subprocess.run([sys.executable, fixture, "start", folder, "--seed", "4"], capture_output=True,
                                 text=True, timeout=60)
        self.assertEqual(started.returncode, 0, started.stderr)
        info = json.loads(started.stdout)
        with open(os.path.join(folder, "ready.json"), encoding="utf-8") as ready:
            self.assertEqual(json.loads(ready.read()), info)
        self.addCleanup(lambda: os.path.exists(os.path.join(folder, "ready.json")) and
                        subprocess.run([sys.executable, fixture, "stop", folder], timeout=60))
        self.assertEqual(http_get(info["archive_url"])[0], 200)
        stopped = subprocess.run([sys.executable, fixture, "stop", folder], capture_output=True, text=True,
                                 timeout=60)
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertFalse(os.path.exists(os.path.join(folder, "ready.json")))
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", info["port"]), timeout=2).close()

    def test_closed_port_option(self):
        result = subprocess.run([sys.executable, self.SCRIPT, "--closed-port"], capture_output=True, text=True,
                                timeout=30, check=True)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", int(result.stdout)), timeout=2).close()


class TlsTest(unittest.TestCase):
    """--tls: https with a certificate made at start, verified by clients that trust its file."""

    @classmethod
    def setUpClass(cls):
        cls.archive = server_module.ArchiveServer(seed=1, catalogue=shared_catalogue(), use_tls=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.archive.stop()

    def setUp(self):
        self.archive.log.clear()

    def context(self):
        context = ssl.create_default_context(cafile=self.archive.ready_info()["ca_file"])
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        return context

    def get(self, connection, target):
        connection.request("GET", target, headers={"User-Agent": "Tls Test"})
        response = connection.getresponse()
        return response.status, response.read()

    def test_addresses_are_https_and_name_the_certificate(self):
        info = self.archive.ready_info()
        for key in ("archive_url", "ticket_image_url", "control_url"):
            self.assertTrue(info[key].startswith("https://127.0.0.1:"), key)
        self.assertTrue(os.path.isfile(info["ca_file"]))

    def test_requests_note_their_connection_and_whether_its_session_was_resumed(self):
        parts = urlsplit(self.archive.archive_url())
        context = self.context()
        first = http.client.HTTPSConnection(parts.hostname, parts.port, context=context, timeout=10)
        try:
            self.assertEqual(self.get(first, "/")[0], 200)
            self.assertEqual(self.get(first, "/_blob?size=10")[0], 200)
            session = first.sock.session
        finally:
            first.close()
        # A new connection offering the first one's session.
        with context.wrap_socket(socket.create_connection((parts.hostname, parts.port), timeout=10),
                                 server_hostname=parts.hostname, session=session) as second:
            second.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            received = b""
            while chunk := second.recv(65536):
                received += chunk
        self.assertEqual(split_response(received)[0], 200)
        entries = self.archive.log.snapshot()["requests"]
        self.assertEqual([(e["connection"] - entries[0]["connection"], e["tls_resumed"]) for e in entries],
                         [(0, False), (0, False), (1, True)])

    def test_a_client_that_does_not_trust_the_certificate_is_refused_and_counted(self):
        parts = urlsplit(self.archive.archive_url())
        connection = http.client.HTTPSConnection(parts.hostname, parts.port, context=ssl.create_default_context(),
                                                 timeout=10)
        with self.assertRaises(ssl.SSLCertVerificationError):
            self.get(connection, "/")
        connection.close()
        deadline = time.monotonic() + 5
        while self.archive.log.snapshot()["tls_failures"] < 1 and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.archive.log.snapshot()["tls_failures"], 1)
        self.assertEqual(self.archive.log.snapshot()["total"], 0)

    def test_the_certificate_goes_with_the_server(self):
        archive = server_module.ArchiveServer(seed=1, catalogue=shared_catalogue(), use_tls=True).start()
        folder = os.path.dirname(archive.ready_info()["ca_file"])
        self.assertTrue(os.path.isdir(folder))
        archive.stop()
        self.assertFalse(os.path.exists(folder))


if __name__ == "__main__":
    unittest.main()
