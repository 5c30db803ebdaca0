"""Small helpers the stand-in player's scenario tests share: paths as the
Windows program sees them and the player's events by kind."""
import os


def windows_path(path):
    """The path as the Windows program sees it (Wine's drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def kinds(events, kind):
    return [event for event in events if event["kind"] == kind]
