"""The addresses the plug-in sends, built the way it builds them.

Used by the tests of this server and handy for trying the server by hand:
    python3 archive/client_urls.py http://127.0.0.1:PORT
prints a count request, a show request and an identifier search.
"""
import sys
from urllib.parse import quote

COLLECTIONS = ("VelvetOrchard", "Onwarde", "BasslineCaravan", "Mudcat", "LyricWanderer", "DrumfireBand")
FIELDS = ("avg_rating", "date", "description", "identifier", "num_reviews", "title", "creator")
VBR, KBPS64 = 0, 1


def _tail():
    return ("".join(f"&fl%5B%5D={f}" for f in FIELDS) + "&sort%5B%5D=" * 3 + "&fmt=xml" + "&xmlsearch=Search")


def search_url(base_url, bands, bitrate, rows, page):
    """bands: six booleans in the order of COLLECTIONS."""
    group = "+OR+".join(name for name, on in zip(COLLECTIONS, bands) if on)
    url = f"{base_url}/advancedsearch.php?q=collection%3A%28{group}%29"
    if bitrate == KBPS64:
        url += "+-%2Fmetadata%2Fstream_only%3A%281%29+format%3A%2264kbps+m3u%22"
    else:
        url += "+format%3A%22vbr+m3u%22"
    return url + _tail() + f"&rows={rows}&page={page}"


def identifier_search_url(base_url, identifier):
    return f"{base_url}/advancedsearch.php?q=identifier%3A%28{identifier}%29" + _tail() + "&rows=1&page=1"


def _item(identifier):
    return quote(identifier, safe="-._")


def files_url(base_url, identifier):
    return f"{base_url}/download/{_item(identifier)}/{_item(identifier)}_files.xml"


def metadata_url(base_url, identifier):
    return f"{base_url}/download/{_item(identifier)}/{_item(identifier)}_meta.xml"


def playlist_url(base_url, identifier, bitrate):
    suffix = "_64kb.m3u" if bitrate == KBPS64 else "_vbr.m3u"
    return f"{base_url}/download/{_item(identifier)}/{_item(identifier)}{suffix}"


def image_urls(ticket_image_url, date):
    """The four picture addresses of a date, in the order ticket, alternate ticket, pass, alternate pass."""
    key = f"{date.year % 100:02d}{date.month:02d}{date.day:02d}"
    return [f"{ticket_image_url}images/tickets/t{key}.jpg", f"{ticket_image_url}images/tickets/t{key}a.jpg",
            f"{ticket_image_url}images/passes/b{key}.jpg", f"{ticket_image_url}images/passes/b{key}a.jpg"]


if __name__ == "__main__":
    base = sys.argv[1] if len(sys.argv) > 1 else "http://127.0.0.1:8080"
    print(search_url(base, [True] * 6, VBR, 0, 1))
    print(search_url(base, [True] * 6, VBR, 1, 1))
    print(identifier_search_url(base, "vo1981-03-14.sbd.example.10000"))
