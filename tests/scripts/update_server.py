#!/usr/bin/python3
"""Serves the files of a folder over HTTP on 127.0.0.1 with python's http.server, for the
update check's tests, without logging requests. Prints "READY" once it listens.

usage: update_server.py PORT FOLDER
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=folder))
    print("READY", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
