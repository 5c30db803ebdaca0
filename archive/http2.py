"""HTTP/2 for the https archive: one connection, its streams answered side by side.

A connection whose TLS handshake selected "h2" (ALPN) is served here, once
ArchiveHandler has counted it, paid its setup delay and made the handshake.
Every request is routed, faulted, logged and answered as over HTTP/1.1
(handler.open_request, handler.prepare); each stream is answered on a thread
of its own, so the latency of one runs alongside the others', each counted
from its own stream's arrival, as a real server multiplexes.

Neither the h2 state machine nor one TLS connection may be used by two
threads at once: both are used only under the connection's lock, reads
without blocking (once select says there is something), writes at once.
Answers go out as the client's flow-control windows open.
"""
import email.utils
import io
import os
import select
import socket
import ssl
import sys
import threading
import time
from urllib.parse import urlsplit

DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"
MISSING = "the Python package h2 is missing (Debian's python3-h2; scripts/bootstrap installs it)"


class H2Missing(ImportError):
    pass


def _import_h2():
    try:
        import h2.connection  # noqa: F401
    except ImportError:
        # A Python of its own (pyenv) does not look in Debian's folder; h2 and
        # the packages it needs are pure Python, so any Python 3 can use them.
        if not os.path.isdir(DEBIAN_PACKAGES) or DEBIAN_PACKAGES in sys.path:
            raise H2Missing(MISSING) from None
        sys.path.append(DEBIAN_PACKAGES)
        try:
            import h2.connection  # noqa: F401
        except ImportError as error:
            raise H2Missing(MISSING) from error
    import h2.config
    import h2.errors
    import h2.events
    import h2.exceptions
    import h2.settings
    return h2


h2 = _import_h2()

import control  # noqa: E402
import documents  # noqa: E402
import handler  # noqa: E402
import routes  # noqa: E402

PROTOCOL = "h2"
MAX_STREAMS = 100
IDLE_TIMEOUT = 30     # as HTTP/1.1's kept-alive connections
SEND_TIMEOUT = 30     # a client that reads nothing for this long is gone
MAX_BODY = 1 << 20    # a request body beyond this resets its stream
POLL = 0.2            # how often the reader looks at the server's stop and the idle time


class _Stream:
    def __init__(self, stream_id, headers, arrived):
        self.id = stream_id
        self.headers = {name.lower(): value for name, value in headers}   # decoded: header_encoding
        self.arrived = arrived
        self.body = bytearray()
        self.gone = threading.Event()   # reset by either side, or the connection ended

    @property
    def method(self):
        return self.headers.get(":method", "")

    @property
    def target(self):
        return self.headers.get(":path", "/")


class _Headers(dict):
    """A request's headers, names in lower case, looked up in any case."""

    def get(self, name, default=None):
        return super().get(name.lower(), default)


class _ControlRequest:
    """What control.answer reads of a request: app, command, headers, rfile, close_connection."""

    def __init__(self, app, stream):
        self.app = app
        self.command = stream.method
        self.headers = _Headers(stream.headers)
        self.rfile = io.BytesIO(bytes(stream.body))
        self.close_connection = False


class Http2Connection:
    def __init__(self, request_handler):
        self.handler = request_handler
        self.app = request_handler.app
        self.sock = request_handler.connection
        self.cond = threading.Condition(threading.Lock())   # guards h2, sock and what follows
        config = h2.config.H2Configuration(client_side=False, header_encoding="utf-8")
        self.h2 = h2.connection.H2Connection(config=config)
        self.streams = {}          # open streams by id
        self.active = 0            # streams being answered
        self.first = True          # no stream dispatched yet
        self.control_only = False  # its first request was a control request: not counted, closed after
        self.going_away = False    # GOAWAY sent or received: closes when the last answer is out
        self.closed = False
        self.last_activity = time.monotonic()

    # The reader: the connection's own thread.

    def serve(self):
        try:
            with self.cond:
                self.h2.initiate_connection()
                self.h2.update_settings({h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: MAX_STREAMS})
                self._flush()
            while not self.closed and not self.app.stop_event.is_set():
                # _receive reads until TLS holds nothing more, so the socket
                # tells when there is something new.
                readable, _, _ = select.select([self.sock], [], [], POLL)
                if not readable:
                    self._close_if_idle_too_long()
                    continue
                arrived = time.monotonic()
                with self.cond:
                    if self.closed:
                        break
                    data = self._receive()
                    if data is None:
                        break
                    if data:
                        try:
                            events = self.h2.receive_data(data)
                        except h2.exceptions.ProtocolError:
                            self._flush()   # h2 has put a GOAWAY saying why
                            break
                        self._handle(events, arrived)
                        self._flush()
                    self.cond.notify_all()
        except (OSError, h2.exceptions.H2Error):
            pass
        finally:
            self._close()

    def _receive(self):
        """What the socket holds now (b"" if only TLS records without data), None at its end. Under the lock."""
        self.sock.settimeout(0)
        chunks = []
        while True:
            try:
                chunk = self.sock.recv(65536)
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                break
            if not chunk:
                return b"".join(chunks) if chunks else None
            chunks.append(chunk)
        return b"".join(chunks)

    def _flush(self):
        """Writes what h2 has to send. Under the lock."""
        data = self.h2.data_to_send()
        if data:
            if self.closed:
                raise BrokenPipeError("the connection is closed")
            self.sock.settimeout(SEND_TIMEOUT)
            self.sock.sendall(data)

    def _handle(self, events, arrived):
        for event in events:
            if isinstance(event, h2.events.RequestReceived):
                self.streams[event.stream_id] = _Stream(event.stream_id, event.headers, arrived)
                self.last_activity = arrived
            elif isinstance(event, h2.events.DataReceived):
                stream = self.streams.get(event.stream_id)
                if stream is not None:
                    stream.body += event.data
                    if len(stream.body) > MAX_BODY:   # no request of this archive has one near it
                        self._reset_locked(stream, h2.errors.ErrorCodes.ENHANCE_YOUR_CALM)
                try:
                    self.h2.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                except h2.exceptions.StreamClosedError:
                    pass
            elif isinstance(event, h2.events.StreamEnded):
                stream = self.streams.get(event.stream_id)
                if stream is not None:
                    self._dispatch(stream)
            elif isinstance(event, h2.events.StreamReset):
                # The client gave the stream up: nothing more is sent on it.
                stream = self.streams.pop(event.stream_id, None)
                if stream is not None:
                    stream.gone.set()
            elif isinstance(event, h2.events.ConnectionTerminated):
                # GOAWAY: the client opens no more streams; those it has go on
                # until it closes the connection.
                self.going_away = True

    def _dispatch(self, stream):
        """Starts answering a whole request. Under the lock, in arrival order (faults and log take it so)."""
        path = urlsplit(stream.target).path
        first, self.first = self.first, False
        if control.handles(path):
            if first:
                # As over HTTP/1.1: not counted, and closed after the answer.
                self.app.log.forget_connection()
                self.control_only = True
            self._start(self._answer_control, stream)
            return
        if self.control_only:
            # The client sends it again on another connection, one the log counts.
            self._reset_locked(stream, h2.errors.ErrorCodes.REFUSED_STREAM)
            return
        if stream.method not in ("GET", "HEAD"):
            self._start(self._answer_plain, stream,
                        routes.Response(405, routes.HTML_TYPE, documents.error_html(405, "Method Not Allowed")))
            return
        setup = self.handler.setup_ms if first else 0
        opened = handler.open_request(self.app, stream.method, stream.target, stream.headers.get("user-agent", ""),
                                      setup, self.handler.connection_number, self.handler.tls_resumed, PROTOCOL,
                                      self.handler.connected_at)
        self._start(self._answer, stream, *opened)

    def _start(self, target, stream, *args):
        self.active += 1
        threading.Thread(target=self._run_answer, args=(target, stream) + args, daemon=True,
                         name=f"archive-h2-stream-{stream.id}").start()

    # The answers: a thread per stream.

    def _run_answer(self, target, stream, *args):
        try:
            target(stream, *args)
        except Exception:
            self._reset(stream, h2.errors.ErrorCodes.INTERNAL_ERROR)   # the client is not left waiting
            raise
        finally:
            with self.cond:
                self.streams.pop(stream.id, None)
                self.active -= 1
                self.last_activity = time.monotonic()
                if self.going_away and not self.active:
                    self._shutdown()

    def _answer(self, stream, route, latency, mode, entry):
        status = "client gone"
        try:
            # Made while the latency runs, as over HTTP/1.1: the latency is
            # the whole delay, counted from this stream's arrival.
            prepared = handler.prepare(self.app, route, mode, stream.target)
            if latency and self._wait(stream, stream.arrived + latency / 1000 - time.monotonic()):
                status = "stopped" if self.app.stop_event.is_set() else "client gone"
                return
            status = self._answer_with_fault(stream, prepared, mode)
        except (OSError, h2.exceptions.H2Error):
            status = "client gone"
        finally:
            self.app.log.finish(entry, status)

    def _answer_with_fault(self, stream, prepared, mode):
        head_only = stream.method == "HEAD"
        if mode == "hang":
            self._wait(stream, None)
            return "hang"
        if mode == "reset":
            # The connection's other streams go on; only this one is broken.
            self._reset(stream, h2.errors.ErrorCodes.INTERNAL_ERROR)
            return "reset"
        response, headers, cut = prepared
        if mode == "stall":
            self._send(stream, response, headers, head_only, cut=True, end=False)
            self._wait(stream, None)
            return f"{response.status} stalled"
        if not self._send(stream, response, headers, head_only, cut=cut):
            return "client gone"
        if cut:
            # Half the announced length, then the stream is broken off.
            self._reset(stream, h2.errors.ErrorCodes.INTERNAL_ERROR)
            return f"{response.status} truncated"
        return response.status

    def _answer_control(self, stream):
        request = _ControlRequest(self.app, stream)
        split = urlsplit(stream.target)
        response = control.answer(request, split.path, split.query)
        self._send(stream, response, (), stream.method == "HEAD")
        after_sent = getattr(response, "after_sent", None)
        if after_sent:
            after_sent()
        if request.close_connection or self.control_only:
            self._go_away()

    def _answer_plain(self, stream, response):
        self._send(stream, response, (), False)

    def _wait(self, stream, seconds):
        """Waits seconds (None: for ever); True when cut short by the stream's end or the server's stop."""
        deadline = None if seconds is None else time.monotonic() + max(seconds, 0)
        while True:
            if stream.gone.is_set() or self.app.stop_event.is_set():
                return True
            left = POLL if deadline is None else min(POLL, deadline - time.monotonic())
            if left <= 0:
                return False
            stream.gone.wait(left)

    def _send(self, stream, response, extra, head_only, cut=False, end=True):
        """Headers, then the body (half of it when cut) as the windows allow; False if the stream went first."""
        body = response.body
        out = b"" if head_only else (body[:len(body) // 2] if cut else body)
        finish = end and not cut
        headers = [(":status", str(response.status)), ("server", "Tapevault/1.0"),
                   ("date", email.utils.formatdate(usegmt=True))]
        headers += [(name.lower(), value) for name, value in handler.answer_headers(response, extra, cut)]
        try:
            with self.cond:
                if stream.gone.is_set():
                    return False
                self.h2.send_headers(stream.id, headers, end_stream=finish and not out)
                self._flush()
            offset = 0
            while offset < len(out):
                with self.cond:
                    while True:
                        if stream.gone.is_set() or self.closed:
                            return False
                        window = self.h2.local_flow_control_window(stream.id)
                        if window > 0:
                            break
                        self.cond.wait(POLL)
                    size = min(len(out) - offset, window, self.h2.max_outbound_frame_size)
                    last = offset + size == len(out)
                    self.h2.send_data(stream.id, out[offset:offset + size], end_stream=finish and last)
                    self._flush()
                offset += size
        except h2.exceptions.StreamClosedError:
            return False
        return True

    def _reset(self, stream, code):
        with self.cond:
            self._reset_locked(stream, code)

    def _reset_locked(self, stream, code):
        self.streams.pop(stream.id, None)
        if stream.gone.is_set():
            return
        stream.gone.set()
        try:
            self.h2.reset_stream(stream.id, code)
            self._flush()
        except (h2.exceptions.H2Error, OSError):
            pass

    # Closing.

    def _go_away(self):
        """GOAWAY; the connection closes as soon as no answer is in progress."""
        with self.cond:
            self._go_away_locked()

    def _go_away_locked(self):
        if not self.going_away and not self.closed:
            self.going_away = True
            try:
                self.h2.close_connection()
                self._flush()
            except (h2.exceptions.H2Error, OSError):
                pass
        if not self.active:
            self._shutdown()

    def _shutdown(self):
        """Ends the connection: the reader's select wakes up and it closes. Under the lock."""
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def close_if_idle(self):
        """Closes the connection if no answer is in progress, as a keep-alive timeout does."""
        with self.cond:
            if self.active or self.closed:
                return False
            self._go_away_locked()
            return True

    def _close_if_idle_too_long(self):
        with self.cond:
            if not self.active and time.monotonic() - self.last_activity > IDLE_TIMEOUT:
                self._go_away_locked()

    def _close(self):
        with self.cond:
            if self.app.stop_event.is_set() and not self.going_away:
                try:
                    self.going_away = True
                    self.h2.close_connection()
                    self._flush()
                except (h2.exceptions.H2Error, OSError):
                    pass
            self.closed = True
            for stream in self.streams.values():
                stream.gone.set()
            self.streams.clear()
            self.cond.notify_all()
            self._shutdown()
