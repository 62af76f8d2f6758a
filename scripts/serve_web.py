#!/usr/bin/env python3
"""Serves the web pages (build/web/ by default) on 127.0.0.1 for a browser on this machine:

  scripts/serve_web.py [--port 8023] [folder]

then open http://127.0.0.1:8023/ (index.html links every program). Any static file server does as well;
.wasm files must go out as application/wasm."""

import argparse
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{".wasm": "application/wasm"})


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "web")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=8023)
    parser.add_argument("folder", nargs="?", default=root)
    options = parser.parse_args()
    folder = os.path.abspath(options.folder)
    if not os.path.isfile(os.path.join(folder, "index.html")):
        print("%s holds no index.html: build the pages first (see docs/platforms/web.md)" % folder,
              file=sys.stderr)
        return 1
    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), functools.partial(Handler, directory=folder))
    print("Serving %s on http://127.0.0.1:%d/ (Ctrl+C ends)" % (folder, server.server_address[1]), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
