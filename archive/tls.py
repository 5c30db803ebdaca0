"""https for the loopback archive: a certificate made at start, and the server's TLS context.

The certificate is self-signed for the address 127.0.0.1 (and no name), made
with the openssl program in a folder of its own; a client that trusts that
one file can verify the archive, any other client must refuse it. Nothing of
it outlives the server.
"""
import os
import shutil
import ssl
import subprocess
import tempfile

CERTIFICATE_NAME = "archive-cert.pem"
KEY_NAME = "archive-key.pem"


class TlsError(Exception):
    pass


def make_certificate(folder):
    """Writes a new key and self-signed certificate for 127.0.0.1 into folder; returns their paths."""
    # The address is named twice: as an address, which is what clients match
    # an address against, and as a DNS name, which is all Wine's crypt32
    # (under the Windows client's tests) matches server names against.
    certificate = os.path.join(folder, CERTIFICATE_NAME)
    key = os.path.join(folder, KEY_NAME)
    command = ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-keyout", key, "-out", certificate, "-days", "2", "-subj", "/O=Tapevault loopback/CN=127.0.0.1",
               "-addext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1"]
    try:
        subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=30)
    except FileNotFoundError as error:
        raise TlsError("the openssl program is missing (scripts/bootstrap installs it)") from error
    except subprocess.CalledProcessError as error:
        raise TlsError("openssl could not make a certificate: " + error.stderr.decode("utf-8", "replace")) from error
    return certificate, key


class ServerTls:
    """The certificate folder and the context that wraps every accepted connection."""

    def __init__(self, offer_h2=False):
        """offer_h2: ALPN offers "h2" before "http/1.1" (else "http/1.1" only)."""
        self.folder = tempfile.mkdtemp(prefix="tapevault-tls-")
        try:
            self.certificate, key = make_certificate(self.folder)
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(self.certificate, key)
            self.context.set_alpn_protocols(["h2", "http/1.1"] if offer_h2 else ["http/1.1"])
        except Exception:
            self.close()
            raise

    def wrap(self, connection):
        # The handshake is made by the connection's own thread (ArchiveHandler),
        # never by the one that accepts.
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)
