"""The archive over HTTP/2 (--tls --h2): ALPN, streams side by side, flow control, resets, faults, the log."""
import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import client_urls  # noqa: E402
import http2  # noqa: E402  (finds Debian's h2 when this Python does not)
import server as server_module  # noqa: E402
import test_server  # noqa: E402

h2 = http2.h2
AGENT = "H2 Test"


class H2Client:
    """One HTTP/2 connection, driven by hand: streams are opened, reset and read as a test says."""

    def __init__(self, archive, protocols=("h2", "http/1.1")):
        parts = urlsplit(archive.archive_url())
        context = ssl.create_default_context(cafile=archive.ready_info()["ca_file"])
        context.set_alpn_protocols(list(protocols))
        self.started = time.monotonic()
        raw = socket.create_connection((parts.hostname, parts.port), timeout=10)
        self.sock = context.wrap_socket(raw, server_hostname=parts.hostname)
        self.authority = parts.netloc
        self.protocol = self.sock.selected_alpn_protocol()
        self.conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True, header_encoding="utf-8"))
        self.auto_ack = True     # acknowledge data as it arrives (else the windows stay shut)
        self.held = []           # (size, stream) received while auto_ack was off
        self.streams = {}        # id -> {"headers", "data", "ended", "reset", "done_at"}
        self.goaway = None
        self.closed = False
        if self.protocol == "h2":
            self.conn.initiate_connection()
            self._flush()

    def _flush(self):
        data = self.conn.data_to_send()
        if data:
            self.sock.sendall(data)

    def get(self, target, method="GET", body=None):
        """Opens a stream with the request (a small body fits the first window); its id."""
        stream_id = self.conn.get_next_available_stream_id()
        headers = [(":method", method), (":scheme", "https"), (":authority", self.authority), (":path", target),
                   ("user-agent", AGENT)]
        if body is not None:
            headers += [("content-type", "application/x-www-form-urlencoded"), ("content-length", str(len(body)))]
        self.conn.send_headers(stream_id, headers, end_stream=body is None)
        if body is not None:
            self.conn.send_data(stream_id, body, end_stream=True)
        self.streams[stream_id] = {"headers": None, "data": bytearray(), "ended": False, "reset": None,
                                   "done_at": None}
        self._flush()
        return stream_id

    def reset(self, stream_id):
        self.conn.reset_stream(stream_id, h2.errors.ErrorCodes.CANCEL)
        self.streams[stream_id]["reset"] = "by client"
        self._flush()

    def acknowledge_held(self):
        """Opens the windows again by what came while auto_ack was off (the connection's, if the stream is gone)."""
        self.auto_ack = True
        for size, stream_id in self.held:
            self.conn.acknowledge_received_data(size, stream_id)
        self.held.clear()
        self._flush()

    def done(self, stream_id):
        stream = self.streams[stream_id]
        return stream["ended"] or stream["reset"] is not None

    def pump(self, until, timeout=10):
        """Reads and handles frames until until() holds; False if timeout passed first."""
        deadline = time.monotonic() + timeout
        while not until():
            left = deadline - time.monotonic()
            if left <= 0 or self.closed:
                return until()
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return until()
            if not data:
                self.closed = True
                continue
            for event in self.conn.receive_data(data):
                self._on(event)
            self._flush()
        return True

    def _on(self, event):
        now = time.monotonic()
        stream = self.streams.get(getattr(event, "stream_id", None))
        if isinstance(event, h2.events.ResponseReceived) and stream:
            stream["headers"] = dict(event.headers)
        elif isinstance(event, h2.events.DataReceived):
            if stream:
                stream["data"] += event.data
            if self.auto_ack:
                self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            else:
                self.held.append((event.flow_controlled_length, event.stream_id))
        elif isinstance(event, h2.events.StreamEnded) and stream:
            stream["ended"], stream["done_at"] = True, now
        elif isinstance(event, h2.events.StreamReset) and stream:
            stream["reset"], stream["done_at"] = event.error_code, now
        elif isinstance(event, h2.events.ConnectionTerminated):
            self.goaway = event

    def wait_all(self, stream_ids, timeout=10):
        return self.pump(lambda: all(self.done(s) for s in stream_ids), timeout)

    def status(self, stream_id):
        headers = self.streams[stream_id]["headers"]
        return int(headers[":status"]) if headers else None

    def body(self, stream_id):
        return bytes(self.streams[stream_id]["data"])

    def close(self):
        try:
            self.conn.close_connection()
            self._flush()
        except (OSError, h2.exceptions.H2Error):
            pass
        self.sock.close()


class Http2Case(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = server_module.ArchiveServer(seed=1, catalogue=test_server.shared_catalogue(), use_tls=True,
                                                  use_h2=True).start()
        cls.catalogue = cls.archive.catalogue
        cls.show = next(s for s in cls.catalogue.shows if s.qualities == ("vbr", "64kb") and "misc" not in s.tags)

    @classmethod
    def tearDownClass(cls):
        cls.archive.stop()

    def setUp(self):
        self.archive.faults.clear()
        self.archive.log.clear()

    def client(self, **options):
        client = H2Client(self.archive, **options)
        self.addCleanup(client.close)
        self.assertEqual(client.protocol, "h2")
        return client

    def files_target(self, show=None):
        return urlsplit(client_urls.files_url(self.archive.archive_url(), (show or self.show).identifier)).path

    def metadata_target(self, show=None):
        return urlsplit(client_urls.metadata_url(self.archive.archive_url(), (show or self.show).identifier)).path

    def log(self, count, timeout=5):
        """The log once count requests have their answers' ends in it."""
        deadline = time.monotonic() + timeout
        while True:
            snapshot = self.archive.log.snapshot()
            finished = [e for e in snapshot["requests"] if e["end"] is not None]
            if len(finished) >= count or time.monotonic() > deadline:
                return snapshot
            time.sleep(0.02)

    def http11_body(self, target):
        """(status, body) of the same request over HTTPS with HTTP/1.1 (logged like any other)."""
        parts = urlsplit(self.archive.archive_url())
        context = ssl.create_default_context(cafile=self.archive.ready_info()["ca_file"])
        connection = http.client.HTTPSConnection(parts.hostname, parts.port, context=context, timeout=10)
        try:
            connection.request("GET", target, headers={"User-Agent": AGENT})
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()


class NegotiationTest(Http2Case):
    def test_alpn_selects_h2_only_when_the_archive_offers_it(self):
        cases = [(self.archive, ("h2", "http/1.1"), "h2"), (self.archive, ("http/1.1",), "http/1.1")]
        plain = server_module.ArchiveServer(seed=1, catalogue=self.catalogue, use_tls=True).start()
        self.addCleanup(plain.stop)
        cases.append((plain, ("h2", "http/1.1"), "http/1.1"))
        self.assertNotIn("h2", plain.ready_info())
        self.assertIs(self.archive.ready_info()["h2"], True)
        for archive, offered, selected in cases:
            with self.subTest(h2_archive=archive.h2, offered=offered):
                client = H2Client(archive, protocols=offered)
                self.addCleanup(client.close)
                self.assertEqual(client.protocol, selected)
                if selected == "http/1.1":
                    # Served as HTTP/1.1 on the same socket, and logged so.
                    archive.log.clear()
                    client.sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                    received = b""
                    while chunk := client.sock.recv(65536):
                        received += chunk
                    self.assertEqual(test_server.split_response(received)[0], 200)
                    entries = archive.log.snapshot()["requests"]
                    self.assertEqual([e["protocol"] for e in entries], ["http/1.1"])

    def test_answers_are_the_same_as_over_http11(self):
        targets = ["/", self.files_target(), self.metadata_target(), "/_blob?size=70000", "/no/such/place",
                   "/advancedsearch.php?q=bad"]
        client = self.client()
        streams = [client.get(target) for target in targets]
        self.assertTrue(client.wait_all(streams))
        for target, stream in zip(targets, streams):
            with self.subTest(target=target):
                status, body = self.http11_body(target)
                self.assertEqual((client.status(stream), client.body(stream)), (status, body))
                headers = client.streams[stream]["headers"]
                self.assertEqual(int(headers["content-length"]), len(body))
                self.assertEqual(headers["cache-control"], "no-store, no-cache")
        head = client.get("/_blob?size=500", method="HEAD")
        self.assertTrue(client.wait_all([head]))
        self.assertEqual((client.status(head), client.body(head)), (200, b""))
        self.assertEqual(client.streams[head]["headers"]["content-length"], "500")


class MultiplexTest(Http2Case):
    def test_streams_on_one_connection_are_answered_side_by_side(self):
        # The slow one first: answered one after another, it would hold the others back.
        self.archive.faults.apply_list("files=latency:300,metadata=latency:100,blob=latency:100,reach=latency:100")
        client = self.client()
        started = time.monotonic()
        slow = client.get(self.files_target())
        quick = [client.get(self.metadata_target()), client.get("/_blob?size=1000"), client.get("/")]
        self.assertTrue(client.wait_all([slow] + quick))
        elapsed = time.monotonic() - started
        self.assertEqual([client.status(s) for s in [slow] + quick], [200] * 4)
        done = {s: client.streams[s]["done_at"] for s in [slow] + quick}
        self.assertLess(max(done[s] for s in quick), done[slow])
        # One after another would take 600 ms; side by side 300.
        self.assertLess(elapsed, 0.3 * 2 - 0.05, elapsed)
        log = self.log(4)
        entries = log["requests"]
        self.assertEqual(log["connections"], 1)
        self.assertEqual(len({e["connection"] for e in entries}), 1)
        self.assertEqual([e["protocol"] for e in entries], ["h2"] * 4)
        self.assertEqual([e["fault"] for e in entries], ["latency:300"] + ["latency:100"] * 3)
        for entry in entries:   # each stream waited its own latency, from its own arrival
            self.assertGreaterEqual(entry["end"] - entry["time"], 0.095 if entry["kind"] != "files" else 0.295)

    def test_a_large_answer_arrives_whole_as_the_windows_open(self):
        # Two at once, each beyond the 64 KiB windows, so both the stream's
        # and the connection's window must be waited for.
        client = self.client()
        streams = [client.get("/_blob?size=200000"), client.get("/_blob?size=150000&type=jpeg")]
        self.assertTrue(client.wait_all(streams))
        self.assertEqual([len(client.body(s)) for s in streams], [200000, 150000])
        self.assertEqual(client.body(streams[0]), self.http11_body("/_blob?size=200000")[1])

    def test_a_stream_reset_by_the_client_leaves_the_others_alone(self):
        client = self.client()
        client.auto_ack = False   # the large answer stops at its window, mid-answer
        large = client.get("/_blob?size=1000000")
        self.assertTrue(client.pump(lambda: len(client.streams[large]["data"]) >= 60000))
        client.reset(large)
        client.acknowledge_held()
        self.archive.faults.apply_list("files=latency:100")
        waiting = client.get(self.files_target())
        cancelled = client.get(self.files_target())
        client.reset(cancelled)   # during its latency
        others = [waiting, client.get(self.metadata_target()), client.get("/_blob?size=100000")]
        self.assertTrue(client.wait_all(others))
        self.assertEqual([client.status(s) for s in others], [200] * 3)
        self.assertEqual(client.body(waiting), self.http11_body(self.files_target())[1])
        self.assertEqual(len(client.body(others[2])), 100000)
        self.assertIsNone(client.goaway)
        entries = [e for e in self.log(6)["requests"] if e["protocol"] == "h2"]
        self.assertEqual([e["status"] for e in entries], ["client gone", 200, "client gone", 200, 200])

    def test_a_control_request_first_leaves_the_connection_uncounted_and_closes_it(self):
        client = self.client()
        control = client.get("/_control/requests")
        self.assertTrue(client.wait_all([control]))
        self.assertEqual(json.loads(client.body(control))["connections"], 0)
        self.assertTrue(client.pump(lambda: client.goaway is not None or client.closed))
        # On a connection whose first request was searched, control answers and the connection stays.
        client = self.client()
        streams = [client.get("/"), client.get("/_control/requests")]
        self.assertTrue(client.wait_all(streams))
        self.assertEqual(json.loads(client.body(streams[1]))["connections"], 1)
        # Faults posted over it apply to what follows on it.
        posted = client.get("/_control/faults", method="POST", body=b"files=status500*1")
        self.assertTrue(client.wait_all([posted]))
        self.assertEqual(json.loads(client.body(posted))["faults"]["files"], {"mode": "status500*1"})
        later = [client.get(self.files_target()), client.get(self.files_target())]
        self.assertTrue(client.wait_all(later))
        self.assertEqual([client.status(s) for s in later], [500, 200])
        self.assertEqual(self.log(3)["connections"], 1)
        # A searched request on a connection opened by a control request is refused, to go on a counted one.
        client = self.client()
        control, refused = client.get("/_control/requests"), client.get("/")
        self.assertTrue(client.wait_all([control]))
        self.assertEqual(client.status(control), 200)
        self.assertTrue(client.pump(lambda: client.done(refused) or client.closed))
        if client.done(refused):
            self.assertEqual(client.streams[refused]["reset"], h2.errors.ErrorCodes.REFUSED_STREAM)
        else:   # it came after the GOAWAY: never taken, as that says
            self.assertLess(client.goaway.last_stream_id, refused)
        self.assertEqual(self.log(3)["total"], 3)

    def test_idle_connections_close_as_a_keep_alive_timeout_does(self):
        busy = self.client()
        self.archive.faults.apply_list("files=hang*1")
        hung = busy.get(self.files_target())
        idle = self.client()
        self.assertTrue(idle.wait_all([idle.get("/")]))
        self.assertTrue(self.log(1)["requests"])
        self.assertEqual(self.archive.close_idle_connections(), 1)
        self.assertTrue(idle.pump(lambda: idle.goaway is not None and idle.closed))
        # The busy one is still there.
        answered = busy.get("/")
        self.assertTrue(busy.wait_all([answered]))
        self.assertFalse(busy.done(hung))


    def test_a_client_breaking_the_protocol_gets_goaway_and_the_archive_goes_on(self):
        client = self.client()
        first = client.get("/")
        self.assertTrue(client.wait_all([first]))
        client.sock.sendall(b"\0\0\0" + b"\0" + b"\0" + b"\0\0\0\0")   # DATA on stream 0: a connection error
        self.assertTrue(client.pump(lambda: client.closed))
        self.assertIsNotNone(client.goaway)
        self.assertNotEqual(client.goaway.error_code, h2.errors.ErrorCodes.NO_ERROR)
        other = self.client()
        self.assertTrue(other.wait_all([other.get("/")]))
        self.assertEqual(self.log(2)["connections"], 2)

    def test_a_request_body_past_its_limit_resets_only_its_stream(self):
        client = self.client()
        stream = client.conn.get_next_available_stream_id()
        client.conn.send_headers(stream, [(":method", "POST"), (":scheme", "https"), (":authority", client.authority),
                                          (":path", "/_control/faults"), ("user-agent", AGENT)])
        client.streams[stream] = {"headers": None, "data": bytearray(), "ended": False, "reset": None,
                                  "done_at": None}
        sent = 0
        while not client.done(stream) and sent <= http2.MAX_BODY + 65536:
            size = min(client.conn.local_flow_control_window(stream), client.conn.max_outbound_frame_size)
            if size:
                client.conn.send_data(stream, b"x" * size)
                client._flush()
                sent += size
            client.pump(lambda: client.done(stream) or client.conn.local_flow_control_window(stream) > 0, 2)
        self.assertEqual(client.streams[stream]["reset"], h2.errors.ErrorCodes.ENHANCE_YOUR_CALM)
        self.assertGreater(sent, http2.MAX_BODY)
        other = client.get("/")
        self.assertTrue(client.wait_all([other]))
        self.assertEqual(client.status(other), 200)

    def test_the_stop_endpoint_answers_over_h2_and_stops(self):
        archive = server_module.ArchiveServer(seed=1, catalogue=self.catalogue, use_tls=True, use_h2=True).start()
        self.addCleanup(archive.stop)
        client = H2Client(archive)
        self.addCleanup(client.close)
        stop = client.get("/_control/stop")
        self.assertTrue(client.wait_all([stop]))
        self.assertEqual(json.loads(client.body(stop)), {"stopping": True})
        self.assertTrue(archive.wait_stopped(10))


class Http2FaultTest(Http2Case):
    def test_faults_over_h2(self):
        files = self.files_target()
        whole = self.http11_body(files)[1]
        # (fault, status, body, how the stream ends) for a files request
        cases = [
            ("status404", 404, None, "ended"),
            ("status500", 500, None, "ended"),
            ("empty", 200, b"", "ended"),
            ("truncate", 200, whole[:len(whole) // 2], "reset"),
            ("reset", None, b"", "reset"),
            ("malformed", 200, whole.replace(b"</", b"</broken-", 1), "ended"),
        ]
        for fault, status, body, end in cases:
            with self.subTest(fault=fault):
                self.archive.faults.apply_list(f"files={fault}*1")
                client = self.client()
                faulted = client.get(files)
                other = client.get(self.metadata_target())
                self.assertTrue(client.wait_all([faulted, other]))
                self.assertEqual(client.status(other), 200)
                self.assertEqual(client.status(faulted), status)
                if body is not None:
                    self.assertEqual(client.body(faulted), body)
                stream = client.streams[faulted]
                self.assertEqual("ended" if stream["ended"] else "reset", end)
                if status:
                    self.assertEqual(int(stream["headers"]["content-length"]), len(whole) if fault == "truncate"
                                     else len(client.body(faulted)))
                self.assertIsNone(client.goaway)

    def test_redirect_points_to_the_same_site(self):
        self.archive.faults.apply_list("files=redirect*1")
        client = self.client()
        stream = client.get(self.files_target())
        self.assertTrue(client.wait_all([stream]))
        self.assertEqual(client.status(stream), 302)
        location = client.streams[stream]["headers"]["location"]
        self.assertEqual(location, self.archive.archive_url() + "/_redirected" + self.files_target())
        again = client.get(urlsplit(location).path)
        self.assertTrue(client.wait_all([again]))
        self.assertEqual(client.body(again), self.http11_body(self.files_target())[1])

    def test_stall_and_hang_hold_their_stream_while_the_others_go_on(self):
        files = self.files_target()
        whole = self.http11_body(files)[1]
        self.archive.log.clear()
        self.archive.faults.apply_list("files=stall*1,metadata=hang*1")
        client = self.client()
        stalled, hung = client.get(files), client.get(self.metadata_target())
        others = [client.get("/"), client.get(files), client.get("/_blob?size=100000")]
        self.assertTrue(client.wait_all(others))
        self.assertEqual([client.status(s) for s in others], [200] * 3)
        self.assertTrue(client.pump(lambda: len(client.streams[stalled]["data"]) >= len(whole) // 2))
        self.assertFalse(client.pump(lambda: client.done(stalled) or client.done(hung), timeout=0.5))
        self.assertEqual(client.status(stalled), 200)
        self.assertEqual(int(client.streams[stalled]["headers"]["content-length"]), len(whole))
        self.assertEqual(client.body(stalled), whole[:len(whole) // 2])
        self.assertIsNone(client.streams[hung]["headers"])
        statuses = {e["target"]: e["status"] for e in self.log(3)["requests"] if e["fault"]}
        self.assertEqual(statuses, {files: None, self.metadata_target(): None})   # still being answered
        # The client gives the stalled one up: that answer ends, the connection stays.
        client.reset(stalled)
        entries = self.log(4)["requests"]
        self.assertEqual([e["status"] for e in entries if e["target"] == files and e["fault"]], ["200 stalled"])
        later = client.get("/")
        self.assertTrue(client.wait_all([later]))

    def test_a_new_connection_pays_the_setup_delay_once_and_then_each_stream_its_latency(self):
        self.archive.faults.apply_list("connect=latency:150*1,files=latency:100")
        client = self.client()   # the handshake waits for the setup delay
        self.assertGreaterEqual(time.monotonic() - client.started, 0.145)
        streams = [client.get(self.files_target()), client.get(self.files_target())]
        self.assertTrue(client.wait_all(streams))
        entries = self.log(2)["requests"]
        self.assertEqual([e["fault"] for e in entries], ["connect:150+latency:100", "latency:100"])
        self.assertEqual(self.log(2)["connections"], 1)

    def test_stopping_the_server_releases_held_streams(self):
        archive = server_module.ArchiveServer(seed=1, catalogue=self.catalogue, use_tls=True, use_h2=True,
                                              fault_list="files=hang,metadata=stall").start()
        self.addCleanup(archive.stop)
        client = H2Client(archive)
        self.addCleanup(client.close)
        streams = [client.get(self.files_target()), client.get(self.metadata_target())]
        self.assertTrue(client.pump(lambda: client.streams[streams[1]]["headers"] is not None))
        archive.stop()
        self.assertTrue(client.pump(lambda: client.closed, timeout=5))
        deadline = time.monotonic() + 5
        while any(e["end"] is None for e in archive.log.snapshot()["requests"]) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(sorted(e["status"] for e in archive.log.snapshot()["requests"]), ["200 stalled", "hang"])


class Http2CommandLineTest(unittest.TestCase):
    SCRIPT = os.path.join(HERE, "server.py")

    def test_h2_needs_tls(self):
        result = subprocess.run([sys.executable, self.SCRIPT, "--h2"], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--h2 needs --tls", result.stderr)

    def test_a_missing_h2_library_is_named(self):
        # This Python without h2 anywhere, Debian's folder included.
        code = ("import sys; sys.modules['h2'] = None; sys.path.insert(0, %r); import server; "
                "sys.exit(server.main(['--tls', '--h2', '--port', '0']))" % HERE)
        result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("python3-h2", result.stderr)

    @unittest.skipUnless(shutil.which("curl"), "the curl program")
    def test_curl_multiplexes_over_one_connection(self):
        # libcurl with nghttp2, as the plug-in's client: four transfers over one connection.
        archive = server_module.ArchiveServer(seed=1, catalogue=test_server.shared_catalogue(), use_tls=True,
                                              use_h2=True, fault_list="blob=latency:100").start()
        self.addCleanup(archive.stop)
        urls = [f"{archive.archive_url()}/_blob?size={n}" for n in (10, 100000, 300000, 20)]
        command = ["curl", "-s", "--http2", "--cacert", archive.ready_info()["ca_file"], "--parallel",
                   "-w", "%{http_version} %{http_code} %{size_download}\\n"]
        for url in urls:
            command += ["-o", os.devnull, url]
        result = subprocess.run(command, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(result.stdout.split("\n")[:-1]),
                         sorted(f"2 200 {n}" for n in (10, 100000, 300000, 20)))
        deadline = time.monotonic() + 5   # each end is logged just after its answer is out
        while any(e["end"] is None for e in archive.log.snapshot()["requests"]) and time.monotonic() < deadline:
            time.sleep(0.02)
        log = archive.log.snapshot()
        self.assertEqual(log["connections"], 1)
        self.assertEqual([e["protocol"] for e in log["requests"]], ["h2"] * 4)
        # Four answers of 100 ms each, side by side: about one latency in all, well under two.
        entries = log["requests"]
        self.assertLess(max(e["end"] for e in entries) - min(e["time"] for e in entries), 0.2)

    def test_the_fixture_starts_an_h2_archive(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        fixture = os.path.join(HERE, "fixture.py")
        started = subprocess.run([sys.executable, fixture, "start", folder, "--tls", "--h2"], capture_output=True,
                                 text=True, timeout=60)
        self.assertEqual(started.returncode, 0, started.stderr)
        self.addCleanup(subprocess.run, [sys.executable, fixture, "stop", folder], capture_output=True, timeout=60)
        info = json.loads(started.stdout)
        self.assertIs(info["h2"], True)

        class Started:   # what H2Client asks of an archive
            def archive_url(self):
                return info["archive_url"]

            def ready_info(self):
                return info

        client = H2Client(Started())
        self.addCleanup(client.close)
        self.assertEqual(client.protocol, "h2")
        stream = client.get("/")
        self.assertTrue(client.wait_all([stream]))
        self.assertEqual(client.status(stream), 200)


if __name__ == "__main__":
    unittest.main()
