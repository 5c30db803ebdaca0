#!/usr/bin/env python3
"""How long the history view holds the player's user-interface thread with a
long history: the plug-in in the stand-in player, a history.xml of --shows
shows written into its data folder, the player's watchdog at --stall-ms.

    python3 bench/history_view_stalls.py [--build build/win64] [--plugin DLL]
                                         [--shows 10000] [--runs 3] [--stall-ms 16]

Builds nothing: build the win64 tree first (ml_tapehound, standin-player);
--plugin measures another build of the DLL in the same player (an older one,
for a before-and-after). Each run: once the plug-in has loaded, the history
view opens (its first fill); Start plays a show from the embedded archive (no
added latency) and a second one follows with the main view open; the history
view opens again and a third show follows while it is open (the refill each
added show brings). Every `stall` over --stall-ms is put in the phase whose
command was running when the block ended:
- open: "open history" (the view is made and filled), both times;
- added, view open / view closed: from "finish-show" to the next show's start
  plus 1.5 s. Both hold the history's own save of the added show (a block of
  its own: the refill is a message of its own); only the first the refill.

Not a test: neither ctest nor scripts/test runs it. Without DISPLAY it runs
itself again under xvfb-run, ending the build tree's Wine server before and
after (do not run it while the same tree's Windows tests run).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "archive"))
import show_gap  # noqa: E402  (windows_path, end_wine_server)

RUN_TIMEOUT = 600
SHOW_WAIT_MS = 60000


def history_xml(shows):
    """A history as the store writes it: every field filled, likes and counts varied, accented venues
    (multi-byte characters at every byte position of the reader's pieces)."""
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n<showHistory version="1.10">\n']
    for i in range(shows):
        parts.append(
            f"\n<show>\n<identifier>vo1981-03-14.sbd.{i}</identifier>\n<artist>Velvet Orchard {i % 97}</artist>\n"
            f"<venue>Th\u00e9\u00e2tre Saint-Denis &amp; Harbor Hall {i % 13}</venue>\n"
            f"<date>{1 + i % 12}/{1 + i % 28}/{1970 + i % 40}</date>\n"
            f"<recorded>Jo Reel</recorded>\n<transferred>Sam Deck {i % 5}</transferred>\n"
            f"<playcount>{1 + i % 7}</playcount>\n<lastplayed>{1700000000 + i * 61}</lastplayed>\n"
            f"<preference>{1 + i % 2}</preference>\n</show>\n")
    parts.append("\n</showHistory>")
    return "".join(parts)


COMMANDS = ["sleep 1500",  # the plug-in's load (and its reading of the history) is over
            "open history", "sleep 500",
            "open main", "click start", f"wait playing 0 {SHOW_WAIT_MS}", "sleep 1000",
            "finish-show", f"wait playing 0 {SHOW_WAIT_MS}", "sleep 1500",
            "open history", "sleep 500",
            "finish-show", f"wait playing 0 {SHOW_WAIT_MS}", "sleep 1500",
            "history rows", "exit"]
PHASES = ("open", "added, view open", "added, view closed")


def run(options, archive, folder, plugin):
    data = os.path.join(folder, "Tapehound")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "history.xml"), "w", encoding="utf-8") as handle:
        handle.write(history_xml(options.shows))
    with open(os.path.join(folder, "player.ini"), "w", encoding="ascii") as handle:
        handle.write(f"[Tapehound]\narchive_url={archive.archive_url()}\n"
                     f"ticket_image_url={archive.ticket_image_url()}\nplaylist_warning=0\n")
    with open(os.path.join(folder, "commands.txt"), "w", encoding="utf-8") as handle:
        handle.write("\n".join(COMMANDS) + "\n")
    events_file = os.path.join(folder, "events.jsonl")
    build = options.build
    command = [os.path.join(build, "wine-run"), os.path.join(build, "tools", "standin-player", "standin-player.exe"),
               "--plugin", show_gap.windows_path(plugin), "--plugin-directory", show_gap.windows_path(folder),
               "--ini", show_gap.windows_path(os.path.join(folder, "player.ini")), "--speed", "1",
               "--stall-ms", str(options.stall_ms), "--commands", show_gap.windows_path(os.path.join(folder, "commands.txt")),
               "--events", show_gap.windows_path(events_file)]
    with open(os.path.join(folder, "stderr.txt"), "w", encoding="utf-8", errors="replace") as errors:
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=errors, timeout=RUN_TIMEOUT)
    with open(events_file, encoding="utf-8") as handle:
        return [json.loads(line) for line in handle if line.strip()]


def phases(events):
    """The stalls of each phase, by the command running when the block ended."""
    result = {name: [] for name in PHASES}
    current, view_open = None, False
    for event in events:
        if event["kind"] == "command":
            line = event["line"]
            if line == "open history":
                view_open = True
                current = "open"
            elif line == "finish-show":
                current = "added, view open" if view_open else "added, view closed"
            elif line.startswith("wait") or line.startswith("sleep"):
                pass  # still the phase of the command before
            else:
                view_open = view_open and not line.startswith("open ")
                current = None
        elif event["kind"] == "stall" and current:
            result[current].append(event["ms"])
    rows = [event for event in events if event["kind"] == "history"]
    result["rows"] = len(rows[-1]["rows"]) if rows else None
    return result


def spread(values):
    if not values:
        return "none"
    return f"median {statistics.median(values):.0f} ms, max {max(values)} ms ({len(values)} blocks)"


def measure(options):
    import server  # the embedded archive

    plugin = options.plugin or os.path.join(options.build, "ml_tapehound.dll")
    with open("/proc/loadavg", encoding="ascii") as handle:
        load = " ".join(handle.read().split()[:3])
    print(f"machine: {os.cpu_count()} cores, load {load}; plugin {plugin}; {options.shows} shows; "
          f"stalls over {options.stall_ms} ms")
    # Xvfb has no window manager: Wine waits whenever a managed window hides.
    subprocess.run([os.path.join(options.build, "wine-run"), "reg", "add",
                    r"HKCU\Software\Wine\AppDefaults\standin-player.exe\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    state = options.keep or tempfile.mkdtemp(prefix="history_view_stalls_")
    os.makedirs(state, exist_ok=True)
    totals = {name: [] for name in PHASES}
    try:
        with server.ArchiveServer(seed=1, fault_list="") as archive:
            for number in range(options.runs):
                folder = os.path.join(state, f"run{number + 1}")
                os.makedirs(folder, exist_ok=True)
                found = phases(run(options, archive, folder, plugin))
                for name in totals:
                    totals[name] += found[name]
                print(f"run {number + 1}: rows listed {found['rows']}; " +
                      "; ".join(f"{name}: {found[name] or 'none'} ms" for name in PHASES))
    finally:
        if not options.keep:
            shutil.rmtree(state, ignore_errors=True)
    for name in PHASES:
        print(f"{name}: {spread(totals[name])}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "win64"), help="the win64 build tree")
    parser.add_argument("--plugin", help="the DLL to measure (default: the build tree's)")
    parser.add_argument("--shows", type=int, default=10000, help="shows in the history")
    parser.add_argument("--runs", type=int, default=3, help="player runs")
    parser.add_argument("--stall-ms", type=int, default=16, help="blocks longer than this are listed")
    parser.add_argument("--keep", help="keep each run's folder (events, history) in this folder")
    options = parser.parse_args()
    if options.shows < 0 or options.runs < 1 or options.stall_ms < 0:
        parser.error("--shows not negative, --runs at least 1")
    if not os.environ.get("DISPLAY") and shutil.which("xvfb-run"):
        show_gap.end_wine_server(options.build)
        try:
            return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable,
                                   os.path.abspath(__file__), *sys.argv[1:]]).returncode
        finally:
            show_gap.end_wine_server(options.build)
    return measure(options)


if __name__ == "__main__":
    sys.exit(main())
