"""Completion and diagnostic latency of `kestrix lsp` beside the Debian Python
language server (pylsp, which completes with jedi), on the same files in one run.

Measured, warm (after a first answer), as an editor sees them:
  - completion after "import " (the module list) and after "os.path." (members);
  - an edit that breaks the syntax until its diagnostic arrives (after each
    server's own debounce);
  - typing in a 20,000-line buffer while a check runs: a change, then a cheap
    request behind it, until its answer (kestrix only: the time the server's
    loop is held by the edit).

  python3 bench/lsp/completion_latency.py --bin <build dir>/bin [--rounds 20]
"""
import argparse
import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


class Client:
    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.next_id = 1
        self.notes = []
        self.inbox = queue.Queue()
        threading.Thread(target=self._reader, daemon=True).start()

    def send(self, msg):
        body = json.dumps(msg).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def _reader(self):
        try:
            while True:
                self.inbox.put(self._read_one())
        except Exception:
            self.inbox.put(None)

    def read(self, timeout=60.0):
        m = self.inbox.get(timeout=timeout)
        if m is None:
            raise RuntimeError("server closed its output")
        return m

    def _read_one(self):
        length = 0
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("server closed its output")
            line = line.strip()
            if not line:
                break
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        return json.loads(self.proc.stdout.read(length))

    def request(self, method, params):
        rid = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
        while True:
            m = self.read()
            if m.get("id") == rid and "method" not in m:
                return m
            if "method" in m and "id" in m:  # a request of the server's: say no
                self.send({"jsonrpc": "2.0", "id": m["id"], "result": None})
            elif "method" in m:
                self.notes.append(m)

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def wait_note(self, pred, timeout=30.0):
        for i, n in enumerate(self.notes):
            if pred(n):
                del self.notes[: i + 1]
                return n
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                m = self.read(max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            if "method" in m and "id" not in m:
                if pred(m):
                    return m
                self.notes.append(m)
        raise RuntimeError("no such notification")

    def close(self):
        try:
            self.request("shutdown", None)
            self.notify("exit", None)
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()


def start(argv, env, root):
    c = Client(argv, env)
    c.request("initialize", {"processId": os.getpid(), "rootUri": "file://" + root, "capabilities": {
        "textDocument": {"publishDiagnostics": {}, "completion": {"completionItem": {}}}}})
    c.notify("initialized", {})
    return c


def labels(reply):
    r = reply.get("result") or {}
    items = r.get("items", r) if isinstance(r, dict) else r
    return [i["label"] for i in items or []]


def complete(c, uri, line, character, want, context=None):
    params = {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}
    if context:
        params["context"] = context
    t = time.perf_counter()
    reply = c.request("textDocument/completion", params)
    dt = time.perf_counter() - t
    got = labels(reply)
    return dt, any(want in g for g in got)


def median_ms(xs):
    return "%8.1f ms" % (statistics.median(xs) * 1000) if xs else "     n/a"


def measure(name, c, root, rounds):
    out = {}
    text = "import os\nimport \nx = os.path.\n"
    uri = "file://" + os.path.join(root, name + "_c.py")
    c.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}})
    for key, line, col, want in (("after import", 1, 7, "json"), ("after os.path.", 2, 12, "join")):
        complete(c, uri, line, col, want)  # warm
        times, found = [], True
        for _ in range(rounds):
            dt, ok = complete(c, uri, line, col, want)
            times.append(dt)
            found = found and ok
        out[key] = (times, found)
        print("  %s %s: %s" % (name, key, median_ms(times)), file=sys.stderr, flush=True)

    # An edit that breaks the syntax, until its diagnostic.
    duri = "file://" + os.path.join(root, name + "_d.py")
    c.notify("textDocument/didOpen", {"textDocument": {"uri": duri, "languageId": "python", "version": 1,
                                                       "text": "x = 1\n"}})
    times = []
    version = 1
    for i in range(max(3, rounds // 4)):
        try:
            c.wait_note(lambda n: n.get("method") == "textDocument/publishDiagnostics"
                        and n["params"]["uri"] == duri and not n["params"]["diagnostics"], 3.0)
        except RuntimeError:
            pass
        version += 1
        t = time.perf_counter()
        c.notify("textDocument/didChange", {"textDocument": {"uri": duri, "version": version},
                                            "contentChanges": [{"text": "x = 1\ndef f(:\n"}]})
        c.wait_note(lambda n: n.get("method") == "textDocument/publishDiagnostics" and n["params"]["uri"] == duri
                    and any(d.get("severity") == 1 for d in n["params"]["diagnostics"]))
        times.append(time.perf_counter() - t)
        version += 1
        c.notify("textDocument/didChange", {"textDocument": {"uri": duri, "version": version},
                                            "contentChanges": [{"text": "x = %d\n" % i}]})
    out["edit to diagnostic"] = (times, True)
    return out


def typing(c, root, rounds):
    lines = ["def f%d(a, b):\n    return a + b  # %d\n" % (i, i) for i in range(10000)]
    uri = "file://" + os.path.join(root, "big.py")
    c.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "python", "version": 1,
                                                       "text": "".join(lines)}})
    c.request("textDocument/foldingRange", {"textDocument": {"uri": uri}})
    times = []
    version = 1
    for i in range(rounds * 10):
        version += 1
        t = time.perf_counter()
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version}, "contentChanges": [
            {"range": {"start": {"line": 5000, "character": 0}, "end": {"line": 5000, "character": 0}}, "text": "x"}]})
        c.request("textDocument/documentHighlight", {"textDocument": {"uri": uri},
                                                     "position": {"line": 0, "character": 0}})
        times.append(time.perf_counter() - t)
        if i % 10 == 9:
            time.sleep(0.6)  # a pause: the check starts and runs beside the next keys
    return times


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--rounds", type=int, default=20)
    args = ap.parse_args()
    home = tempfile.mkdtemp(prefix="kxbench")
    root = tempfile.mkdtemp(prefix="kxbenchsrc")
    env = dict(os.environ, KESTRIX_HOME=home)
    kestrix = os.path.join(args.bin, "kestrix")
    subprocess.run([kestrix, "register"], env=env, check=True, stdout=subprocess.DEVNULL)
    results = {}
    try:
        c = start([kestrix, "lsp"], env, root)
        results["kestrix"] = measure("kx", c, root, args.rounds)
        typed = typing(c, root, args.rounds)
        c.close()
        if shutil.which("pylsp"):
            p = start(["pylsp"], env, root)
            results["pylsp"] = measure("py", p, root, args.rounds)
            p.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(root, ignore_errors=True)
    names = list(results)
    print("%-22s" % "median" + "".join("%14s" % n for n in names))
    for key in ("after import", "after os.path.", "edit to diagnostic"):
        row = "%-22s" % key
        for n in names:
            times, found = results[n][key]
            row += "%14s" % (median_ms(times).strip() + ("" if found else " (!)"))
        print(row)
    typed.sort()
    print("typing in 20,000 lines (kestrix, change + request): median %.3f ms, p95 %.3f ms"
          % (statistics.median(typed) * 1000, typed[int(len(typed) * 0.95)] * 1000))
    print("(!) marks answers that lacked the expected name")


if __name__ == "__main__":
    sys.exit(main())
