#!/usr/bin/env python3
"""Builds the help document tapehound.mht (an MHTML archive) from its source.

    scripts/make_help.py [--source docs/help/tapehound.html]
                         [--screenshots docs/screenshots] OUTPUT.mht

The source is one HTML page; each <figure data-screenshot="NAME.png"> in it
shows a screenshot of that name from the screenshots folder (committed
pictures of the stand-in player, refreshed by scripts/refresh_screenshots).
A figure whose picture does not exist yet is left out, so the document never
shows a broken image. The archive is reproducible: the same inputs give the
same bytes (a fixed boundary, no dates), so the plug-in built from it is too.

The archive's header "X-Tapehound-Help-Revision" carries the revision of the
source (its meta "tapehound-help-revision"); the plug-in compares it with the
copy in its data folder to decide whether to replace that copy.
"""
import argparse
import email.generator
import email.policy
import io
import os
import quopri
import re
import sys
from email.mime.image import MIMEImage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BOUNDARY = "----=_TapehoundHelp_0001"
REVISION_HEADER = "X-Tapehound-Help-Revision"
PAGE_LOCATION = "file:///tapehound/tapehound.html"

FIGURE = re.compile(r'<figure data-screenshot="([^"]+)">.*?</figure>\s*', re.S)
REVISION = re.compile(r'<meta name="tapehound-help-revision" content="(\d+)">')


def build(source_path, screenshots, output):
    with open(source_path, encoding="utf-8") as handle:
        page = handle.read()
    found = REVISION.search(page)
    if not found:
        sys.exit(f"make_help: {source_path} has no <meta name=\"tapehound-help-revision\" content=\"N\">")
    revision = int(found.group(1))

    pictures = []  # (name, bytes) in the order the page shows them
    missing = []

    def keep_or_drop(match):
        name = match.group(1)
        if not re.fullmatch(r"[A-Za-z0-9_-]+\.png", name):
            sys.exit(f"make_help: bad screenshot name {name!r}")
        path = os.path.join(screenshots, name)
        if not os.path.isfile(path):
            missing.append(name)
            return ""
        with open(path, "rb") as handle:
            data = handle.read()
        if not data.startswith(b"\x89PNG\r\n\x1a\n"):
            sys.exit(f"make_help: {path} is not a PNG file")
        if name not in (n for n, _ in pictures):
            pictures.append((name, data))
        return match.group(0)

    page = FIGURE.sub(keep_or_drop, page)

    archive = MIMEMultipart("related", boundary=BOUNDARY, type="text/html")
    # No Date or Message-ID: the bytes depend on the inputs only.
    archive["Subject"] = "Tapehound: a short tutorial"
    archive[REVISION_HEADER] = str(revision)
    archive["Snapshot-Content-Location"] = PAGE_LOCATION
    archive.preamble = "This is a multi-part message in MIME format."

    # Quoted-printable keeps the page readable in the archive.
    text = MIMEText(page, "html", "utf-8")
    del text["Content-Transfer-Encoding"]
    text.set_payload(quopri.encodestring(page.encode("utf-8"), quotetabs=False).decode("ascii"))
    text["Content-Transfer-Encoding"] = "quoted-printable"
    text["Content-Location"] = PAGE_LOCATION
    archive.attach(text)

    base = PAGE_LOCATION.rsplit("/", 1)[0] + "/"
    for name, data in pictures:
        picture = MIMEImage(data, "png")
        picture["Content-Location"] = base + name
        archive.attach(picture)

    buffer = io.BytesIO()
    policy = email.policy.compat32.clone(linesep="\r\n", max_line_length=76)
    email.generator.BytesGenerator(buffer, mangle_from_=False, policy=policy).flatten(archive)
    data = buffer.getvalue()

    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    temporary = output + ".tmp"
    with open(temporary, "wb") as handle:
        handle.write(data)
    os.replace(temporary, output)
    for name in missing:
        print(f"make_help: no screenshot {name} yet; its figure is left out", file=sys.stderr)
    return revision, [name for name, _ in pictures], missing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", default=os.path.join(ROOT, "docs", "help", "tapehound.html"))
    parser.add_argument("--screenshots", default=os.path.join(ROOT, "docs", "screenshots"))
    parser.add_argument("output")
    arguments = parser.parse_args()
    build(arguments.source, arguments.screenshots, arguments.output)


if __name__ == "__main__":
    main()
