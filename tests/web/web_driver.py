"""Headless Chromium driven over WebDriver (chromedriver) on 127.0.0.1, and a static file server on
127.0.0.1 for the pages: what the web tests open the programs' pages with. Only the standard library."""

import base64
import functools
import http.server
import json
import os
import shutil
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{".wasm": "application/wasm"})

    def log_message(self, *args):
        pass


class StaticServer:
    """Serves `root` on 127.0.0.1 at a free port until closed."""

    def __init__(self, root):
        handler = functools.partial(QuietHandler, directory=root)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class WebDriverError(RuntimeError):
    pass


def chromium_binary():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    raise WebDriverError("No chromium on the PATH (apt-get install chromium chromium-driver)")


class Browser:
    """One headless Chromium session rendering WebGL 2 on SwiftShader."""

    def __init__(self, width=900, height=760, extra_arguments=(), headless=True):
        """headless=False opens the browser's window on the X display of $DISPLAY, where keys can come from
        the X server (xdotool) as a user's do, through the browser's own handling."""
        driver = shutil.which("chromedriver")
        if driver is None:
            raise WebDriverError("No chromedriver on the PATH (apt-get install chromium-driver)")
        self.width, self.height = width, height
        self.port = free_port()
        self.process = subprocess.Popen([driver, "--port=%d" % self.port, "--allowed-ips=127.0.0.1"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        self.session = None
        deadline = time.monotonic() + 30
        while True:
            try:
                urllib.request.urlopen(self.base + "/status", timeout=2).read()
                break
            except (urllib.error.URLError, ConnectionError, OSError):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.close()
                    raise WebDriverError("chromedriver did not start")
                time.sleep(0.1)
        arguments = (["--headless=new"] if headless else []) + ["--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                     "--window-size=%d,%d" % (width, height), "--disable-gpu-sandbox", "--no-first-run",
                     "--disable-background-timer-throttling", "--disable-renderer-backgrounding"]
        arguments += list(extra_arguments)
        # Chromium refuses to run as root inside its sandbox.
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")
        capabilities = {"capabilities": {"alwaysMatch": {
            "goog:chromeOptions": {"binary": chromium_binary(), "args": arguments},
            "goog:loggingPrefs": {"browser": "ALL"}}}}
        try:
            self.session = self._call("POST", "/session", capabilities)["value"]["sessionId"]
        except Exception:
            self.close()
            raise

    def _call(self, method, path, body=None, timeout=120):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read())
        except urllib.error.HTTPError as error:
            raise WebDriverError("%s %s: %s" % (method, path, error.read().decode(errors="replace")[:2000]))

    def _session(self, method, path, body=None):
        return self._call(method, "/session/%s%s" % (self.session, path), body)

    def open(self, url):
        self._session("POST", "/url", {"url": url})

    def run(self, script, *arguments):
        """Runs a function body in the page and returns its result."""
        return self._session("POST", "/execute/sync", {"script": script, "args": list(arguments)})["value"]

    def wait_for(self, script, timeout, *arguments, interval=0.1):
        """Runs `script` until it returns something true; returns that, or None after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.run(script, *arguments)
            if value:
                return value
            if time.monotonic() > deadline:
                return None
            time.sleep(interval)

    def keys(self, *codes):
        """Presses and releases each key (WebDriver key values: "\\uE00C" is Esc, "\\uE038" F8)."""
        actions = []
        for code in codes:
            actions += [{"type": "keyDown", "value": code}, {"type": "pause", "duration": 120},
                        {"type": "keyUp", "value": code}]
        self._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self._session("DELETE", "/actions")

    def key_down(self, code):
        self._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard",
                                                        "actions": [{"type": "keyDown", "value": code}]}]})

    def key_up(self, code):
        self._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard",
                                                        "actions": [{"type": "keyUp", "value": code}]}]})

    def click(self, css):
        element = self._session("POST", "/element", {"using": "css selector", "value": css})["value"]
        element_id = next(iter(element.values()))
        self._session("POST", "/element/%s/click" % element_id, {})

    def minimize(self):
        """Minimises the browser's window; headless Chromium then hides the page (document.hidden)."""
        self._session("POST", "/window/minimize", {})

    def restore(self):
        """Gives a minimised window back its size, which shows the page again."""
        self._session("POST", "/window/rect", {"width": self.width, "height": self.height})

    def new_tab(self):
        """Opens a new tab and makes it the one the session drives; returns its handle."""
        handle = self._session("POST", "/window/new", {"type": "tab"})["value"]["handle"]
        self.switch_to(handle)
        return handle

    def switch_to(self, handle):
        self._session("POST", "/window", {"handle": handle})

    def tab(self):
        return self._session("GET", "/window")["value"]

    def close_tab(self):
        """Closes the driven tab as a user does; returns the handles of the tabs left."""
        return self._session("DELETE", "/window")["value"]

    def screenshot(self, path):
        with open(path, "wb") as out:
            out.write(base64.b64decode(self._session("GET", "/screenshot")["value"]))

    def console(self):
        try:
            return self._session("POST", "/se/log", {"type": "browser"})["value"]
        except WebDriverError:
            return []

    def close(self):
        try:
            if self.session is not None:
                self._call("DELETE", "/session/" + self.session, timeout=30)
        except Exception:
            pass
        finally:
            self.session = None
            if self.process.poll() is None:
                self.process.terminate()
                try:
                    self.process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
