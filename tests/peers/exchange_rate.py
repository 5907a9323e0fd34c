#!/usr/bin/env python3
"""A loopback stand-in for the USD/CNY reference-rate service.

    exchange_rate.py --rate 7.2 [--date YYYY-MM-DD] [--port N]

GET /v2/providers/ecb/rate/usd/cny answers {"base": "USD", "quote": "CNY",
"rate": ..., "date": ...} (the date defaults to yesterday, UTC); every other
path answers 404. It prints "PORT <n>" on its first line once it listens.
"""

import argparse
import datetime
import json
import sys
from http.server import BaseHTTPRequestHandler

from loopback import serve


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", required=True)
    parser.add_argument("--date")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    date = args.date or (datetime.datetime.now(datetime.timezone.utc).date() - datetime.timedelta(days=1)).isoformat()

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *unused):
            pass

        def do_GET(self):
            if self.path != "/v2/providers/ecb/rate/usd/cny":
                self.send_error(404)
                return
            body = json.dumps({"base": "USD", "quote": "CNY", "rate": args.rate, "date": date}).encode()
            self.send_response(200)
            self.send_header("content-type", "application/json")
            # The page fetches from its own scheme's origin.
            self.send_header("access-control-allow-origin", "*")
            self.send_header("content-length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return serve(Handler, args.port)


if __name__ == "__main__":
    sys.exit(main())
