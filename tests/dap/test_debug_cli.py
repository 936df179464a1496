"""`kestrix debug` scripted through standard input, as a person would type."""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.environ.get('KX_BIN_DIR', os.path.join(HERE, '..', '..', 'build', 'bin'))
FIXTURES = os.path.join(HERE, 'fixtures')


def run(commands, *args, timeout=120):
    home = tempfile.mkdtemp(prefix='kxdebug-home-')
    try:
        return subprocess.run([os.path.join(BIN, 'kestrix'), 'debug', '--python', sys.executable]
                              + list(args),
                              input=''.join(c + '\n' for c in commands), capture_output=True,
                              text=True, cwd=FIXTURES, timeout=timeout,
                              env=dict(os.environ, KESTRIX_HOME=home))
    finally:
        shutil.rmtree(home, ignore_errors=True)


class ScriptedSession(unittest.TestCase):
    def test_session_from_stdin(self):
        r = run(['break util.py:5', 'b main.py:9', 'continue', 'where', 'locals', 'p count + 40',
                 'set count=7', 'print count', 'p import json', 'p json.dumps([count])', 'step', 'next', 'finish', 'clear util.py:5',
                 'bogus', 'help', 'c'],
                'main.py', 'x')
        self.assertEqual(0, r.returncode, r.stderr)
        out = r.stdout
        expected = [
            'Stopped at entry, main.py:1',
            '    1    import os',
            '(kx) break util.py:5',
            'Breakpoint 1 at util.py:5',
            'Breakpoint 2 at main.py:9',
            'Breakpoint hit at main.py:9',
            "    9        total = util.accumulate(data['items'][:2], count)",
            '#0  main  at main.py:9',
            '#1  <module>  at main.py:17',
            'count = 1',
            '(kx) p count + 40\n41',
            'count = 7',
            '(kx) print count\n7',
            "(kx) p import json\n(kx) p json.dumps([count])\n'[7]'",  # a statement shows nothing
            'util.py:2',
            'util.py:3',
            'Deleted breakpoint at util.py:5.',
            'total 10',                          # 7 + 1 + 2: the assignment took
            'The program exited with code 0.',
            'The program has ended.',
        ]
        position = 0
        for text in expected:
            found = out.find(text, position)
            self.assertGreaterEqual(found, 0, 'missing %r after position %d in:\n%s' % (text, position, out))
            position = found + len(text)
        self.assertIn("Unknown command 'bogus'", r.stderr)
        self.assertIn('warning', r.stderr)       # the program's standard error

    def test_conditions_places_and_exception_stops(self):
        r = run(['break faults.py:4 if v == 2', 'break faults.py:6', 'break faults.py:99',
                 'continue', 'continue', 'p v', 'clear faults.py:6', 'catch raised', 'continue', 'continue', 'continue',
                 'continue', 'continue'],
                'faults.py')
        self.assertEqual(0, r.returncode, r.stderr)
        position = 0
        for text in ['Breakpoint 1 at faults.py:4 if v == 2',
                     'Breakpoint 2 at faults.py:7',
                     'Line 6 has no code: moved to line 7, the next line with code.',
                     'Breakpoint hit at faults.py:7',
                     'Breakpoint hit at faults.py:4',
                     '(kx) p v\n2\n',
                     'Deleted breakpoint at faults.py:7.',  # cleared by the line asked for
                     'Stopping on every exception the program raises.',
                     "Exception: ValueError: invalid literal for int() with base 10: 'x'",
                     'faults.py:11',
                     # raised in library code: shown where it reaches the program
                     'Exception: JSONDecodeError: Expecting property name',
                     'faults.py:15',
                     "Exception: KeyError: 'missing'",
                     'faults.py:18',
                     "Exception: KeyError: 'missing'",
                     'The program exited with code 1.']:
            found = r.stdout.find(text, position)
            self.assertGreaterEqual(found, 0, 'missing %r after %d in:\n%s' % (text, position, r.stdout))
            position = found + len(text)
        self.assertIn('Breakpoint at faults.py:99 not set: Line 99 is past the end of faults.py '
                      '(20 lines).', r.stderr)
        # A script of the standard library is the program's own code when it is the one
        # debugged: an exception raised in code it runs stops where it reaches the script.
        timeit = os.path.join(os.path.dirname(os.__file__), 'timeit.py')
        r = run(['catch raised', 'c', 'where', 'c', 'c'], timeit, '-n', '1', "int('x')")
        self.assertIn("Exception: ValueError: invalid literal for int() with base 10: 'x'\n"
                      + timeit + ':', r.stdout)
        self.assertIn('The program exited with code 1.', r.stdout)

    def test_end_of_input_ends_the_program(self):
        r = run(['next'], 'spin.py', timeout=60)
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn('spin.py:3', r.stdout)
        self.assertIn('The program has ended.', r.stdout)

    def test_no_prompt_after_the_program_has_ended(self):
        r = run(['c'], 'steps.py')
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertTrue(r.stdout.endswith('The program has ended.\n'), r.stdout)

    def test_piped_commands_feed_the_program_with_input_and_eof(self):
        r = run(['input bob', 'input the rest', 'eof', 'c'], 'talk.py')
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn('hello bob', r.stdout)
        self.assertIn("rest 'the rest\\n'", r.stdout)
        self.assertIn('The program exited with code 0.', r.stdout)
        r = run(['help'], 'talk.py')
        self.assertIn('From a pipe or a file, every line is a command', r.stdout)
        # Input given after the program runs on reaches it while it waits for it; with
        # no stop at entry, the breakpoints a script sets first are set before it starts.
        for commands, args in ((['c', 'input ann', 'eof'], ('talk.py',)),
                               (['break talk.py:7', 'input ann', 'eof', 'p name', 'c'],
                                ('--no-stop-on-entry', 'talk.py'))):
            r = run(commands, *args, timeout=60)
            self.assertIn('hello ann', r.stdout, commands)
            self.assertIn('The program exited with code 0.', r.stdout, commands)
        self.assertIn("Breakpoint hit at talk.py:7", r.stdout)
        self.assertIn("(kx) p name\n'ann'", r.stdout)
        # Commands used up while the program reads: its input ends, nothing hangs.
        r = run(['c'], 'talk.py', timeout=60)
        # (the debugger stops at the uncaught EOFError: it shows on the stop)
        self.assertIn('EOFError', r.stdout + r.stderr)
        self.assertIn('The program has ended.', r.stdout)

    def test_bad_script_and_usage(self):
        r = run([], 'no_such_script.py')
        self.assertNotEqual(0, r.returncode)
        self.assertIn('does not exist', r.stderr)
        r = run([], '.')
        self.assertNotEqual(0, r.returncode)
        self.assertIn('is a directory', r.stderr)
        r = run([], '--python', '/bin/false', 'main.py', timeout=30)
        self.assertNotEqual(0, r.returncode)
        self.assertIn('Python interpreter ended', r.stderr)
        r = subprocess.run([os.path.join(BIN, 'kestrix'), 'debug'], capture_output=True, text=True)
        self.assertEqual(2, r.returncode)
        self.assertIn('Usage: kestrix debug', r.stderr)


class TerminalSession(unittest.TestCase):
    """`kestrix debug` in a terminal: while the program runs, typing is the program's."""

    def start(self, *args):
        """`kestrix debug ARGS` on a terminal of its own; returns (pid, fd, expect)."""
        home = tempfile.mkdtemp(prefix='kxdebug-home-')
        self.addCleanup(shutil.rmtree, home, True)
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(FIXTURES)
            os.environ['KESTRIX_HOME'] = home
            os.execv(os.path.join(BIN, 'kestrix'),
                     ['kestrix', 'debug', '--python', sys.executable] + list(args))
        self.seen = b''

        def expect(*texts):
            deadline = time.monotonic() + 60
            while not any(t in self.seen for t in texts):
                ready, _, _ = select.select([fd], [], [], max(0, deadline - time.monotonic()))
                self.assertTrue(ready, 'no %r in %r' % (texts, self.seen))
                try:
                    self.seen += os.read(fd, 4096)
                except OSError:
                    break

        return pid, fd, expect

    def test_interrupt_key_pauses_the_running_program_not_the_debugger(self):
        pid, fd, expect = self.start('--no-stop-on-entry', 'spin.py')
        try:
            expect(b'spinning')
            os.write(fd, b'\x03')
            # An engine that can pause stops the program; one that cannot says so.
            expect(b'Paused at', b'cannot be paused')
            self.assertEqual((0, 0), os.waitpid(pid, os.WNOHANG))   # the debugger lives on
        finally:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(fd)

    def test_typed_input_goes_to_the_running_program_commands_to_the_prompt(self):
        pid, fd, expect = self.start('talk.py')
        try:
            expect(b'(kx) ')
            os.write(fd, b'c\n')
            expect(b'name? ')
            os.write(fd, b'alice\n')
            expect(b'hello alice')
            os.write(fd, b'more\n')
            expect(b'more')                     # the terminal echoes; the program reads on
            os.write(fd, b'\x04')               # Ctrl-D: the program's end of input
            expect(b'The program has ended.')
        finally:
            _, status = os.waitpid(pid, 0)
            os.close(fd)
        self.assertEqual(0, os.waitstatus_to_exitcode(status))
        self.assertIn(b"rest 'more\\n'", self.seen)
        self.assertNotIn(b'Unknown command', self.seen)


if __name__ == '__main__':
    unittest.main()
