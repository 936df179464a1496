"""How fast a debug session ends, `kestrix dap` beside debugpy, and a short script
under `kestrix debug` beside plain Python.

Per adapter, RUNS times each, median milliseconds:
  terminate    a running program: until the answer, and until the terminated event
  disconnect   a running program: until the answer (the program is gone by then)
  killed       the adapter killed (SIGKILL) while the program runs: until the program
               and every process of the session are gone (kestrix dap only)
And: a launch with an interpreter that exits at once, until it is refused; and
`kestrix debug --no-stop-on-entry` of a script that prints one line, beside
`python3 SCRIPT`.

  python3 bench/dap/session_end.py --bin <build dir>/bin [--runs 5]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'dap'))
import dapclient  # noqa: E402
from dapclient import alive, children  # noqa: E402

SPIN = 'import time\nprint("spinning", flush=True)\nwhile True:\n    time.sleep(0.01)\n'
SHORT = 'print("hello")\n'


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        kids = children(todo.pop())
        found += kids
        todo += kids
    return found


def running_session(argv, launch, env):
    client, proc = dapclient.launched(argv, launch, env)
    deadline = time.monotonic() + 30
    while 'spinning' not in client.output() and time.monotonic() < deadline:
        time.sleep(0.01)
    return client, proc


def measure_end(argv, launch, env, command):
    client, proc = running_session(argv, launch, env)
    try:
        start = time.perf_counter()
        args = {'terminateDebuggee': True} if command == 'disconnect' else {}
        client.request(command, args, timeout=30)
        answered = (time.perf_counter() - start) * 1000
        ended = answered
        if command == 'terminate':
            client.wait_event('terminated', timeout=30)
            ended = (time.perf_counter() - start) * 1000
            client.request('disconnect', {}, timeout=30)
        return answered, ended
    finally:
        dapclient.end(client, proc, disconnect=False)


def measure_killed(argv, launch, env):
    client, proc = running_session(argv, launch, env)
    session = descendants(proc.pid)
    start = time.perf_counter()
    os.kill(proc.pid, signal.SIGKILL)
    proc.wait()
    while any(alive(p) for p in session):
        time.sleep(0.005)
    return (time.perf_counter() - start) * 1000


def measure_false(argv, program, env):
    client, proc = dapclient.spawn(argv, env=env, stderr=subprocess.DEVNULL)
    try:
        client.request('initialize', {'adapterID': 'bench'})
        start = time.perf_counter()
        r = client.response(client.send('launch', {'program': program, 'python': '/bin/false'}), 120)
        assert not r.get('success')
        return (time.perf_counter() - start) * 1000
    finally:
        dapclient.end(client, proc, disconnect=False)


def measure_short(kestrix, python, script, env):
    start = time.perf_counter()
    subprocess.run([python, script], env=env, stdout=subprocess.DEVNULL, check=True)
    plain = (time.perf_counter() - start) * 1000
    start = time.perf_counter()
    subprocess.run([kestrix, 'debug', '--python', python, '--no-stop-on-entry', script], env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return plain, (time.perf_counter() - start) * 1000


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--bin', required=True, help='the build or install bin directory')
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--python', default='/usr/bin/python3',
                    help='the interpreter for both (the one debugpy is installed for)')
    args = ap.parse_args()

    home = tempfile.mkdtemp(prefix='kxbench-home-')
    env = dict(os.environ, KESTRIX_HOME=home)
    spin = os.path.join(home, 'spin.py')
    short = os.path.join(home, 'short.py')
    with open(spin, 'w') as f:
        f.write(SPIN)
    with open(short, 'w') as f:
        f.write(SHORT)
    kestrix = os.path.join(args.bin, 'kestrix')
    adapters = {
        'kestrix dap': ([kestrix, 'dap'], {'program': spin, 'python': args.python, 'stopOnEntry': False}),
        'debugpy': ([args.python, '-m', 'debugpy.adapter'],
                    {'program': spin, 'python': [args.python], 'console': 'internalConsole',
                     'cwd': home}),
    }
    med = statistics.median
    try:
        subprocess.run([kestrix, 'register'], env=env, stdout=subprocess.DEVNULL, check=True)
        print('ending a running program, median of %d runs (ms)' % args.runs)
        print('%-12s %16s %18s %18s %12s' % ('adapter', 'terminate answer', 'terminated event',
                                              'disconnect answer', 'killed'))
        for name, (argv, launch) in adapters.items():
            term = [measure_end(argv, launch, env, 'terminate') for _ in range(args.runs)]
            disc = [measure_end(argv, launch, env, 'disconnect')[0] for _ in range(args.runs)]
            killed = ('%12.1f' % med([measure_killed(argv, launch, env) for _ in range(args.runs)])
                      if name == 'kestrix dap' else '%12s' % '-')
            print('%-12s %16.1f %18.1f %18.1f %s' % (name, med(t[0] for t in term),
                                                     med(t[1] for t in term), med(disc), killed))
        false = med(measure_false([kestrix, 'dap'], spin, env) for _ in range(args.runs))
        print('interpreter that exits at once (--python /bin/false): refused after %.1f ms' % false)
        runs = [measure_short(kestrix, args.python, short, env) for _ in range(args.runs)]
        plain, debugged = med(r[0] for r in runs), med(r[1] for r in runs)
        print('a one-line script: python3 %.1f ms, kestrix debug %.1f ms (%.1f ms more)'
              % (plain, debugged, debugged - plain))
        print('goals: answers under 100 ms, killed and /bin/false under 1000 ms')
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == '__main__':
    main()
