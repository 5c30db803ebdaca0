"""The archive's catalogue: invented shows of the six bands, made from a seed.

The same seed always gives the same catalogue (only random.Random and lists
are used, never the order of a set or of hashing). Every variety the client
has to cope with is reached by cycling through the variants with the show's
running number, so each appears many times whatever the seed; the seed picks
the details (dates, songs, venues, people, lengths).
"""
import datetime
import hashlib
import random
from dataclasses import dataclass

import documents
import files
import names
import setlists
import tickets

MISC_COLLECTION = "Miscellany"
DEFAULT_SEED = 1


@dataclass
class Show:
    identifier: str
    collection: str
    creators: list            # the first is the band
    creator_as_list: bool     # creator written as an arr of str, or as a plain str
    title: object             # None: no title field
    date: object              # datetime.date, or None: no date field
    venue: str
    city: str
    description: object       # None: no description field
    avg_rating: object        # None: no rating field
    num_reviews: object       # None: no review count field
    taper: object             # None: no taper element
    transferer: object        # None: no transferer element
    source: str
    lineage: str
    stream_only: bool
    qualities: tuple          # subset of ("vbr", "64kb")
    tracks: list
    layout: dict              # how the files list is written
    tags: list                # the varieties this show stands for
    files: list = None        # the files list entries, filled by files.build_files
    # The venue a client shows, known from how the title was made: the title
    # without "Velvet Orchard Live at " and without a trailing date and the
    # word "on" before it (a venue's own last letters stay). None: no title.
    shown_venue: object = None

    @property
    def band(self):
        return self.creators[0]

    @property
    def date_text(self):
        return self.date.isoformat() if self.date else ""

    def formats(self):
        """Format names of the item's files, in file order without repeats."""
        seen = []
        for entry in self.files or []:
            if entry.format not in seen:
                seen.append(entry.format)
        return seen


def _cycle(index, variants):
    return variants[index % len(variants)]


class _Builder:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.serials = set()
        self.venues = self._venue_pool()

    def person(self):
        return f"{self.rng.choice(names.FIRST_NAMES)} {self.rng.choice(names.LAST_NAMES)}"

    def place(self):
        return self.rng.choice(names.SYLLABLES_START) + self.rng.choice(names.SYLLABLES_END)

    def _venue_pool(self):
        pool = []
        for _ in range(120):
            if self.rng.random() < 0.5:
                venue = f"{self.rng.choice(names.VENUE_WORDS)} {self.rng.choice(names.VENUE_KINDS)}"
            else:
                venue = f"{self.place()} {self.rng.choice(names.VENUE_KINDS)}"
            if venue not in pool:
                pool.append(venue)
        return pool

    def foreign_venue(self):
        return self.rng.choice(names.FOREIGN_VENUES).format(place=self.place())

    def serial(self):
        while True:
            value = self.rng.randint(10000, 99999)
            if value not in self.serials:
                self.serials.add(value)
                return value

    def dates(self, first_year, last_year, count):
        chosen = set()
        start = datetime.date(first_year, 1, 1).toordinal()
        end = datetime.date(last_year, 12, 31).toordinal()
        while len(chosen) < count:
            chosen.add(self.rng.randint(start, end))
        return [datetime.date.fromordinal(day) for day in sorted(chosen)]


def build(seed=DEFAULT_SEED):
    """Builds the whole catalogue for a seed; see Catalogue."""
    builder = _Builder(seed)
    shows = []
    running = 0
    for collection, band, prefix, first_year, last_year, count in names.BANDS:
        pool = setlists.song_pool(builder.rng, 70)
        dates = builder.dates(first_year, last_year, count)
        previous = None
        for index in range(count):
            same_date = previous is not None and index % 17 == 9
            show = _make_show(builder, running, collection, band, prefix, dates[index], pool,
                              previous if same_date else None)
            files.build_files(builder.rng, show, prefix)
            shows.append(show)
            previous = show
            running += 1
    for show in _misc_shows(builder):
        files.build_files(builder.rng, show, "misc")
        shows.append(show)
    return Catalogue(seed, shows, tickets.plan_images(builder.rng, [s.date for s in shows if s.date]))


def _make_show(builder, g, collection, band, prefix, date, pool, same_as):
    """Show number g of the catalogue; g turns the variety cycles."""
    rng = builder.rng
    tags = []
    setlist, style, tracks = _music(rng, g, pool, tags)

    if same_as is not None:
        date, venue, city = same_as.date, same_as.venue, same_as.city
        tags.append("same_date_recording")
    else:
        city = f"{builder.place()}, {rng.choice(names.REGIONS)}"
        venue = builder.foreign_venue() if g % 13 == 6 else rng.choice(builder.venues)
    if any(ord(c) > 127 for c in venue):
        tags.append("non_ascii_venue")
    if venue.endswith("on"):
        tags.append("venue_ends_on")
    title, shown_venue = _title(g, band, venue, city, date, tags)

    creator_form = _cycle(g, ("list", "list", "text", "list", "two"))
    creators = [band] if creator_form != "two" else [band, f"{band} with {builder.person()}"]
    tags.append({"list": "creator_list", "text": "creator_text", "two": "creator_two"}[creator_form])
    if g % 6 == 4:
        avg_rating, num_reviews = None, None
        tags.append("no_reviews")
    else:
        num_reviews = rng.randint(1, 40)
        avg_rating = round(rng.uniform(2.5, 5.0), 2)
    taper = _credit(builder, _cycle(g, ("name", "name", "unknown", "name", "Unknown", "missing", "name")), tags,
                    "taper")
    transferer = _credit(builder, _cycle(g, ("name", "missing", "name", "unknown", "name")), tags, "transferer")

    qualities = _cycle(g, (("vbr", "64kb"), ("vbr", "64kb"), ("vbr",), ("vbr", "64kb"), ("vbr", "64kb"),
                           ("64kb",), ("vbr", "64kb")))
    tags.append({2: "both_qualities", 1: "only_" + qualities[0]}[len(qualities)])
    stream_only = g % 11 == 3
    if stream_only:
        tags.append("stream_only")
    layout = _layout(g, qualities, "disc_restart" in tags, tags)

    source = rng.choice(names.SOURCES)
    lineage = f"{source} > {rng.choice(names.DECKS)} > wave editor > FLAC"
    preamble = f"{band} live at {venue}, {city}, {date.strftime('%B')} {date.day}, {date.year}."
    closing = f"Recorded by {taper or 'an unnamed taper'}. Thanks for sharing!"
    description = setlists.describe(setlist, style, preamble, closing)
    taper_key = (taper or "anon").split()[-1].lower()
    identifier = f"{prefix}{date.isoformat()}.{source.lower()}.{taper_key}.{builder.serial()}"
    return Show(identifier, collection, creators, creator_form != "text", title, date, venue, city, description,
                avg_rating, num_reviews, taper, transferer, source, lineage, stream_only, qualities, tracks, layout,
                sorted(set(tags)), shown_venue=shown_venue)


def _music(rng, g, pool, tags):
    """(setlist, description style, tracks); the style decides what the set structure must have."""
    style = _cycle(g, setlists.DESCRIPTION_STYLES)
    set_count = _cycle(g // 3, (2, 2, 3, 1, 2, 3, 4, 2, 5, 2, 3))
    if style == "set_gap":
        set_count = max(set_count, 3)
    encore_count = _cycle(g, (1, 2, 0, 1, 1, 0, 1))
    if style in ("encore_only", "encore_e"):
        encore_count = max(encore_count, 1)
    setlist = setlists.choose_setlist(rng, pool, set_count, encore_count)
    options = {
        "disc_restart": set_count >= 2 and g % 5 == 2,
        "encore_title": encore_count > 0 and g % 2 == 0,
        "untitled": g % 8 == 5,
        "non_song": g % 7 == 4,
        "odd_titles": g % 5 == 1,
    }
    tracks = setlists.build_tracks(rng, setlist, options)
    tags += ["desc_" + style, f"sets_{set_count}"] + [option for option, on in options.items() if on]
    if encore_count:
        tags.append("encore")
    if any(t.segue for t in tracks):
        tags.append("segue")
    return setlist, style, tracks


def _layout(g, qualities, disc_restart, tags):
    """How the files list and the search record are written."""
    layout = {
        "length_form": _cycle(g, ("mmss", "seconds", "mss", "seconds")),
        "track_form": _cycle(g, ("plain", "padded", "of_total")),
        "format_position": _cycle(g, ("first", "last", "middle")),
        "upper_case": "vbr" in qualities and g % 10 == 7,
        "shuffled": not disc_restart and g % 4 == 3,
        "fields_shuffled": g % 5 == 1,
    }
    tags += ["length_" + layout["length_form"], "track_" + layout["track_form"],
             "format_" + layout["format_position"]]
    tags += [flag for flag in ("upper_case", "shuffled", "fields_shuffled") if layout[flag]]
    return layout


def _title(g, band, venue, city, date, tags):
    if band == "Velvet Orchard":
        form = _cycle(g, ("live_at_on", "venue_city", "live_at_on", "live_at_nodate", "live_at_on", "venue_date"))
    else:
        form = _cycle(g, ("band_live_at_on", "band_date_venue", "venue_date", "venue_city"))
    tags.append("title_" + form)
    day = date.isoformat()
    # (title, the venue a client shows): only Velvet Orchard's prefix goes, a
    # trailing date goes with the word "on" before it and leaves its blank.
    return {
        "live_at_on": (f"{band} Live at {venue} on {day}", f"{venue} "),
        "live_at_nodate": (f"{band} Live at {venue}", venue),
        "venue_city": (f"{venue}, {city}", f"{venue}, {city}"),
        "venue_date": (f"{venue} {day}", venue),
        "band_live_at_on": (f"{band} Live at {venue} on {day}", f"{band} Live at {venue} "),
        "band_date_venue": (f"{band} {day} {venue}", f"{band} {day} {venue}"),
    }[form]


def _credit(builder, form, tags, role):
    tags.append(f"{role}_{form.lower()}" if form != "Unknown" else f"{role}_unknown_capital")
    if form == "name":
        return builder.person()
    if form == "missing":
        return None
    return form


def _misc_shows(builder):
    """Items outside the six collections, found only by identifier, each broken in one way."""
    rng = builder.rng
    result = []
    pool = setlists.song_pool(rng, 20)
    cases = (("nodate", "missing_date"), ("notitle", "missing_title"), ("flaconly", "no_mp3"),
             ("nofiles", "no_files"), ("nometa", "no_metadata"))
    for index, (suffix, tag) in enumerate(cases):
        date = datetime.date(1979 + index, 6 + index, 2 + 3 * index)
        setlist = setlists.choose_setlist(rng, pool, 1, 1)
        tracks = setlists.build_tracks(rng, setlist, {})
        venue = rng.choice(builder.venues)
        city = f"{builder.place()}, {rng.choice(names.REGIONS)}"
        show = Show(f"misc{date.isoformat()}.{suffix}", MISC_COLLECTION, ["Sundry Players"], True,
                    None if tag == "missing_title" else f"Sundry Players Live at {venue} on {date.isoformat()}",
                    None if tag == "missing_date" else date, venue, city,
                    setlists.describe(setlist, "set_digit", "A test recording.", "End."),
                    None, None, builder.person(), None, "AUD", "AUD > FLAC", False,
                    () if tag == "no_mp3" else ("vbr", "64kb"), tracks,
                    {"length_form": "mmss", "track_form": "plain", "format_position": "first",
                     "upper_case": False, "shuffled": False, "fields_shuffled": False},
                    ["misc", tag],
                    shown_venue=None if tag == "missing_title" else f"Sundry Players Live at {venue} ")
        result.append(show)
    return result


class Catalogue:
    """The shows in their stable search order, and the ticket-image site's pictures."""

    def __init__(self, seed, shows, images):
        self.seed = seed
        self.shows = sorted(shows, key=lambda s: s.identifier)
        self.by_id = {s.identifier: s for s in self.shows}
        self.images = images          # address below the ticket-image site -> tickets.PicturePlan

    def tag_counts(self):
        counts = {}
        for show in self.shows:
            for tag in show.tags:
                counts[tag] = counts.get(tag, 0) + 1
        for plan in self.images.values():
            for tag in plan.tags():
                key = "image_" + tag
                counts[key] = counts.get(key, 0) + 1
        for tag, count in tickets.date_plan_counts(self.images).items():
            counts["dates_" + tag] = count
        counts["dates_without_image"] = len(self.dates_without_image())
        return dict(sorted(counts.items()))

    def dates_without_image(self):
        with_image = {plan.date_key for plan in self.images.values()}
        keys = {tickets.date_key(s.date) for s in self.shows if s.date}
        return sorted(keys - with_image)

    def digest(self):
        """A fingerprint of everything the catalogue serves, for determinism checks."""
        digest = hashlib.sha256()
        for show in self.shows:
            digest.update(documents.files_xml(show))
            digest.update(documents.metadata_xml(show))
            digest.update(documents.search_doc_xml(show, documents.SEARCH_FIELDS))
        for address, plan in sorted(self.images.items()):
            digest.update(address.encode() + repr(plan).encode())
        return digest.hexdigest()
