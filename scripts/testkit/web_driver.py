"""The browsers the web tests open the programs' pages in, behind one interface (Browser): headless Chromium
driven over WebDriver (chromedriver) and Firefox with a window on the X display of $DISPLAY, driven over its
own WebDriver BiDi agent; both listen on 127.0.0.1 only, at free ports. Also a static file server on
127.0.0.1 for the pages. The standard library and websocket-client (Debian's python3-websocket)."""

import base64
import functools
import http.server
import json
import os
import shutil
import socket
import subprocess
import tempfile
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

    def __init__(self, *arguments, owner, **options):
        self.owner = owner
        super().__init__(*arguments, **options)

    def do_GET(self):
        name = self.path.split("?", 1)[0].rsplit("/", 1)[-1]
        if name in self.owner.refuse:
            self.send_error(404)
        elif name in self.owner.stall:
            # The headers and the first bytes of the file, then nothing until the server closes.
            with open(self.translate_path(self.path), "rb") as source:
                contents = source.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(contents)))
            self.end_headers()
            self.wfile.write(contents[:1024])
            self.wfile.flush()
            self.owner.closing.wait()
        else:
            super().do_GET()

    def log_request(self, code="-", size="-"):
        if isinstance(code, int) and code >= 400 or str(code).startswith(("4", "5")):
            self.owner.failed.append("%s %s" % (code, self.path))

    def log_message(self, *args):
        pass


class StaticServer:
    """Serves `root` on 127.0.0.1 at a free port until closed. Requests that failed are in `failed`
    ("404 /favicon.ico"). Files named in `refuse` get a 404; those in `stall` their first kilobyte, then
    nothing more (a download that stops)."""

    def __init__(self, root, refuse=(), stall=()):
        self.refuse, self.stall = set(refuse), set(stall)
        self.failed = []
        self.closing = threading.Event()
        handler = functools.partial(QuietHandler, directory=root, owner=self)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.closing.set()
        self.server.shutdown()
        self.server.server_close()


class WebDriverError(RuntimeError):
    pass


BROWSERS = ("chromium", "firefox")


def open_browser(name, **options):
    """A new session of the named browser (one of BROWSERS); options as Browser's."""
    if name == "chromium":
        return Chromium(**options)
    if name == "firefox":
        return Firefox(**options)
    raise WebDriverError("no browser named %r (one of %s)" % (name, ", ".join(BROWSERS)))


def descendants(root):
    """The process ids of `root` and all its descendants, found in /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, pending = [], [root]
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending += children.get(pid, [])
    return found


def memory_of(pids):
    """Resident and proportional set sizes in bytes, summed over the processes (those that have ended count
    nothing): the resident sum counts pages shared between the processes once per process, the proportional
    one shares them out."""
    rss = pss = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as rollup:
                for line in rollup:
                    field = line.split()
                    if field[0] == "Rss:":
                        rss += int(field[1]) * 1024
                    elif field[0] == "Pss:":
                        pss += int(field[1]) * 1024
        except (OSError, IndexError, ValueError):
            continue
    return rss, pss


def chromium_binary():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    raise WebDriverError("No chromium on the PATH (apt-get install chromium chromium-driver)")


class Browser:
    """One browser session with one driven tab. Scripts are function bodies run in the page; key codes are
    WebDriver key values ("\\uE00C" is Esc, "\\uE038" F8)."""

    name = None
    width, height = 900, 760

    def open(self, url, whole=True):
        """Goes to url; returns once the page has loaded, or with whole=False once its document is parsed (a page
        whose downloads stall never fires its load event in Firefox)."""
        raise NotImplementedError

    def run(self, script, *arguments):
        """Runs a function body in the page and returns its result."""
        raise NotImplementedError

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

    def _actions(self, actions):
        raise NotImplementedError

    def keys(self, *codes):
        """Presses and releases each key."""
        actions = []
        for code in codes:
            actions += [{"type": "keyDown", "value": code}, {"type": "pause", "duration": 120},
                        {"type": "keyUp", "value": code}]
        self._actions(actions)

    def key_down(self, code):
        self._actions([{"type": "keyDown", "value": code}])

    def key_up(self, code):
        self._actions([{"type": "keyUp", "value": code}])

    def click(self, css):
        raise NotImplementedError

    def tap(self, css):
        """Touches the element's centre with one finger and lifts it, as on a touch screen."""
        raise NotImplementedError

    def emulate(self, width, height, ratio=1, touch=False):
        """Gives the page a viewport of width x height CSS pixels at `ratio` device pixels each, as a phone or a
        high-density screen shows it; touch=True makes the device one with a touch screen and no mouse, where
        the browser can emulate that (Chromium; Firefox's driver cannot: it returns False)."""
        raise NotImplementedError

    def hide_page(self):
        """Hides the driven page as a desktop browser does for a minimised window or a tab in the background
        (document.hidden, a visibilitychange)."""
        raise NotImplementedError

    def show_page(self):
        """Shows the page hidden by hide_page again."""
        raise NotImplementedError

    def new_tab(self):
        """Opens a new tab and makes it the one the session drives; returns its handle."""
        raise NotImplementedError

    def switch_to(self, handle):
        raise NotImplementedError

    def tab(self):
        raise NotImplementedError

    def close_tab(self):
        """Closes the driven tab as a user does; returns the handles of the tabs left."""
        raise NotImplementedError

    def screenshot(self, path):
        raise NotImplementedError

    def console(self):
        """What the pages logged: [{"level": "SEVERE" | "WARNING" | "INFO", "message": text}]."""
        raise NotImplementedError

    def add_preload(self, script):
        """Runs `script` (a function body) in every page opened afterwards, before the page's own scripts."""
        raise NotImplementedError

    def processes(self):
        """The process ids of the browser: its first process and all its descendants."""
        raise NotImplementedError

    def memory(self):
        """(resident, proportional) set size in bytes of all the browser's processes."""
        return memory_of(self.processes())

    def close(self):
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def stop_process(process, timeout=10):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Chromium(Browser):
    """Headless Chromium rendering WebGL 2 on SwiftShader, driven by chromedriver on 127.0.0.1."""

    name = "chromium"

    def __init__(self, width=900, height=760, headless=True, no_webgl2=False):
        """headless=False opens the browser's window on the X display of $DISPLAY, where keys can come from
        the X server (xdotool) as a user's do, through the browser's own handling."""
        driver = shutil.which("chromedriver")
        if driver is None:
            raise WebDriverError("No chromedriver on the PATH (apt-get install chromium-driver)")
        self.width, self.height = width, height
        self.port = free_port()
        # Without --allowed-ips chromedriver listens on the loopback interface only (with it, on all of them).
        self.process = subprocess.Popen([driver, "--port=%d" % self.port], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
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
        if no_webgl2:
            arguments.append("--disable-webgl2")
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

    def open(self, url, whole=True):
        self._session("POST", "/url", {"url": url})

    def run(self, script, *arguments):
        return self._session("POST", "/execute/sync", {"script": script, "args": list(arguments)})["value"]

    def _actions(self, actions):
        self._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        if actions and actions[-1]["type"] == "keyUp":
            self._session("DELETE", "/actions")

    def click(self, css):
        element = self._session("POST", "/element", {"using": "css selector", "value": css})["value"]
        element_id = next(iter(element.values()))
        self._session("POST", "/element/%s/click" % element_id, {})

    def _cdp(self, command, params):
        return self._session("POST", "/goog/cdp/execute", {"cmd": command, "params": params})["value"]

    def tap(self, css):
        element = self._session("POST", "/element", {"using": "css selector", "value": css})["value"]
        self._session("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "finger", "parameters": {"pointerType": "touch"}, "actions": [
                {"type": "pointerMove", "x": 0, "y": 0, "origin": element},
                {"type": "pointerDown", "button": 0}, {"type": "pause", "duration": 60},
                {"type": "pointerUp", "button": 0}]}]})
        self._session("DELETE", "/actions")

    def emulate(self, width, height, ratio=1, touch=False):
        self._cdp("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                         "deviceScaleFactor": ratio, "mobile": touch})
        self._cdp("Emulation.setTouchEmulationEnabled", {"enabled": touch, "maxTouchPoints": 5} if touch else
                  {"enabled": False})
        return True

    def hide_page(self):
        """Minimises the browser's window; headless Chromium then hides the page."""
        self._session("POST", "/window/minimize", {})

    def show_page(self):
        """Gives the minimised window back its size, which shows the page again."""
        self._session("POST", "/window/rect", {"width": self.width, "height": self.height})

    def new_tab(self):
        handle = self._session("POST", "/window/new", {"type": "tab"})["value"]["handle"]
        self.switch_to(handle)
        return handle

    def switch_to(self, handle):
        self._session("POST", "/window", {"handle": handle})

    def tab(self):
        return self._session("GET", "/window")["value"]

    def close_tab(self):
        return self._session("DELETE", "/window")["value"]

    def screenshot(self, path):
        # A renderer busy with a frame (a loaded machine, SwiftShader) may miss chromedriver's 10 s for a
        # screenshot: asked again, it answers.
        for attempt in range(3):
            try:
                data = self._session("GET", "/screenshot")["value"]
                break
            except WebDriverError as error:
                if attempt == 2 or "Timed out receiving message from renderer" not in str(error):
                    raise
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def console(self):
        try:
            return self._session("POST", "/se/log", {"type": "browser"})["value"]
        except WebDriverError:
            return []

    def add_preload(self, script):
        self._session("POST", "/goog/cdp/execute", {"cmd": "Page.addScriptToEvaluateOnNewDocument",
                                                    "params": {"source": "(function () {\n%s\n})();" % script}})

    def processes(self):
        # chromedriver's descendants are the browser's processes.
        return [pid for pid in descendants(self.process.pid) if pid != self.process.pid]

    def close(self):
        try:
            if self.session is not None:
                self._call("DELETE", "/session/" + self.session, timeout=30)
        except Exception:
            pass
        finally:
            self.session = None
            stop_process(self.process)


def firefox_binary():
    for name in ("firefox-esr", "firefox"):
        path = shutil.which(name)
        if path:
            return path
    raise WebDriverError("No firefox on the PATH (apt-get install firefox-esr)")


# The test profile's settings: no first-run pages, no prompts, no full-screen notice or transition (they
# would take the first frames of full screen), no session restore after a killed run.
FIREFOX_PREFERENCES = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "browser.sessionstore.resume_from_crash": False,
    "browser.tabs.warnOnClose": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "full-screen-api.warning.timeout": 0,
    "full-screen-api.transition-duration.enter": "0 0",
    "full-screen-api.transition-duration.leave": "0 0",
}


def to_remote(value):
    """A Python value as a WebDriver BiDi local value."""
    if value is None:
        return {"type": "null"}
    if isinstance(value, bool):
        return {"type": "boolean", "value": value}
    if isinstance(value, (int, float)):
        return {"type": "number", "value": value}
    if isinstance(value, str):
        return {"type": "string", "value": value}
    if isinstance(value, (list, tuple)):
        return {"type": "array", "value": [to_remote(item) for item in value]}
    if isinstance(value, dict):
        return {"type": "object", "value": [[str(key), to_remote(item)] for key, item in value.items()]}
    raise WebDriverError("cannot pass %r to a page" % (value,))


def from_remote(value):
    """A WebDriver BiDi remote value as a Python value, as chromedriver's JSON would give it."""
    kind = value.get("type")
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "boolean"):
        return value["value"]
    if kind == "number":
        number = value["value"]
        return {"NaN": float("nan"), "-0": -0.0, "Infinity": float("inf"), "-Infinity": float("-inf")}.get(number, number) \
            if isinstance(number, str) else number
    if kind == "bigint":
        return int(value["value"])
    if kind in ("array", "set"):
        return [from_remote(item) for item in value.get("value", [])]
    if kind in ("object", "map"):
        return {(key if isinstance(key, str) else from_remote(key)): from_remote(item)
                for key, item in value.get("value", [])}
    return value


class Firefox(Browser):
    """Firefox with a window on the X display of $DISPLAY (headless, without a GPU, it offers no WebGL 2;
    with a window it draws through Mesa's llvmpipe), driven over its own WebDriver BiDi agent on 127.0.0.1,
    in a profile of its own that is removed afterwards."""

    name = "firefox"

    def __init__(self, width=900, height=760, headless=False, no_webgl2=False):
        import websocket  # websocket-client, Debian's python3-websocket

        if not os.environ.get("DISPLAY"):
            raise WebDriverError("Firefox needs an X display for WebGL 2 here (run under scripts/virtual_display.py)")
        self.width, self.height = width, height
        self.profile = tempfile.mkdtemp(prefix="vantry-firefox-")
        preferences = dict(FIREFOX_PREFERENCES)
        if no_webgl2:
            preferences["webgl.enable-webgl2"] = False
        with open(os.path.join(self.profile, "user.js"), "w") as out:
            for key, value in preferences.items():
                out.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
        self.port = free_port()
        environment = dict(os.environ, MOZ_ENABLE_WAYLAND="0", MOZ_CRASHREPORTER_DISABLE="1")
        environment.pop("WAYLAND_DISPLAY", None)
        self.process = subprocess.Popen([firefox_binary(), "--no-remote", "--profile", self.profile,
                                         "--remote-debugging-port", str(self.port), "--width", str(width),
                                         "--height", str(height), "about:blank"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, env=environment)
        self.listening = threading.Event()
        self.output = []
        threading.Thread(target=self._read_output, daemon=True).start()
        self.socket = None
        self.lock = threading.Lock()
        self.replies = {}
        self.reply_ready = threading.Condition(self.lock)
        self.next_id = 0
        self.logs = []
        self.hiding_tab = None
        try:
            if not self.listening.wait(120):  # a loaded machine starts it slowly
                raise WebDriverError("Firefox's WebDriver BiDi agent did not start: %s" % "".join(self.output[-20:]))
            # The agent refuses a handshake that carries an Origin header.
            self.socket = websocket.create_connection("ws://127.0.0.1:%d/session" % self.port, timeout=None,
                                                      suppress_origin=True)
            threading.Thread(target=self._read_messages, daemon=True).start()
            self._command("session.new", {"capabilities": {"alwaysMatch": {"unhandledPromptBehavior": {
                "default": "ignore"}}}})
            self._command("session.subscribe", {"events": ["log.entryAdded"]})
            tree = self._command("browsingContext.getTree", {"maxDepth": 0})["contexts"]
            self.context = tree[0]["context"]
        except Exception:
            self.close()
            raise

    def _read_output(self):
        for line in iter(self.process.stderr.readline, b""):
            text = line.decode("utf-8", "replace")
            self.output.append(text)
            del self.output[:-200]
            if "WebDriver BiDi listening on" in text:
                self.listening.set()

    def _read_messages(self):
        while True:
            try:
                message = json.loads(self.socket.recv())
            except Exception:
                with self.lock:
                    self.replies[None] = "the connection to Firefox ended"
                    self.reply_ready.notify_all()
                return
            if "id" in message:
                with self.lock:
                    self.replies[message["id"]] = message
                    self.reply_ready.notify_all()
            elif message.get("method") == "log.entryAdded":
                entry = message["params"]
                level = {"error": "SEVERE", "warn": "WARNING"}.get(entry.get("level"), "INFO")
                self.logs.append({"level": level, "message": entry.get("text") or ""})

    def _command(self, method, params, timeout=120):
        with self.lock:
            self.next_id += 1
            number = self.next_id
        self.socket.send(json.dumps({"id": number, "method": method, "params": params}))
        deadline = time.monotonic() + timeout
        with self.lock:
            while number not in self.replies:
                if None in self.replies:
                    raise WebDriverError("%s: %s" % (method, self.replies[None]))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise WebDriverError("%s: no answer in %d s" % (method, timeout))
                self.reply_ready.wait(left)
            reply = self.replies.pop(number)
        if reply.get("type") == "error":
            raise WebDriverError("%s: %s: %s" % (method, reply.get("error"), reply.get("message")))
        return reply["result"]

    def open(self, url, whole=True):
        self._command("browsingContext.navigate",
                      {"context": self.context, "url": url, "wait": "complete" if whole else "interactive"})

    def run(self, script, *arguments):
        result = self._command("script.callFunction", {
            "functionDeclaration": "function () {\n%s\n}" % script, "awaitPromise": False,
            "arguments": [to_remote(argument) for argument in arguments], "target": {"context": self.context},
            "resultOwnership": "none", "serializationOptions": {"maxObjectDepth": 20}})
        if result["type"] == "exception":
            raise WebDriverError("script: %s" % result["exceptionDetails"].get("text"))
        return from_remote(result["result"])

    def _actions(self, actions):
        self._command("input.performActions", {"context": self.context, "actions": [
            {"type": "key", "id": "keyboard", "actions": actions}]})
        if actions and actions[-1]["type"] == "keyUp":
            self._command("input.releaseActions", {"context": self.context})

    def _element_origin(self, css):
        """The first element matching css, as the origin of a pointer's move onto its centre."""
        nodes = self._command("browsingContext.locateNodes", {"context": self.context,
                                                               "locator": {"type": "css", "value": css},
                                                               "maxNodeCount": 1})["nodes"]
        if not nodes:
            raise WebDriverError("no element %r" % css)
        return {"type": "element", "element": {"sharedId": nodes[0]["sharedId"]}}

    def click(self, css):
        origin = self._element_origin(css)
        self._command("input.performActions", {"context": self.context, "actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
                {"type": "pointerMove", "x": 0, "y": 0, "origin": origin},
                {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        self._command("input.releaseActions", {"context": self.context})

    def tap(self, css):
        origin = self._element_origin(css)
        self._command("input.performActions", {"context": self.context, "actions": [{
            "type": "pointer", "id": "finger", "parameters": {"pointerType": "touch"}, "actions": [
                {"type": "pointerMove", "x": 0, "y": 0, "origin": origin},
                {"type": "pointerDown", "button": 0}, {"type": "pause", "duration": 60},
                {"type": "pointerUp", "button": 0}]}]})
        self._command("input.releaseActions", {"context": self.context})

    def emulate(self, width, height, ratio=1, touch=False):
        self._command("browsingContext.setViewport", {"context": self.context,
                                                      "viewport": {"width": width, "height": height},
                                                      "devicePixelRatio": ratio})
        return not touch

    def hide_page(self):
        """Brings a new tab to the front: the driven tab goes to the background."""
        self.hiding_tab = self._command("browsingContext.create", {"type": "tab", "background": False})["context"]

    def show_page(self):
        """Closes the tab in front, which brings the driven tab to the front again."""
        if self.hiding_tab is not None:
            self._command("browsingContext.close", {"context": self.hiding_tab})
            self.hiding_tab = None
        self._command("browsingContext.activate", {"context": self.context})

    def new_tab(self):
        self.context = self._command("browsingContext.create", {"type": "tab", "background": False})["context"]
        return self.context

    def switch_to(self, handle):
        self.context = handle
        self._command("browsingContext.activate", {"context": handle})

    def tab(self):
        return self.context

    def close_tab(self):
        self._command("browsingContext.close", {"context": self.context})
        return [context["context"] for context in
                self._command("browsingContext.getTree", {"maxDepth": 0})["contexts"]]

    def screenshot(self, path):
        data = self._command("browsingContext.captureScreenshot", {"context": self.context})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def console(self):
        entries, self.logs = self.logs, []
        return entries

    def add_preload(self, script):
        self._command("script.addPreloadScript", {"functionDeclaration": "function () {\n%s\n}" % script})

    def processes(self):
        return descendants(self.process.pid)

    def close(self):
        try:
            if self.socket is not None:
                try:
                    self._command("browser.close", {}, timeout=20)
                except Exception:
                    pass
                self.socket.close()
        finally:
            self.socket = None
            stop_process(self.process, timeout=20)
            shutil.rmtree(self.profile, ignore_errors=True)
