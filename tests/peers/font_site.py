#!/usr/bin/env python3
"""A loopback stand-in for the product site's font downloads.

    font_site.py [--trim N] [--port N]

GET /updates/fonts/v1/<file> answers the named file of the web UI's font table
(web/src/settings/fontAssets.json), read from the Debian font packages that ship
it; --trim N leaves off the file's last N bytes. Every other path answers 404.
It counts the font requests it answered on GET /requests and prints "PORT <n>"
on its first line once it listens.
"""

import argparse
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler

from loopback import serve

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(ROOT, "web", "src", "settings", "fontAssets.json")
# Where fonts-dejavu-core, fonts-noto-mono and fonts-droid-fallback put their files.
FONT_DIRS = ["/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/noto", "/usr/share/fonts/truetype/droid"]


def font_files():
    with open(TABLE, encoding="utf-8") as stream:
        table = json.load(stream)
    files = {}
    for font in table["fonts"]:
        for folder in FONT_DIRS:
            path = os.path.join(folder, font["file"])
            if os.path.isfile(path):
                files[table["path"] + font["file"]] = path
                break
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trim", type=int, default=0)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    files = font_files()
    lock = threading.Lock()
    answered = [0]

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *unused):
            pass

        def answer(self, body, content_type):
            self.send_response(200)
            self.send_header("content-type", content_type)
            # The page fetches from its own scheme's origin.
            self.send_header("access-control-allow-origin", "*")
            self.send_header("content-length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/requests":
                with lock:
                    count = answered[0]
                self.answer(json.dumps({"fonts": count}).encode(), "application/json")
                return
            path = files.get(self.path)
            if path is None:
                self.send_error(404)
                return
            with open(path, "rb") as stream:
                body = stream.read()
            if args.trim > 0:
                body = body[: max(0, len(body) - args.trim)]
            with lock:
                answered[0] += 1
            self.answer(body, "font/ttf")

    return serve(Handler, args.port)


if __name__ == "__main__":
    sys.exit(main())
