#!/usr/bin/env python3
"""Loopback stand-in of the account service's sign-up SMS exchange.

The first path segment of the WebSocket URL picks the script of one connection:

  /ok                  answers auth.register.sms_code.ok (expiresInSeconds 300, resendAfterSeconds 60)
  /rate                like /ok the first time for a phone; again within 60 s, sms_code_rate_limited
                       with the seconds left to wait
  /error/CODE/RESEND   answers {"type":"error","code":CODE,"resendAfterSeconds":RESEND}; RESEND is JSON
                       text put in as it stands ("absent" leaves the member out)
  /ping-first          sends a ping and a binary message, then answers as /ok
  /other-type          answers {"type":"auth.login.ok"}
  /not-json            answers a text that is not JSON
  /no-server-time      answers ok without serverTime
  /drop                drops the TCP connection without answering
  /close               closes the WebSocket without answering
  /silent              never answers

Every text message received is appended as one line to the file given with --log. The port is
printed as "PORT n" once the server listens. With --cert and --key it serves wss instead of ws.
"""
import argparse
import asyncio
import json
import ssl
import sys
import time
import urllib.parse

import websockets

OK_ANSWER = {"type": "auth.register.sms_code.ok", "expiresInSeconds": 300, "resendAfterSeconds": 60,
             "serverTime": 1700000000123, "requestId": "peer-1"}
RESEND_SECONDS = 60


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    last_sent = {}

    def log(text):
        with open(args.log, "a", encoding="utf-8") as out:
            out.write(text + "\n")

    async def handler(socket, path=None):
        path = socket.path
        # Clients percent-encode what a path may not hold (a quote becomes %22).
        parts = [urllib.parse.unquote(part) for part in path.split("?")[0].split("/") if part]
        script = parts[0] if parts else "ok"
        try:
            message = await socket.recv()
        except websockets.ConnectionClosed:
            return
        if isinstance(message, str):
            log(message)
        phone = ""
        try:
            phone = json.loads(message).get("phone", "")
        except Exception:
            pass
        if script == "ok":
            await socket.send(json.dumps(OK_ANSWER))
        elif script == "rate":
            now = time.monotonic()
            sent = last_sent.get(phone)
            if sent is not None and now - sent < RESEND_SECONDS:
                wait = int(RESEND_SECONDS - (now - sent)) + 1
                await socket.send(json.dumps({"type": "error", "code": "sms_code_rate_limited",
                                              "resendAfterSeconds": wait}))
            else:
                last_sent[phone] = now
                await socket.send(json.dumps(OK_ANSWER))
        elif script == "error":
            code = parts[1] if len(parts) > 1 else "bad_request"
            resend = parts[2] if len(parts) > 2 else "0"
            body = '{"type":"error","code":%s' % json.dumps(code)
            if resend != "absent":
                body += ',"resendAfterSeconds":%s' % resend
            await socket.send(body + "}")
        elif script == "ping-first":
            await socket.ping()
            await socket.send(b"\x00binary\x01")
            await socket.send(json.dumps(OK_ANSWER))
        elif script == "other-type":
            await socket.send(json.dumps({"type": "auth.login.ok"}))
        elif script == "not-json":
            await socket.send("hello")
        elif script == "no-server-time":
            answer = dict(OK_ANSWER)
            del answer["serverTime"]
            await socket.send(json.dumps(answer))
        elif script == "drop":
            socket.transport.abort()
            return
        elif script == "close":
            await socket.close()
            return
        elif script == "silent":
            await asyncio.sleep(3600)
            return
        try:
            await socket.wait_closed()
        except Exception:
            pass

    async def serve():
        tls = None
        if args.cert:
            tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            tls.load_cert_chain(args.cert, args.key)
        async with websockets.serve(handler, "127.0.0.1", args.port, ssl=tls) as server:
            port = server.sockets[0].getsockname()[1]
            print("PORT %d" % port, flush=True)
            await asyncio.Future()

    asyncio.run(serve())


if __name__ == "__main__":
    sys.exit(main())
