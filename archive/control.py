"""The control endpoints under /_control, for tests: faults, request log, catalogue.

    /_control/faults?KIND=FAULT&...   set faults (GET or POST); also set=A=B,C=D and
                                      clear=1 (clears first); answers the fault table
    /_control/requests                the request log and counts per kind; clear=1 empties it
    /_control/reset                   clears faults and the log
    /_control/catalogue               seed, variety counts and every show in brief
    /_control/show?id=ID              one show in full: tracks, files, pictures of its date
    /_control/images                  every picture of the ticket-image site
    /_control/warm                    starts encoding every picture ahead (once); answers the progress
    /_control/close_idle              closes every connection waiting for a request, and its own after
                                      the answer; answers how many it closed at once
    /_control/stop                    stops the server after answering
Control requests are neither logged nor faulted. Answers are JSON.
"""
import json
import threading
from urllib.parse import parse_qsl

import faults
import files
import routes
import tickets

CONTROL_PREFIX = "/_control"
JSON_TYPE = "application/json; charset=UTF-8"


def handles(path):
    return path == CONTROL_PREFIX or path.startswith(CONTROL_PREFIX + "/")


def _json(value, status=200):
    return routes.Response(status, JSON_TYPE, (json.dumps(value, ensure_ascii=False, indent=1) + "\n").encode())


def _parameters(handler, query):
    pairs = parse_qsl(query, keep_blank_values=True)
    if handler.command == "POST":
        length = int(handler.headers.get("Content-Length") or 0)
        if length:
            pairs += parse_qsl(handler.rfile.read(length).decode("utf-8", "replace"), keep_blank_values=True)
    return pairs


def answer(handler, path, query):
    app = handler.app
    pairs = _parameters(handler, query)
    params = dict(pairs)
    name = path[len(CONTROL_PREFIX):].strip("/")
    if name == "faults":
        try:
            if params.get("clear"):
                app.faults.clear()
            for key, value in pairs:
                if key == "set":
                    app.faults.apply_list(value)
                elif key != "clear":
                    app.faults.set(key, value)
        except faults.FaultError as error:
            return _json({"error": str(error), "faults": app.faults.snapshot()}, 400)
        return _json({"faults": app.faults.snapshot()})
    if name == "requests":
        snapshot = app.log.snapshot()
        if params.get("clear"):
            app.log.clear()
        return _json(snapshot)
    if name == "reset":
        app.faults.clear()
        app.log.clear()
        return _json({"faults": {}})
    if name == "catalogue":
        catalogue = app.catalogue
        return _json({"seed": catalogue.seed, "shows_count": len(catalogue.shows),
                      "varieties": catalogue.tag_counts(), "dates_without_image": catalogue.dates_without_image(),
                      "shows": [brief(s) for s in catalogue.shows]})
    if name == "show":
        show = app.catalogue.by_id.get(params.get("id", ""))
        if show is None:
            return _json({"error": "no such show"}, 404)
        return _json(full(show, app.catalogue))
    if name == "images":
        return _json({"ticket_image_url": app.ticket_image_url(),
                      "images": [image(plan) for _, plan in sorted(app.catalogue.images.items())]})
    if name == "warm":
        encoded, total = app.images.warm()
        return _json({"encoded": encoded, "total": total})
    if name == "close_idle":
        # Its own connection closes after the answer too: a client that keeps
        # connections for everything it sends may have used it before.
        handler.close_connection = True
        return _json({"closed": app.close_idle_connections()})
    if name == "stop":
        # Stopped only once the answer is out: the process exits as soon as
        # the server stops, which could cut the answer short.
        response = _json({"stopping": True})
        response.after_sent = lambda: threading.Thread(target=app.stop, daemon=True).start()
        return response
    if name == "":
        return _json({"endpoints": ["faults", "requests", "reset", "catalogue", "show", "images", "warm", "close_idle",
                                    "stop"],
                      "kinds": list(faults.KINDS), "faults": list(faults.MODES) + ["latency:MS", "none"]})
    return _json({"error": "unknown control endpoint"}, 404)


def brief(show):
    return {"identifier": show.identifier, "collection": show.collection, "band": show.band,
            "date": show.date_text or None, "venue": show.venue, "shown_venue": show.shown_venue,
            "qualities": list(show.qualities),
            "stream_only": show.stream_only, "tags": show.tags}


def image(plan):
    return {"address": plan.address, "date_key": plan.date_key, "kind": plan.kind, "variant": plan.variant,
            "width": plan.width, "height": plan.height, "rotated_by_client": tickets.rotates(plan.width, plan.height),
            "grayscale": plan.grayscale}


def full(show, catalogue):
    result = brief(show)
    result.update({
        "title": show.title, "creators": show.creators, "city": show.city, "description": show.description,
        "avg_rating": show.avg_rating, "num_reviews": show.num_reviews, "taper": show.taper,
        "transferer": show.transferer, "layout": show.layout,
        "tracks": [{"song": t.song, "title": t.title, "set": t.intended_set, "segue": t.segue, "disc": t.disc,
                    "number": t.number, "seconds": t.seconds, "in_description": t.in_description}
                   for t in show.tracks],
        "playlists": {q: files.playlist_files(show, q) for q in show.qualities},
        "files": [{"name": e.name, "source": e.source, "format": e.format} for e in show.files],
    })
    key = tickets.date_key(show.date) if show.date else None
    result["images"] = [image(plan) for _, plan in sorted(catalogue.images.items()) if plan.date_key == key]
    return result
