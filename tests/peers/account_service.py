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
  /account             the persistent account-service protocol (below)

The persistent protocol (path /account) keeps scripted accounts in memory:
  --account USER:PASSWORD[:EMAIL]  an account that exists from the start (repeatable)
  --new-device-code                a device without a valid trust token must give the e-mail code
  --email-code CODE                the one e-mail code the service sends (default 123456)
  --sms-code CODE                  the one SMS code the service sends (default 654321)
  --managed-gateway URL            auth.ok carries an active managedAi state for this gateway with
                                   the access token of --managed-token
  --silent-heartbeat               pings go unanswered
  --silent-auth                    sign-ins go unanswered (the desktop's connection time-out)
It answers auth (trust token, e-mail code challenge, auth_failed / email_code_invalid),
auth.register (e-mail and SMS codes checked, account_exists), auth.register.email_code,
auth.register.sms_code, ping, profile.get / profile.update, managed_ai.access_token.refresh,
managed_ai.quota.get, and the one-shot password exchanges. Unknown types get an error naming them.

A plain HTTP GET of /control?action=... steers the signed-in connections:
  action=send&message=JSON    sends the message to every signed-in connection (pc.command, ...)
  action=close&code=N         closes every connection with close code N (1012, 4000, ...)
  action=maintenance&retryAfterMs=N   sends server.maintenance
  action=restart              a service restart as the desktop on Linux sees it: server.maintenance
                              (retryAfterMs 3000), then close code 1012 (WebKitGTK's WebSocket refuses
                              1012 itself as a protocol error and reports 1006)
  action=log                  answers the log lines received so far

Every text message received is appended as one line to the file given with --log. The port is
printed as "PORT n" once the server listens. With --cert and --key it serves wss instead of ws.
"""
import argparse
import asyncio
import http
import json
import secrets
import ssl
import sys
import time
import urllib.parse

import websockets

OK_ANSWER = {"type": "auth.register.sms_code.ok", "expiresInSeconds": 300, "resendAfterSeconds": 60,
             "serverTime": 1700000000123, "requestId": "peer-1"}
RESEND_SECONDS = 60


class AccountService:
    """The persistent account-service protocol over one WebSocket per desktop."""

    def __init__(self, args):
        self.args = args
        self.accounts = {}
        for entry in args.account:
            user, password, *rest = entry.split(":")
            self.accounts[user.lower()] = {"username": user, "password": password,
                                           "email": rest[0] if rest else user + "@example.test", "phone": ""}
        self.trust = {}        # (username, deviceId) -> token
        self.sms = {}          # phone -> code sent
        self.emails = {}       # email -> code sent
        self.signed_in = set()
        self.sockets = set()
        self.log_path = args.log

    def managed_ai(self):
        if not self.args.managed_gateway:
            return {"status": "not_eligible", "protocolVersion": 1}
        return {"status": "active", "protocolVersion": 1, "accessToken": self.args.managed_token,
                "expiresAt": int(time.time() * 1000) + 3600 * 1000, "refreshAheadSeconds": 300,
                "credentialVersion": 1, "gatewayBaseUrl": self.args.managed_gateway}

    def auth_ok(self, account, device, registered):
        token = secrets.token_hex(16)
        self.trust[(account["username"].lower(), device)] = token
        return {"type": "auth.ok", "registered": registered,
                "account": {"username": account["username"], "email": account["email"], "phone": account["phone"]},
                "deviceTrustToken": token, "managedAi": self.managed_ai(), "accountLevel": "standard",
                "analyticsEnabled": False}

    @staticmethod
    def error(code, message=""):
        return {"type": "error", "code": code, "message": message or code}

    def answer(self, message):
        kind = message.get("type")
        now = int(time.time() * 1000)
        if kind == "auth" and self.args.silent_auth:
            return None
        if kind == "auth":
            account = self.accounts.get(str(message.get("username", "")).lower())
            if account is None or account["password"] != message.get("password"):
                return self.error("auth_failed", "Invalid username or password")
            device = message.get("deviceId", "")
            token = message.get("deviceTrustToken")
            trusted = bool(token) and self.trust.get((account["username"].lower(), device)) == token
            if self.args.new_device_code and not trusted:
                code = message.get("emailCode")
                if not code:
                    return {"type": "auth.email_code_required", "email": account["email"], "expiresInSeconds": 600,
                            "resendAfterSeconds": 60, "serverTime": now}
                if code != self.args.email_code:
                    return self.error("email_code_invalid", "Verification code is incorrect")
            return self.auth_ok(account, device, False)
        if kind == "auth.register":
            username = str(message.get("username", ""))
            if username.lower() in self.accounts:
                return self.error("account_exists")
            if message.get("emailCode") != self.emails.get(message.get("email")):
                return self.error("email_code_invalid")
            if message.get("smsCode") != self.sms.get(message.get("phone")):
                return self.error("sms_code_invalid")
            account = {"username": username, "password": message.get("password", ""),
                       "email": message.get("email", ""), "phone": message.get("phone", "")}
            self.accounts[username.lower()] = account
            return self.auth_ok(account, message.get("deviceId", ""), True)
        if kind == "auth.register.email_code":
            self.emails[message.get("email")] = self.args.email_code
            return {"type": "auth.register.email_code.ok", "expiresInSeconds": 600, "resendAfterSeconds": 60,
                    "serverTime": now}
        if kind == "auth.register.sms_code":
            self.sms[message.get("phone")] = self.args.sms_code
            return dict(OK_ANSWER, serverTime=now)
        if kind == "auth.password_change":
            account = self.accounts.get(str(message.get("username", "")).lower())
            if account is None or account["password"] != message.get("currentPassword"):
                return self.error("current_password_invalid")
            account["password"] = message.get("newPassword", "")
            return {"type": "auth.password_change.ok", "username": account["username"], "serverTime": now}
        if kind in ("auth.password_reset.email_code", "auth.password_reset.verify", "auth.password_reset"):
            account = self.accounts.get(str(message.get("login", "")).lower())
            if account is None or account["email"] != message.get("email"):
                # The service does not tell whether the account exists.
                return {"type": kind + ".ok", "expiresInSeconds": 600, "resendAfterSeconds": 60, "serverTime": now} \
                    if kind.endswith("email_code") else self.error("email_code_invalid")
            if kind.endswith("email_code"):
                return {"type": kind + ".ok", "expiresInSeconds": 600, "resendAfterSeconds": 60, "serverTime": now}
            if message.get("emailCode") != self.args.email_code:
                return self.error("email_code_invalid")
            if kind.endswith("verify"):
                return {"type": kind + ".ok"}
            account["password"] = message.get("newPassword", "")
            token = secrets.token_hex(16)
            self.trust[(account["username"].lower(), message.get("deviceId", ""))] = token
            return {"type": kind + ".ok", "username": account["username"], "deviceTrustToken": token, "serverTime": now}
        if kind == "ping":
            return None if self.args.silent_heartbeat else {"type": "pong"}
        if kind == "profile.get":
            return {"type": "profile.state", "profile": {"updatedAt": 0}}
        if kind == "profile.update":
            return {"type": "profile.state", "profile": message.get("profile", {})}
        if kind == "managed_ai.access_token.refresh":
            return {"type": "managed_ai.access_token.ok", "managedAi": self.managed_ai()}
        if kind == "managed_ai.quota.get":
            return {"type": "managed_ai.quota.ok", "requestId": message.get("requestId"), "currency": "CNY",
                    "totalCnyMinor": 10000, "usedCnyMinor": 2500, "remainingCnyMinor": 7500, "totalQuotaUnits": 100,
                    "usedQuotaUnits": 25, "remainingQuotaUnits": 75, "asOf": now}
        if kind in ("pc.register", "pc.command_status", "pc.model_config.state", "pc.model_config.result"):
            return None
        return self.error("bad_request", "Unsupported PC message type: %s" % kind)

    async def serve(self, socket, log):
        self.sockets.add(socket)
        try:
            async for message in socket:
                if not isinstance(message, str):
                    continue
                log(message)
                try:
                    parsed = json.loads(message)
                except ValueError:
                    continue
                if not isinstance(parsed, dict):
                    continue
                reply = self.answer(parsed)
                if reply is None:
                    continue
                if reply.get("type") == "auth.ok":
                    self.signed_in.add(socket)
                await socket.send(json.dumps(reply))
        except websockets.ConnectionClosed:
            pass
        finally:
            self.sockets.discard(socket)
            self.signed_in.discard(socket)

    async def control(self, path, headers):
        if not path.startswith("/control"):
            return None
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
        action = query.get("action", [""])[0]
        body = b"ok"
        if action == "send":
            for socket in list(self.signed_in):
                await socket.send(query.get("message", ["{}"])[0])
        elif action == "maintenance":
            retry = int(query.get("retryAfterMs", ["3000"])[0])
            for socket in list(self.sockets):
                await socket.send(json.dumps({"type": "server.maintenance", "retryAfterMs": retry}))
        elif action == "restart":
            for socket in list(self.sockets):
                await socket.send(json.dumps({"type": "server.maintenance", "retryAfterMs": 3000}))
                await socket.close(code=1012, reason="service restart")
        elif action == "close":
            code = int(query.get("code", ["1000"])[0])
            for socket in list(self.sockets):
                await socket.close(code=code, reason="control")
        elif action == "log":
            try:
                with open(self.log_path, "rb") as source:
                    body = source.read()
            except OSError:
                body = b""
        else:
            return (http.HTTPStatus.NOT_FOUND, [], b"unknown action")
        return (http.HTTPStatus.OK, [("Content-Type", "text/plain")], body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--account", action="append", default=[])
    parser.add_argument("--new-device-code", action="store_true")
    parser.add_argument("--email-code", default="123456")
    parser.add_argument("--sms-code", default="654321")
    parser.add_argument("--managed-gateway")
    parser.add_argument("--managed-token", default="managed.access-token.signature")
    parser.add_argument("--silent-heartbeat", action="store_true")
    parser.add_argument("--silent-auth", action="store_true")
    args = parser.parse_args()
    last_sent = {}
    service = AccountService(args)

    def log(text):
        with open(args.log, "a", encoding="utf-8") as out:
            out.write(text + "\n")

    async def handler(socket, path=None):
        path = socket.path
        # Clients percent-encode what a path may not hold (a quote becomes %22).
        parts = [urllib.parse.unquote(part) for part in path.split("?")[0].split("/") if part]
        script = parts[0] if parts else "ok"
        if script == "account":
            await service.serve(socket, log)
            return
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
        async with websockets.serve(handler, "127.0.0.1", args.port, ssl=tls,
                                    process_request=service.control) as server:
            port = server.sockets[0].getsockname()[1]
            print("PORT %d" % port, flush=True)
            await asyncio.Future()

    asyncio.run(serve())


if __name__ == "__main__":
    sys.exit(main())
