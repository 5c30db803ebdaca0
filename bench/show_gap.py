#!/usr/bin/env python3
"""Show-to-show gap and user-interface blocking of the plug-in in the stand-in
player, against the embedded archive with added latency on every request.

    python3 bench/show_gap.py [--build build/win64] [--cycles 3] [--shows 3]
                              [--latency 50] [--connect-latency 100] [--no-prefetch]
                              [--last-track-ms 3000] [--stall-ms 16] [--keep DIR]

Builds nothing: build the win64 tree first (ml_tapehound, standin-player).
Each cycle is one run of the player: Start, the first show plays, then
--shows times: every entry of the show but the last ends (`finish-show
but-last`), the last one plays for --last-track-ms and ends by itself
(`finish-track`), and the next show is awaited. The plug-in looks for the
next show while that last track plays; --no-prefetch turns that off
(`prefetch_next_show=0`), so that the search starts at the end. The player
runs at speed 1, so no track ends before the script ends it.

The gap is from the `entry_end` of a show's last entry to `playing` index 0
of the next show. The blocks are the player's watchdog figures: the longest
time its user-interface thread did not take messages (`longest_block_ms` of
`unloaded`, before the quit, and of `watchdog`, with the quit), and every
`stall` over --stall-ms, labelled with the events written during it.

Not a test: neither ctest nor scripts/test runs it. Without DISPLAY it runs
itself again under xvfb-run; the build tree's Wine server is ended before and
after, as one started for another display cannot make windows on this one:
do not run it while the same tree's Windows tests run.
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
sys.path.insert(0, os.path.join(ROOT, "archive"))

WINESERVER = "/usr/lib/wine/wineserver"
RUN_TIMEOUT = 600
SHOW_WAIT_MS = 60000
SETTLE_MS = 1000  # after a show starts, so that its pictures and history are done before the next end
SPEED = 1  # simulated seconds per second: no track ends before the script ends it


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def end_wine_server(build):
    environment = dict(os.environ, WINEPREFIX=os.path.join(os.path.abspath(build), "wineprefix"))
    subprocess.run([WINESERVER, "-k"], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def commands(shows, last_track_ms):
    lines = ["open main", "click start", f"wait playing 0 {SHOW_WAIT_MS}", f"sleep {SETTLE_MS}"]
    for _ in range(shows):
        lines += ["finish-show but-last", f"sleep {last_track_ms}", "finish-track", f"wait playing 0 {SHOW_WAIT_MS}",
                  f"sleep {SETTLE_MS}"]
    return lines + ["exit"]


def run_player(build, archive, folder, options):
    wine_run = os.path.join(build, "wine-run")
    player = os.path.join(build, "tools", "standin-player", "standin-player.exe")
    plugin = os.path.join(build, "ml_tapehound.dll")
    with open(os.path.join(folder, "player.ini"), "w", encoding="ascii") as handle:
        handle.write(f"[Tapehound]\narchive_url={archive.archive_url()}\n"
                     f"ticket_image_url={archive.ticket_image_url()}\nplaylist_warning=0\n"
                     f"prefetch_next_show={0 if options.no_prefetch else 1}\n")
    with open(os.path.join(folder, "commands.txt"), "w", encoding="utf-8") as handle:
        handle.write("\n".join(commands(options.shows, options.last_track_ms)) + "\n")
    events_file = os.path.join(folder, "events.jsonl")
    command = [wine_run, player, "--plugin", windows_path(plugin), "--plugin-directory", windows_path(folder),
               "--ini", windows_path(os.path.join(folder, "player.ini")), "--speed", str(SPEED),
               "--stall-ms", str(options.stall_ms), "--commands", windows_path(os.path.join(folder, "commands.txt")),
               "--events", windows_path(events_file)]
    # Output to a file, not a pipe: Wine's helper processes inherit it.
    with open(os.path.join(folder, "stderr.txt"), "w", encoding="utf-8", errors="replace") as errors:
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=errors, timeout=RUN_TIMEOUT)
    if not os.path.exists(events_file):
        raise RuntimeError(f"the player wrote no events (exit code {result.returncode}); see {folder}/stderr.txt")
    with open(events_file, encoding="utf-8") as handle:
        return [json.loads(line) for line in handle if line.strip()]


def describe(event):
    kind = event["kind"]
    if kind == "command":
        return "command " + event["line"]
    if kind in ("playing", "entry_end"):
        return f"{kind} {event['index']}"
    if kind == "playlist":
        return f"playlist {len(event['entries'])}"
    if kind == "ipc":
        # IPC_GET_GENSKINBITMAP 2 (skin colours) is what a new panel asks last.
        detail = f"/{event['wparam']}" if event["code"] == 503 else ""
        return f"ipc {event['window']} {event['message']} {event['code']}{detail}"
    return kind


def cause(inside):
    """What held the user-interface thread, from the events written during the block."""
    text = " | ".join(inside)
    if "unloaded" in inside or "quit" in inside or "watchdog" in inside:
        return "quit and unload"
    if "started" in inside or "loaded" in inside or "tree_item" in inside:
        return "the plug-in's load and init"
    if "fetched" in inside or "fetch_failed" in inside:
        return "the plug-in's enqueue: the player's own m3u fetch and title hooks (in WM_COPYDATA)"
    if "command finish-show" in inside or sum(item.startswith("entry_end") for item in inside) > 1:
        return "finish-show: the player ends every entry in one go (with the plug-in's next-entry hook)"
    if "ipc main WM_WA_IPC 101" in inside and "playlist 0" in inside:
        return "a search starts: the plug-in empties the playlist (IPC_DELETE) and its panel starts to slide out"
    if "WM_WA_IPC 503/2" in text:
        return "the plug-in creates the new show's panel (ends with its skin-colour requests, IPC 503)"
    if "playing 0" in inside:
        return "the new show starts (the plug-in's playing-file and play-state hooks; its panel's creation waits)"
    if "command click start" in inside:
        return "click start: the plug-in's Start handler (starts the search, the view's searching state)"
    if "command open main" in inside or "view_opened" in inside:
        return "open main: the view is created"
    if inside and all(item == "ipc main WM_WA_IPC 125" for item in inside):
        return "the plug-in repaints its panel (a slide step; the setlist asks IPC_GETLISTPOS)"
    if not inside:
        return "the plug-in's own work without a call to the player (painting, a timer)"
    return "other: " + text


def analyse(events):
    gaps = []
    first_play = None
    for at, event in enumerate(events):
        if event["kind"] != "playing" or event["index"] != 0:
            continue
        if first_play is None:
            first_play = event
            continue
        ends = [i for i in range(at) if events[i]["kind"] == "entry_end"]
        if not ends:
            continue
        end = events[ends[-1]]
        after_end = events[ends[-1] + 1:at]
        empties = [e for e in after_end if e["kind"] == "playlist" and not e["entries"]]
        fetched = [e for e in after_end if e["kind"] == "fetched"]
        full = [e for e in after_end if e["kind"] == "playlist" and e["entries"]]
        phases = {}
        if empties and fetched and full:
            enqueue_clear = [e for e in empties if e["t"] <= fetched[-1]["t"]][-1]
            phases = {"search": enqueue_clear["t"] - end["t"],
                      "m3u": fetched[-1]["t"] - enqueue_clear["t"],
                      "titles": full[-1]["t"] - fetched[-1]["t"],
                      "start": event["t"] - full[-1]["t"]}
        gaps.append({"ms": event["t"] - end["t"], "last_index": end["index"], "phases": phases})
    blocks = []
    for event in events:
        if event["kind"] != "stall":
            continue
        # The watchdog asks every 10 ms; what the thread does as it comes free
        # is written in the same millisecond as the stall.
        begin, end = event["t"] - event["ms"] - 12, event["t"] + 1
        inside = [describe(e) for e in events if begin <= e["t"] <= end and e["kind"] != "stall"]
        blocks.append({"ms": event["ms"], "t": event["t"], "inside": inside, "cause": cause(inside)})
    # The show changes: from the first finish-show to the end of the script.
    changes_from = next((e["t"] for e in events if e["kind"] == "command" and e["line"].startswith("finish-show")),
                        None)
    changes_to = next((e["t"] for e in events if e["kind"] == "command" and e["line"] == "exit"), None)
    in_changes = [b["ms"] for b in blocks if changes_from is not None and changes_to is not None
                  and changes_from <= b["t"] - b["ms"] and b["t"] <= changes_to]
    unloaded = [e for e in events if e["kind"] == "unloaded"]
    watchdog = [e for e in events if e["kind"] == "watchdog"]
    return {
        "start_ms": first_play["t"] if first_play else None,
        "gaps": gaps,
        "blocks": blocks,
        "longest_in_changes": max(in_changes) if in_changes else 0,
        "longest_before_quit": unloaded[0]["longest_block_ms"] if unloaded else None,
        "longest": watchdog[0]["longest_block_ms"] if watchdog else None,
        "timeouts": [e for e in events if e["kind"] == "timeout"],
        "clean": bool(events) and events[-1]["kind"] == "exit" and bool(unloaded) and unloaded[0]["threads_left"] == 0,
    }


def spread(values):
    return f"median {statistics.median(values):.0f} ms, min {min(values):.0f}, max {max(values):.0f} (n={len(values)})"


def measure(options):
    import server  # the embedded archive, in this process

    build = os.path.abspath(options.build)
    for needed in ("wine-run", "ml_tapehound.dll", os.path.join("tools", "standin-player", "standin-player.exe")):
        if not os.path.exists(os.path.join(build, needed)):
            sys.exit(f"show_gap: {build}/{needed} missing; build the win64 tree first")
    subprocess.run([os.path.join(build, "wine-init")], stdout=subprocess.DEVNULL, check=True)
    # Xvfb has no window manager: Wine waits two seconds whenever a managed window hides.
    subprocess.run([os.path.join(build, "wine-run"), "reg", "add",
                    r"HKCU\Software\Wine\AppDefaults\standin-player.exe\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    cache = os.path.join(build, "CMakeCache.txt")
    build_type = "?"
    if os.path.exists(cache):
        with open(cache, encoding="utf-8", errors="replace") as handle:
            for line in handle:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    build_type = line.split("=", 1)[1].strip()
    with open("/proc/loadavg", encoding="ascii") as handle:
        load = " ".join(handle.read().split()[:3])
    import faults  # the embedded archive's fault table: does it know a per-connection delay?
    connect = options.connect_latency > 0 and hasattr(faults, "CONNECT")
    print(f"machine: {os.cpu_count()} cores, load {load}; build {build} ({build_type}); "
          f"archive latency {options.latency} ms on every request kind, "
          + (f"{options.connect_latency} ms per new connection" if connect else
             "no per-connection delay" + (" (this archive has none)" if options.connect_latency > 0 else ""))
          + f"; next show {'searched at the end' if options.no_prefetch else 'prefetched'}, the last track "
          f"playing {options.last_track_ms} ms; {options.cycles} cycles of {options.shows} show changes; "
          f"stalls over {options.stall_ms} ms")

    state = options.keep or tempfile.mkdtemp(prefix="show_gap_")
    os.makedirs(state, exist_ok=True)
    results = []
    fault_list = [f"*=latency:{options.latency}"] if options.latency > 0 else []
    if connect:
        fault_list.append(f"connect=latency:{options.connect_latency}")
    try:
        with server.ArchiveServer(seed=options.seed, fault_list=",".join(fault_list)) as archive:
            for cycle in range(options.cycles):
                folder = os.path.join(state, f"cycle{cycle + 1}")
                os.makedirs(folder, exist_ok=True)
                result = analyse(run_player(build, archive, folder, options))
                results.append(result)
                gaps = ", ".join(f"{gap['ms']} ms" for gap in result["gaps"])
                print(f"\ncycle {cycle + 1}: first show playing at {result['start_ms']} ms after start; gaps {gaps}; "
                      f"longest block {result['longest_before_quit']} ms before the quit, {result['longest']} ms "
                      f"with it, {result['longest_in_changes'] or 'none over ' + str(options.stall_ms)} ms during "
                      f"the show changes" + ("" if result["clean"] else "; THE PLAYER DID NOT END CLEANLY") +
                      (f"; {len(result['timeouts'])} waits timed out" if result["timeouts"] else ""))
                for gap in result["gaps"]:
                    if gap["phases"]:
                        print("  gap {ms} ms after entry {last_index}: ".format(**gap) +
                              ", ".join(f"{name} {ms} ms" for name, ms in gap["phases"].items()))
                for block in result["blocks"]:
                    print(f"  block {block['ms']} ms ending at {block['t']} ms: {block['cause']}")
                    print(f"    during it: {', '.join(block['inside']) or '-'}")
    finally:
        if not options.keep:
            shutil.rmtree(state, ignore_errors=True)

    print("\n==== summary")
    gaps = [gap["ms"] for result in results for gap in result["gaps"]]
    if gaps:
        print(f"show-to-show gap: {spread(gaps)}")
        for name in ("search", "m3u", "titles", "start"):
            values = [gap["phases"][name] for result in results for gap in result["gaps"] if gap["phases"]]
            if values:
                print(f"  {name:7}: {spread(values)}")
    else:
        print("show-to-show gap: no show change was seen")
    for key, label in (("longest_in_changes", "longest UI block during the show changes (0: none over --stall-ms)"),
                       ("longest_before_quit", "longest UI block before the quit"),
                       ("longest", "longest UI block with the quit")):
        values = [result[key] for result in results if result[key] is not None]
        if values:
            print(f"{label}: {spread(values)}")
    by_cause = {}
    for result in results:
        for block in result["blocks"]:
            by_cause.setdefault(block["cause"], []).append(block["ms"])
    print(f"blocks over {options.stall_ms} ms, by what happened during them:")
    for name, values in sorted(by_cause.items(), key=lambda item: -max(item[1])):
        print(f"  {len(values):3} x {spread(values)}: {name}")
    return 0 if results and all(result["clean"] and not result["timeouts"] for result in results) else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "win64"), help="the win64 build tree")
    parser.add_argument("--cycles", type=int, default=3, help="player runs")
    parser.add_argument("--shows", type=int, default=3, help="show changes per run")
    parser.add_argument("--latency", type=int, default=50, help="ms added to every archive answer")
    parser.add_argument("--connect-latency", type=int, default=100,
                        help="ms of setup for every new connection, where the archive models it")
    parser.add_argument("--no-prefetch", action="store_true", help="search for the next show only at the end")
    parser.add_argument("--last-track-ms", type=int, default=3000, help="how long each show's last track plays")
    parser.add_argument("--stall-ms", type=int, default=16, help="blocks longer than this are listed")
    parser.add_argument("--seed", type=int, default=1, help="the archive's catalogue")
    parser.add_argument("--keep", help="keep each cycle's events and settings in this folder")
    options = parser.parse_args()
    if (options.cycles < 1 or options.shows < 1 or options.latency < 0 or options.stall_ms < 0
            or options.connect_latency < 0 or options.last_track_ms < 0):
        parser.error("--cycles and --shows at least 1; the times not negative")
    if not os.environ.get("DISPLAY") and shutil.which("xvfb-run"):
        end_wine_server(options.build)
        try:
            return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable,
                                   os.path.abspath(__file__), *sys.argv[1:]]).returncode
        finally:
            end_wine_server(options.build)
    return measure(options)


if __name__ == "__main__":
    sys.exit(main())
