"""The files list of an item: originals, derived mp3s and oggs, playlists, metadata.

File entries carry their child elements in the order they are written, so
the layout variants (format element first, last or in the middle; lengths as
"05:23", "5:23" or "323.45"; track numbers as "3", "03" or "3/12"; upper-case
".MP3" originals; shuffled track order) are decided here, once, from the seed.
"""
import hashlib
from dataclasses import dataclass, field


@dataclass
class FileEntry:
    name: str
    source: str                 # original, derivative or metadata
    format: str
    fields: list = field(default_factory=list)   # (element name, text) in written order
    track: object = None        # the setlists.Track of an audio file
    quality: str = ""           # "vbr" or "64kb" for the mp3s the client streams


def _length_text(seconds, form):
    whole = int(seconds)
    minutes, rest = divmod(whole, 60)
    if form == "mmss":
        return f"{minutes:02d}:{rest:02d}"
    if form == "mss":
        return f"{minutes}:{rest:02d}"
    return f"{seconds:.2f}"


def _track_text(track, form, disc_total):
    if form == "padded":
        return f"{track.number:02d}"
    if form == "of_total":
        return f"{track.number}/{disc_total}"
    return str(track.number)


def _md5(show, name):
    return hashlib.md5(f"{show.identifier}/{name}".encode()).hexdigest()


def _place_format(fields, format_name, position):
    entry = ("format", format_name)
    if position == "first":
        return [entry] + fields
    if position == "middle":
        return fields[:2] + [entry] + fields[2:]
    return fields + [entry]


def build_files(rng, show, prefix):
    """Fills show.files and each track's stem."""
    layout = show.layout
    base = f"{prefix}{show.date.strftime('%y-%m-%d')}" if show.date else prefix
    disc_restart = "disc_restart" in show.tags
    for track in show.tracks:
        stem = f"{base}d{track.disc}t{track.number:02d}" if disc_restart else f"{base}t{track.number:02d}"
        track.stem = stem.upper() if layout["upper_case"] else stem
    disc_totals = {}
    for track in show.tracks:
        disc_totals[track.disc] = disc_totals.get(track.disc, 0) + 1
    album = f"{show.date_text} - {show.venue}"

    order = list(show.tracks)
    if layout["shuffled"]:
        rng.shuffle(order)

    def audio(track, name, source, format_name, quality="", original=None, rate=0):
        fields = [("creator", show.band)]
        if track.title is not None:
            fields.append(("title", track.title))
        fields.append(("track", _track_text(track, layout["track_form"], disc_totals[track.disc])))
        fields.append(("album", album))
        fields.append(("length", _length_text(track.seconds, layout["length_form"])))
        fields = _place_format(fields, format_name, layout["format_position"])
        if original:
            fields.append(("original", original))
        fields.append(("md5", _md5(show, name)))
        fields.append(("size", str(int(track.seconds * rate))))
        return FileEntry(name, source, format_name, fields, track, quality)

    entries = [FileEntry(f"{base}.txt", "original", "Text", [("format", "Text"), ("md5", _md5(show, base))])]
    if layout["upper_case"]:
        for track in order:
            entries.append(audio(track, f"{track.stem}.MP3", "original", "VBR MP3", "vbr", rate=24000))
    else:
        for track in order:
            entries.append(audio(track, f"{track.stem}.flac", "original", "Flac", rate=100000))
        if "vbr" in show.qualities:
            for track in order:
                entries.append(audio(track, f"{track.stem}.mp3", "derivative", "VBR MP3", "vbr",
                                     f"{track.stem}.flac", 24000))
    if "64kb" in show.qualities:
        for track in order:
            original = f"{track.stem}.MP3" if layout["upper_case"] else f"{track.stem}.flac"
            entries.append(audio(track, f"{track.stem}_64kb.mp3", "derivative", "64Kbps MP3", "64kb", original, 8000))
    if not layout["upper_case"] and show.qualities:
        for track in order:
            entries.append(audio(track, f"{track.stem}.ogg", "derivative", "Ogg Vorbis", original=f"{track.stem}.flac",
                                 rate=16000))
    entries.append(FileEntry(f"{base}.md5", "original", "Checksums", [("format", "Checksums")]))
    if "vbr" in show.qualities:
        entries.append(FileEntry(f"{show.identifier}_vbr.m3u", "derivative", "VBR M3U", [("format", "VBR M3U")]))
    if "64kb" in show.qualities:
        entries.append(FileEntry(f"{show.identifier}_64kb.m3u", "derivative", "64Kbps M3U",
                                 [("format", "64Kbps M3U")]))
    entries.append(FileEntry(f"{show.identifier}_meta.xml", "metadata", "Metadata", [("format", "Metadata")]))
    if show.num_reviews:
        entries.append(FileEntry(f"{show.identifier}_reviews.xml", "metadata", "Metadata",
                                 [("format", "Metadata")]))
    for entry in entries:
        if entry.track is None:
            entry.fields.append(("mtime", str(rng.randint(1100000000, 1300000000))))
    show.files = entries


def playlist_files(show, quality):
    """The mp3 file names of one quality in play order (the m3u's order)."""
    chosen = [entry for entry in show.files if entry.quality == quality]
    position = {id(track): index for index, track in enumerate(show.tracks)}
    return [entry.name for entry in sorted(chosen, key=lambda e: position[id(e.track)])]
