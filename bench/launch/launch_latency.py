"""What the project road adds to a start, side by side on the same script.

Run: time from starting `kestrix run PROJECT` to the program's first output line,
beside starting python3 on the script directly. Debug: time from starting
`kestrix debug PROJECT` to the first stop (the "(kx) " prompt after "Stopped at
entry"), beside the script form `kestrix debug script.py`. Medians of N runs; the
goal is that the project road adds under 50 ms.

  python3 bench/launch/launch_latency.py --bin <build dir>/bin [--runs 15]
"""
import argparse
import os
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SCRIPT = "print('first line', flush=True)\nx = 1\n"


def first(argv, marker, env, stdin_text=b''):
    """Seconds from the start to the first output that holds `marker`."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    seen = b''
    took = None
    while took is None:
        ready, _, _ = select.select([proc.stdout], [], [], 30)
        if not ready:
            break
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        seen += chunk
        if marker in seen:
            took = time.perf_counter() - start
    try:
        proc.stdin.write(stdin_text)
        proc.stdin.close()
    except BrokenPipeError:
        pass
    proc.stdout.read()
    proc.wait(60)
    if took is None:
        sys.exit('no %r from %s' % (marker, ' '.join(argv)))
    return took


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bin', required=True)
    ap.add_argument('--runs', type=int, default=15)
    args = ap.parse_args()
    kestrix = os.path.join(args.bin, 'kestrix')
    work = tempfile.mkdtemp(prefix='kx-launch-bench-')
    env = dict(os.environ, KESTRIX_HOME=os.path.join(work, 'home'))
    subprocess.run([kestrix, 'register'], env=env, check=True, stdout=subprocess.DEVNULL)
    project = os.path.join(work, 'bench.pythonproj')
    script = os.path.join(work, 'main.py')
    with open(script, 'w') as f:
        f.write(SCRIPT)
    for cmd in (['project', 'new', project], ['project', 'add', project, script],
                ['project', 'set', project, 'CommandLine=main.py', 'RemotePort=%d' % free_port()]):
        subprocess.run([kestrix] + cmd, env=env, check=True, stdout=subprocess.DEVNULL)
    pairs = [
        ('run: kestrix run PROJECT', [kestrix, 'run', project], b'first line', b''),
        ('run: python3 script', ['python3', script], b'first line', b''),
        ('debug: kestrix debug PROJECT', [kestrix, 'debug', project], b'(kx) ', b'quit\n'),
        ('debug: kestrix debug script.py', [kestrix, 'debug', script], b'(kx) ', b'quit\n'),
    ]
    medians = {}
    for pair in (pairs[:2], pairs[2:]):
        for _, argv, marker, stdin_text in pair:
            first(argv, marker, env, stdin_text)  # warm-up
        # The two sides take turns, so that a change in the machine's load meanwhile
        # falls on both alike.
        times = {name: [] for name, _, _, _ in pair}
        for _ in range(args.runs):
            for name, argv, marker, stdin_text in pair:
                times[name].append(first(argv, marker, env, stdin_text))
        for name, _, _, _ in pair:
            medians[name] = statistics.median(times[name]) * 1000
            print('%-34s median %7.1f ms   min %7.1f ms' % (name, medians[name], min(times[name]) * 1000))
    print('project road adds: run %.1f ms, debug %.1f ms' % (
        medians[pairs[0][0]] - medians[pairs[1][0]], medians[pairs[2][0]] - medians[pairs[3][0]]))


if __name__ == '__main__':
    main()
