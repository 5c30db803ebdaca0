"""Setlists of invented shows: songs, sets, track titles and descriptions.

A show is played as sets of songs and maybe an encore. From that come the
tracks of the item's files list (with the title forms tapers write: segue
arrows, "E:" encore marks, underscores, stray trailing characters, missing
titles) and the item's description, which lists the songs set by set with one
of the marker styles below, or without markers.
"""
from dataclasses import dataclass, field

import names

ENCORE = 6
SET_WORDS = ("", "First", "Second", "Third", "Fourth", "Fifth")
ROMANS = ("", "I", "II", "III", "IV", "V")

# Description styles; a show's style also constrains its set structure.
DESCRIPTION_STYLES = (
    "set_digit",     # Set 1: ... Set 2: ... Encore: ...
    "set_word",      # First set: ... Second set: ...
    "set_roman",     # Set I: ... Set II: ...
    "encore_e",      # Set 1: ... E: ...
    "encore_only",   # songs ... E: ...   (no set marker at all)
    "set_gap",       # Set 1: ... Set 3: ...   (the set 2 marker is missing)
    "no_markers",    # the songs without any marker
    "missing",       # no description field at all
    "html",          # Set 1:<br>... with markup, as some uploads have
)


@dataclass
class Track:
    disc: int            # disc of the original recording, 1-based
    number: int          # track number as the files list writes it
    song: str            # the song's name as the description lists it
    title: object        # raw title text of the files list, or None (no title element)
    seconds: float
    intended_set: int    # 1 to 5, 6 for the encore
    segue: bool
    in_description: bool = True
    stem: str = ""       # file name without extension, filled by the catalogue


@dataclass
class Setlist:
    sets: list                       # list of lists of song names
    encore: list                     # song names
    segues: set = field(default_factory=set)  # songs that run into the next one


def song_pool(rng, count):
    """Invented song names, none a part of another and none that could read as a set marker."""
    pool = []
    attempts = 0
    while len(pool) < count and attempts < count * 50:
        attempts += 1
        form = rng.randrange(3)
        adjective = rng.choice(names.SONG_ADJECTIVES)
        noun = rng.choice(names.SONG_NOUNS)
        ending = rng.choice(names.SONG_ENDINGS)
        song = (f"{adjective} {noun}", f"{noun} {ending}", f"{adjective} {noun} {ending}")[form]
        lowered = song.lower()
        if "set" in lowered or "encore" in lowered or "e:" in lowered:
            continue
        if any(lowered in other.lower() or other.lower() in lowered for other in pool):
            continue
        pool.append(song)
    return pool


def choose_setlist(rng, pool, set_count, encore_count):
    songs = rng.sample(pool, sum(rng.randint(3, 6) for _ in range(set_count)) + encore_count)
    sets = []
    position = 0
    remaining = len(songs) - encore_count
    for index in range(set_count):
        size = remaining // (set_count - index) if index < set_count - 1 else remaining
        sets.append(songs[position:position + size])
        position += size
        remaining -= size
    encore = songs[position:]
    segues = set()
    for group in sets + [encore]:
        for song in group[:-1]:
            if rng.random() < 0.25:
                segues.add(song)
    return Setlist(sets, encore, segues)


def build_tracks(rng, setlist, options):
    """Tracks in play order with their raw titles.

    options: disc_restart (numbering restarts per set), encore_title (encore
    tracks carry "E: "), untitled (one track has no title element),
    non_song (a tuning or crowd track is inserted), odd_titles (underscores
    and stray trailing characters in some titles).
    """
    tracks = []
    for set_index, group in enumerate(setlist.sets, start=1):
        for song in group:
            tracks.append(Track(set_index, 0, song, song, _length(rng), set_index, song in setlist.segues))
    last_disc = len(setlist.sets)
    for song in setlist.encore:
        tracks.append(Track(last_disc, 0, song, song, _length(rng), ENCORE, song in setlist.segues))

    if options.get("non_song"):
        name = rng.choice(names.NON_SONGS)
        # At the start of the second set, or of the first for a one-set show.
        index = next((i for i, t in enumerate(tracks) if t.intended_set == 2), 0)
        disc = tracks[index].disc
        tracks.insert(index, Track(disc, 0, name, name, rng.uniform(40, 200), tracks[index].intended_set,
                                   False, in_description=False))

    for track in tracks:
        title = track.song
        if track.segue:
            title += rng.choice((" >", " ->", ">", " > "))
        if track.intended_set == ENCORE and options.get("encore_title"):
            title = "E: " + title
        if options.get("odd_titles") and not track.segue:
            roll = rng.random()
            if roll < 0.2:
                title = title.replace(" ", "_")
            elif roll < 0.35:
                title += rng.choice((" *", ".", " -", ","))
        track.title = title
    if options.get("untitled"):
        candidates = [t for t in tracks if t.in_description and t.intended_set != ENCORE]
        rng.choice(candidates).title = None

    counters = {}
    for position, track in enumerate(tracks, start=1):
        if options.get("disc_restart"):
            counters[track.disc] = counters.get(track.disc, 0) + 1
            track.number = counters[track.disc]
        else:
            track.disc = 1
            track.number = position
    return tracks


def _length(rng):
    return round(rng.uniform(150, 1100), 2)


def _song_run(songs, segues):
    text = ""
    for index, song in enumerate(songs):
        text += song
        if index < len(songs) - 1:
            text += " > " if song in segues else ", "
    return text


def describe(setlist, style, preamble, closing):
    """The description text for a style, or None for the "missing" style."""
    if style == "missing":
        return None
    segues = setlist.segues
    lines = []
    if style in ("set_digit", "set_word", "set_roman", "encore_e", "html"):
        for number, group in enumerate(setlist.sets, start=1):
            if style == "set_word":
                marker = f"{SET_WORDS[number]} set:"
            elif style == "set_roman":
                marker = f"Set {ROMANS[number]}:"
            else:
                marker = f"Set {number}:"
            lines.append(f"{marker} {_song_run(group, segues)}")
        if setlist.encore:
            marker = "E:" if style == "encore_e" else "Encore:"
            lines.append(f"{marker} {_song_run(setlist.encore, segues)}")
    elif style == "set_gap":
        lines.append(f"Set 1: {_song_run(setlist.sets[0], segues)}")
        lines.append(_song_run(setlist.sets[1], segues))
        for number, group in enumerate(setlist.sets[2:], start=3):
            lines.append(f"Set {number}: {_song_run(group, segues)}")
        if setlist.encore:
            lines.append(f"Encore: {_song_run(setlist.encore, segues)}")
    elif style == "encore_only":
        everything = [song for group in setlist.sets for song in group]
        lines.append(_song_run(everything, segues))
        lines.append(f"E: {_song_run(setlist.encore, segues)}")
    elif style == "no_markers":
        everything = [song for group in setlist.sets for song in group] + setlist.encore
        lines.append(_song_run(everything, segues))
    else:
        raise ValueError(f"unknown description style {style}")
    # Markers stay after a blank so that " encore" and " e:" are found.
    separator = "<br> " if style == "html" else " "
    return preamble + separator + separator.join(lines) + separator + closing
