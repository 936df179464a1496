"""Requester calls per step of `kestrix dap`, per phase, from the host's own trace.

Runs the step loop of step_latency.py with KX_DEBUGHOST_TRACE set, then reads the
trace: every requester call is counted under the DAP request (or the resume
handler) during which the engine thread made it.

  python3 bench/dap/step_calls.py --bin <build dir>/bin [--steps 100]
"""
import argparse
import collections
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import step_latency  # noqa: E402

# Which phase of a step a request or the resume handler belongs to.
PHASE_OF = {('dap', 'next'): 'next+stopped', ('resume', 'handler'): 'next+stopped',
            ('dap', 'stackTrace'): 'stackTrace', ('dap', 'scopes'): 'scopes',
            ('dap', 'variables'): 'variables'}


def read_trace(path):
    spans, calls = [], []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 4:
                continue
            start, kind, name, took = int(parts[0]), parts[1], parts[2], int(parts[3])
            (calls if kind == 'call' else spans).append((start, start + took, kind, name))
    return spans, calls


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--bin', required=True)
    ap.add_argument('--steps', type=int, default=100)
    ap.add_argument('--python', default='/usr/bin/python3')
    args = ap.parse_args()

    home = tempfile.mkdtemp(prefix='kxbench-home-')
    trace = os.path.join(home, 'trace')
    env = dict(os.environ, KESTRIX_HOME=home, KX_DEBUGHOST_TRACE=trace)
    try:
        step_latency.session([os.path.join(args.bin, 'kestrix'), 'dap'],
                             {'program': step_latency.SCRIPT, 'python': args.python,
                              'stopOnEntry': True}, env, args.steps)
        spans, calls = read_trace(trace)
    finally:
        shutil.rmtree(home, ignore_errors=True)

    # Only the measured steps: the last `steps` next requests and what followed them.
    nexts = [s for s in spans if (s[2], s[3]) == ('dap', 'next')]
    first = nexts[-args.steps][0] if len(nexts) >= args.steps else 0
    per_phase = collections.defaultdict(collections.Counter)
    durations = collections.defaultdict(list)
    span_time = collections.defaultdict(list)
    for s in spans:
        if s[0] >= first and (s[2], s[3]) in PHASE_OF:
            span_time[(s[2], s[3])].append(s[1] - s[0])
    for c in calls:
        if c[0] < first:
            continue
        phase = 'other'
        for s in spans:
            if s[0] <= c[0] and c[1] <= s[1] and (s[2], s[3]) in PHASE_OF:
                phase = PHASE_OF[(s[2], s[3])]
                break
        per_phase[phase][c[3]] += 1
        durations[c[3]].append(c[1] - c[0])

    steps = args.steps
    print('requester calls per step (%d steps)' % steps)
    total = 0
    for phase in ('next+stopped', 'stackTrace', 'scopes', 'variables', 'other'):
        counts = per_phase.get(phase, {})
        n = sum(counts.values()) / steps
        total += n
        detail = ', '.join('%s %.2f' % (k, v / steps) for k, v in sorted(counts.items()))
        print('  %-13s %5.2f  %s' % (phase, n, detail))
    print('  %-13s %5.2f' % ('total', total))
    print('median duration per call (us, resumeExecution includes running the program):')
    for name, d in sorted(durations.items()):
        print('  %-22s %8.0f  (%d calls)' % (name, statistics.median(d), len(d)))
    print('median time on the engine thread per request (us):')
    for key, d in sorted(span_time.items()):
        print('  %-22s %8.0f' % (' '.join(key), statistics.median(d)))


if __name__ == '__main__':
    main()
