"""`kestrix debug` scripted through standard input, as a person would type."""
import os
import shutil
import subprocess
import sys
import tempfile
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
                 'set count=7', 'print count', 'step', 'next', 'finish', 'clear util.py:5',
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
                 'continue', 'continue', 'p v', 'catch raised', 'continue', 'continue', 'continue',
                 'continue'],
                'faults.py')
        self.assertEqual(0, r.returncode, r.stderr)
        position = 0
        for text in ['Breakpoint 1 at faults.py:4 if v == 2',
                     'Breakpoint 2 at faults.py:7',
                     'Line 6 has no code: moved to line 7, the next line with code.',
                     'Breakpoint hit at faults.py:7',
                     'Breakpoint hit at faults.py:4',
                     '(kx) p v\n2\n',
                     'Stopping on every exception the program raises.',
                     "Exception: ValueError: invalid literal for int() with base 10: 'x'",
                     'faults.py:11',
                     "Exception: KeyError: 'missing'",
                     'faults.py:14',
                     "Exception: KeyError: 'missing'",
                     'The program exited with code 1.']:
            found = r.stdout.find(text, position)
            self.assertGreaterEqual(found, 0, 'missing %r after %d in:\n%s' % (text, position, r.stdout))
            position = found + len(text)
        self.assertIn('Breakpoint at faults.py:99 not set: Line 99 is past the end of faults.py '
                      '(16 lines).', r.stderr)

    def test_end_of_input_ends_the_program(self):
        r = run(['next'], 'spin.py', timeout=60)
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn('spin.py:3', r.stdout)
        self.assertIn('The program has ended.', r.stdout)

    def test_bad_script_and_usage(self):
        r = run([], 'no_such_script.py')
        self.assertNotEqual(0, r.returncode)
        self.assertIn('does not exist', r.stderr)
        r = subprocess.run([os.path.join(BIN, 'kestrix'), 'debug'], capture_output=True, text=True)
        self.assertEqual(2, r.returncode)
        self.assertIn('Usage: kestrix debug', r.stderr)


if __name__ == '__main__':
    unittest.main()
