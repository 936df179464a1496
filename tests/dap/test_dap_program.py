"""`kestrix dap` on the kinds of programs people debug on their first day: exit codes,
pause, breakpoints set while running, threads, breakpoints that cannot be hit,
conditions and log points, exception stops, steps that meet a breakpoint, finish in
a recursion, and text beyond U+FFFF."""
import os
import sys
import tempfile
import textwrap
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dapclient  # noqa: E402
from test_dap_session import AdapterTest  # noqa: E402


class ProgramTest(AdapterTest):
    def setUp(self):
        super().setUp()
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix='kxdap-prog-', dir=self.home))

    def script(self, text, name='prog.py'):
        path = os.path.join(self.dir, name)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(textwrap.dedent(text).lstrip('\n'))
        return path

    def start(self, path, breakpoints=(), filters=None, stop_on_entry=False, client_caps=None):
        """Launches, sets breakpoints (line or dict entries) and runs to the first event."""
        self.launch(path, client_caps, stopOnEntry=stop_on_entry)
        answer = None
        if breakpoints:
            entries = [b if isinstance(b, dict) else {'line': b} for b in breakpoints]
            answer = self.client.request('setBreakpoints', {'source': {'path': path},
                                                            'breakpoints': entries})['breakpoints']
        if filters is not None:
            self.client.request('setExceptionBreakpoints', {'filters': filters})
        self.client.request('configurationDone')
        return answer

    def cont(self):
        self.client.request('continue', {'threadId': self.thread})

    def value(self, expression):
        frame = self.top()[0]['id']
        return self.client.request('evaluate', {'expression': expression, 'frameId': frame,
                                                'context': 'repl'})['result']

    def finish_session(self, code=0):
        c = self.client
        self.assertEqual(code, c.wait_event('exited', timeout=30)['exitCode'])
        c.wait_event('terminated')
        c.request('disconnect', {'terminateDebuggee': True})
        self.proc.wait(30)


class ExitCodes(ProgramTest):
    def test_the_programs_own_exit_code_is_reported(self):
        cases = [('import sys\nsys.exit(3)\n', 3), ('raise SystemExit("bye")\n', 1),
                 ('import os\nos._exit(5)\n', 5), ('raise RuntimeError("x")\n', 1),
                 ('def (:\n', 1), ('print("ok")\n', 0)]
        for i, (text, code) in enumerate(cases):
            with self.subTest(text=text):
                if i:
                    self.setUp()
                self.start(self.script(text), filters=[])
                self.finish_session(code)
                if i < len(cases) - 1:
                    self.tearDown()


class WithoutDebugging(ProgramTest):
    def test_a_no_debug_launch_runs_the_script_with_no_stop_and_its_exit_code(self):
        # A breakpoint and stopOnEntry would stop a debugged run: this one never stops.
        path = self.script('''
        import sys
        print("out", sys.argv[1:])
        print("err", file=sys.stderr)
        sys.stdout.write("you said " + input() + "\\n")
        sys.exit(4)
        ''')
        c = self.client
        self.launch(path, noDebug=True, stopOnEntry=True, redirectInput=True, args=['a b'])
        c.request('setBreakpoints', {'source': {'path': path}, 'breakpoints': [{'line': 2}]})
        c.request('configurationDone')
        c.request('kestrixInput', {'text': 'h\u00e9\n'})
        self.assertEqual(4, c.wait_event('exited', timeout=30)['exitCode'])
        c.wait_event('terminated')
        self.assertNotIn('stopped', c.event_names())
        self.assertEqual("out ['a b']\nerr\nyou said h\u00e9\n", c.output())
        c.request('disconnect', {'terminateDebuggee': True})
        self.assertEqual(0, self.proc.wait(30))

    def test_stop_and_ending_the_session_end_a_program_that_runs_on(self):
        for i, command in enumerate(('terminate', 'disconnect')):
            with self.subTest(command=command):
                if i:
                    self.setUp()
                c = self.client
                self.launch(self.script('import time\nprint("up", flush=True)\ntime.sleep(600)\n'), noDebug=True,
                            redirectInput=True)
                c.request('configurationDone')
                c.wait_event('output', output='up\n')
                # More input than a pipe holds, for a program that reads none: the session goes on.
                c.request('kestrixInput', {'text': 'x' * 300000}, timeout=10)
                program = dapclient.children(self.proc.pid)
                self.assertEqual(1, len(program))
                if command == 'terminate':
                    c.request('terminate')
                    c.wait_event('exited')
                    c.wait_event('terminated')
                c.request('disconnect', {'terminateDebuggee': True})
                self.assertEqual(0, self.proc.wait(30))
                self.assertTrue(dapclient.wait_gone(program[0]))
                if not i:
                    self.tearDown()


class RunningProgram(ProgramTest):
    def test_pause_stops_where_the_program_is_with_its_stack(self):
        path = self.script('''
        import time
        def spin():
            while True:
                time.sleep(0.01)
        spin()
        ''')
        self.start(path)
        time.sleep(0.5)
        began = time.monotonic()
        self.client.request('pause', {'threadId': 1})
        body = self.stop('pause')
        print('pause -> stopped: %.1f ms' % ((time.monotonic() - began) * 1000))
        self.assertTrue(body['allThreadsStopped'])   # the only thread is held
        names = [f['name'] for f in self.top()]
        self.assertEqual(names, ['spin', '<module>'])
        # and it goes on after the pause
        self.cont()
        time.sleep(0.2)
        self.client.request('pause', {'threadId': body['threadId']})
        self.stop('pause')
        self.client.request('terminate')
        self.client.wait_event('terminated', timeout=30)

    def test_breakpoint_set_while_running_takes_effect(self):
        path = self.script('''
        import time
        def tick(i):
            return i            # line 3
        i = 0
        while True:
            tick(i)
            i += 1
            time.sleep(0.005)
        ''')
        self.start(path)
        time.sleep(0.5)
        began = time.monotonic()
        bp = self.client.request('setBreakpoints', {'source': {'path': path},
                                                   'breakpoints': [{'line': 3}]})['breakpoints']
        self.assertTrue(bp[0]['verified'])
        body = self.stop('breakpoint')
        print('setBreakpoints while running -> stopped: %.1f ms' % ((time.monotonic() - began) * 1000))
        self.assertEqual(body['hitBreakpointIds'], [bp[0]['id']])
        self.assertEqual(self.top()[0]['line'], 3)
        self.client.request('terminate')
        self.client.wait_event('terminated', timeout=30)


class Threads(ProgramTest):
    def test_breakpoint_in_a_thread_stops_it_and_shows_its_stack(self):
        path = self.script('''
        import threading
        def work(n):
            result = n * 2      # line 3
            return result
        t = threading.Thread(target=work, args=(21,), name='worker')
        t.start()
        t.join()
        print('joined')
        ''')
        self.start(path, breakpoints=[3])
        body = self.stop('breakpoint')
        threads = {t['name']: t['id'] for t in self.client.request('threads')['threads']}
        self.assertEqual(threads['worker'], body['threadId'])
        self.assertIn('MainThread', threads)
        frames = self.top()
        self.assertEqual((frames[0]['name'], frames[0]['line']), ('work', 3))
        # the main thread runs on (in join): it has no stack to show; an unknown one fails
        self.assertEqual(self.client.request('stackTrace', {'threadId': threads['MainThread']})
                         ['stackFrames'], [])
        with self.assertRaises(dapclient.DapError):
            self.client.request('stackTrace', {'threadId': 424242})
        self.assertEqual(self.value('n'), '21')
        self.client.request('next', {'threadId': self.thread})
        self.assertEqual(self.stop('step')['threadId'], threads['worker'])
        self.cont()
        self.finish_session(0)


class RunningThreads(ProgramTest):
    SOURCE = '''
    import threading
    stop = False
    def spin():
        n = 0
        while not stop:
            n += 1              # line 6
    t = threading.Thread(target=spin, name='spinner')
    t.start()
    t.join()
    '''

    def let_it_end(self):
        self.client.request('evaluate', {'expression': 'globals().update(stop=True)',
                                         'frameId': self.top()[0]['id'], 'context': 'repl'})

    def test_breakpoint_set_while_running_reaches_a_spinning_thread(self):
        path = self.script(self.SOURCE)
        self.start(path)
        time.sleep(0.5)
        began = time.monotonic()
        self.client.request('setBreakpoints', {'source': {'path': path},
                                              'breakpoints': [{'line': 6}]})
        body = self.stop('breakpoint')
        print('setBreakpoints -> stopped in a thread: %.1f ms' % ((time.monotonic() - began) * 1000))
        self.assertFalse(body['allThreadsStopped'])  # the main thread runs on (joins)
        threads = {t['name']: t['id'] for t in self.client.request('threads')['threads']}
        self.assertEqual(body['threadId'], threads['spinner'])
        self.assertEqual((self.top()[0]['name'], self.top()[0]['line']), ('spin', 6))
        self.let_it_end()
        self.client.request('setBreakpoints', {'source': {'path': path}, 'breakpoints': []})
        self.cont()
        self.finish_session(0)

    def test_pause_stops_a_worker_while_the_main_thread_joins(self):
        path = self.script(self.SOURCE)
        self.start(path)
        time.sleep(0.5)
        self.client.request('pause', {'threadId': 1})
        body = self.stop('pause')
        self.assertTrue(body['allThreadsStopped'])   # a pause holds every thread
        threads = {t['name']: t['id'] for t in self.client.request('threads')['threads']}
        self.assertEqual(set(threads), {'MainThread', 'spinner'})
        self.assertEqual(body['threadId'], threads['spinner'])
        self.assertEqual(self.top()[0]['name'], 'spin')
        # The held main thread shows its own stack, waiting in the join, and its
        # frames are looked into as the stopped thread's are.
        frames = self.client.request('stackTrace', {'threadId': threads['MainThread']})['stackFrames']
        self.assertEqual((frames[-1]['name'], frames[-1]['line']), ('<module>', 9))
        join = next(f for f in frames if f['name'] == 'join')
        scope = self.client.request('scopes', {'frameId': frames[-1]['id']})['scopes'][0]
        names = {v['name']: v['value'] for v in self.client.request(
            'variables', {'variablesReference': scope['variablesReference']})['variables']}
        self.assertEqual(names['stop'], 'False')
        for frame, expression in ((join, 'self.name'), (frames[-1], 't.name')):
            self.assertEqual(self.client.request('evaluate', {
                'expression': expression, 'frameId': frame['id'], 'context': 'hover'})['result'],
                "'spinner'")
        # The stopped thread's own frames answer as before, and only its values change.
        self.assertEqual(self.value('n > 0'), 'True')
        with self.assertRaises(dapclient.DapError) as refused:
            self.client.request('setVariable', {'variablesReference': scope['variablesReference'],
                                                'name': 'stop', 'value': 'True'})
        self.assertIn("stopped thread's innermost frame", refused.exception.message)
        self.let_it_end()
        self.cont()
        self.finish_session(0)


class BreakpointPlaces(ProgramTest):
    def test_lines_that_cannot_be_hit_are_moved_or_refused(self):
        path = self.script('''
        x = 1

        # comment
        y = 2
        ''')
        answer = self.start(path, breakpoints=[2, 3, 40], stop_on_entry=True)
        self.assertEqual([(b['verified'], b['line']) for b in answer],
                         [(True, 4), (True, 4), (False, 40)])
        self.assertIn('moved to line 4', answer[0]['message'])
        self.assertIn('past the end', answer[2]['message'])
        missing = self.client.request('setBreakpoints', {
            'source': {'path': os.path.join(self.dir, 'nowhere.py')},
            'breakpoints': [{'line': 1}]})['breakpoints']
        self.assertFalse(missing[0]['verified'])
        self.assertIn('No such file', missing[0]['message'])
        self.stop('entry')
        self.cont()
        body = self.stop('breakpoint')
        self.assertEqual(self.top()[0]['line'], 4)
        self.assertIn(body['hitBreakpointIds'][0], [answer[0]['id'], answer[1]['id']])
        self.cont()
        self.finish_session(0)


class Conditions(ProgramTest):
    def test_conditions_hit_counts_and_log_points(self):
        path = self.script('''
        total = 0
        for i in range(20):
            total += i          # line 3
        print('total', total)
        ''')
        answer = self.start(path, breakpoints=[
            {'line': 3, 'condition': 'i == 5'},
            {'line': 4, 'logMessage': 'total is {total}'},
        ])
        self.assertTrue(all(b['verified'] for b in answer))
        self.stop('breakpoint')
        self.assertEqual(self.value('i'), '5')
        # a hit count replaces the condition
        self.client.request('setBreakpoints', {'source': {'path': path},
                                              'breakpoints': [{'line': 3, 'hitCondition': '>=12'}]})
        self.cont()
        self.stop('breakpoint')
        self.assertEqual(self.value('i'), '17')
        bad = self.client.request('setBreakpoints', {'source': {'path': path},
                                                    'breakpoints': [{'line': 3, 'hitCondition': 'often'}]})
        self.assertFalse(bad['breakpoints'][0]['verified'])
        self.client.request('setBreakpoints', {'source': {'path': path},
                                              'breakpoints': [{'line': 4, 'logMessage': 'total is {total}'}]})
        self.cont()
        self.finish_session(0)
        out = self.client.output('stdout')
        self.assertIn('total is 190\ntotal 190\n', out)

    def test_a_condition_that_fails_stops_and_says_why(self):
        path = self.script('''
        for i in range(3):
            x = i               # line 2
        ''')
        self.start(path, breakpoints=[{'line': 2, 'condition': 'undefined_name > 1'}])
        body = self.stop('breakpoint')
        self.assertEqual(body['text'],
                         "The condition failed: NameError: name 'undefined_name' is not defined")
        self.client.request('setBreakpoints', {'source': {'path': path}, 'breakpoints': []})
        self.cont()
        self.finish_session(0)


class Exceptions(ProgramTest):
    SOURCE = '''
    def check(v):
        if v < 0:
            raise ValueError('negative: %d' % v)   # line 3
        return v
    try:
        check(-1)
    except ValueError:
        pass
    check(-2)
    '''

    def test_uncaught_stop_shows_type_and_message(self):
        self.start(self.script(self.SOURCE), filters=['uncaught'])
        body = self.stop('exception')
        self.assertEqual(body['text'], 'ValueError: negative: -2')
        self.assertEqual((self.top()[0]['line'], self.value('v')), (3, '-2'))
        self.cont()
        self.finish_session(1)

    def test_raised_stops_where_each_is_raised(self):
        self.start(self.script(self.SOURCE), filters=['raised'])
        body = self.stop('exception')
        self.assertEqual(body['text'], 'ValueError: negative: -1')
        self.cont()
        self.assertEqual(self.stop('exception')['text'], 'ValueError: negative: -2')
        self.cont()
        self.finish_session(1)


class StepsAndFinish(ProgramTest):
    def test_a_step_that_meets_a_breakpoint_is_reported_as_the_breakpoint(self):
        path = self.script('''
        def inner():
            return 1            # line 2
        def outer():
            inner()             # line 4
            return 2
        outer()
        ''')
        answer = self.start(path, breakpoints=[4, 2])
        self.stop('breakpoint')
        self.client.request('next', {'threadId': self.thread})
        body = self.stop('breakpoint')
        self.assertEqual(body['hitBreakpointIds'], [answer[1]['id']])
        self.assertEqual(self.top()[0]['line'], 2)
        self.client.request('stepOut', {'threadId': self.thread})
        self.stop('step')
        self.cont()
        self.finish_session(0)

    def test_finish_returns_to_the_recursive_caller(self):
        path = self.script('''
        def fact(n):
            if n <= 1:
                return 1        # line 3
            r = n * fact(n - 1)
            return r
        print(fact(4))
        ''')
        self.start(path, breakpoints=[3])
        self.stop('breakpoint')
        self.assertEqual(len(self.top()), 5)
        self.client.request('stepOut', {'threadId': self.thread})
        self.stop('step')
        frames = self.top()
        self.assertEqual((len(frames), frames[0]['name'], frames[0]['line']), (4, 'fact', 5))
        self.assertEqual(self.value('n'), '2')
        self.cont()
        self.finish_session(0)


class Text(ProgramTest):
    def test_text_beyond_the_basic_plane_round_trips(self):
        path = self.script('''
        smile = 'grin \\U0001F600'
        plain = 1
        done = 2
        ''')
        self.start(path, breakpoints=[3])
        self.stop('breakpoint')
        frame = self.top()[0]['id']
        ref, variables = self.locals_of(frame)
        self.assertEqual(variables['smile']['value'], "'grin \U0001F600'")
        self.assertEqual(self.value('smile + "\U0001F680"'), "'grin \U0001F600\U0001F680'")
        answer = self.client.request('setVariable', {'variablesReference': ref, 'name': 'smile',
                                                     'value': "'\U0001F389'"})
        self.assertEqual(answer['value'], "'\U0001F389'")
        self.assertEqual(self.value('len(smile)'), '1')
        self.cont()
        self.finish_session(0)


class Console(ProgramTest):
    def test_the_console_runs_statements_watches_only_evaluate(self):
        path = self.script('''
        def work(n):
            total = n
            return total        # line 3
        print('total', work(1))
        ''')
        self.start(path, breakpoints=[3], client_caps={'supportsInvalidatedEvent': True})
        self.stop('breakpoint')
        frame = self.top()[0]['id']

        def evaluate(text, context):
            return self.client.request('evaluate', {'expression': text, 'frameId': frame,
                                                    'context': context})
        self.assertRegex(evaluate('total = 5', 'watch')['result'], r'^SyntaxError\b')
        self.assertEqual(self.value('total'), '1')
        answer = evaluate('import json; total = len(json.dumps([n, n]))', 'repl')
        self.assertEqual((answer['result'], answer['variablesReference']), ('', 0))
        self.client.wait_event('invalidated', timeout=10)
        self.assertEqual(self.locals_of(frame)[1]['total']['value'], '6')
        self.cont()
        self.finish_session(0)
        self.assertIn('total 6', self.client.output())


class Paging(ProgramTest):
    def test_a_large_list_is_browsed_a_page_at_a_time(self):
        path = self.script('''
        big = list(range(100000))
        table = {str(i): i for i in range(3000)}
        done = 1
        ''')
        self.start(path, breakpoints=[3])
        self.stop('breakpoint')
        _, variables = self.locals_of(self.top()[0]['id'])
        self.assertEqual(variables['big']['indexedVariables'], 100000)
        self.assertEqual(variables['table']['namedVariables'], 3000)
        ref = variables['big']['variablesReference']
        page = self.client.request('variables', {'variablesReference': ref, 'start': 99990,
                                                 'count': 10})['variables']
        self.assertEqual([v['name'] for v in page], ['[%d]' % i for i in range(99990, 100000)])
        self.assertEqual(page[-1]['value'], '99999')
        middle = self.client.request('variables', {'variablesReference': ref, 'start': 50000,
                                                   'count': 2})['variables']
        self.assertEqual([v['evaluateName'] for v in middle], ['big[50000]', 'big[50001]'])
        # A watched or hovered container pages the same way.
        frame = self.top()[0]['id']
        for expression, counts in (('big', {'indexedVariables': 100000}),
                                   ('table', {'namedVariables': 3000}), ('done', {})):
            answer = self.client.request('evaluate', {'expression': expression,
                                                      'frameId': frame, 'context': 'watch'})
            self.assertEqual({k: answer[k] for k in ('indexedVariables', 'namedVariables')
                              if k in answer}, counts, expression)
        watched = self.client.request('evaluate', {'expression': 'big[1:]', 'frameId': frame,
                                                   'context': 'hover'})
        self.assertEqual(watched['indexedVariables'], 99999)
        page = self.client.request('variables', {'variablesReference':
                                                 watched['variablesReference'],
                                                 'start': 99990, 'count': 9})['variables']
        self.assertEqual([v['value'] for v in page], [str(i) for i in range(99991, 100000)])
        self.cont()
        self.finish_session(0)


class ProgramGone(ProgramTest):
    def test_a_program_killed_while_stopped_ends_the_session_at_once(self):
        path = self.script('''
        import os
        pid = os.getpid()
        print(pid)
        ''')
        self.start(path, breakpoints=[3])
        self.stop('breakpoint')
        pid = int(self.value('pid'))
        began = time.monotonic()
        os.kill(pid, 9)
        exited = self.client.wait_event('exited', timeout=10)
        self.client.wait_event('terminated', timeout=10)
        print('killed -> exited: %.0f ms' % ((time.monotonic() - began) * 1000))
        self.assertNotEqual(exited['exitCode'], 0)
        self.client.request('disconnect', {'terminateDebuggee': True})
        self.proc.wait(30)


if __name__ == '__main__':
    unittest.main()
