import importlib.util
import os
import socket
import unittest

from kxfake import KXCALL, KxTestCase, STEP_INTO, STEP_OVER, CONTINUE


def load_kxcall():
    spec = importlib.util.spec_from_file_location('kxcall_under_test', KXCALL)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class FileUrlTest(unittest.TestCase):
    def test_url_forms(self):
        url_to_path = load_kxcall().url_to_path
        cases = {
            'file:///tmp/a.py': '/tmp/a.py',
            'file:////tmp/a.py': '/tmp/a.py',          # "file:///" put before an absolute path
            'file://localhost/tmp/a.py': '/tmp/a.py',
            'file:///C:/x/a.py': 'C:/x/a.py',
            'file|///C|/x.py': 'C:/x.py',
            '/tmp/a.py': '/tmp/a.py',
            '/tmp/file/a.py': '/tmp/file/a.py',
        }
        for url, path in cases.items():
            with self.subTest(url=url):
                self.assertEqual(url_to_path(url), path)

LIB = '''
def helper(x):
    y = x + 1
    return y

def gen(n):
    for i in range(n):
        yield i * 10

def outer():
    def inner(v):
        return v + 100
    return inner(1)
'''

MAIN = '''
import lib

def loop():
    total = 0
    for i in range(3):
        total += lib.helper(i)
    return total

def defined_late():
    return 'late'

total = loop()
print(total)
values = list(lib.gen(2))
print(lib.outer())
print(defined_late())
'''


class BreakpointTest(KxTestCase):
    def setUp(self):
        super().setUp()
        self.lib = self.write('lib.py', LIB)
        self.main = self.write('main.py', MAIN)

    def started(self, *bps):
        s = self.start(self.main)
        s.resume(STEP_INTO)
        return s, [s.add_breakpoint(path, line) for path, line in bps]

    def test_continue_to_breakpoints_in_two_files_and_to_the_end(self):
        s, nums = self.started((self.lib, 3), (self.main, 10))
        self.assertEqual(nums, sorted(nums))
        self.assertEqual(len(set(nums)), 2)
        for i in range(3):
            self.assertEqual(s.resume(CONTINUE)['status'], 'stopped')
            self.assertEqual(s.where(), ('lib.py', 3, 'helper'))
            self.assertEqual(s.evaluate('x')['value'], str(i))
        self.assertEqual(s.resume(CONTINUE)['status'], 'stopped')
        self.assertEqual(s.where(), ("main.py", 10, "defined_late"))
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')
        code, out, _ = s.finish()
        self.assertEqual((code, s.last_status), (0, 'ended'))
        self.assertEqual(out, '6\n101\nlate\n')

    def test_removed_breakpoint_is_not_hit_again(self):
        s, (num,) = self.started((self.lib, 3))
        s.resume(CONTINUE)
        self.assertEqual(s.where(), ('lib.py', 3, 'helper'))
        s.call('removeBreakpoint', breakpointNumber=num)
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')
        self.assertEqual(s.finish()[0], 0)

    def test_breakpoint_file_forms(self):
        s = self.start(self.main)
        s.resume(STEP_INTO)
        forms = ['file://' + self.lib, 'file:///' + self.lib, self.lib,
                 'file://' + os.path.join(self.dir, '.', 'lib.py')]
        nums = [s.call('addBreakpoint', file=f, lineno=3, temporary=False,
                       cond='')['breakpointNumber'] for f in forms]
        self.assertEqual(nums, sorted(set(nums)))
        for num in nums[:-1]:
            s.call('removeBreakpoint', breakpointNumber=num)
        s.resume(CONTINUE)
        self.assertEqual(s.where(), ('lib.py', 3, 'helper'))
        s.call('removeBreakpoint', breakpointNumber=nums[-1])
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')

    def test_breakpoints_in_generators_nested_functions_and_running_frames(self):
        # Lines of code that is running when the breakpoint is set, generator bodies
        # and nested functions are reached by other means than plain functions.
        s, _ = self.started((self.lib, 7), (self.lib, 11), (self.main, 6))
        for _ in range(3):
            s.resume(STEP_OVER)        # over the definitions to total = loop()
        s.resume(STEP_INTO)            # into loop(), at its first line
        self.assertEqual(s.where(), ('main.py', 4, 'loop'))
        for expected in [('main.py', 6, 'loop')] * 3 + [('lib.py', 7, 'gen')] * 2 + \
                [('lib.py', 11, 'inner')]:
            s.resume(CONTINUE)
            self.assertEqual(s.where(), expected)
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')

    def test_breakpoint_in_module_imported_later_and_set_before_start(self):
        self.write('late.py', 'def f():\n    return 5\n')
        main = self.write('m.py', 'import sys\nx = 1\nimport late\nprint(late.f())\n')
        s = self.start(main)
        s.add_breakpoint(os.path.join(self.dir, 'late.py'), 2)   # before the first resume
        s.add_breakpoint(main, 4)
        self.assertEqual(s.resume(CONTINUE)['status'], 'stopped')
        self.assertEqual(s.where(), ('m.py', 4, '<module>'))
        s.resume(CONTINUE)
        self.assertEqual(s.where(), ('late.py', 2, 'f'))
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')

    def test_service_goes_away_after_the_end(self):
        s, _ = self.started()
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')
        self.assertEqual(s.call('hello')['status'], 'ended')
        self.assertEqual(s.call('getNumFrames')['numFrames'], 0)
        code, _, _ = s.finish()
        self.assertEqual(code, 0)
        with self.assertRaises(OSError):
            socket.create_connection((s.machine, int(s.port)), timeout=5).close()


if __name__ == '__main__':
    unittest.main()
