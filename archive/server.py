#!/usr/bin/env python3
"""Tapevault on loopback: a stand-in for the online audio archive and the ticket-image site.

    python3 archive/server.py [--port 0] [--seed N] [--faults LIST] [--ready-file F] [--tls [--h2]]

Binds 127.0.0.1 only, prints one JSON line with archive_url, ticket_image_url
and control_url (also written to --ready-file, atomically), then serves until
it is killed, stopped through /_control/stop, or --max-lifetime ends.
See README.md for the addresses, faults and control endpoints.
"""
import argparse
import json
import os
import signal
import socketserver
import sys
import threading
from http.server import ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import catalogue as catalogue_module  # noqa: E402
import faults  # noqa: E402
import handler  # noqa: E402
import ports  # noqa: E402
import routes  # noqa: E402
import tickets  # noqa: E402
import tls  # noqa: E402

LOOPBACK = "127.0.0.1"


class _HttpServer(ThreadingHTTPServer):
    daemon_threads = True       # a hung request must not keep the process alive
    # The archive can be started again on the port it had at once, while
    # the connections it closed there wait out their TIME_WAIT (they inherit
    # the flag from the listening socket).
    allow_reuse_address = True
    request_queue_size = 64
    tls = None                  # with https: the ServerTls that wraps each accepted connection

    def server_bind(self):
        # HTTPServer would look its own name up (a DNS query); loopback needs none.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def get_request(self):
        connection, address = super().get_request()
        if self.tls is not None:
            connection = self.tls.wrap(connection)
        return connection, address


class ArchiveServer:
    """The archive with its catalogue, faults and request log; usable in-process by tests."""

    def __init__(self, port=0, seed=catalogue_module.DEFAULT_SEED, fault_list="", verbose=False, catalogue=None,
                 use_tls=False, use_h2=False):
        """use_h2 (only with use_tls): ALPN offers HTTP/2 too; raises http2.H2Missing without the h2 library."""
        if use_h2:
            if not use_tls:
                raise ValueError("HTTP/2 is served over https only: h2 needs tls")
            import http2  # noqa: F401  (raises H2Missing, an ImportError, saying what to install)
        self.verbose = verbose
        self.catalogue = catalogue or catalogue_module.build(seed)
        self.images = tickets.ImageStore(self.catalogue.images)
        self.faults = faults.FaultTable()
        if fault_list:
            self.faults.apply_list(fault_list)
        self.log = faults.RequestLog()
        self.stop_event = threading.Event()
        self.router = routes.Router(self.catalogue, self.images, self.base_url)
        self.tls = tls.ServerTls(offer_h2=use_h2) if use_tls else None
        self.h2 = use_h2
        try:
            self.httpd = _HttpServer((LOOPBACK, port), handler.ArchiveHandler)
        except OSError:
            if self.tls is not None:
                self.tls.close()
            raise
        self.httpd.app = self
        self.httpd.tls = self.tls
        self.port = self.httpd.server_address[1]
        self._thread = None
        self._stopped = threading.Event()
        self._stop_lock = threading.Lock()
        self._connections = set()
        self._connections_lock = threading.Lock()

    def base_url(self):
        scheme = "https" if self.tls is not None else "http"
        return f"{scheme}://{LOOPBACK}:{self.port}"

    def archive_url(self):
        return self.base_url()

    def ticket_image_url(self):
        return self.base_url() + routes.TICKET_PREFIX

    def control_url(self):
        return self.base_url() + "/_control"

    def ready_info(self):
        info = {"archive_url": self.archive_url(), "ticket_image_url": self.ticket_image_url(),
                "control_url": self.control_url(), "port": self.port, "pid": os.getpid(),
                "seed": self.catalogue.seed}
        if self.tls is not None:
            info["ca_file"] = self.tls.certificate
        if self.h2:
            info["h2"] = True
        return info

    def start(self):
        """Serves on a background thread; returns at once."""
        self._thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.1},
                                        name="archive-server", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        """Stops serving, releases hung requests and closes the listening socket. Safe to call twice."""
        with self._stop_lock:
            if self._stopped.is_set():
                return
            self.stop_event.set()
            if self._thread is not None:
                self.httpd.shutdown()
                self._thread.join()
            self.httpd.server_close()
            if self.tls is not None:
                self.tls.close()
            self._stopped.set()

    def add_connection(self, connection):
        with self._connections_lock:
            self._connections.add(connection)

    def remove_connection(self, connection):
        with self._connections_lock:
            self._connections.discard(connection)

    def close_idle_connections(self):
        """Closes every connection waiting for its next request, as a keep-alive timeout does; returns how many."""
        with self._connections_lock:
            connections = list(self._connections)
        return sum(1 for connection in connections if connection.close_if_idle())

    def wait_stopped(self, timeout=None):
        return self._stopped.wait(timeout)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def _write_ready_file(path, line):
    temporary = f"{path}.{os.getpid()}.tmp"
    with open(temporary, "w", encoding="utf-8") as ready:
        ready.write(line + "\n")
    os.replace(temporary, path)   # pollers see the whole line or nothing


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--seed", type=int, default=catalogue_module.DEFAULT_SEED, help="catalogue seed")
    parser.add_argument("--faults", default="", help="fault list, as count=status500,files=latency:50")
    parser.add_argument("--ready-file", help="file to receive the JSON ready line")
    parser.add_argument("--max-lifetime", type=float, default=0, help="stop after this many seconds (0: never)")
    parser.add_argument("--tls", action="store_true",
                        help="serve https with a certificate made at start (its file: ca_file in the ready line)")
    parser.add_argument("--h2", action="store_true",
                        help="with --tls: offer HTTP/2 (ALPN h2, else http/1.1); needs Debian's python3-h2")
    parser.add_argument("--verbose", action="store_true", help="log each request to stderr")
    parser.add_argument("--closed-port", action="store_true",
                        help="print a loopback port nothing listens on, and exit")
    args = parser.parse_args(argv)
    if args.closed_port:
        print(ports.closed_port(), flush=True)
        return 0
    if args.h2 and not args.tls:
        parser.error("--h2 needs --tls: HTTP/2 is served over https only")
    try:
        server = ArchiveServer(args.port, args.seed, args.faults, args.verbose, use_tls=args.tls, use_h2=args.h2)
    except faults.FaultError as error:
        parser.error(f"--faults: {error}")
    except ImportError as error:
        print(f"archive: no HTTP/2: {error}", file=sys.stderr)
        return 1
    except tls.TlsError as error:
        print(f"archive: no https: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"archive: cannot listen on {LOOPBACK}:{args.port}: {error}", file=sys.stderr)
        return 1

    finished = threading.Event()
    for name in ("SIGTERM", "SIGINT", "SIGHUP"):
        if hasattr(signal, name):
            signal.signal(getattr(signal, name), lambda *_: finished.set())
    server.start()
    line = json.dumps(server.ready_info())
    print(line, flush=True)
    if args.ready_file:
        _write_ready_file(args.ready_file, line)
    timeout = args.max_lifetime or None
    while not finished.is_set() and not server.wait_stopped(0.2):
        if timeout is not None:
            timeout -= 0.2
            if timeout <= 0:
                break
    server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
