"""CPU time per editor step of `kestrix dap`, per process of the session.

Runs the step loop of step_latency.py (next, stopped, stackTrace, scopes, variables
of the top frame) and reads the exact CPU time of every thread of each process from
/proc/PID/task/*/schedstat before and after the measured steps: the adapter
(`kestrix`), the debug host (`kxdebughost`), the program (python3 kxcall.py) and this
client. Prints CPU milliseconds per step, per process, with the median step latency.

  python3 bench/dap/step_cpu.py --bin <build dir>/bin [--steps 200] [--runs 3]
        [--script bench/dap/step_locals_script.py]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'dap'))
import dapclient  # noqa: E402

WARMUP = 20


def thread_cpu_ns(pid):
    """Sum of the CPU time (ns) of the threads of a process, or None once it is gone."""
    total = 0
    try:
        tasks = os.listdir('/proc/%d/task' % pid)
    except OSError:
        return None
    for tid in tasks:
        try:
            with open('/proc/%d/task/%s/schedstat' % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def command_of(pid):
    try:
        with open('/proc/%d/cmdline' % pid, 'rb') as f:
            return [a.decode('utf-8', 'replace') for a in f.read().split(b'\0') if a]
    except OSError:
        return []


def session_processes(adapter_pid):
    """name -> pid for the adapter, the host below it and the program below that."""
    found = {'kestrix': adapter_pid}
    todo = [adapter_pid]
    while todo:
        for child in dapclient.children(todo.pop()):
            argv = command_of(child)
            base = os.path.basename(argv[0]) if argv else ''
            if base == 'kxdebughost':
                found['kxdebughost'] = child
            elif any(a.endswith('kxcall.py') for a in argv):
                found['program'] = child
            todo.append(child)
    return found


def step(client, thread):
    client.request('next', {'threadId': thread})
    thread = client.wait_event('stopped')['threadId']
    frames = client.request('stackTrace', {'threadId': thread, 'startFrame': 0,
                                           'levels': 20})['stackFrames']
    scopes = client.request('scopes', {'frameId': frames[0]['id']})['scopes']
    client.request('variables', {'variablesReference': scopes[0]['variablesReference']})
    return thread


def run(args, env):
    client, proc = dapclient.launched(
        [os.path.join(args.bin, 'kestrix'), 'dap'],
        {'program': args.script, 'python': args.python, 'stopOnEntry': True}, env,
        same_thread=True)
    try:
        thread = client.wait_event('stopped')['threadId']
        for _ in range(WARMUP):
            thread = step(client, thread)
        procs = session_processes(proc.pid)
        procs['client'] = os.getpid()
        before = {name: thread_cpu_ns(pid) for name, pid in procs.items()}
        times = []
        for _ in range(args.steps):
            start = time.perf_counter()
            thread = step(client, thread)
            times.append((time.perf_counter() - start) * 1000.0)
        after = {name: thread_cpu_ns(pid) for name, pid in procs.items()}
    finally:
        dapclient.end(client, proc)
    per_step = {name: (after[name] - before[name]) / 1e6 / args.steps
                for name in procs if before.get(name) is not None and after.get(name) is not None}
    return statistics.median(times), per_step


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--bin', required=True, help='the build or install bin directory')
    ap.add_argument('--steps', type=int, default=200)
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--script', default=os.path.join(HERE, 'step_locals_script.py'),
                    help='the program to step through (default: a frame of 200 locals)')
    ap.add_argument('--python', default='/usr/bin/python3')
    args = ap.parse_args()
    args.script = os.path.abspath(args.script)

    home = tempfile.mkdtemp(prefix='kxbench-home-')
    env = dict(os.environ, KESTRIX_HOME=home)
    names = ('kestrix', 'kxdebughost', 'program', 'client')
    results = []
    try:
        for _ in range(args.runs):
            results.append(run(args, env))
    finally:
        shutil.rmtree(home, ignore_errors=True)

    print('CPU ms per step (next, stopped, stackTrace, scopes, variables), %d steps x %d runs'
          % (args.steps, args.runs))
    print('%-6s %10s  %s' % ('run', 'median ms', '  '.join('%11s' % n for n in names)))
    for i, (latency, cpu) in enumerate(results):
        print('%-6d %10.2f  %s' % (i + 1, latency,
                                   '  '.join('%11.3f' % cpu.get(n, float('nan')) for n in names)))
    print('%-6s %10.2f  %s' % ('median', statistics.median(r[0] for r in results),
                               '  '.join('%11.3f' % statistics.median(r[1].get(n, float('nan'))
                                                                      for r in results)
                                         for n in names)))


if __name__ == '__main__':
    main()
