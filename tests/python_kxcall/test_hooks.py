"""Conditions put into a function's bytecode: a false one makes no call, a true one
calls `held`, one that raises calls `failed` with the exception (never the program's
own handlers), and nothing of the frame changes."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.environ.get('KXCALL', os.path.join(
    os.path.dirname(__file__), '..', '..', 'python', 'kxcall.py'))))
import _kx_hooks  # noqa: E402

LIMIT = 10


def program(n):
    caught = []
    seen = 0
    for i in range(n):
        try:
            seen += i                   # the breakpoint line
        except Exception as e:
            caught.append(e)
    return seen, caught


LINE = program.__code__.co_firstlineno + 5


@unittest.skipUnless(sys.version_info[:2] == (3, 11), 'bytecode of CPython 3.11 only')
class ConditionsInCode(unittest.TestCase):
    def run_with(self, text):
        calls = []
        made = _kx_hooks.instrument_lines(
            program.__code__, frozenset([LINE]), lambda line: (lambda: calls.append('plain')),
            {LINE: (text, lambda: calls.append('held'),
                    lambda exc: calls.append(type(exc).__name__))})
        self.assertIsNotNone(made)
        code, baked = made
        fn = type(program)(code, program.__globals__)
        return fn(6), calls, baked

    def test_conditions_decide_in_the_frame(self):
        cases = [('i < 0', []), ('i == 3', ['held']), ('0 < i < 3', ['held'] * 2),
                 ('i in (1, 4) or not i', ['held'] * 3), ('len(caught) == 0 and i % 5 == 0', ['held'] * 2),
                 ('i > LIMIT', []), ('seen // (i - 2) > 100', ['ZeroDivisionError']),
                 ('nowhere', ['NameError'] * 6)]
        for text, calls in cases:
            with self.subTest(text=text):
                result, got, baked = self.run_with(text)
                self.assertEqual(result, (15, []))      # the program's own handler saw nothing
                self.assertEqual(got, calls)
                self.assertEqual(baked, {LINE})

    def test_conditions_that_could_assign_keep_the_call(self):
        for text in ('(i := 99) > 0', '[x for x in range(i)]', 'lambda: i'):
            with self.subTest(text=text):
                result, got, baked = self.run_with(text)
                self.assertEqual(baked, frozenset())
                self.assertEqual(got, ['plain'] * 6)
                self.assertEqual(result, (15, []))

if __name__ == '__main__':
    unittest.main()
