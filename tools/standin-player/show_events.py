"""Prints a stand-in player's event stream (JSON lines) in a readable form.

    python3 tools/standin-player/show_events.py EVENTS.jsonl
"""
import json
import sys

# The plug-in's every message to the player, the script's own lines and the
# watchdog's notes are left out.
SKIP = {"ipc", "command", "stall"}


def describe(event):
    kind = event["kind"]
    if kind == "playlist":
        entries = event["entries"]
        first = f', first "{entries[0]["title"]}"' if entries else ""
        return f"playlist: {len(entries)} entries{first}"
    if kind == "playing":
        return f"playing entry {event['index']}: {event['file'].rsplit('/', 1)[-1]}"
    if kind == "fetched":
        return f"the player loads {event['url'].rsplit('/', 1)[-1]} ({event['entries']} entries)"
    if kind == "unloaded":
        return f"plug-in unloaded, threads left running: {event['threads_left']}"
    details = ", ".join(f"{key} {value}" for key, value in event.items() if key not in ("kind", "t"))
    return f"{kind}: {details}" if details else kind


def main(path):
    with open(path, encoding="utf-8") as handle:
        events = [json.loads(raw) for raw in handle]
    events = [event for event in events if event["kind"] not in SKIP]
    previous = None
    for i, event in enumerate(events):
        # The player changes its playlist one entry at a time: only the last
        # of a run of playlist events is shown.
        if event["kind"] == "playlist" and i + 1 < len(events) and events[i + 1]["kind"] == "playlist":
            continue
        text = describe(event)
        if text == previous:
            continue
        previous = text
        print(f"{event['t']:>7} ms  {text}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
