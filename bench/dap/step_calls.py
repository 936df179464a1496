"""Requester calls per step of `kestrix dap`, per phase, from the host's own trace.

Runs the step loop of step_latency.py with KX_DEBUGHOST_TRACE set, then reads the
trace: every requester call is counted under the DAP request (or the resume
handler, or the stack read ahead of the request after a stop) during which the
engine thread made it. Also samples the CPU time each process of the session
spends per step.

  python3 bench/dap/step_calls.py --bin <build dir>/bin [--steps 100]
"""
import argparse
import collections
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import step_latency  # noqa: E402

# Which phase of a step a request or the resume handler belongs to.
PHASE_OF = {('dap', 'next'): 'next+stopped', ('resume', 'handler'): 'next+stopped',
            ('dap', 'stackTrace'): 'stackTrace', ('ahead', 'stackTrace'): 'stack ahead',
            ('dap', 'scopes'): 'scopes',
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


def descendants(pid):
    """pid and every process below it, by /proc parent links."""
    children = collections.defaultdict(list)
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open('/proc/%s/stat' % entry) as f:
                    fields = f.read().rsplit(')', 1)[1].split()
                children[int(fields[1])].append(int(entry))
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def cpu_seconds(pid):
    """(command name, user + system CPU seconds) of a process, or None once it is gone."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            text = f.read()
    except OSError:
        return None
    name = text[text.index('(') + 1:text.rindex(')')]
    fields = text.rsplit(')', 1)[1].split()
    return name, (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


class CpuSampler(threading.Thread):
    """Samples the CPU time of the adapter's process tree and the steps done so far
    (from the trace), so that the CPU per step of each process can be told apart
    from start-up and shut-down."""

    def __init__(self, trace):
        super().__init__(daemon=True)
        self.trace, self.samples, self.stop = trace, [], threading.Event()

    def run(self):
        root = None
        while not self.stop.wait(0.5):
            if root is None:
                root = next((p for p in descendants(os.getpid()) if (cpu_seconds(p) or ('',))[0] == 'kestrix'), None)
                if root is None:
                    continue
            try:
                with open(self.trace) as f:
                    steps = sum(1 for line in f if ' dap next ' in line)
            except OSError:
                continue
            cpu = {}
            for p in descendants(root) + self.services():
                c = cpu_seconds(p)
                if c:
                    cpu[(p, c[0])] = c[1]
            self.samples.append((steps, cpu))

    def services(self):
        """The kxcall.py processes of this run (not children of the adapter: the host
        starts them in a session of their own), known by the trace path they inherit."""
        mark = ('KX_DEBUGHOST_TRACE=' + self.trace).encode()
        out = []
        for entry in os.listdir('/proc'):
            if not entry.isdigit():
                continue
            try:
                with open('/proc/%s/cmdline' % entry, 'rb') as f:
                    if b'kxcall.py' not in f.read():
                        continue
                with open('/proc/%s/environ' % entry, 'rb') as f:
                    if mark in f.read().split(b'\0'):
                        out.append(int(entry))
            except OSError:
                pass
        return out

    def per_step(self):
        """CPU microseconds per step by command, between the second sample and the
        last-but-one (start-up and shut-down left out)."""
        if len(self.samples) < 4:
            return {}
        (s0, c0), (s1, c1) = self.samples[1], self.samples[-2]
        if s1 <= s0:
            return {}
        out = collections.Counter()
        for key, t in c1.items():
            if key in c0:
                out[key[1]] += (t - c0[key]) * 1e6 / (s1 - s0)
        return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--bin', required=True)
    ap.add_argument('--steps', type=int, default=100)
    ap.add_argument('--python', default='/usr/bin/python3')
    args = ap.parse_args()

    home = tempfile.mkdtemp(prefix='kxbench-home-')
    trace = os.path.join(home, 'trace')
    env = dict(os.environ, KESTRIX_HOME=home, KX_DEBUGHOST_TRACE=trace)
    sampler = CpuSampler(trace)
    sampler.start()
    try:
        step_latency.session([os.path.join(args.bin, 'kestrix'), 'dap'],
                             {'program': step_latency.SCRIPT, 'python': args.python,
                              'stopOnEntry': True}, env, args.steps)
        sampler.stop.set()
        sampler.join()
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
    for phase in ('next+stopped', 'stack ahead', 'stackTrace', 'scopes', 'variables', 'other'):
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
    cpu = sampler.per_step()
    if cpu:
        print('CPU per step (us, user + system, mid-run): ' +
              ', '.join('%s %.0f' % (k, v) for k, v in sorted(cpu.items())))


if __name__ == '__main__':
    main()
