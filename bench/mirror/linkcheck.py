#!/usr/bin/env python3
"""Checks that a copied site can be browsed from disk: every relative href/src of every
page must name a file that exists in the copy.

  linkcheck.py FOLDER [--site http://127.0.0.1:PORT/] [--skip NAME]... [--show N]

Links left absolute to --site are counted apart (the page still works online only).
A link to a folder counts as broken: opened from disk it shows a listing, not a page.
Exit status 0 when no local link is broken."""
import argparse
import os
import sys
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit

LINK_ATTRS = {"href", "src", "background", "data", "poster"}
PAGE_EXTS = (".html", ".htm", ".xhtml")


class Links(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []
        self.base = None

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if value is None:
                continue
            if tag == "base" and name == "href":
                self.base = value
            elif name in LINK_ATTRS:
                self.links.append(value.strip())

    handle_startendtag = handle_starttag


def check_page(path, site, stats, broken):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    p = Links()
    try:
        p.feed(text)
        p.close()
    except Exception as e:  # html.parser is lenient; anything left is a broken page
        broken.append((path, "<unparsable: %s>" % e))
        return
    here = os.path.dirname(path)
    for link in p.links:
        if not link or link.startswith("#"):
            continue
        parts = urlsplit(link)
        if parts.scheme or link.startswith("//"):
            if site and link.startswith(site):
                stats["absolute"] += 1
            elif parts.scheme == "file":
                stats["local"] += 1
                if not os.path.isfile(unquote(parts.path)):
                    broken.append((path, link))
            continue
        stats["local"] += 1
        if p.base:  # a page that still has a base address resolves nothing locally
            broken.append((path, link + "  (page has <base>)"))
            continue
        if parts.path.startswith("/"):
            broken.append((path, link))
            continue
        target = os.path.normpath(os.path.join(here, unquote(parts.path))) if parts.path else path
        # Some tools save "page?x=1" under that very name and link it escaped.
        candidates = [target]
        if parts.query:
            candidates.insert(0, target + "?" + unquote(parts.query))
        if not any(os.path.isfile(c) for c in candidates):
            broken.append((path, link))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--site", default="")
    ap.add_argument("--skip", action="append", default=[], help="folder name not to walk")
    ap.add_argument("--show", type=int, default=10)
    a = ap.parse_args()
    stats = {"pages": 0, "files": 0, "local": 0, "absolute": 0}
    broken = []
    for dirpath, dirnames, filenames in os.walk(a.folder):
        dirnames[:] = sorted(d for d in dirnames if d not in a.skip)
        for name in sorted(filenames):
            stats["files"] += 1
            if name.lower().endswith(PAGE_EXTS):
                stats["pages"] += 1
                check_page(os.path.join(dirpath, name), a.site, stats, broken)
    print("files=%d pages=%d local_links=%d broken=%d absolute_to_site=%d" %
          (stats["files"], stats["pages"], stats["local"], len(broken), stats["absolute"]))
    for page, link in broken[:a.show]:
        print("  broken: %s -> %s" % (os.path.relpath(page, a.folder), link))
    return 0 if not broken else 1


if __name__ == "__main__":
    sys.exit(main())
