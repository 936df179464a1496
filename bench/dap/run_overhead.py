"""What a debugger costs a running program, `kestrix dap` beside debugpy and plain
python3, on the same scripts in one run; and how fast a running program answers.

Overhead: each script times its own work (perf_counter around it) and prints
"elapsed SECONDS"; the ratio is that time under the debugger over the plain time.
  hot      a recursive fib called 250,000 times, a breakpoint in a branch never taken
           (goal: under 1.5x plain)
  cond     a loop run 1,000,000 times with a breakpoint whose condition is false
           (goal: no more than debugpy, under 3x plain)
Latency, `kestrix dap` only, median of ROUNDS:
  pause    from the pause request to the stopped event (goal: under 50 ms)
  live     from setBreakpoints while running to the stop at it (goal: under 50 ms)

  python3 bench/dap/run_overhead.py --bin <build dir>/bin [--rounds 5]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'dap'))
import dapclient  # noqa: E402

SCRIPTS = {
    'hot': ('''
        import time
        def fib(n):
            if n < 0:
                print('never')          # line 4: the breakpoint
            return n if n < 2 else fib(n - 1) + fib(n - 2)
        began = time.perf_counter()
        for _ in range(1000):
            fib(15)                     # 1973 calls each
        print('elapsed', time.perf_counter() - began)
        ''', {'line': 4}),
    'cond': ('''
        import time
        began = time.perf_counter()
        total = 0
        for i in range(1000000):
            total += i                  # line 5: the breakpoint, condition false
        print('elapsed', time.perf_counter() - began)
        ''', {'line': 5, 'condition': 'i < 0'}),
}

RUNNING = '''
import time
def tick(i):
    return i                            # line 3
i = 0
while True:
    i += 1
    if i % 1000 == 0:
        tick(i)
'''


def plain(path, python):
    out = subprocess.run([python, path], capture_output=True, text=True, check=True).stdout
    return float(out.split()[-1])


def start(argv, launch, env, breakpoints, path):
    def configure(client):
        if breakpoints:
            client.request('setBreakpoints', {'source': {'path': path}, 'breakpoints': breakpoints})
        client.request('setExceptionBreakpoints', {'filters': []})
    return dapclient.launched(argv, launch, env, configure)


def debugged(argv, launch, env, breakpoint, path):
    client, proc = start(argv, launch, env, [breakpoint], path)
    try:
        client.wait_event('terminated', timeout=300)
        text = client.output('stdout')
        return float(text.split('elapsed')[-1].split()[0])
    finally:
        dapclient.end(client, proc)


def latencies(argv, launch, env, path, rounds):
    pause, live = [], []
    for _ in range(rounds):
        client, proc = start(argv, launch, env, [], path)
        try:
            time.sleep(0.3)
            began = time.perf_counter()
            client.request('pause', {'threadId': 1})
            thread = client.wait_event('stopped', reason='pause')['threadId']
            pause.append((time.perf_counter() - began) * 1000)
            client.request('continue', {'threadId': thread})
            time.sleep(0.2)
            began = time.perf_counter()
            client.request('setBreakpoints', {'source': {'path': path}, 'breakpoints': [{'line': 3}]})
            client.wait_event('stopped', reason='breakpoint')
            live.append((time.perf_counter() - began) * 1000)
        finally:
            dapclient.end(client, proc)
    return statistics.median(pause), statistics.median(live)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--bin', required=True)
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--python', default='/usr/bin/python3',
                    help='the interpreter for all three (the one debugpy is installed for)')
    args = ap.parse_args()
    home = tempfile.mkdtemp(prefix='kxbench-home-')
    env = dict(os.environ, KESTRIX_HOME=home)
    kestrix = [os.path.join(args.bin, 'kestrix'), 'dap']
    debugpy = [args.python, '-m', 'debugpy.adapter']
    try:
        print('%-6s %10s %12s %12s %10s %10s' % ('script', 'plain s', 'kestrix s', 'debugpy s',
                                                 'kx/plain', 'dbg/plain'))
        for name, (text, breakpoint) in SCRIPTS.items():
            path = os.path.join(home, name + '.py')
            with open(path, 'w') as f:
                f.write(textwrap.dedent(text).lstrip('\n'))
            base = min(plain(path, args.python) for _ in range(3))
            ours = min(debugged(kestrix, {'program': path, 'python': args.python, 'stopOnEntry': False}, env,
                                breakpoint, path) for _ in range(2))
            theirs = min(debugged(debugpy, {'program': path, 'python': [args.python],
                                            'console': 'internalConsole', 'justMyCode': True},
                                  env, breakpoint, path) for _ in range(2))
            print('%-6s %10.3f %12.3f %12.3f %10.2f %10.2f' % (name, base, ours, theirs,
                                                              ours / base, theirs / base))
        path = os.path.join(home, 'running.py')
        with open(path, 'w') as f:
            f.write(RUNNING.lstrip('\n'))
        pause, live = latencies(kestrix, {'program': path, 'python': args.python, 'stopOnEntry': False}, env, path,
                                args.rounds)
        print('kestrix dap: pause -> stopped %.1f ms, setBreakpoints while running -> stopped '
              '%.1f ms (medians of %d; goal under 50 ms each)' % (pause, live, args.rounds))
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == '__main__':
    main()
