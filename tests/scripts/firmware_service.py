#!/usr/bin/env python3
"""A processor's firmware upload service and a package source, for the firmware update tests.

    firmware_service.py FOLDER FIRST_PORT LAST_PORT

Listens on 127.0.0.1 on the first free TCP port of the range and writes it to FOLDER/port.
Every request reads FOLDER/switches.json (missing: every answer is 200) and appends one JSON
line to FOLDER/events.log when it is done with it.

  GET  /cgi-bin/file_upload.py?Ok=1                  switch "check"
  POST /cgi-bin/file_upload.py (multipart)           switch "upload"; the form's fields are
                                                     parsed with python's email module and the
                                                     file is kept in FOLDER/uploaded/
  GET  /cgi-bin/file_upload.py?start=Start+Update    switch "start"
  GET  /cgi-bin/file_upload.py?delete=Delete+Update  switch "delete"
  GET  /files/NAME                                   FOLDER/files/NAME, switch "files"
  GET  /any/other                                    switch "other"

A switch is a status number, "ok" (200), "cut" (the connection is closed half way: through
the upload's body, or through an announced answer), "slow" (200 after "slow_seconds"),
"endless" (200 with a body that never ends), "nolength" (200 without a length),
"headers_only" (200 announcing 100 bytes and none follow), or "hold" (the request is logged
as held, then answered with an empty 200 once FOLDER/release exists). "upload_rate" (bytes
per second) reads the upload's body slowly.
"""

import email.parser
import email.policy
import hashlib
import http.server
import json
import os
import socket
import sys
import threading
import time
import urllib.parse

folder = sys.argv[1]
first_port, last_port = int(sys.argv[2]), int(sys.argv[3])
lock = threading.Lock()


def switches():
    try:
        with open(os.path.join(folder, "switches.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def log_event(event):
    with lock:
        with open(os.path.join(folder, "events.log"), "a") as f:
            f.write(json.dumps(event) + "\n")
            f.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def event(self, **extra):
        url = urllib.parse.urlsplit(self.path)
        e = {"method": self.command, "path": url.path,
             "query": dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))}
        e.update(extra)
        return e

    def switch_for(self, query):
        s = switches()
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/files/"):
            return s.get("files", "ok"), s
        if url.path == "/cgi-bin/file_upload.py":
            for key, name in (("Ok", "check"), ("start", "start"), ("delete", "delete")):
                if key in query:
                    return s.get(name, "ok"), s
            if self.command == "POST":
                return s.get("upload", "ok"), s
        return s.get("other", "ok"), s

    def answer(self, mode, s, body=b"OK"):
        """Sends the answer of a mode; returns what was done."""
        if mode == "slow":
            time.sleep(float(s.get("slow_seconds", 2)))
            mode = "ok"
        if mode == "hold":
            log_event(self.event(held=True))
            release = os.path.join(folder, "release")
            for _ in range(600):
                if os.path.exists(release):
                    break
                time.sleep(0.05)
            body = b""
            mode = "ok"
        if isinstance(mode, int):
            self.send_response(mode)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return str(mode)
        if mode == "cut":
            self.send_response(200)
            self.send_header("Content-Length", str(max(len(body), 100)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(0.3)  # the reader has started on the body before the connection goes
            self.connection.shutdown(socket.SHUT_RDWR)
            return "cut"
        if mode == "headers_only":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            return "headers_only"
        if mode == "endless":
            self.send_response(200)
            self.end_headers()
            try:
                for _ in range(100000):
                    self.wfile.write(b"x" * 4096)
                    self.wfile.flush()
                    time.sleep(0.002)
            except OSError:
                pass
            return "endless"
        self.send_response(200)
        if mode != "nolength":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        return "ok"

    def do_GET(self):
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query, keep_blank_values=True))
        mode, s = self.switch_for(query)
        body = b"OK"
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/files/"):
            name = os.path.basename(urllib.parse.unquote(path[len("/files/"):]))
            try:
                with open(os.path.join(folder, "files", name), "rb") as f:
                    body = f.read()
            except OSError:
                mode = 404
        done = self.answer(mode, s, body)
        log_event(self.event(answer=done))

    def do_POST(self):
        mode, s = self.switch_for({})
        length = int(self.headers.get("Content-Length", "0"))
        rate = float(s.get("upload_rate", 0))
        body = b""
        try:
            while len(body) < length:
                if mode == "cut" and len(body) >= length // 2:
                    self.connection.shutdown(socket.SHUT_RDWR)
                    log_event(self.event(answer="cut", received=len(body), length=length))
                    return
                step = min(16384, length - len(body))
                if mode == "cut":
                    step = min(step, length // 2 - len(body)) or 1
                chunk = self.rfile.read(step)
                if not chunk:
                    break
                body += chunk
                if rate > 0:
                    time.sleep(len(chunk) / rate)
        except OSError:
            pass

        if len(body) < length:
            log_event(self.event(answer="incomplete", received=len(body), length=length))
            return

        fields = []
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body)
        if message.is_multipart():
            for part in message.iter_parts():
                field = {"name": part.get_param("name", header="content-disposition")}
                payload = part.get_payload(decode=True) or b""
                filename = part.get_filename()
                if filename is None:
                    field["value"] = payload.decode("utf-8", "replace")
                else:
                    field.update(filename=filename, type=part.get_content_type(), size=len(payload),
                                 sha256=hashlib.sha256(payload).hexdigest())
                    os.makedirs(os.path.join(folder, "uploaded"), exist_ok=True)
                    with open(os.path.join(folder, "uploaded", os.path.basename(filename)), "wb") as f:
                        f.write(payload)
                fields.append(field)

        done = self.answer(mode, s)
        log_event(self.event(answer=done, fields=fields, length=length))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False


def main():
    for port in range(first_port, last_port + 1):
        try:
            server = Server(("127.0.0.1", port), Handler)
            break
        except OSError:
            continue
    else:
        sys.exit("no free port")

    temp = os.path.join(folder, "port.tmp")
    with open(temp, "w") as f:
        f.write(str(port))
    os.rename(temp, os.path.join(folder, "port"))

    # Ends when the test asks (FOLDER/stop), or after ten minutes at the latest.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    deadline = time.time() + 600
    while time.time() < deadline and not os.path.exists(os.path.join(folder, "stop")):
        time.sleep(0.05)
    server.shutdown()


main()
