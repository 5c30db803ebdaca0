"""Which kind of request an address is, and how to answer it without faults.

Addresses of the archive:
    /                                   home page (the client's reachability test)
    /advancedsearch.php?...             search: "count" with rows=0, "show" otherwise
    /download/ID/ID_files.xml           files list
    /download/ID/ID_meta.xml            metadata
    /download/ID/ID_vbr.m3u, _64kb.m3u  playlists
    /download/ID/NAME.mp3 (.MP3)        the audio of a track (silence)
    /details/ID                         the show's page
    /_blob?size=N[&type=jpeg]           exactly N bytes of text, or a valid JPEG of exactly N bytes
and of the ticket-image site, below TICKET_PREFIX:
    images/tickets/tYYMMDD.jpg, tYYMMDDa.jpg, images/passes/bYYMMDD.jpg, bYYMMDDa.jpg
"""
from dataclasses import dataclass
from urllib.parse import parse_qsl, unquote

import documents
import mp3
import search

TICKET_PREFIX = "/tickets/"
XML_TYPE = "text/xml; charset=UTF-8"
HTML_TYPE = "text/html; charset=UTF-8"
TEXT_TYPE = "text/plain; charset=UTF-8"
MAX_BLOB = 64 * 1024 * 1024


@dataclass
class Response:
    status: int
    content_type: str
    body: bytes


@dataclass
class Route:
    kind: str
    build: object                 # callable returning a Response
    image_address: str = ""       # below the ticket-image site, for image faults


def not_found(reason="Not Found"):
    return Response(404, HTML_TYPE, documents.error_html(404, reason))


class Router:
    def __init__(self, catalogue, images, base_url):
        self.catalogue = catalogue
        self.images = images
        self.base_url = base_url      # callable: the server's own address

    def route(self, path, query):
        if path in ("", "/"):
            return Route("reach", lambda: Response(200, HTML_TYPE, documents.home_html(self.catalogue)))
        if path == "/advancedsearch.php":
            kind = "count" if search.rows_parameter(query) == "0" else "show"
            return Route(kind, lambda: self._search(query))
        if path == "/_blob":
            return Route("blob", lambda: self._blob(query))
        if path.startswith(TICKET_PREFIX):
            address = unquote(path[len(TICKET_PREFIX):])
            return Route("image", lambda: self._image(address), address)
        parts = [unquote(p) for p in path.split("/")]
        if len(parts) == 4 and parts[1] == "download":
            return self._download(parts[2], parts[3])
        if len(parts) == 3 and parts[1] == "details":
            return Route("details", lambda: self._details(parts[2]))
        return Route("other", not_found)

    def _search(self, query):
        try:
            request = search.parse_request(query)
        except search.SearchError as error:
            return Response(400, TEXT_TYPE, f"400 Bad Request: {error}\n".encode())
        return Response(200, XML_TYPE, request.answer(self.catalogue))

    def _blob(self, query):
        """Bodies of an exact size, for tests of chunked reading and of the image buffer's limit."""
        params = dict(parse_qsl(query))
        size = params.get("size", "")
        if not size.isdigit() or int(size) > MAX_BLOB:
            return Response(400, TEXT_TYPE, b"400 Bad Request: size must be 0 to 67108864\n")
        size = int(size)
        if params.get("type", "text") == "jpeg":
            data = self.images.exact(size)
            if data is None:
                return Response(400, TEXT_TYPE, b"400 Bad Request: too small for a picture\n")
            return Response(200, "image/jpeg", data)
        pattern = b"0123456789abcdefghijklmnopqrstuvwxyz\n"
        return Response(200, TEXT_TYPE, (pattern * (size // len(pattern) + 1))[:size])

    def _image(self, address):
        if address == "":
            return Response(200, HTML_TYPE, documents.ticket_site_html())
        data = self.images.get(address)
        return Response(200, "image/jpeg", data) if data else not_found("No such picture")

    def _details(self, identifier):
        show = self.catalogue.by_id.get(identifier)
        if show is None:
            return not_found("No such item")
        return Response(200, HTML_TYPE, documents.details_html(show, self.base_url()))

    def _download(self, identifier, name):
        show = self.catalogue.by_id.get(identifier)
        if name == f"{identifier}_files.xml":
            return Route("files", lambda: self._files(show))
        if name == f"{identifier}_meta.xml":
            return Route("metadata", lambda: self._metadata(show))
        if name in (f"{identifier}_vbr.m3u", f"{identifier}_64kb.m3u"):
            quality = "vbr" if name.endswith("_vbr.m3u") else "64kb"
            return Route("m3u", lambda: self._playlist(show, quality))
        if name.endswith((".mp3", ".MP3")):
            return Route("audio", lambda: self._audio(show, name))
        return Route("other", lambda: self._other_file(show, name))

    def _files(self, show):
        if show is None or "no_files" in show.tags:
            return not_found("No such item")
        return Response(200, XML_TYPE, documents.files_xml(show))

    def _metadata(self, show):
        if show is None or "no_metadata" in show.tags:
            return not_found("No such item")
        return Response(200, XML_TYPE, documents.metadata_xml(show))

    def _playlist(self, show, quality):
        body = documents.m3u(show, quality, self.base_url()) if show else None
        return Response(200, "audio/x-mpegurl", body) if body else not_found("No such playlist")

    def _audio(self, show, name):
        if show is None or not any(e.name == name and e.track is not None for e in show.files):
            return not_found("No such file")
        return Response(200, "audio/mpeg", mp3.SILENT_TRACK)

    def _other_file(self, show, name):
        if show is not None and show.files and name == show.files[0].name and name.endswith(".txt"):
            return Response(200, TEXT_TYPE, documents.info_text(show))
        return not_found("No such file")
