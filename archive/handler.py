"""The HTTP side: one handler per connection, faults applied on the way out.

Connections are kept alive between requests, as a real server keeps them
(unless the client asks to close, or a fault breaks the connection); every
answer forbids caching, so each request of the client really reaches the
server (and its faults). A new connection pays the setup delay of the
"connect" fault when it is accepted.
"""
import os
import re
import socket
import ssl
import struct
import sys
import time
from http.server import BaseHTTPRequestHandler
from urllib.parse import urlsplit

import control
import documents
import routes
import tickets

REDIRECT_PREFIX = "/_redirected"


def malformed_xml(body):
    """The document with its first end tag renamed, so parsers stop there."""
    return body.replace(b"</", b"</broken-", 1)


def with_doctype(body):
    """The document with a document type declaration (and an entity) after its XML declaration."""
    start = body.find(b"?>") + 2 if body.startswith(b"<?xml") else 0
    root_start = body.find(b"<", start) + 1
    root_end = root_start
    while root_end < len(body) and body[root_end:root_end + 1] not in b" \t\r\n/>":
        root_end += 1
    root = body[root_start:root_end]
    declaration = b"\n<!DOCTYPE " + root + b' [\n<!ENTITY tapevault "archive">\n]>'
    return body[:start] + declaration + body[start:]


def open_request(app, method, target, agent, setup_ms, connection_number, tls_resumed, protocol, connected=None):
    """Routes a request that arrived, takes its faults and logs it: (route, latency in ms, mode, log entry).

    setup_ms: the setup delay its connection paid, for the first request on it (else 0); connected: when
    its connection was accepted."""
    split = urlsplit(target)
    path, query = split.path, split.query
    redirected = path.startswith(REDIRECT_PREFIX + "/")
    if redirected:
        path = path[len(REDIRECT_PREFIX):]
    route = app.router.route(path, query)
    latency, mode = app.faults.take(route.kind)
    if redirected and mode == "redirect":
        mode = None
    label = "+".join(filter(None, [f"connect:{setup_ms}" if setup_ms else "", f"latency:{latency}" if latency else "",
                                   mode or ""])) or None
    entry = app.log.add(route.kind, method, target, agent, label, connection_number, tls_resumed, connected,
                        protocol)
    return route, latency, mode, entry


def answer_headers(response, extra=(), cut=False):
    """The headers of every answer, over either protocol: the whole length is announced even when cut."""
    length = max(len(response.body), 1) if cut else len(response.body)
    return [("Content-Type", response.content_type), ("Content-Length", str(length)),
            ("Cache-Control", "no-store, no-cache"), ("Pragma", "no-cache")] + list(extra)


def prepare(app, route, mode, target):
    """The answer to send, (response, extra headers, cut), or None for the modes that send none."""
    if mode in ("hang", "reset"):
        return None
    if mode in ("status500", "status404"):
        code = 500 if mode == "status500" else 404
        reason = "Internal Server Error" if code == 500 else "Not Found"
        return routes.Response(code, routes.HTML_TYPE, documents.error_html(code, reason)), (), False
    if mode == "redirect":
        location = app.base_url() + REDIRECT_PREFIX + target
        response = routes.Response(302, routes.HTML_TYPE, documents.error_html(302, "Found"))
        return response, [("Location", location)], False
    if mode == "bigimage":
        return routes.Response(200, "image/jpeg", app.images.big(route.image_address)), (), False
    if mode == "malformed" and route.kind == "image":
        return routes.Response(200, "image/jpeg", tickets.corrupt_jpeg()), (), False

    response = route.build()
    if mode == "empty":
        response = routes.Response(200, response.content_type, b"")
    elif response.status == 200 and response.content_type == routes.XML_TYPE:
        if mode == "malformed":
            response.body = malformed_xml(response.body)
        elif mode == "doctype":
            response.body = with_doctype(response.body)
        elif mode == "overcount":
            response.body = re.sub(rb'numFound="(\d+)"', lambda m: b'numFound="%d"' % (int(m.group(1)) * 2 + 5),
                                   response.body, count=1)
        elif mode == "undercount":
            response.body = re.sub(rb'numFound="(\d+)"',
                                   lambda m: b'numFound="%d"' % ((int(m.group(1)) + 1) // 2), response.body,
                                   count=1)
    return response, (), mode == "truncate"


class ArchiveHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "Tapevault/1.0"
    sys_version = ""
    # An idle kept-alive connection is closed after this many seconds, as
    # real servers do; the client opens a new one when it needs it again.
    timeout = 30
    # Headers and body go out in separate writes; with Nagle's algorithm on
    # a kept-alive connection the body would wait for the client's delayed
    # acknowledgement (40 ms or more), which no real server makes anyone wait.
    disable_nagle_algorithm = True

    def setup(self):
        super().setup()
        # A new connection is counted and pays its setup delay at once, before
        # anything is read: a client that opened it ahead of its first
        # request has the delay behind it by then, as with a real handshake.
        # A connection whose first request is a control request is not counted.
        self.first_request = True
        self.busy = False   # between a request line and the end of its answer
        # Known to close_idle before the log counts it: a connection the log
        # shows can be closed.
        self.app.add_connection(self)
        self.connected_at = time.time()   # before its setup delay, as the client's connect starts
        self.connection_number = self.app.log.add_connection()
        self.setup_ms = self.app.faults.take_connect()
        if self.setup_ms:
            self.app.stop_event.wait(self.setup_ms / 1000)
        # Over https the handshake follows (the setup delay stands for it).
        # Whether it resumed a session is noted with each request of the
        # connection; a handshake the client breaks off (an untrusted
        # certificate) ends the connection and is counted.
        self.tls_failed = False
        self.tls_resumed = None
        self.http2 = None   # the HTTP/2 side, when the handshake selected "h2"
        if isinstance(self.connection, ssl.SSLSocket):
            try:
                self.connection.do_handshake()
                self.tls_resumed = self.connection.session_reused
                if self.connection.selected_alpn_protocol() == "h2":
                    import http2   # only an archive started with h2 offers it, and has it loaded
                    self.http2 = http2.Http2Connection(self)
            except (OSError, ssl.SSLError):
                self.tls_failed = True
                self.app.log.add_tls_failure()
                self.close_connection = True

    def handle(self):
        if self.tls_failed:
            return
        if self.http2 is not None:
            if self.client_address[0].startswith("127."):   # as _serve checks
                self.http2.serve()
        else:
            super().handle()

    def parse_request(self):
        # The request line has just been read: the answer's latency counts
        # from here, so that parsing the headers (slow in Python, and one
        # request at a time) is not added to it.
        self.arrived = time.monotonic()
        self.busy = True
        return super().parse_request()

    def handle_one_request(self):
        try:
            super().handle_one_request()
        finally:
            self.busy = False

    def finish(self):
        self.app.remove_connection(self)
        super().finish()

    def close_if_idle(self):
        """Closes the connection if it waits for a request (kept alive, or opened ahead of one)."""
        if self.http2 is not None:
            return self.http2.close_if_idle()
        if self.busy:
            return False
        try:
            self.connection.shutdown(socket.SHUT_RDWR)   # the blocked read ends; the handler closes
        except OSError:
            return False
        return True

    @property
    def app(self):
        return self.server.app

    def log_message(self, format, *args):
        if self.app.verbose:
            sys.stderr.write("archive: %s %s\n" % (self.address_string(), format % args))

    def do_GET(self):
        self._serve(send_body=True)

    def do_HEAD(self):
        self._serve(send_body=False)

    def do_POST(self):
        path = urlsplit(self.path).path
        if control.handles(path):
            self._serve(send_body=True)
        else:
            self._send(routes.Response(405, routes.HTML_TYPE, documents.error_html(405, "Method Not Allowed")))

    def _serve(self, send_body):
        if not self.client_address[0].startswith("127."):
            self._close_now()   # the socket is bound to loopback; this is only a second lock
            return
        split = urlsplit(self.path)
        path, query = split.path, split.query
        first, self.first_request = self.first_request, False
        if control.handles(path):
            if first:
                # Not counted, and closed after the answer: a client whose
                # connections are shared across the process (WinINet) would
                # otherwise send searched requests on it, on a connection
                # the log never counted.
                self.app.log.forget_connection()
                self.close_connection = True
            response = control.answer(self, path, query)
            self._send(response)
            after_sent = getattr(response, "after_sent", None)
            if after_sent:
                self.wfile.flush()
                after_sent()
            return
        agent = self.headers.get("User-Agent", "")
        route, latency, mode, entry = open_request(self.app, self.command, self.path, agent,
                                                   self.setup_ms if first else 0, self.connection_number,
                                                   self.tls_resumed, "http/1.1", self.connected_at)
        # The answer is made while the latency runs, as a real server works
        # while its answer is on the wire: the latency is the whole delay the
        # client sees, not the latency plus this server's own time.
        due = self.arrived + latency / 1000
        try:
            prepared = prepare(self.app, route, mode, self.path)
            wait = due - time.monotonic()
            if latency and self.app.stop_event.wait(max(wait, 0)):
                self._close_now()
                self.app.log.finish(entry, "stopped")
                return
            status = self._answer(prepared, mode, send_body)
        except (ConnectionError, BrokenPipeError, socket.timeout):
            status = "client gone"
        self.app.log.finish(entry, status)

    def _answer(self, prepared, mode, send_body):
        if mode == "hang":
            self.app.stop_event.wait()
            self._close_now()
            return "hang"
        if mode == "stall":
            response, headers, _ = prepared
            self._send(response, send_body, headers=headers, cut=True, close=False)
            self.wfile.flush()
            self.app.stop_event.wait()
            self._close_now()
            return f"{response.status} stalled"
        if mode == "reset":
            self._reset()
            return "reset"
        response, headers, cut = prepared
        return self._send(response, send_body, headers=headers, cut=cut)

    def _send(self, response, send_body=True, headers=(), cut=False, close=True):
        body = response.body
        self.send_response(response.status)
        for name, value in answer_headers(response, headers, cut):
            self.send_header(name, value)
        if cut or self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if send_body:
            self.wfile.write(body[:len(body) // 2] if cut else body)
        if cut and close:
            self._close_now()
            return f"{response.status} truncated"
        return response.status

    def _close_now(self):
        self.close_connection = True
        try:
            self.rfile.close()   # the buffered reader holds the socket open otherwise
            self.connection.close()
        except OSError:
            pass

    def _reset(self):
        linger = struct.pack("HH", 1, 0) if os.name == "nt" else struct.pack("ii", 1, 0)
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger)
        except OSError:
            pass
        self._close_now()
