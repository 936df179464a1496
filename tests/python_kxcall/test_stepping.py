import os
import unittest

from kxfake import KxTestCase, STEP_INTO, STEP_OVER, STEP_OUT, CONTINUE

LIB = '''
def helper(x):
    y = x + 1
    z = twice(y)
    return z

def twice(v):
    return v * 2
'''

MAIN = '''
import lib

def run():
    a = lib.helper(1)
    b = lib.helper(a)
    return b

result = run()
print(result)
'''


class SteppingTest(KxTestCase):
    def setUp(self):
        super().setUp()
        self.write('lib.py', LIB)
        self.main = self.write('main.py', MAIN)

    def test_first_step_into_stops_at_the_first_line(self):
        s = self.start(self.main)
        self.assertEqual(s.resume(STEP_INTO)['status'], 'stopped')
        self.assertEqual(s.where(), ('main.py', 1, '<module>'))
        frames = s.frames()
        self.assertEqual(len(frames), 1)
        self.assertEqual(s.call('getNumFrames')['numFrames'], 1)
        self.assertEqual(frames[0]['file'], self.main)

    def test_step_into_over_and_out_across_two_files(self):
        s = self.start(self.main)
        moves = [
            (STEP_INTO, ('main.py', 1, '<module>')),
            (STEP_OVER, ('main.py', 3, '<module>')),     # import stepped over
            (STEP_OVER, ('main.py', 8, '<module>')),
            (STEP_INTO, ('main.py', 4, 'run')),
            (STEP_INTO, ('lib.py', 2, 'helper')),
            (STEP_OVER, ('lib.py', 3, 'helper')),
            (STEP_INTO, ('lib.py', 7, 'twice')),
            (STEP_OUT, ('lib.py', 4, 'helper')),
            (STEP_OUT, ('main.py', 5, 'run')),
            (STEP_OVER, ('main.py', 6, 'run')),          # call in lib stepped over
            (STEP_OVER, ('main.py', 9, '<module>')),     # return to the caller
        ]
        for i, (request, expected) in enumerate(moves):
            with self.subTest(step=i, request=request):
                self.assertEqual(s.resume(request)['status'], 'stopped')
                self.assertEqual(s.where(), expected)
        self.assertEqual(s.resume(STEP_OVER)['status'], 'ended')
        code, out, _ = s.finish()
        self.assertEqual((code, out, s.last_status), (0, '10\n', 'ended'))

    def test_frames_innermost_first_without_debugger_frames(self):
        s = self.start(self.main)
        for request in (STEP_INTO, STEP_OVER, STEP_OVER, STEP_INTO, STEP_INTO, STEP_OVER,
                        STEP_INTO):
            s.resume(request)
        frames = s.frames()
        self.assertEqual([(os.path.basename(f['file']), f['lineno'], f['where']) for f in frames],
                         [('lib.py', 7, 'twice'), ('lib.py', 3, 'helper'),
                          ('main.py', 4, 'run'), ('main.py', 8, '<module>')])
        self.assertEqual(s.call('getNumFrames')['numFrames'], 4)
        for f in frames:
            self.assertTrue(os.path.isabs(f['file']))
            self.assertNotIn('kxcall', f['file'])
            self.assertNotIn('_kx_hooks', f['file'])
        # Locals follow the frame index.
        names = lambda i: [p['name']['name'] for p in s.call(
            'getContext', context='locals', frame_index=i, radix=10)['propertyInfo']]
        self.assertEqual(names(0), ['v'])
        self.assertEqual(names(1), ['x', 'y'])

    def test_step_out_of_the_script_runs_to_the_end(self):
        s = self.start(self.main)
        s.resume(STEP_INTO)
        self.assertEqual(s.resume(STEP_OUT)['status'], 'ended')
        self.assertEqual(s.finish()[:2], (0, '10\n'))

    def test_import_stepped_into_enters_the_module_body(self):
        s = self.start(self.main)
        s.resume(STEP_INTO)
        s.resume(STEP_INTO)
        self.assertEqual(s.where(), ('lib.py', 1, '<module>'))
        self.assertEqual([os.path.basename(f['file']) for f in s.frames()],
                         ['lib.py', 'main.py'])      # no import machinery frames
        s.resume(STEP_OUT)
        self.assertEqual(s.where(), ('main.py', 3, '<module>'))


if __name__ == '__main__':
    unittest.main()
