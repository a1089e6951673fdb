#!/usr/bin/python3
"""How fast the inspector page of `qor-host serve` is with a large store.

Builds qor-host and the plug-in (build/, configured if it is not yet), and
bench/config_document.cc beside them; then, for each size, serves a store of
generated namespaces of 40 keys (bench/config_generator.h, delivered
compressed through POST /qor-host/v1/lcds before the page opens), opens the
page in headless Chromium through Selenium and prints:

  tree shown     navigation start -> the tree and its summary drawn, and the
                 same from the page's load event
  delta          a one-key delta POSTed -> its row highlighted as an Update
  filter         a filter typed -> the matching keys drawn (a key-name
                 fragment found once in every namespace, most of them folded)
  DOM nodes      elements in the page once the tree is shown, and filtered

Times are taken in the page (performance.now() and Date.now(), one frame
after the change is in the DOM) and are measurements, not pass/fail limits.
Uses the browser set-up of tests/e2e/inspector_browser_test.py.

    /usr/bin/python3 bench/inspector_bench.py [--namespaces 500 5000] [--runs 3]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import inspector_browser_test as browser_test  # noqa: E402

KEYS_PER_NAMESPACE = 40
FILTER = "_17"
WAIT_SECONDS = 120

# Installed before the page's own script: notes when the summary first shows
# the whole store, one frame after the DOM has it.
TREE_SHOWN = """
window.__bench = {};
new MutationObserver((changes, observer) => {
  const summary = document.getElementById('tree-summary');
  if (!summary || summary.textContent !== window.__benchExpect) return;
  observer.disconnect();
  requestAnimationFrame(() => { window.__bench.treeShown = performance.now(); });
}).observe(document, {subtree: true, childList: true, characterData: true});
"""

# Notes the Date.now() at which a key's row is highlighted as an Update.
WATCH_KEY = """
const [ns, key] = arguments;
window.__bench.highlighted = null;
const tree = document.getElementById('tree');
const observer = new MutationObserver(() => {
  for (const row of tree.querySelectorAll('.key.flash-Update')) {
    if (row.dataset.ns === ns && row.dataset.key === key) {
      observer.disconnect();
      requestAnimationFrame(() => { window.__bench.highlighted = Date.now(); });
      return;
    }
  }
});
observer.observe(tree, {subtree: true, childList: true, attributes: true});
"""

# Types the filter and answers with the milliseconds until its result is drawn.
APPLY_FILTER = """
const [text, done] = [arguments[0], arguments[arguments.length - 1]];
const field = document.getElementById('tree-filter');
const summary = document.getElementById('tree-summary');
const started = performance.now();
new MutationObserver((changes, observer) => {
  if (!summary.textContent.includes('match')) return;
  observer.disconnect();
  requestAnimationFrame(() => done(performance.now() - started));
}).observe(summary, {subtree: true, childList: true, characterData: true});
field.value = text;
field.dispatchEvent(new Event('input'));
"""

NODES = "return document.getElementsByTagName('*').length;"

# Rows of the event log for Updates of the whole store.
STORE_UPDATES = """
return [...document.querySelectorAll('#events tr.event')].filter((row) =>
  row.querySelector('.uri').textContent === '/qor-platform-config/v1/namespaces'
  && row.querySelector('.kind').textContent === 'Update').length;
"""

# Answers once two frames have passed: the work queued before is done.
SETTLE = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)));
"""


def build(build_dir, tools_dir):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DQOR_SANITIZE=OFF", "-DQOR_BUILD_BENCH=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j2", "--target", "qor-host", "wxb-be-qor-platform-config"],
                   check=True, stdout=subprocess.DEVNULL)
    generator = os.path.join(tools_dir, "config_document")
    subprocess.run(["c++", "-std=c++17", "-O2", "-Wall", "-Wextra", "-Werror",
                    "-I" + os.path.join(ROOT, "src"), "-I" + os.path.join(ROOT, "bench"),
                    os.path.join(ROOT, "bench", "config_document.cc"),
                    os.path.join(ROOT, "bench", "config_generator.cc"),
                    os.path.join(ROOT, "src", "binding", "base64.cc"), "-lz", "-o", generator], check=True)
    return (os.path.join(build_dir, "qor-host"),
            os.path.join(build_dir, "wxb-be-qor-platform-config.so"), generator)


def request(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    r = urllib.request.Request(base + path, data=data, method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(r, timeout=WAIT_SECONDS) as response:
        return json.loads(response.read())


def deliver(base, document, delta=False):
    return request(base, "POST", "/qor-host/v1/lcds", {
        "class": browser_test.CONFIG_CLASS, "configs": document, "compress": True, "delta": delta})


def wait(page, what, condition):
    return page.WebDriverWait(page.driver, WAIT_SECONDS, poll_frequency=0.05).until(lambda _: condition(), what)


def measure(host, plugin, generator, namespaces, workdir):
    document = subprocess.run([generator, str(namespaces), str(KEYS_PER_NAMESPACE)],
                              check=True, capture_output=True).stdout.decode()
    server = browser_test.Server(host, plugin, workdir)
    driver = browser_test.start_browser(workdir)
    page = browser_test.Page(driver)
    try:
        deliver(server.base, document)
        store = request(server.base, "GET", "/qor-platform-config/v1/namespaces")
        keys = sum(len(v) for v in store.values() if isinstance(v, dict))
        expect = f"{len(store)} namespace(s), {keys} keys"
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": f"window.__benchExpect = {json.dumps(expect)};" + TREE_SHOWN})
        driver.get(server.base + "/")
        wait(page, "the tree", lambda: driver.execute_script("return window.__bench.treeShown"))
        shown, loaded = driver.execute_script(
            "return [window.__bench.treeShown, performance.getEntriesByType('navigation')[0].loadEventEnd]")
        nodes = driver.execute_script(NODES)

        # A one-key delta into the first namespace, unfolded first (a small
        # store starts unfolded).
        ns = sorted(store)[0]
        key = sorted(store[ns])[0]
        driver.execute_script("const first = document.querySelector('#tree .ns');"
                              "if (first.classList.contains('closed')) first.querySelector('.ns-head').click();")
        wait(page, "the first namespace's rows", lambda: page.key(ns, key))
        driver.execute_script(WATCH_KEY, ns, key)
        value = store[ns][key]
        changed = not value if isinstance(value, bool) else "changed by the benchmark"
        updates = driver.execute_script(STORE_UPDATES)
        sent = time.time() * 1000
        deliver(server.base, json.dumps({ns: {key: changed}}), delta=True)
        wait(page, "the highlighted key", lambda: driver.execute_script("return window.__bench.highlighted"))
        highlighted = driver.execute_script("return window.__bench.highlighted") - sent

        # The delta ends with the whole store (twice: on its channel and as
        # the resource event); the filter is timed once the page has it.
        wait(page, "the delta's whole-store events", lambda: driver.execute_script(STORE_UPDATES) >= updates + 2)
        driver.set_script_timeout(WAIT_SECONDS)
        driver.execute_async_script(SETTLE)
        filtered = driver.execute_async_script(APPLY_FILTER, FILTER)
        summary = page.find("#tree-summary").text
        filtered_nodes = driver.execute_script(NODES)
        server.stop()
        return {"keys": keys, "namespaces": len(store), "bytes": len(document), "shown": shown,
                "after_load": shown - loaded, "nodes": nodes, "delta": highlighted, "filter": filtered,
                "filter_summary": summary, "filtered_nodes": filtered_nodes}
    finally:
        driver.quit()
        server.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the CMake build folder")
    parser.add_argument("--namespaces", type=int, nargs="+", default=[500, 5000],
                        help=f"store sizes, in namespaces of {KEYS_PER_NAMESPACE} keys")
    parser.add_argument("--runs", type=int, default=3, help="runs per size; medians are printed")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="qor-inspector-bench-") as workdir:
        host, plugin, generator = build(args.build, workdir)
        print(f"inspector page, {os.cpu_count()} cores, medians of {args.runs} runs; "
              f"filter {FILTER!r}; times in ms")
        print(f"{'keys':>8} {'namespaces':>10} {'document':>10} {'tree shown':>10} {'after load':>10} "
              f"{'DOM nodes':>9} {'delta':>7} {'filter':>7} {'filtered nodes':>14}")
        for namespaces in args.namespaces:
            runs = []
            for run in range(args.runs):
                rundir = os.path.join(workdir, f"{namespaces}-{run}")
                os.makedirs(rundir)
                runs.append(measure(host, plugin, generator, namespaces, rundir))
            m = {k: statistics.median(r[k] for r in runs) for k in
                 ("shown", "after_load", "nodes", "delta", "filter", "filtered_nodes")}
            first = runs[0]
            print(f"{first['keys']:>8} {first['namespaces']:>10} {first['bytes'] // 1024:>7} KB "
                  f"{m['shown']:>10.0f} {m['after_load']:>10.0f} {m['nodes']:>9.0f} {m['delta']:>7.0f} "
                  f"{m['filter']:>7.0f} {m['filtered_nodes']:>14.0f}   ({first['filter_summary']})", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
