"""The archive's answers as bytes: search results, files lists, metadata, playlists, pages.

The XML follows the shapes of the real service: search results as a Solr-like
<response> with typed field elements carrying name attributes, files lists as
<files><file name= source=>, metadata as <metadata>. Text never goes into
CDATA sections (the client skips those), and field elements never hold
whitespace around their text.
"""
import html
import random
from urllib.parse import quote
from xml.sax.saxutils import escape, quoteattr

import files as files_module

SEARCH_FIELDS = ("avg_rating", "creator", "date", "description", "identifier", "num_reviews", "title")
XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>\n'


def _text(value):
    return escape(str(value))


def _field(show, name):
    """The XML of one search field of a show, or "" when the show lacks it."""
    if name == "avg_rating" and show.avg_rating is not None:
        return f'<float name="avg_rating">{show.avg_rating}</float>'
    if name == "num_reviews" and show.num_reviews is not None:
        return f'<int name="num_reviews">{show.num_reviews}</int>'
    if name == "date" and show.date is not None:
        return f'<date name="date">{show.date.isoformat()}T00:00:00Z</date>'
    if name == "creator":
        if show.creator_as_list:
            values = "".join(f"<str>{_text(c)}</str>" for c in show.creators)
            return f'<arr name="creator">{values}</arr>'
        return f'<str name="creator">{_text(show.creators[0])}</str>'
    if name == "description" and show.description is not None:
        return f'<str name="description">{_text(show.description)}</str>'
    if name == "identifier":
        return f'<str name="identifier">{_text(show.identifier)}</str>'
    if name == "title" and show.title is not None:
        return f'<str name="title">{_text(show.title)}</str>'
    return ""


def search_doc_xml(show, fields):
    order = list(dict.fromkeys(fields))
    if show.layout.get("fields_shuffled"):
        random.Random(show.identifier).shuffle(order)
    parts = [_field(show, name) for name in order]
    return ("<doc>" + "".join(p + "\n" for p in parts if p) + "</doc>\n").encode()


def search_results(params, fields, matches, start, rows):
    """The answer to an advanced search; params are echoed as the service does."""
    echo = "".join(f'<str name="{name}">{_text(value)}</str>' for name, value in params)
    head = (XML_DECLARATION + "<response>\n"
            '<lst name="responseHeader"><int name="status">0</int><int name="QTime">1</int>'
            f'<lst name="params">{echo}</lst></lst>\n')
    docs = matches[start:start + rows] if rows > 0 else []
    if not docs:
        body = f'<result name="response" numFound="{len(matches)}" start="{start}"/>\n'
    else:
        body = (f'<result name="response" numFound="{len(matches)}" start="{start}">\n'
                + "".join(search_doc_xml(show, fields).decode() for show in docs) + "</result>\n")
    return (head + body + "</response>\n").encode()


def files_xml(show):
    lines = [XML_DECLARATION, "<files>\n"]
    for entry in show.files:
        lines.append(f"  <file name={quoteattr(entry.name)} source={quoteattr(entry.source)}>\n")
        for element, value in entry.fields:
            lines.append(f"    <{element}>{_text(value)}</{element}>\n")
        lines.append("  </file>\n")
    lines.append("</files>\n")
    return "".join(lines).encode()


def metadata_xml(show):
    elements = [("identifier", show.identifier)]
    if show.title is not None:
        elements.append(("title", show.title))
    elements += [("creator", c) for c in show.creators]
    elements += [("mediatype", "audio"), ("collection", show.collection), ("collection", "LiveMusicTapes")]
    if show.date is not None:
        elements += [("date", show.date.isoformat()), ("year", str(show.date.year))]
    elements += [("venue", show.venue), ("coverage", show.city), ("source", show.source),
                 ("lineage", show.lineage)]
    if show.taper is not None:
        elements.append(("taper", show.taper))
    if show.transferer is not None:
        elements.append(("transferer", show.transferer))
    if show.description is not None:
        elements.append(("description", show.description))
    if show.stream_only:
        elements.append(("stream_only", "1"))
    body = "".join(f"  <{name}>{_text(value)}</{name}>\n" for name, value in elements)
    return (XML_DECLARATION + "<metadata>\n" + body + "</metadata>\n").encode()


def file_url(base_url, show, name):
    return f"{base_url}/download/{quote(show.identifier, safe='')}/{quote(name, safe='')}"


def m3u(show, quality, base_url):
    """The item's playlist of one quality, or None when it has no files of it."""
    names = files_module.playlist_files(show, quality)
    if not names:
        return None
    return "".join(file_url(base_url, show, name) + "\n" for name in names).encode()


def info_text(show):
    lines = [show.title or show.identifier, show.date_text, show.venue, show.city, "", show.lineage, "",
             show.description or ""]
    return ("\n".join(lines) + "\n").encode()


def _page(title, body):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html.escape(title) +
            "</title></head><body>\n" + body + "</body></html>\n").encode()


def details_html(show, base_url):
    rows = "".join(
        f"<li>{html.escape(t.title if t.title is not None else '[no title]')} "
        f"({int(t.seconds) // 60}:{int(t.seconds) % 60:02d})</li>\n" for t in show.tracks)
    playlists = "".join(
        f'<a href="{html.escape(file_url(base_url, show, f"{show.identifier}_{q}.m3u"))}">{q} playlist</a><br>\n'
        for q in show.qualities)
    body = (f"<h1>{html.escape(show.title or show.identifier)}</h1>\n"
            f"<p>{html.escape(show.band)} &mdash; {html.escape(show.date_text)} &mdash; "
            f"{html.escape(show.venue)}, {html.escape(show.city)}</p>\n"
            f"<p>{html.escape(show.description or '')}</p>\n<ol>\n{rows}</ol>\n{playlists}")
    return _page(show.title or show.identifier, body)


def home_html(catalogue):
    counts = {}
    for show in catalogue.shows:
        counts[show.collection] = counts.get(show.collection, 0) + 1
    items = "".join(f"<li>{html.escape(name)}: {count} items</li>\n" for name, count in counts.items())
    return _page("Tapevault", f"<h1>Tapevault test archive</h1>\n<ul>\n{items}</ul>\n")


def ticket_site_html():
    return _page("Tickets", "<h1>Tickets and passes</h1>\n")


def error_html(status, reason):
    return _page(f"{status} {reason}", f"<h1>{status} {html.escape(reason)}</h1>\n<p>The archive could not "
                                       f"answer this request.</p>\n")
