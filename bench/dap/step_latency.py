"""Step latency of `kestrix dap` beside debugpy, on the same script in one run.

One step is what an editor does after pressing "step over": next, wait for the
stopped event, then stackTrace, scopes and variables of the top frame. Both
adapters are driven over stdio by the same client, which reads on its own
thread as an editor's event loop does (--reader-thread puts a reader thread in
between, as the tests' client has); the median and the 95th percentile of
STEPS steps are printed side by side.

  python3 bench/dap/step_latency.py --bin <build dir>/bin [--steps 200]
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

SCRIPT = os.path.join(HERE, 'step_script.py')
WARMUP = 10
PHASES = ('next+stopped', 'stackTrace', 'scopes', 'variables')


def session(argv, launch, env, steps, same_thread):
    client, proc = dapclient.launched(argv, launch, env, same_thread=same_thread)
    try:
        thread = client.wait_event('stopped')['threadId']
        times = []
        phases = {name: [] for name in PHASES}
        for i in range(WARMUP + steps):
            marks = [time.perf_counter()]
            client.request('next', {'threadId': thread})
            thread = client.wait_event('stopped')['threadId']
            marks.append(time.perf_counter())
            frames = client.request('stackTrace', {'threadId': thread, 'startFrame': 0,
                                                   'levels': 20})['stackFrames']
            marks.append(time.perf_counter())
            scopes = client.request('scopes', {'frameId': frames[0]['id']})['scopes']
            marks.append(time.perf_counter())
            client.request('variables', {'variablesReference': scopes[0]['variablesReference']})
            marks.append(time.perf_counter())
            if i >= WARMUP:
                times.append((marks[-1] - marks[0]) * 1000.0)
                for name, a, b in zip(PHASES, marks, marks[1:]):
                    phases[name].append((b - a) * 1000.0)
        return times, phases
    finally:
        dapclient.end(client, proc)


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--bin', required=True, help='the build or install bin directory')
    ap.add_argument('--steps', type=int, default=200)
    ap.add_argument('--script', default=SCRIPT,
                    help='the program to step through (step_locals_script.py: a frame of 200 locals)')
    ap.add_argument('--reader-thread', action='store_true',
                    help='read the adapters\' messages on a thread of the client\'s own')
    ap.add_argument('--python', default='/usr/bin/python3',
                    help='the interpreter for both (the one debugpy is installed for)')
    args = ap.parse_args()
    args.script = os.path.abspath(args.script)     # debugpy runs it from this folder

    home = tempfile.mkdtemp(prefix='kxbench-home-')
    env = dict(os.environ, KESTRIX_HOME=home)
    results = {}
    try:
        results['kestrix dap'] = session(
            [os.path.join(args.bin, 'kestrix'), 'dap'],
            {'program': args.script, 'python': args.python, 'stopOnEntry': True}, env, args.steps,
            not args.reader_thread)
        results['debugpy'] = session(
            [args.python, '-m', 'debugpy.adapter'],
            {'program': args.script, 'python': [args.python], 'stopOnEntry': True,
             'console': 'internalConsole', 'justMyCode': True, 'cwd': HERE}, env, args.steps,
            not args.reader_thread)
    finally:
        shutil.rmtree(home, ignore_errors=True)

    print('step latency (next, stopped, stackTrace, scopes, variables), %d steps each, '
          'client reading %s' % (args.steps, 'on a thread of its own' if args.reader_thread
                                 else 'on its caller\'s thread'))
    print('%-14s %10s %10s %10s   median per phase (ms): %s'
          % ('adapter', 'median ms', 'p95 ms', 'mean ms', ', '.join(PHASES)))
    for name, (times, phases) in results.items():
        print('%-14s %10.2f %10.2f %10.2f   %s' % (
            name, statistics.median(times), p95(times), statistics.fmean(times),
            ' '.join('%.2f' % statistics.median(phases[p]) for p in PHASES)))
    ours = statistics.median(results['kestrix dap'][0])
    theirs = statistics.median(results['debugpy'][0])
    print('kestrix/debugpy median ratio: %.2f; goal (<= 1 and median < 5 ms): %s'
          % (ours / theirs, 'met' if ours <= theirs and ours < 5.0 else 'NOT met'))


if __name__ == '__main__':
    main()
