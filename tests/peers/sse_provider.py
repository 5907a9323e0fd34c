#!/usr/bin/env python3
"""A loopback stand-in for a large-language-model provider.

It answers each POST with the next entry of a JSON script and speaks the
server-sent-event grammar of three API styles: "openai_chat",
"openai_responses" and "anthropic_messages". Usage:

    sse_provider.py --script FILE [--port N]

It prints "PORT <n>" on its first line once it listens. GET /__requests
answers every request seen so far (method, path, headers, body) as JSON.

A script is {"responses": [entry, ...]}; each request takes the next entry
(the last one repeats). An entry is either a plain answer

    {"status": 429, "headers": {"Retry-After": "1"}, "body": "..."}

or a stream {"style": ..., "events": [...], "crlf": bool, "done": bool,
"status": 200, "split_bytes": n, "no_terminal": bool} whose events are:

    {"text": "..."}             an answer text delta
    {"thinking": "..."}         a reasoning delta
    {"tool_call": {"name": ..., "arguments": "...", "id": ..., "index": i,
                   "fragments": n}}   a native tool call in n fragments
    {"tool_fragments": [[index, id, name, args], ...]}   raw chat fragments
    {"usage": {...}}            a usage object in the style's place
    {"finish": "stop"}          the style's finish / stop reason
    {"error": {...}}            the style's error event
    {"data": <json>}            one event with this JSON payload
    {"raw": "..."}              bytes sent as they are
    {"delay_ms": n}             wait before the next event
    {"stall_ms": n}             wait without sending anything
    {"disconnect": true}        drop the connection mid-stream
    {"bulk": {"bytes": n, "piece": "..."}}   answer text deltas until n bytes
    {"image": {"id": ..., "file": path | "base64": "...", "revised_prompt": ...,
               "partial": bool}}   a Responses image generation call: the item
                                added, a partial image when asked, and the item
                                done with the file's bytes (or the Base64 text)

Tool-call ids left out of the script are generated, unique within the
response ("call_<response>_<n>").
"""

import argparse
import base64
import json
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Script:
    def __init__(self, entries):
        self.entries = entries
        self.next = 0
        self.lock = threading.Lock()
        self.requests = []

    def take(self, record):
        with self.lock:
            self.requests.append(record)
            index = min(self.next, len(self.entries) - 1)
            self.next += 1
            return index, self.entries[index]


class Stream:
    """Builds the events of one streamed answer."""

    def __init__(self, style, number):
        self.style = style
        self.number = number
        self.tool_count = 0
        self.block = 0
        self.text_block_open = False

    def call_id(self, call):
        self.tool_count += 1
        return call.get("id") or "call_%d_%d" % (self.number, self.tool_count)

    def text(self, text, thinking=False):
        if self.style == "openai_chat":
            key = "reasoning_content" if thinking else "content"
            return [{"choices": [{"index": 0, "delta": {key: text}}]}]
        if self.style == "openai_responses":
            kind = "response.reasoning_summary_text.delta" if thinking else "response.output_text.delta"
            return [{"type": kind, "delta": text}]
        delta = {"type": "thinking_delta", "thinking": text} if thinking else {"type": "text_delta", "text": text}
        return [{"type": "content_block_delta", "index": self.block, "delta": delta}]

    def tool_call(self, call):
        call_id = self.call_id(call)
        args = call.get("arguments", "{}")
        pieces = max(1, int(call.get("fragments", 1)))
        size = max(1, -(-len(args) // pieces)) if args else 1
        parts = [args[i:i + size] for i in range(0, len(args), size)] or [""]
        index = call.get("index", self.tool_count - 1)
        if self.style == "openai_chat":
            events = []
            for n, part in enumerate(parts):
                fragment = {"index": index, "function": {"arguments": part}}
                if n == 0:
                    fragment["id"] = call_id
                    fragment["type"] = "function"
                    fragment["function"]["name"] = call["name"]
                events.append({"choices": [{"index": 0, "delta": {"tool_calls": [fragment]}}]})
            return events
        if self.style == "openai_responses":
            item_id = "fc_%d_%d" % (self.number, self.tool_count)
            events = [{"type": "response.output_item.added",
                       "item": {"type": "function_call", "id": item_id, "call_id": call_id,
                                "name": call["name"], "arguments": ""}}]
            for part in parts:
                events.append({"type": "response.function_call_arguments.delta", "item_id": item_id,
                               "delta": part})
            events.append({"type": "response.function_call_arguments.done", "item_id": item_id,
                           "arguments": args})
            events.append({"type": "response.output_item.done",
                           "item": {"type": "function_call", "id": item_id, "call_id": call_id,
                                    "name": call["name"], "arguments": args}})
            return events
        self.block += 1
        index = self.block
        events = [{"type": "content_block_start", "index": index,
                   "content_block": {"type": "tool_use", "id": call_id, "name": call["name"], "input": {}}}]
        for part in parts:
            events.append({"type": "content_block_delta", "index": index,
                           "delta": {"type": "input_json_delta", "partial_json": part}})
        events.append({"type": "content_block_stop", "index": index})
        return events

    def tool_fragments(self, fragments):
        calls = []
        for index, call_id, name, args in fragments:
            fragment = {"index": index, "function": {}}
            if call_id is not None:
                fragment["id"] = call_id
            if name is not None:
                fragment["function"]["name"] = name
            if args is not None:
                fragment["function"]["arguments"] = args
            calls.append(fragment)
        return [{"choices": [{"index": 0, "delta": {"tool_calls": calls}}]}]

    def usage(self, usage):
        if self.style == "openai_chat":
            return [{"choices": [], "usage": usage}]
        if self.style == "openai_responses":
            return [{"type": "response.completed", "response": {"status": "completed", "usage": usage}}]
        return [{"type": "message_delta", "delta": {}, "usage": usage}]

    def finish(self, reason):
        if self.style == "openai_chat":
            return [{"choices": [{"index": 0, "delta": {}, "finish_reason": reason}]}]
        if self.style == "openai_responses":
            if reason in ("completed", "stop"):
                return [{"type": "response.completed", "response": {"status": "completed"}}]
            return [{"type": "response.incomplete",
                     "response": {"status": "incomplete", "incomplete_details": {"reason": reason}}}]
        return [{"type": "message_delta", "delta": {"stop_reason": reason}}, {"type": "message_stop"}]

    def image(self, image):
        if "file" in image:
            with open(image["file"], "rb") as handle:
                result = base64.b64encode(handle.read()).decode()
        else:
            result = image.get("base64", "")
        item_id = image.get("id") or "ig_%d" % self.number
        events = [{"type": "response.output_item.added", "output_index": 0,
                   "item": {"type": "image_generation_call", "id": item_id, "status": "in_progress"}}]
        if image.get("partial"):
            events.append({"type": "response.image_generation_call.partial_image", "item_id": item_id,
                           "partial_image_index": 0, "partial_image_b64": result})
        done = {"type": "image_generation_call", "id": item_id, "status": "completed", "result": result}
        if "revised_prompt" in image:
            done["revised_prompt"] = image["revised_prompt"]
        events.append({"type": "response.output_item.done", "output_index": 0, "item": done})
        return events

    def error(self, error):
        if self.style == "openai_responses":
            return [{"type": "error", "error": error}]
        return [{"type": "error", "error": error}]

    def start(self):
        if self.style == "anthropic_messages":
            return [{"type": "message_start", "message": {"type": "message", "role": "assistant", "content": []}},
                    {"type": "content_block_start", "index": 0, "content_block": {"type": "text", "text": ""}}]
        if self.style == "openai_responses":
            return [{"type": "response.created", "response": {"status": "in_progress"}}]
        return []


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    script = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.endswith("/__requests"):
            with self.script.lock:
                body = json.dumps(self.script.requests).encode()
            self.send_response(200)
            self.send_header("content-type", "application/json")
            self.send_header("content-length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.do_POST()

    def do_POST(self):
        length = int(self.headers.get("content-length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        record = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()), "body": body}
        number, entry = self.script.take(record)
        if "style" not in entry:
            self.plain(entry)
            return
        self.stream(entry, number + 1)

    def plain(self, entry):
        body = entry.get("body", "")
        if not isinstance(body, str):
            body = json.dumps(body)
        data = body.encode()
        self.send_response(entry.get("status", 200))
        for name, value in entry.get("headers", {}).items():
            self.send_header(name, value)
        if "content-type" not in {k.lower() for k in entry.get("headers", {})}:
            self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def chunk(self, data, split):
        if not data:
            return
        if split:
            for i in range(0, len(data), split):
                self.chunk(data[i:i + split], 0)
            return
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def stream(self, entry, number):
        style = entry["style"]
        eol = "\r\n" if entry.get("crlf") else "\n"
        split = int(entry.get("split_bytes", 0))
        builder = Stream(style, number)
        self.send_response(entry.get("status", 200))
        self.send_header("content-type", "text/event-stream")
        self.send_header("transfer-encoding", "chunked")
        for name, value in entry.get("headers", {}).items():
            self.send_header(name, value)
        self.end_headers()

        def send(events):
            text = "".join("data: %s%s%s" % (json.dumps(e, separators=(",", ":")), eol, eol) for e in events)
            self.chunk(text.encode(), split)

        try:
            send(builder.start())
            for event in entry.get("events", []):
                if "text" in event:
                    send(builder.text(event["text"]))
                elif "thinking" in event:
                    send(builder.text(event["thinking"], thinking=True))
                elif "tool_call" in event:
                    send(builder.tool_call(event["tool_call"]))
                elif "tool_fragments" in event:
                    send(builder.tool_fragments(event["tool_fragments"]))
                elif "usage" in event:
                    send(builder.usage(event["usage"]))
                elif "finish" in event:
                    send(builder.finish(event["finish"]))
                elif "error" in event:
                    send(builder.error(event["error"]))
                elif "image" in event:
                    send(builder.image(event["image"]))
                elif "data" in event:
                    send([event["data"]])
                elif "raw" in event:
                    self.chunk(event["raw"].encode(), split)
                elif "delay_ms" in event or "stall_ms" in event:
                    time.sleep((event.get("delay_ms") or event.get("stall_ms")) / 1000.0)
                elif "bulk" in event:
                    self.bulk(builder, event["bulk"], eol)
                elif event.get("disconnect"):
                    self.wfile.flush()
                    self.connection.shutdown(socket.SHUT_RDWR)
                    self.close_connection = True
                    return
            if entry.get("done"):
                self.chunk(("data: [DONE]" + eol + eol).encode(), split)
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def bulk(self, builder, spec, eol):
        piece = spec.get("piece", "lorem ipsum ")
        one = "".join("data: %s%s%s" % (json.dumps(e, separators=(",", ":")), eol, eol)
                      for e in builder.text(piece)).encode()
        total = int(spec["bytes"])
        per_write = max(1, 65536 // len(one))
        block = one * per_write
        sent = 0
        while sent + len(block) <= total:
            self.chunk(block, 0)
            sent += len(block)
        while sent < total:
            self.chunk(one, 0)
            sent += len(one)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as handle:
        entries = json.load(handle)["responses"]
    Handler.script = Script(entries)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
