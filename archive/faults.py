"""Fault switches per kind of request, and the log of requests served.

A fault list is a comma-separated list of KIND=FAULT items, for example
    count=status500,files=latency:50,image=bigimage*1
KIND is one of KINDS, or "*" for every kind the fault applies to. FAULT is
    latency:MS   wait MS milliseconds before answering (kept apart from the
                 other faults, so "files=latency:50,files=truncate" does both)
    status500    answer 500 with an HTML page
    status404    answer 404 with an HTML page
    truncate     announce the whole body in Content-Length, send half, close
    reset        read the request, then reset the connection (no answer)
    hang         read the request and never answer until the server stops
    stall        send the headers (the whole length announced) and half the body,
                 then nothing more until the server stops
    empty        answer 200 with an empty body
    redirect     answer 302 to the same address under /_redirected, which serves it
    malformed    XML with a mismatched end tag; for images, a JPEG without a frame
    doctype      the XML with a document type declaration after its declaration
    bigimage     the picture padded to more than 4 MiB (still a valid JPEG)
    overcount    count answers: numFound twice the matches plus 5, as an index
                 that is behind the catalogue
    undercount   count answers: numFound half the matches (at least 1 when there
                 are any), as a count taken before the catalogue grew
    none         clears the kind's faults
A suffix "*N" limits a fault to the next N requests of that kind.

The pseudo-kind "connect" takes only latency:MS (and none): the setup time of
each new connection, standing for the TCP and TLS handshakes. It is paid once
per connection, by the first request that arrives on it; "*" does not reach
it. "connect=latency:100*2" delays the next two new connections.
"""
import threading
import time

KINDS = ("reach", "count", "show", "files", "metadata", "image", "m3u", "details", "audio", "blob", "other")
CONNECT = "connect"
XML_KINDS = ("count", "show", "files", "metadata")
MODES = ("status500", "status404", "truncate", "reset", "hang", "stall", "empty", "redirect", "malformed", "doctype",
         "bigimage", "overcount", "undercount")
ONLY_FOR = {
    "malformed": XML_KINDS + ("image",),
    "doctype": XML_KINDS,
    "bigimage": ("image",),
    "overcount": ("count",),
    "undercount": ("count",),
}
LOG_LIMIT = 20000


class FaultError(ValueError):
    pass


class _Slot:
    def __init__(self, value, remaining):
        self.value = value
        self.remaining = remaining   # None: until cleared

    def take(self):
        if self.remaining is not None:
            self.remaining -= 1
        return self.value

    def spent(self):
        return self.remaining is not None and self.remaining <= 0

    def describe(self):
        return self.value if self.remaining is None else f"{self.value}*{self.remaining}"


def _parse_fault(text):
    """(name, value, times) of one FAULT text."""
    times = None
    if "*" in text:
        text, _, count = text.partition("*")
        if not count.isdigit() or int(count) < 1:
            raise FaultError(f"bad repeat count {count!r}")
        times = int(count)
    name, _, argument = text.partition(":")
    if name == "latency":
        if not argument.isdigit():
            raise FaultError("latency needs milliseconds, as latency:50")
        return name, int(argument), times
    if argument:
        raise FaultError(f"{name} takes no argument")
    if name != "none" and name not in MODES:
        raise FaultError(f"unknown fault {name!r}")
    return name, name, times


class FaultTable:
    def __init__(self):
        self._lock = threading.Lock()
        self._latency = {}
        self._mode = {}

    def set(self, kind, fault_text):
        """Sets one KIND=FAULT item; raises FaultError when it makes no sense."""
        name, value, times = _parse_fault(fault_text.strip())
        if kind == CONNECT:
            if name not in ("latency", "none"):
                raise FaultError("connect takes only latency:MS or none")
            kinds = [CONNECT]
        elif kind in ("*", "all"):
            kinds = [k for k in KINDS if name not in ONLY_FOR or k in ONLY_FOR[name]]
        elif kind in KINDS:
            if name in ONLY_FOR and kind not in ONLY_FOR[name]:
                raise FaultError(f"{name} does not apply to {kind} requests")
            kinds = [kind]
        else:
            raise FaultError(f"unknown request kind {kind!r}; kinds are {', '.join(KINDS)}")
        with self._lock:
            for k in kinds:
                if name == "none":
                    self._latency.pop(k, None)
                    self._mode.pop(k, None)
                elif name == "latency":
                    self._latency[k] = _Slot(value, times)
                else:
                    self._mode[k] = _Slot(value, times)

    def apply_list(self, text):
        """Sets every item of a comma-separated list; nothing is set if one item is bad."""
        items = []
        for item in filter(None, (part.strip() for part in text.split(","))):
            kind, equals, fault = item.partition("=")
            if not equals:
                raise FaultError(f"expected KIND=FAULT, found {item!r}")
            _parse_fault(fault)
            items.append((kind.strip(), fault))
        trial = FaultTable()
        for kind, fault in items:
            trial.set(kind, fault)
        for kind, fault in items:
            self.set(kind, fault)

    def clear(self):
        with self._lock:
            self._latency.clear()
            self._mode.clear()

    def take_connect(self):
        """The setup delay in ms for a new connection; uses up a limited one."""
        with self._lock:
            return self._take(self._latency, CONNECT) or 0

    def take(self, kind):
        """(latency in ms, mode or None) for a request of this kind; uses up limited faults."""
        with self._lock:
            latency = self._take(self._latency, kind) or 0
            mode = self._take(self._mode, kind)
        return latency, mode

    @staticmethod
    def _take(table, kind):
        slot = table.get(kind)
        if slot is None:
            return None
        value = slot.take()
        if slot.spent():
            del table[kind]
        return value

    def snapshot(self):
        with self._lock:
            result = {}
            for kind in KINDS + (CONNECT,):
                entry = {}
                if kind in self._latency:
                    entry["latency"] = self._latency[kind].describe()
                if kind in self._mode:
                    entry["mode"] = self._mode[kind].describe()
                if entry:
                    result[kind] = entry
            return result


class RequestLog:
    """Every request but the control ones, with counts per kind, and the
    connections they came on, for tests to check."""

    def __init__(self):
        self._lock = threading.Lock()
        self._entries = []
        self._counts = {}
        self._connections = 0
        self._last_connection = 0   # numbers are never given twice, even after a clear
        self._tls_failures = 0

    def add_connection(self):
        """Numbers a new connection and counts it."""
        with self._lock:
            self._connections += 1
            self._last_connection += 1
            return self._last_connection

    def forget_connection(self):
        """Uncounts a connection that turned out to carry control requests."""
        with self._lock:
            self._connections = max(0, self._connections - 1)

    def add_tls_failure(self):
        """Counts a connection whose TLS handshake failed (it carries no request)."""
        with self._lock:
            self._tls_failures += 1

    def add(self, kind, method, target, agent, fault, connection=None, tls_resumed=None, connected=None,
            protocol="http/1.1"):
        """tls_resumed: over https, whether the connection's handshake resumed a session; else None.
        connected: when the connection was accepted (the time() of its setup's start).
        protocol: what the connection speaks, "http/1.1" or "h2"."""
        entry = {"kind": kind, "method": method, "target": target, "agent": agent, "fault": fault,
                 "status": None, "time": time.time(), "end": None, "connection": connection,
                 "connected": connected, "tls_resumed": tls_resumed, "protocol": protocol}
        with self._lock:
            self._counts[kind] = self._counts.get(kind, 0) + 1
            self._entries.append(entry)
            del self._entries[:-LOG_LIMIT]
        return entry

    def finish(self, entry, status):
        with self._lock:
            entry["status"] = status
            entry["end"] = time.time()

    def snapshot(self):
        with self._lock:
            return {"counts": dict(self._counts), "total": sum(self._counts.values()),
                    "connections": self._connections, "tls_failures": self._tls_failures,
                    "requests": [dict(e) for e in self._entries]}

    def clear(self):
        with self._lock:
            self._entries.clear()
            self._counts.clear()
            self._connections = 0
            self._tls_failures = 0
