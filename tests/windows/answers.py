"""A loopback HTTP server with canned answers to a demo's POST, for comparing the game's
two HTTP clients (libcurl, WinHTTP). The first part of the path picks the answer:

  /stored/      201 with a session's JSON
  /big/         200 with a body of 2 MiB, more than any answer of a real server
  /redirect/    301 to another address, which is not to be followed
  /retry/       503 with a lower-case retry-after header
  /refused/     422 with an error and its differences
  /notjson/     200 with a body that is no JSON
  /echo/        201 whose session name is the name the request carried, whose id is the
                request's Content-Type, and whose key says whether the request was signed

Prints the port it listens on, then serves until killed.
Usage: answers.py
"""

import http.server
import json
import sys


class Answers(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        request = self.rfile.read(length)
        kind = self.path.strip("/").split("/")[0]
        session = {
            "id": "0123abcd",
            "name": "ANNA",
            "daily": None,
            "games": [{"game": 1, "points": 120, "level": 2, "rats": 7, "end": "crash",
                       "rank": {"all": 3}}],
            "replay": "/replays/0123abcd",
            "watch": "/watch/0123abcd",
        }
        if kind == "stored":
            self.answer(201, json.dumps(session), [("Content-Type", "application/json")])
        elif kind == "big":
            self.answer(200, b"x" * (2 * 1024 * 1024))
        elif kind == "redirect":
            self.answer(301, "", [("Location", "http://127.0.0.1:1/elsewhere")])
        elif kind == "retry":
            self.answer(503, json.dumps({"error": "busy"}), [("retry-after", "7")])
        elif kind == "refused":
            self.answer(422, json.dumps({"error": "the demo's notes disagree with its replay",
                                         "differences": ["game 1: points 9 in the demo, 0 in the replay"]}))
        elif kind == "notjson":
            self.answer(200, "<html>not a session</html>")
        elif kind == "echo":
            sent = json.loads(request)
            session["name"] = sent["name"]
            session["id"] = self.headers.get("Content-Type", "none")
            signed = isinstance(sent.get("key"), str) and isinstance(sent.get("signature"), str)
            session["key"] = "signed" if signed else "unsigned"
            self.answer(201, json.dumps(session))
        else:
            self.answer(404, json.dumps({"error": "no such answer"}))


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Answers)
print(server.server_address[1], flush=True)
server.serve_forever()
