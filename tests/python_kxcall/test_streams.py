import os
import unittest

from kxfake import KxTestCase, StreamSink, STEP_INTO, CONTINUE

PROGRAM = '''
import os, sys
print('argv', sys.argv[1:], os.path.basename(sys.argv[0]), __name__)
print('path0', sys.path[0] == os.path.dirname(os.path.abspath(__file__)))
sys.stdout.write('no newline yet')
sys.stderr.write('err 1\\n')
x = 1                      # stop here
print(' then newline')
name = input('name? ')
print('hello', name)
print('unicode \\u00e9\\u4e2d')
'''


class StreamsTest(KxTestCase):
    def redirected(self, script, *args):
        s = self.start(script, *args)
        sinks = {'Stderr': StreamSink(), 'Stdout': StreamSink(), 'Stdin': StreamSink()}
        for which, sink in sinks.items():
            s.call('redirect' + which, port=sink.port)
        return s, sinks

    def test_output_arrives_as_written_and_input_is_read(self):
        script = self.write('prog.py', PROGRAM)
        s, sinks = self.redirected(script, 'one', 'two words')
        s.resume(STEP_INTO)
        s.add_breakpoint(script, 7)
        s.resume(CONTINUE)
        # Everything written before the stop is there, unflushed text included.
        out = sinks['Stdout'].wait_for('no newline yet')
        self.assertEqual(out, "argv ['one', 'two words'] prog.py __main__\npath0 True\n"
                              'no newline yet')
        self.assertEqual(sinks['Stderr'].wait_for('err 1\n'), 'err 1\n')
        sinks['Stdin'].send('Ada\n')
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')
        out = sinks['Stdout'].wait_for('\u4e2d\n')
        self.assertTrue(out.endswith('no newline yet then newline\nname? hello Ada\n'
                                     'unicode \u00e9\u4e2d\n'), out)
        code, plain_out, _ = s.finish()
        self.assertEqual((code, plain_out), (0, ''))

    def test_uncaught_exception_ends_cleanly_with_trimmed_traceback(self):
        self.write('helper.py', 'def fail():\n    raise ValueError("broken")\n')
        script = self.write('crash.py', 'import helper\nprint("before")\nhelper.fail()\n')
        s, sinks = self.redirected(script)
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')
        err = sinks['Stderr'].wait_for('ValueError: broken\n')
        self.assertTrue(err.startswith('Traceback (most recent call last):\n'), err)
        self.assertIn('crash.py", line 3, in <module>', err)
        self.assertIn('helper.py", line 2, in fail', err)
        self.assertNotIn('kxcall', err)
        code, _, _ = s.finish()
        self.assertEqual((code, s.last_status), (1, 'ended'))

    def test_exit_codes_are_kept(self):
        cases = [('sys.exit(3)', 3, ''), ('sys.exit()', 0, ''),
                 ("sys.exit('bye')", 1, 'bye\n'), ('raise KeyboardInterrupt', 1, None)]
        for i, (stmt, expected, err_text) in enumerate(cases):
            with self.subTest(stmt=stmt):
                script = self.write('exit%d.py' % i, 'import sys\nx = 1\n%s\nprint("after")\n'
                                    % stmt)
                s, sinks = self.redirected(script)
                s.resume(STEP_INTO)
                self.assertEqual(s.resume(CONTINUE)['status'], 'ended')
                code, _, _ = s.finish()
                self.assertEqual(code, expected)
                self.assertEqual(s.last_status, 'ended')
                if err_text:
                    self.assertEqual(sinks['Stderr'].wait_for(err_text), err_text)
                if err_text is None:
                    self.assertIn('KeyboardInterrupt', sinks['Stderr'].wait_for('Interrupt'))

    def test_without_redirection_output_goes_to_the_inherited_streams(self):
        script = self.write('plain.py', 'import sys\nprint("out")\nprint("err", file=sys.stderr)\n')
        s = self.start(script)
        s.resume(CONTINUE)
        code, out, err = s.finish()
        self.assertEqual((code, out, err), (0, 'out\n', 'err\n'))

    def test_syntax_error_in_the_script_is_reported(self):
        script = self.write('bad.py', 'x = (\n')
        s, sinks = self.redirected(script)
        self.assertEqual(s.resume(STEP_INTO)['status'], 'ended')
        self.assertIn('SyntaxError', sinks['Stderr'].wait_for('SyntaxError'))
        self.assertEqual(s.finish()[0], 1)


if __name__ == '__main__':
    unittest.main()
