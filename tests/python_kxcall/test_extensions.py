"""The service's methods and members beyond the base protocol: stop reasons,
breakpoint options and placement, pause, breakpoints set while running, threads,
exception stops, exit codes, text beyond U+FFFF and paging."""

import threading
import time
import xmlrpc.client

from kxfake import CONTINUE, STEP_INTO, STEP_OUT, STEP_OVER, KxTestCase


LOOP = '''
total = 0
for i in range(10):
    total += i          # line 3
print('total', total)
'''


class BreakpointOptionsTest(KxTestCase):
    def add(self, s, path, line, **extra):
        return s.call('addBreakpoint', file='file://' + path, lineno=line, temporary=False,
                      cond=extra.pop('cond', ''), **extra)

    def test_condition_hit_condition_and_log_message(self):
        main = self.write('loop.py', LOOP)
        cases = [  # (members, values of i seen at stops)
            ({'cond': 'i % 4 == 1'}, [1, 5, 9]),
            ({'hitCondition': '>=8'}, [7, 8, 9]),
            ({'hitCondition': '%3'}, [2, 5, 8]),
            ({'cond': 'i > 2', 'hitCondition': '2'}, [4]),
        ]
        for members, expected in cases:
            with self.subTest(members=members):
                s = self.start(main)
                s.resume(STEP_INTO)
                answer = self.add(s, main, 3, **members)
                self.assertTrue(answer['verified'])
                seen = []
                while s.resume(CONTINUE)['status'] == 'stopped':
                    info = s.call('getStopInfo')
                    self.assertEqual(info['reason'], 'breakpoint')
                    self.assertEqual(info['breakpointNumbers'], [answer['breakpointNumber']])
                    seen.append(int(s.evaluate('i')['value']))
                self.assertEqual(seen, expected)
                s.finish()

    def test_breakpoint_lines_called_into_code_stop_and_step_in_a_recursion(self):
        # The function's code calls at its breakpoint line (nothing is traced until
        # the line is reached); the stop, its stack and a step after it are as ever.
        main = self.write('fib.py', '''
        def fib(n):
            if n < 2:
                return n        # line 3
            a = fib(n - 1)
            return a + fib(n - 2)
        print(fib(6))
        ''')
        s = self.start(main)
        s.resume(STEP_INTO)
        self.add(s, main, 3, cond='n == 0')
        s.resume(CONTINUE)
        self.assertEqual(s.where()[1:], (3, 'fib'))
        self.assertEqual(s.evaluate('n')['value'], '0')
        depth = len(s.frames())
        # stopped from inside the call put into fib's code: none of the debugger's frames show
        self.assertEqual({f['where'] for f in s.frames()}, {'fib', '<module>'})
        # fib(0) was called at the end of fib(2)'s last line: the next line is
        # fib(3)'s, two frames out
        s.resume(STEP_OVER)
        self.assertEqual(s.where()[1:], (5, 'fib'))
        self.assertEqual(len(s.frames()), depth - 2)
        hits = 1
        while s.resume(CONTINUE)['status'] == 'stopped':
            hits += 1
        self.assertEqual(hits, 5)       # fib(0) is called five times in fib(6)
        self.assertEqual(s.finish()[1], '8\n')

    def test_a_step_onto_a_breakpoint_line_then_continue_does_not_stop_there_twice(self):
        main = self.write('twice.py', '''
        def f(x):
            y = x + 1
            z = y * 2       # line 3
            return z
        print(f(1))
        print(f(2))
        ''')
        s = self.start(main)
        s.resume(STEP_INTO)
        self.add(s, main, 3)
        s.resume(CONTINUE)
        self.assertEqual((s.where()[1], s.evaluate('x')['value']), (3, '1'))
        s.resume(CONTINUE)                       # the second call: stops once more
        self.assertEqual((s.where()[1], s.evaluate('x')['value']), (3, '2'))
        s.resume(CONTINUE)
        self.assertEqual(s.finish()[1], '4\n6\n')
        # Stepping onto the line in code that carries the call at it, then
        # continuing, meets the line once.
        s = self.start(main)
        s.resume(STEP_INTO)
        self.add(s, main, 3)
        self.add(s, main, 6)
        s.resume(CONTINUE)
        self.assertEqual((s.where()[1], s.evaluate('x')['value']), (3, '1'))
        s.resume(CONTINUE)
        self.assertEqual(s.where()[1:], (6, '<module>'))
        s.resume(STEP_INTO)
        self.assertEqual(s.where()[1:], (2, 'f'))
        s.resume(STEP_OVER)
        self.assertEqual((s.where()[1], s.evaluate('x')['value']), (3, '2'))
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')
        self.assertEqual(s.finish()[1], '4\n6\n')

    def test_log_message_prints_and_does_not_stop(self):
        main = self.write('loop.py', LOOP)
        s = self.start(main)
        s.resume(STEP_INTO)
        self.add(s, main, 3, logMessage='i={i} sq={i*i} {{x}} {nope}', hitCondition='>=10')
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')
        code, out, _ = s.finish()
        self.assertEqual(out, "i=9 sq=81 {x} <NameError: name 'nope' is not defined>\ntotal 45\n")

    def test_placement_of_lines_without_code(self):
        main = self.write('gaps.py', '''
        x = 1

        # a comment
        def f():
            """doc"""
            return 2
        print(f())
        ''')
        s = self.start(main)
        s.resume(STEP_INTO)
        cases = [  # line -> (line, verified, message part)
            (2, 4, True, 'moved to line 4'),
            (3, 4, True, 'moved to line 4'),
            (1, 1, True, ''),
            (7, 7, True, ''),
            (40, 40, False, 'past the end'),
            (0, 0, False, 'past the end'),
        ]
        for line, want_line, verified, message in cases:
            with self.subTest(line=line):
                a = self.add(s, main, line)
                self.assertEqual((a['line'], a['verified']), (want_line, verified))
                self.assertIn(message, a['message'])
        a = self.add(s, self.dir + '/missing.py', 3)
        self.assertFalse(a['verified'])
        self.assertIn('No such file', a['message'])
        a = self.add(s, main, 3, hitCondition='sometimes')
        self.assertFalse(a['verified'])
        self.assertIn('hit condition', a['message'])
        # the moved breakpoint stops on its new line
        self.assertEqual(s.resume(CONTINUE)['status'], 'stopped')
        self.assertEqual(s.where()[1], 4)


class RunningProgramTest(KxTestCase):
    def test_pause_stops_where_the_program_is(self):
        main = self.write('spin.py', '''
        import time
        def spin():
            n = 0
            while True:
                n += 1
        def sleeper():
            time.sleep(60)
        import sys
        (spin if sys.argv[1] == 'spin' else sleeper)()
        ''')
        for kind, where in (('spin', 'spin'), ('sleep', 'sleeper')):
            with self.subTest(kind=kind):
                s = self.start(main, kind)
                s.resume(STEP_INTO)
                answer = []
                t = threading.Thread(target=lambda: answer.append(s.resume(CONTINUE)))
                t.start()
                time.sleep(0.3)
                self.assertEqual(s.side_call('pause')['status'], 'pausing')
                t.join(10)
                self.assertEqual([a['status'] for a in answer], ['stopped'])
                self.assertEqual(s.call('getStopInfo')['reason'], 'pause')
                self.assertEqual(s.where()[2], where)
                s.close()

    def test_breakpoint_set_while_running_is_hit(self):
        main = self.write('wait.py', '''
        import time
        def tick(i):
            return i            # line 3
        for i in range(400):
            tick(i)
            time.sleep(0.01)
        ''')
        s = self.start(main)
        s.resume(STEP_INTO)
        answer = []
        t = threading.Thread(target=lambda: answer.append(s.resume(CONTINUE)))
        t.start()
        time.sleep(0.3)
        s.side_call('addBreakpoint', file='file://' + main, lineno=3, temporary=False, cond='')
        t.join(10)
        self.assertEqual([a['status'] for a in answer], ['stopped'])
        self.assertEqual(s.where()[1:], (3, 'tick'))
        s.close()

    def test_breakpoint_in_a_running_loop_set_while_running(self):
        main = self.write('loop2.py', '''
        import time
        n = 0
        while n < 10 ** 9:
            n += 1              # line 4
        ''')
        s = self.start(main)
        s.resume(STEP_INTO)
        answer = []
        t = threading.Thread(target=lambda: answer.append(s.resume(CONTINUE)))
        t.start()
        time.sleep(0.3)
        s.side_call('addBreakpoint', file='file://' + main, lineno=4, temporary=False, cond='')
        t.join(10)
        self.assertEqual([a['status'] for a in answer], ['stopped'])
        self.assertEqual(s.where()[1], 4)
        s.close()


THREADS = '''
import threading
def work(n):
    result = n * 2          # line 3
    return result
threads = [threading.Thread(target=work, args=(i,), name='worker-%d' % i) for i in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print('done')
'''


class ThreadsTest(KxTestCase):
    def test_breakpoint_in_threads_stops_each_with_its_own_stack(self):
        main = self.write('threads.py', THREADS)
        s = self.start(main)
        s.resume(STEP_INTO)
        s.add_breakpoint(main, 3)
        names = set()
        for _ in range(2):
            self.assertEqual(s.resume(CONTINUE)['status'], 'stopped')
            info = s.call('getStopInfo')
            self.assertEqual(info['reason'], 'breakpoint')
            names.add(info['threadName'])
            self.assertEqual(s.where()[1:], (3, 'work'))
            listed = {t['name']: t['id'] for t in s.call('getThreads')['threads']}
            self.assertIn('MainThread', listed)
            self.assertEqual(listed[info['threadName']], info['threadId'])
            # stepping stays in the stopped thread
            s.resume(STEP_OVER)
            self.assertEqual(s.call('getStopInfo')['threadName'], info['threadName'])
            self.assertEqual(s.where()[1], 4)
        self.assertEqual(names, {'worker-0', 'worker-1'})
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')
        self.assertEqual(s.finish()[1], 'done\n')

    def test_the_stack_of_a_thread_waiting_for_its_turn(self):
        main = self.write('threads.py', THREADS)
        s = self.start(main)
        s.resume(STEP_INTO)
        s.add_breakpoint(main, 3)
        self.assertEqual(s.resume(CONTINUE)['status'], 'stopped')
        info = s.call('getStopInfo')
        # The stopped thread's frames are the stop's own, each inspected by its level.
        own = s.call('getThreadFrames', threadId=info['threadId'])['frames']
        self.assertEqual([f.pop('index') for f in own], list(range(len(own))))
        self.assertEqual(own, s.frames())
        # The other worker meets the breakpoint too and waits there for its turn.
        other = ({'worker-0', 'worker-1'} - {info['threadName']}).pop()
        deadline = time.monotonic() + 30
        frames = []
        while not frames and time.monotonic() < deadline:
            listed = {t['name']: t['id'] for t in s.call('getThreads')['threads']}
            if other in listed:
                frames = s.call('getThreadFrames', threadId=listed[other])['frames']
            if not frames:
                time.sleep(0.02)
        self.assertEqual([(f['lineno'], f['where']) for f in frames[:1]], [(3, 'work')])
        # Its frames are looked into by their indexes, past the stopped thread's levels,
        # and keep them while the stop lasts.
        index = frames[0]['index']
        self.assertGreaterEqual(index, len(own))
        self.assertEqual(s.call('getThreadFrames', threadId=listed[other])['frames'], frames)
        mine = 2 * int(other[-1])
        self.assertEqual(s.evaluate('n * 2', frame_index=index)['value'], str(mine))
        names = [p['name']['name'] for p in s.call('getContext', context='locals',
                                                   frame_index=index, radix=10)['propertyInfo']]
        self.assertEqual(names, ['n'])
        self.assertEqual(s.evaluate('n', frame_index=0)['value'], info['threadName'][-1])
        # The main thread runs on (in its join): it shows no stack.
        self.assertEqual(s.call('getThreadFrames', threadId=listed['MainThread'])['frames'], [])
        with self.assertRaises(xmlrpc.client.Fault):
            s.call('getThreadFrames', threadId=424242)
        # The next stop (the other worker's) starts its own numbering.
        self.assertEqual(s.resume(CONTINUE)['status'], 'stopped')
        with self.assertRaises(xmlrpc.client.Fault):
            s.evaluate('n', frame_index=index)
        while s.resume(CONTINUE)['status'] == 'stopped':
            pass
        self.assertEqual(s.finish()[1], 'done\n')


class ExceptionsAndEndTest(KxTestCase):
    def test_uncaught_and_raised_stops_show_type_and_message(self):
        main = self.write('boom.py', '''
        def inner():
            raise ValueError('bad value')
        try:
            inner()
        except ValueError:
            pass
        d = {}
        d['missing']
        ''')
        for raised, stops in ((False, [(8, 'KeyError', "'missing'")]),
                              (True, [(2, 'ValueError', 'bad value'), (8, 'KeyError', "'missing'"),
                                      (8, 'KeyError', "'missing'")])):
            with self.subTest(raised=raised):
                s = self.start(main)
                s.resume(STEP_INTO)
                s.call('setExceptionStops', uncaught=True, raised=raised)
                seen = []
                while s.resume(CONTINUE)['status'] == 'stopped':
                    info = s.call('getStopInfo')
                    self.assertEqual(info['reason'], 'exception')
                    seen.append((s.where()[1], info['exceptionType'], info['exceptionMessage']))
                self.assertEqual(seen, stops)
                self.assertEqual(s.call('getStopInfo'), {'reason': 'ended', 'exitCode': 1})
                s.finish()

    def test_exit_codes(self):
        cases = [('import sys\nsys.exit(3)\n', 3), ('raise SystemExit("bye")\n', 1),
                 ('x = 1\n', 0), ('raise RuntimeError\n', 1), ('def (:\n', 1)]
        for text, code in cases:
            with self.subTest(text=text):
                s = self.start(self.write('exit.py', text))
                s.resume(STEP_INTO)
                s.resume(CONTINUE)
                self.assertEqual(s.call('getStopInfo'), {'reason': 'ended', 'exitCode': code})
                self.assertEqual(s.finish()[0], code)

    def test_finish_returns_to_the_recursive_caller(self):
        main = self.write('rec.py', '''
        def fact(n):
            if n <= 1:
                return 1        # line 3
            r = n * fact(n - 1)
            return r
        print(fact(3))
        ''')
        s = self.start(main)
        s.resume(STEP_INTO)
        s.add_breakpoint(main, 3)
        s.resume(CONTINUE)
        self.assertEqual(len(s.frames()), 4)
        s.resume(STEP_OUT)
        self.assertEqual((s.where()[1], len(s.frames())), (5, 3))
        s.close()


class TextAndPagingTest(KxTestCase):
    def test_text_beyond_the_basic_plane_and_controls_travel_escaped(self):
        main = self.write('emoji.py', '''
        s = 'smile \\U0001F600 cr\\r'
        t = 1
        ''')
        s = self.start(main)
        s.resume(STEP_INTO)
        s.resume(STEP_OVER)
        info = s.evaluate('s + "\\U0001F680"')
        self.assertIsInstance(info['value'], xmlrpc.client.Binary)
        self.assertEqual(info['value'].data.decode('utf-8'), "'smile \U0001F600 cr\\r\U0001F680'")
        plain = s.evaluate('t')
        self.assertEqual(plain['value'], 'NameError: name \'t\' is not defined')
        # text from the host may come escaped as well
        s.call('setDebugProperty', frame_index=0, lhs='u',
               rhs=xmlrpc.client.Binary("'\U0001F600'".encode()), radix=10)
        self.assertEqual(s.evaluate('len(u)')['value'], '1')
        s.close()

    def test_children_page(self):
        main = self.write('big.py', 'big = list(range(100000))\nx = 1\n')
        s = self.start(main)
        s.resume(STEP_INTO)
        s.resume(STEP_OVER)
        info = s.evaluate('big')
        self.assertEqual((info['childCount'], info['indexed']), (100000, True))
        page = s.call('getChildrenInfos', frame_index=0, parent_expr='big', radix=10,
                      start=99990, count=20)['propertyInfo']
        self.assertEqual([p['name']['name'] for p in page], ['[%d]' % i for i in range(99990, 100000)])
        self.assertEqual(page[0]['value'], '99990')
        s.close()
