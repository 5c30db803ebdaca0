"""Invented words for the catalogue: bands, songs, venues, places and people.

Everything here is made up; names are built from syllables and plain words
so that no real venue, song or person is meant.
"""

BANDS = (
    # collection, creator, file prefix, first year, last year, shows
    ("VelvetOrchard", "Velvet Orchard", "vo", 1968, 1995, 92),
    ("Onwarde", "Onwarde", "onw", 1972, 2000, 58),
    ("BasslineCaravan", "Bassline Caravan", "blc", 1990, 2012, 54),
    ("Mudcat", "Mudcat", "mud", 1994, 2010, 50),
    ("LyricWanderer", "Lyric Wanderer", "lw", 1975, 1992, 44),
    ("DrumfireBand", "Drumfire Band", "dfb", 1985, 2005, 46),
)

SONG_ADJECTIVES = (
    "Amber", "Broken", "Copper", "Crooked", "Drowsy", "Dusty", "Electric", "Emerald", "Faded", "Golden",
    "Hollow", "Lonesome", "Midnight", "Morning", "Painted", "Quiet", "Rambling", "Restless", "Rusty",
    "Silver", "Sleepy", "Crimson", "Tangled", "Velvet", "Wandering", "Whistling", "Wild", "Winter",
)

SONG_NOUNS = (
    "Harbor", "Lantern", "River", "Train", "Tide", "Bell", "Meadow", "Caravan", "Compass", "Lighthouse",
    "Orchard", "Prairie", "Railway", "Sparrow", "Thunder", "Valley", "Willow", "Canyon", "Ferry", "Garden",
    "Highway", "Kettle", "Mirror", "Pony", "Quarry", "Satellite", "Tambourine", "Wagon", "Chimney", "Blossom",
)

SONG_ENDINGS = ("Song", "Waltz", "Blues", "Shuffle", "Jig", "Stomp", "Rag", "Lullaby", "Reel", "Hymn", "Boogie")

# Tracks that are no song: they are not in a description's list of songs.
NON_SONGS = ("Tuning", "Crowd", "Band Introductions", "Drums", "Space")

SYLLABLES_START = (
    "Mar", "Ven", "Quel", "Tor", "Brin", "Cal", "Dor", "Fen", "Gar", "Hal", "Ist", "Kel", "Lor", "Mel",
    "Nor", "Oss", "Pell", "Rav", "Sel", "Thal", "Ul", "Vel", "Wen", "Yar", "Zan", "Ash", "Bel", "Cor",
)
SYLLABLES_END = (
    "wick", "ford", "mere", "holt", "dale", "stead", "burrow", "crest", "haven", "moor", "field",
    "brook", "ridge", "vale", "wyn", "ton", "by", "gate", "well", "mouth",
)

VENUE_KINDS = (
    "Hall", "Arena", "Ballroom", "Theater", "Auditorium", "Pavilion", "Music Hall", "Opera House",
    "Civic Center", "Amphitheatre", "Coliseum", "Field House", "Gardens", "Palladium", "Armory",
)
VENUE_WORDS = (
    "Harbor", "Lakeside", "Grand", "Union", "Riverside", "Starlight", "Old Mill", "Crystal", "Granite",
    "Lantern", "Meridian", "Northgate", "Orchard", "Pinecrest", "Sunbeam", "Elmwood", "Foxglove",
)

# Venues in other languages; the accents are the point of them.
FOREIGN_VENUES = (
    "Théâtre des Lumières {place}", "Salle Étoile de {place}", "Café Ménestrel", "Kühlberghalle {place}",
    "Teatro Señorial {place}", "Sala Coração", "Große Glashalle {place}", "Scène Fantôme", "Olé Arena {place}",
    "Konserthus Ærøvik", "Théâtre Pavillon",
)

REGIONS = ("Westmark", "Norland", "Eastvale", "Southreach", "Midshire", "Coastal Reach", "Highfell")

FIRST_NAMES = (
    "Arlo", "Bram", "Cassia", "Dorian", "Elsa", "Fenwick", "Greta", "Hollis", "Ione", "Jasper", "Kestrel",
    "Linnea", "Marlo", "Nils", "Odette", "Pim", "Quill", "Rosalind", "Sable", "Tobin", "Ursa", "Vesper",
    "Wren", "Yorick", "Zinnia",
)
LAST_NAMES = (
    "Ashgrove", "Brightwater", "Coldharbor", "Dunmore", "Everleigh", "Farrowby", "Glimmerton", "Hathersage",
    "Inkwell", "Juniper", "Kettleby", "Larkspur", "Mossbrook", "Nettlefield", "Oakhollow", "Pennywhistle",
    "Quarrington", "Rookwood", "Saltmarsh", "Thistledown", "Underhill", "Venning", "Whitlow", "Yarrowby",
)

SOURCES = ("SBD", "AUD", "FM", "MTX")
DECKS = ("Tallis T-9 cassette deck", "Corvin 440 DAT", "Brightline PX-2 recorder", "an unknown DAT deck", "Halloway M7")
