"""A loopback port that nothing listens on, for tests of an unreachable archive."""
import socket


def closed_port():
    """A port that was free a moment ago and is closed now: connecting to it is refused.

    Another program could take it in between, which is unlikely within a test.
    """
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
