#!/usr/bin/python3
"""The inspector page of `qor-host serve`, driven in headless Chromium.

Starts `qor-host serve` with the built plug-in on a free loopback port, opens
the page and uses it as a person would: delivers a configuration notification
through its form and sees the tree show the new keys; delivers a delta and sees
the changed key highlighted as an Update; sets the login data and sees
readiness and both flags turn true; asks the request panel for a namespace that
does not exist and reads the plug-in's 404 message; narrows the tree and the
event log with their filters, pauses the log and copies a key's endpoint URL. Finally it stops the server,
starts another one on the same port whose plug-in already holds a different
configuration, and sees the page reconnect and read the store again.

Then it serves a 20,000-key store and sees it drawn folded, a namespace unfold
and fold, the filter find keys inside folded namespaces, a delta highlighted,
and the event log keep its bound and count the history it left out.

Every step waits for what the page shows (explicit waits, polled), never for a
fixed time. Needs Debian's python3-selenium, chromium and chromium-driver
(scripts/setup.sh installs them); without them it exits with 77 (skipped).

    inspector_browser_test.py --host build/qor-host \\
        --plugin build/wxb-be-qor-platform-config.so [--screenshots docs]

The Windows host runs under Wine and stops on Ctrl-C, which Wine makes of
SIGINT:

    inspector_browser_test.py --host build-win32/qor-host.exe \\
        --plugin build-win32/wxb-be-qor-platform-config.dll \\
        --launcher cmake/wine-run.sh --stop-signal INT
"""

import argparse
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request

SKIPPED = 77
WAIT_SECONDS = 20
# The first start of a Wine session boots its prefix, which takes a while.
START_SECONDS = 120
CONFIG_CLASS = ("com.kestworks.platform.client.dynamic.configuration."
                "ClientDynamicConfigurationNotification")

FIRST_CONFIG = """{
  "Chat.Service": {"enabled": true, "maxMessageLength": 512, "motd": "Welcome back!"},
  "Lobby.Queues": {"enabledQueueIds": "[10,20,30]", "pollIntervalSeconds": 5},
  "Replay.Settings": {"downloadEnabled": false, "maxConcurrentDownloads": 2}
}"""
DELTA = '{"Lobby.Queues": {"pollIntervalSeconds": 2.5}}'

# One key's row as the tree shows it, read in one go: the tree is redrawn on
# every change and when a highlight ends, so element handles go stale.
KEY_ROW = """
const [ns, key] = arguments;
for (const row of document.querySelectorAll('#tree .key')) {
  if (row.dataset.ns !== ns || row.dataset.key !== key) continue;
  const badge = row.querySelector('.badge');
  return {classes: row.className, type: row.querySelector('.type').textContent,
          value: row.querySelector('.value').textContent, badge: badge ? badge.textContent : null};
}
return null;
"""


class Failure(Exception):
    pass


class Server:
    """One `qor-host serve` process; its output goes to files for the report.
    `launcher` is a command to run the host through (or empty), `stop_signal`
    the signal that asks it to stop."""

    def __init__(self, host, plugin, workdir, port=0, scenario=None, launcher=(), stop_signal=signal.SIGTERM):
        self.out_path = os.path.join(workdir, f"serve-{time.monotonic_ns()}.err")
        self.stop_signal = stop_signal
        args = [*launcher, host, "serve", plugin, "--port", str(port)]
        if scenario:
            args += ["--scenario", scenario]
        self.err = open(self.out_path, "w")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.err)
        self.base = self._read_address()

    def _read_address(self):
        deadline = time.monotonic() + START_SECONDS
        line = b""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.2)
            if ready:
                line = self.process.stdout.readline()
                if line.startswith(b"Listening on http://127.0.0.1:"):
                    return line.decode().split(" ", 2)[2].strip().rstrip("/")
                if not line and self.process.poll() is not None:
                    break
        raise Failure(f"the server did not announce its address: {line!r}\n{self.output()}")

    def output(self):
        if not self.err.closed:
            self.err.flush()
        with open(self.out_path) as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(self.stop_signal)
            try:
                code = self.process.wait(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                raise Failure(f"the server did not stop on {self.stop_signal.name}")
            if code != 0:
                raise Failure(f"the server exited with {code}:\n{self.output()}")
        self.process.stdout.close()
        self.err.close()

    def kill(self):
        """Ends the process if it still runs (after a failure)."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def post_json(base, path, body):
    request = urllib.request.Request(base + path, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=WAIT_SECONDS) as response:
        return response.status


def start_browser(workdir):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    # A fresh profile, and nothing that reaches past the page's own server.
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1440,1400", "--no-first-run", "--disable-extensions", "--disable-quic",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={os.path.join(workdir, 'profile')}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(executable_path=shutil.which("chromedriver")), options=options)


class Page:
    def __init__(self, driver):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
        self.driver = driver
        self.By = By
        self.WebDriverWait = WebDriverWait

    def find(self, css):
        return self.driver.find_element(self.By.CSS_SELECTOR, css)

    def find_all(self, css):
        return self.driver.find_elements(self.By.CSS_SELECTOR, css)

    def wait(self, what, condition):
        """Polls `condition` (a function returning a true value when met)."""
        from selenium.common.exceptions import StaleElementReferenceException, NoSuchElementException
        last = [None]

        def check(_):
            try:
                return condition()
            except (StaleElementReferenceException, NoSuchElementException) as error:
                last[0] = error
                return False
        try:
            return self.WebDriverWait(self.driver, WAIT_SECONDS, poll_frequency=0.1).until(check)
        except Exception as error:
            raise Failure(f"waited {WAIT_SECONDS} s for {what} ({last[0] or error})") from None

    def attribute(self, css, name):
        nodes = self.find_all(css)
        return nodes[0].get_attribute(name) if nodes else None

    def key(self, ns, key):
        """{classes, type, value, badge} of the key's row, or None."""
        return self.driver.execute_script(KEY_ROW, ns, key)

    def key_value(self, ns, key):
        row = self.key(ns, key)
        return row["value"] if row else None

    def click_key_button(self, ns, key, css):
        """Clicks a button in the key's row, finding the row again if the tree
        was redrawn in between."""
        from selenium.common.exceptions import StaleElementReferenceException

        def click():
            for row in self.find_all("#tree .key"):
                if row.get_attribute("data-ns") == ns and row.get_attribute("data-key") == key:
                    row.find_element(self.By.CSS_SELECTOR, css).click()
                    return True
            return False
        for _ in range(5):
            try:
                if click():
                    return
            except StaleElementReferenceException:
                continue
        raise Failure(f"no {css} in the row of {ns}/{key}")

    def type_into(self, css, text):
        field = self.find(css)
        # Set at once: typing a long text key by key is slow.
        self.driver.execute_script("arguments[0].value = arguments[1];", field, text)

    def set_checked(self, css, checked):
        box = self.find(css)
        if box.is_selected() != checked:
            box.click()

    def shot(self, folder, name):
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.driver.save_screenshot(os.path.join(folder, name))


def launch_options(args):
    """How to start and stop the host, from the command line."""
    return {"launcher": [args.launcher] if args.launcher else [],
            "stop_signal": signal.Signals["SIG" + args.stop_signal]}


def run(args, workdir):
    launch = launch_options(args)
    server = Server(args.host, args.plugin, workdir, **launch)
    driver = start_browser(workdir)
    page = Page(driver)
    try:
        driver.get(server.base + "/")
        page.wait("the event stream to connect", lambda: page.attribute("#conn-status", "data-state") == "live")
        page.wait("the plug-in's functions", lambda: len(page.find_all(".function")) >= 4)
        page.wait("readiness false before any data", lambda: page.attribute("#ready", "data-value") == "false")
        page.wait("the flags to be read", lambda: page.attribute("#flag-configuration", "data-value") == "false")

        # A compressed full configuration through the form.
        page.type_into("#config-text", FIRST_CONFIG)
        page.set_checked("#config-delta", False)
        page.set_checked("#config-compressed", True)
        page.find("#config-send").click()
        page.wait("the delivery's log lines",
                  lambda: "Namespaces updated" in page.find("#config-result").text)
        if not page.find("#config-result .status").text.startswith("202"):
            raise Failure("delivery answered " + page.find("#config-result").text)
        page.wait("the tree to show the new keys",
                  lambda: page.key_value("Lobby.Queues", "pollIntervalSeconds") == "5"
                  and page.key_value("Chat.Service", "motd") == '"Welcome back!"')
        row = page.key("Lobby.Queues", "enabledQueueIds")
        if row["type"] != "collection" or row["value"] != "[10,20,30]":
            raise Failure(f"a bracketed string did not arrive as a collection: {row}")
        page.wait("the configuration flag", lambda: page.attribute("#flag-configuration", "data-value") == "true")
        if page.attribute("#flag-login", "data-value") != "false" or page.attribute("#ready", "data-value") != "false":
            raise Failure("readiness or the login flag turned true without login data")

        # A delta: the changed key is highlighted as an Update, the others
        # are left as they were.
        page.type_into("#config-text", DELTA)
        page.set_checked("#config-delta", True)
        page.find("#config-send").click()
        def updated():
            row = page.key("Lobby.Queues", "pollIntervalSeconds")
            return row and "flash-Update" in row["classes"] and row["badge"] == "Update" and row["value"] == "2.5"
        page.wait("the changed key highlighted as an Update", updated)
        if "flash-Update" in page.key("Lobby.Queues", "enabledQueueIds")["classes"]:
            raise Failure("an unchanged key was highlighted as updated")
        if page.key_value("Chat.Service", "enabled") != "true":
            raise Failure("the delta disturbed another namespace")
        page.shot(args.screenshots, "inspector.png")

        # Login data: readiness and both flags.
        page.find('.tabs [data-tab="login"]').click()
        page.find("#login-send").click()
        page.wait("readiness after the login data", lambda: page.attribute("#ready", "data-value") == "true")
        page.wait("the login data flag", lambda: page.attribute("#flag-login", "data-value") == "true")
        page.wait("the login data namespace", lambda: page.key_value("LoginDataPacket", "locale") == '"en_GB"')
        if "Initial configuration complete" not in page.find("#login-result").text:
            raise Failure("the login data's log lines: " + page.find("#login-result").text)

        # The request panel: the plug-in's 404 and its message.
        page.find('.function[data-name="GetQorPlatformConfigV1NamespacesByNs"]').click()
        page.find('#request-args input[data-arg="ns"]').send_keys("Gamma")
        if page.find("#request-path").get_attribute("value") != "/qor-platform-config/v1/namespaces/Gamma":
            raise Failure("the request path: " + page.find("#request-path").get_attribute("value"))
        page.find("#request-send").click()
        page.wait("the 404 answer", lambda: page.find("#response-status").text.startswith("404"))
        message = page.find("#response-error").text
        if message != 'Could not find the namespace "Gamma"':
            raise Failure("the request panel shows " + repr(message))
        if "application/json" not in page.find("#response-type").text:
            raise Failure("content type: " + page.find("#response-type").text)
        page.driver.execute_script("document.getElementById('request-panel').scrollIntoView()")
        page.shot(args.screenshots, "inspector-request.png")

        # Filters: the tree narrows to matching keys or values.
        page.find("#tree-filter").send_keys("welcome")
        page.wait("the tree filter", lambda: page.driver.execute_script(
            "return [...document.querySelectorAll('#tree .key')].map((r) => r.dataset.key)") == ["motd"])
        page.find("#tree-filter").clear()
        page.driver.execute_script("document.getElementById('tree-filter').dispatchEvent(new Event('input'))")
        page.wait("the unfiltered tree", lambda: len(page.find_all("#tree .key")) > 5)

        # The event log: the key's Update is there, the filter narrows it,
        # its payload opens on a click, and a paused log holds new events.
        page.find("#events-filter").send_keys("Lobby.Queues/pollIntervalSeconds")

        def visible_events():
            return [r for r in page.find_all("#events tr.event") if r.is_displayed()]
        page.wait("the filtered event log",
                  lambda: visible_events() and all("pollIntervalSeconds" in r.text for r in visible_events())
                  and any("Update" in r.text for r in visible_events()))
        visible_events()[0].click()
        page.wait("the payload", lambda: any('"eventType": "Update"' in p.text
                                             for p in page.find_all("#events tr.payload") if p.is_displayed()))
        page.find("#events-pause").click()
        shown = len(page.find_all("#events tr.event"))
        # A full update from outside the page (curl's way) that changes one key
        # and leaves out a namespace: its keys are deleted.
        post_json(server.base, "/qor-host/v1/lcds", {"class": CONFIG_CLASS, "configs": json.dumps({
            "Chat.Service": {"enabled": True, "maxMessageLength": 512, "motd": "Welcome back!"},
            "Lobby.Queues": {"enabledQueueIds": "[10,20,30]", "pollIntervalSeconds": 3}})})
        page.wait("the paused log to count the held events", lambda: "new" in page.find("#events-pause").text)
        if len(page.find_all("#events tr.event")) != shown:
            raise Failure("the paused log went on showing events")
        page.wait("the tree to follow while the log is paused",
                  lambda: page.key_value("Lobby.Queues", "pollIntervalSeconds") == "3")

        def deleted():
            row = page.key("Replay.Settings", "downloadEnabled")
            return row and "flash-Delete" in row["classes"] and row["badge"] == "Delete"
        page.wait("a deleted key shown as a Delete for a moment", deleted)
        page.wait("the deleted key gone", lambda: page.key("Replay.Settings", "downloadEnabled") is None)
        page.find("#events-pause").click()
        page.wait("the held events", lambda: len(page.find_all("#events tr.event")) > shown)

        # "copy path" puts the key's endpoint URL on the clipboard (or on
        # screen, where the browser refuses the clipboard).
        page.click_key_button("Lobby.Queues", "pollIntervalSeconds", ".copy")
        url = server.base + "/qor-platform-config/v1/namespaces/Lobby.Queues/pollIntervalSeconds"
        page.wait("the copied endpoint URL", lambda: url in page.find("#toast").text)

        # The stream drops: a new server on the same port, whose plug-in
        # already holds another configuration (delivered by a scenario before
        # the page could connect). Only reading the store again shows it.
        port = int(server.base.rsplit(":", 1)[1])
        server.stop()
        page.wait("the page to notice", lambda: page.attribute("#conn-status", "data-state") != "live")
        scenario = os.path.join(workdir, "restart.json")
        with open(scenario, "w") as f:
            json.dump([{"do": "lcds", "class": CONFIG_CLASS, "configs": {"Store.Catalog": {"refreshMinutes": 60}}}], f)
        server = Server(args.host, args.plugin, workdir, port=port, scenario=scenario, **launch)
        page.wait("the reconnection", lambda: page.attribute("#conn-status", "data-state") == "live")
        page.wait("the store read again",
                  lambda: page.key_value("Store.Catalog", "refreshMinutes") == "60"
                  and page.key("Lobby.Queues", "pollIntervalSeconds") is None)
        page.wait("readiness read again", lambda: page.attribute("#ready", "data-value") == "false")
        if not any("reconnected" in r.text for r in page.find_all("#events tr.note")):
            raise Failure("the event log does not say that the stream reconnected")
        server.stop()
    except Exception:
        try:
            print("--- page text\n" + driver.find_element(page.By.TAG_NAME, "body").text, file=sys.stderr)
            for entry in driver.get_log("browser"):
                print("browser:", entry.get("level"), entry.get("message"), file=sys.stderr)
        except Exception:
            print("--- the browser no longer answers", file=sys.stderr)
        print("--- server output\n" + server.output(), file=sys.stderr)
        raise
    finally:
        driver.quit()
        server.kill()


def large_store():
    """500 namespaces of 40 keys: integers, booleans, strings and small
    objects (no bracketed strings, which the plug-in reads as collections)."""
    kinds = (lambda n, k: n * 100 + k, lambda n, k: k % 2 == 0,
             lambda n, k: f"text {n} {k}", lambda n, k: {"n": n, "k": k})
    store = {f"Area{n:03d}.Settings": {f"key{k:02d}": kinds[(n + k) % 4](n, k) for k in range(40)}
             for n in range(500)}
    store["Area417.Settings"]["needleKey"] = "found me"
    return store


# The tree's shape, read in one go: namespaces with their fold state and
# head text, and the key rows drawn.
TREE_SHAPE = """
return {
  namespaces: [...document.querySelectorAll('#tree .ns')].map((n) => ({
    ns: n.dataset.ns, closed: n.classList.contains('closed'),
    count: n.querySelector('.ns-head .muted').textContent})),
  keys: [...document.querySelectorAll('#tree .key')].map((r) => [r.dataset.ns, r.dataset.key]),
  summary: document.getElementById('tree-summary').textContent,
};
"""


def run_large(args, workdir):
    """A 20,000-key store: drawn folded, unfolds and folds, filters into
    folded namespaces, highlights a delta, and the event log keeps its bound."""
    server = Server(args.host, args.plugin, workdir, **launch_options(args))
    driver = None
    try:
        store = large_store()
        post_json(server.base, "/qor-host/v1/lcds", {"class": CONFIG_CLASS, "configs": json.dumps(store)})

        def get(path):
            with urllib.request.urlopen(server.base + path, timeout=WAIT_SECONDS) as response:
                return json.loads(response.read())
        published = get("/qor-host/v1/state")["events"]
        # The plug-in's store: the document and the plug-in's own namespaces.
        served = get("/qor-platform-config/v1/namespaces")
        keys = sum(len(space) for space in served.values() if isinstance(space, dict))
        if keys != 20001 or any(served[ns] != space for ns, space in store.items()):
            raise Failure(f"the plug-in holds {keys} keys, not the document's")
        driver = start_browser(os.path.join(workdir, "large"))
        page = Page(driver)
        driver.get(server.base + "/")

        def shape():
            return driver.execute_script(TREE_SHAPE)
        expected = f"{len(served)} namespace(s), {keys} keys"
        page.wait(f"the whole store in the summary, {expected!r}", lambda: shape()["summary"] == expected)
        tree = shape()
        if [n["ns"] for n in tree["namespaces"]] != sorted(served) or not all(n["closed"] for n in tree["namespaces"]):
            raise Failure("a large store is not shown as its namespaces, sorted and folded")
        heads = {n["ns"]: n["count"] for n in tree["namespaces"]}
        if tree["keys"] or heads["Area417.Settings"] != "41 keys" or heads["Area000.Settings"] != "40 keys":
            raise Failure(f"folded namespaces made rows or miscount: {tree['keys'][:3]}")

        # The log keeps its newest rows and counts the history it left out.
        max_rows = driver.execute_script("return document.querySelectorAll('#events tr.event').length")
        page.wait("the count of dropped events", lambda: "older dropped" in page.find("#events-count").text)
        count = page.find("#events-count").text
        if count != f"{max_rows} shown · {published - max_rows} older dropped (the log keeps {max_rows})":
            raise Failure(f"the event log says {count!r} with {max_rows} rows of {published} events")

        # Unfold one namespace: its rows, with their values; fold it again.
        ns = "Area250.Settings"
        page.find(f'.ns[data-ns="{ns}"] .ns-head').click()
        page.wait("the unfolded namespace's rows", lambda: len(shape()["keys"]) == 40)
        if {key for _, key in shape()["keys"]} != set(store[ns]):
            raise Failure(f"the unfolded rows: {shape()['keys']}")
        for key in ("key00", "key01", "key02", "key03"):
            if page.key_value(ns, key) != json.dumps(served[ns][key], separators=(",", ":")):
                raise Failure(f"{ns}/{key} shows {page.key_value(ns, key)!r}")

        # A delta to the unfolded namespace: its key is highlighted, its
        # neighbours are not.
        post_json(server.base, "/qor-host/v1/lcds", {"class": CONFIG_CLASS, "delta": True,
                                                     "configs": json.dumps({ns: {"key02": "changed"}})})

        def updated():
            row = page.key(ns, "key02")
            return row and "flash-Update" in row["classes"] and row["badge"] == "Update" and row["value"] == '"changed"'
        page.wait("the delta's key highlighted as an Update", updated)
        if "flash" in page.key(ns, "key03")["classes"]:
            raise Failure("an unchanged neighbour was highlighted")
        page.find(f'.ns[data-ns="{ns}"] .ns-head').click()
        page.wait("the namespace folded again", lambda: not shape()["keys"])

        # A key inside a folded namespace is found by the filter, alone.
        page.find("#tree-filter").send_keys("NEEDLEkey")
        page.wait("the filter to find the key", lambda: shape()["keys"] == [["Area417.Settings", "needleKey"]])
        if shape()["summary"] != f"1 namespace(s), 1 of {keys} keys match":
            raise Failure("the filtered summary: " + shape()["summary"])

        # A filter that matches a key in every namespace: all are listed with
        # their count of matches; the first ones are unfolded.
        page.find("#tree-filter").clear()
        page.find("#tree-filter").send_keys("key39")
        page.wait("the broad filter", lambda: shape()["summary"] == f"{len(store)} namespace(s), 500 of {keys} keys match")
        tree = shape()
        if any(n["count"] != ("1 of 41 keys match" if n["ns"] == "Area417.Settings" else "1 of 40 keys match")
               for n in tree["namespaces"]):
            raise Failure("a namespace's count of matches is wrong")
        folded = [n["ns"] for n in tree["namespaces"] if n["closed"]]
        if not folded or tree["namespaces"][0]["closed"]:
            raise Failure("a broad filter over a large store should unfold the first matches only")
        page.find(f'.ns[data-ns="{folded[-1]}"] .ns-head').click()
        page.wait("a folded match unfolded", lambda: [folded[-1], "key39"] in shape()["keys"])
        if sum(1 for n, _ in shape()["keys"] if n == folded[-1]) != 1:
            raise Failure("an unfolded match shows keys that do not match")
        server.stop()
    except Exception:
        if driver:
            print("--- browser log", file=sys.stderr)
            for entry in driver.get_log("browser"):
                print("browser:", entry.get("level"), entry.get("message"), file=sys.stderr)
        print("--- server output\n" + server.output(), file=sys.stderr)
        raise
    finally:
        if driver:
            driver.quit()
        server.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--host", required=True, help="the qor-host command")
    parser.add_argument("--plugin", required=True, help="the plug-in module")
    parser.add_argument("--screenshots", help="save screenshots of the page into this folder")
    parser.add_argument("--launcher", help="run the host through this program (cmake/wine-run.sh)")
    parser.add_argument("--stop-signal", default="TERM", choices=["TERM", "INT"],
                        help="the signal that stops the host (INT: Ctrl-C under Wine)")
    args = parser.parse_args()
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("SKIPPED: python3-selenium is missing (scripts/setup.sh installs it)")
        return SKIPPED
    for program in ("chromium", "chromedriver"):
        if shutil.which(program) is None:
            print(f"SKIPPED: {program} is missing (scripts/setup.sh installs it)")
            return SKIPPED
    with tempfile.TemporaryDirectory(prefix="qor-inspector-") as workdir:
        try:
            run(args, workdir)
            run_large(args, workdir)
        except Failure as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
        except Exception:
            traceback.print_exc()
            print("FAIL: the browser or its driver failed", file=sys.stderr)
            return 1
    print("inspector in a browser: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
