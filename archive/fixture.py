#!/usr/bin/env python3
"""Starts the archive in the background and stops it again, for test fixtures.

    python3 archive/fixture.py start DIR [server options...]
        starts server.py detached, waits for DIR/ready.json and prints its line
    python3 archive/fixture.py stop DIR
        stops the server named in DIR/ready.json and removes the file

Made for test programs that cannot start a Linux process themselves, such as
the Windows tests running under Wine: a ctest setup fixture starts the server,
the tests read DIR/ready.json, a cleanup fixture stops it. The server's output
goes to DIR/server.log. Unless told otherwise the server ends by itself after
an hour, so a fixture that never runs its cleanup leaves nothing behind for long.
"""
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
READY_NAME = "ready.json"
START_TIMEOUT = 30


def start(folder, server_arguments):
    os.makedirs(folder, exist_ok=True)
    ready = os.path.join(folder, READY_NAME)
    if os.path.exists(ready):
        stop(folder)
    arguments = [sys.executable, os.path.join(HERE, "server.py"), "--ready-file", ready]
    if "--max-lifetime" not in server_arguments:
        arguments += ["--max-lifetime", "3600"]
    if "--port" not in server_arguments:
        arguments += ["--port", "0"]
    with open(os.path.join(folder, "server.log"), "ab") as log:
        process = subprocess.Popen(arguments + server_arguments, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
    deadline = time.monotonic() + START_TIMEOUT
    while not os.path.exists(ready):
        if process.poll() is not None:
            print(f"archive fixture: the server ended with {process.returncode}; see {folder}/server.log",
                  file=sys.stderr)
            return 1
        if time.monotonic() > deadline:
            process.terminate()
            print("archive fixture: the server did not get ready", file=sys.stderr)
            return 1
        time.sleep(0.05)
    with open(ready, encoding="utf-8") as handle:
        print(handle.read().strip())
    return 0


def stop(folder):
    ready = os.path.join(folder, READY_NAME)
    try:
        with open(ready, encoding="utf-8") as handle:
            pid = json.loads(handle.read())["pid"]
    except (OSError, ValueError, KeyError):
        print("archive fixture: no server to stop", file=sys.stderr)
        return 0
    os.remove(ready)
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return 0
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if not _running(pid):
            return 0
        time.sleep(0.05)
    print(f"archive fixture: server {pid} did not stop", file=sys.stderr)
    return 1


def _running(pid):
    """Whether the process still runs; an ended one that nobody has reaped yet does not."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return True


def main(argv):
    if len(argv) < 2 or argv[0] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    if argv[0] == "start":
        return start(argv[1], argv[2:])
    return stop(argv[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
