"""Side-by-side cost of kxcall.py's tracing on a CPU-bound script.

Runs the same script plainly and under kxcall.py, driven by a tiny stand-in
for the debug host (listener, handshake, xmlrpc.client): stop at the first
line, set a breakpoint in a function the script never calls, continue to the
end.  Prints both times and their ratio.  The goal is a ratio of at most 1.3.

    python3 bench/kxcall/bench_tracing.py [--kxcall PATH] [--repeat N]
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import textwrap
import time
import xmlrpc.client

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_KXCALL = os.path.join(HERE, '..', '..', 'python', 'kxcall.py')

SCRIPT = textwrap.dedent('''
    import time

    def never_called(n):
        total = n * 2        # the breakpoint sits here
        return total

    def step(x):
        return (x * 31 + 7) % 1000003

    class Acc:
        def __init__(self):
            self.items = []

        def add(self, v):
            self.items.append(v)

    def work(n):
        acc = Acc()
        x = 1
        for i in range(n):
            x = step(x)
            if x % 97 == 0:
                acc.add(x)
        words = sorted(str(v) for v in acc.items)
        return x, len(words)

    t0 = time.perf_counter()
    work(1_500_000)
    print('compute %.4f' % (time.perf_counter() - t0))
''').lstrip()
BREAK_LINE = 4


def compute_time(output):
    for line in output.splitlines():
        if line.startswith('compute '):
            return float(line.split()[1])
    raise RuntimeError('script printed no time: %r' % output)


def run_plain(script):
    t0 = time.perf_counter()
    out = subprocess.run([sys.executable, script], capture_output=True, text=True, check=True)
    return time.perf_counter() - t0, compute_time(out.stdout)


def run_debugged(kxcall, script):
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    listener.settimeout(30)
    t0 = time.perf_counter()
    proc = subprocess.Popen([sys.executable, kxcall, 'localhost',
                             str(listener.getsockname()[1]), '"%s" ' % script],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    conn, _ = listener.accept()
    listener.close()
    data = b''
    while True:
        chunk = conn.recv(2000)
        if not chunk:
            break
        data += chunk
    conn.close()
    machine, port, cookie = data.decode().split(':', 2)
    rpc = xmlrpc.client.ServerProxy('http://%s:%s/RPC2' % (machine, port))

    def call(method, **members):
        members['cookie'] = cookie
        return getattr(rpc, 'Requester.' + method)(members)

    call('hello')
    call('resumeExecution', request=1)
    call('addBreakpoint', file='file://' + script, lineno=BREAK_LINE, temporary=False, cond='')
    call('resumeExecution', request=4)
    if call('hello')['status'] == 'hello':
        raise RuntimeError('the program stopped before its end')
    out, err = proc.communicate(timeout=120)
    if proc.returncode:
        raise RuntimeError('kxcall failed: %s' % err)
    return time.perf_counter() - t0, compute_time(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--kxcall', default=DEFAULT_KXCALL)
    ap.add_argument('--repeat', type=int, default=3)
    opts = ap.parse_args()
    kxcall = os.path.abspath(opts.kxcall)
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(os.path.realpath(tmp), 'cpu_bound.py')
        with open(script, 'w') as f:
            f.write(SCRIPT)
        plain, debugged = [], []
        for _ in range(opts.repeat):
            plain.append(run_plain(script))
            debugged.append(run_debugged(kxcall, script))
    p = min(c for _, c in plain)
    d = min(c for _, c in debugged)
    pw = min(w for w, _ in plain)
    dw = min(w for w, _ in debugged)
    print('python %s, best of %d' % (sys.version.split()[0], opts.repeat))
    print('plain     compute %.3f s   whole run %.3f s' % (p, pw))
    print('kxcall    compute %.3f s   whole run %.3f s' % (d, dw))
    print('ratio     compute %.2f     whole run %.2f   (goal: compute <= 1.30)' % (d / p, dw / pw))
    return 0 if d / p <= 1.3 else 1


if __name__ == '__main__':
    sys.exit(main())
