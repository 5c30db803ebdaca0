"""Silent MPEG-1 Layer III audio for the tracks the playlists name.

Each frame is a 128 kbps, 44.1 kHz mono header followed by zero side
information and zero main data, which every decoder plays as silence; so the
player can stream a show from this archive without real recordings.
"""
FRAME_HEADER = b"\xff\xfb\x90\xc0"       # MPEG-1 Layer III, no CRC, 128 kbps, 44.1 kHz, mono
FRAME_BYTES = 144 * 128000 // 44100       # 417 bytes without padding
FRAME_SECONDS = 1152 / 44100
TRACK_SECONDS = 4

_FRAME = FRAME_HEADER + bytes(FRAME_BYTES - len(FRAME_HEADER))
SILENT_TRACK = _FRAME * int(TRACK_SECONDS / FRAME_SECONDS + 1)
