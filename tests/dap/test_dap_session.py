"""`kestrix dap` driven by a DAP client, as an editor would, on real python3 programs."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dapclient  # noqa: E402
from dapclient import children, wait_gone  # noqa: E402

BIN = os.environ.get('KX_BIN_DIR', os.path.join(HERE, '..', '..', 'build', 'bin'))
FIXTURES = os.path.join(HERE, 'fixtures')
MAIN = os.path.join(FIXTURES, 'main.py')
UTIL = os.path.join(FIXTURES, 'util.py')


class AdapterTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix='kxdap-home-')
        env = dict(os.environ, KESTRIX_HOME=self.home)
        self.client, self.proc = dapclient.spawn([os.path.join(BIN, 'kestrix'), 'dap'], env=env)

    def tearDown(self):
        self.client.close()
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def launch(self, program, client_caps=None, **settings):
        c = self.client
        caps = c.request('initialize', dict({'adapterID': 'kestrix', 'linesStartAt1': True},
                                            **(client_caps or {})))
        args = {'program': program, 'python': sys.executable}
        args.update(settings)
        c.request('launch', args)
        c.wait_event('initialized')
        return caps

    def top(self, **fmt):
        args = {'threadId': self.thread}
        if fmt:
            args['format'] = fmt
        return self.client.request('stackTrace', args)['stackFrames']

    def stop(self, reason):
        body = self.client.wait_event('stopped', reason=reason)
        self.thread = body['threadId']
        return body

    def locals_of(self, frame_id):
        scopes = self.client.request('scopes', {'frameId': frame_id})['scopes']
        self.assertEqual(['Locals'], [s['name'] for s in scopes])
        ref = scopes[0]['variablesReference']
        return ref, {v['name']: v for v in self.children(ref)}

    def children(self, ref):
        return self.client.request('variables', {'variablesReference': ref})['variables']

    def end_cleanly(self):
        c = self.client
        self.assertEqual(0, c.wait_event('exited')['exitCode'])
        c.wait_event('terminated')
        c.request('disconnect', {'terminateDebuggee': True})
        self.assertEqual(0, self.proc.wait(30))


class WholeSession(AdapterTest):
    def test_breakpoints_stack_variables_evaluate_assign_steps_output(self):
        c = self.client
        caps = self.launch(MAIN, args=['a', 'b c'], stopOnEntry=True)
        # Capabilities are the engine's own.
        self.assertTrue(caps['supportsSetVariable'])
        self.assertTrue(caps['supportsConfigurationDoneRequest'])
        self.assertTrue(caps['supportsConditionalBreakpoints'])
        self.assertTrue(caps['supportsLogPoints'])
        self.assertEqual([f['filter'] for f in caps['exceptionBreakpointFilters']],
                         ['uncaught', 'raised'])
        self.assertFalse(caps['supportsStepBack'])

        main_bp = c.request('setBreakpoints', {'source': {'path': MAIN}, 'breakpoints': [{'line': 9}]})
        util_bp = c.request('setBreakpoints', {'source': {'path': UTIL}, 'breakpoints': [{'line': 5}]})
        self.assertEqual([(9, True)], [(b['line'], b['verified']) for b in main_bp['breakpoints']])
        self.assertEqual([(5, True)], [(b['line'], b['verified']) for b in util_bp['breakpoints']])
        c.request('configurationDone')

        self.stop('entry')
        frames = self.top()
        self.assertEqual((MAIN, 1), (frames[0]['source']['path'], frames[0]['line']))
        threads = c.request('threads')['threads']
        self.assertEqual([self.thread], [t['id'] for t in threads])

        # First file: the breakpoint in main().
        c.request('continue', {'threadId': self.thread})
        hit = self.stop('breakpoint')
        self.assertEqual([main_bp['breakpoints'][0]['id']], hit['hitBreakpointIds'])
        frames = self.top()
        self.assertEqual([(MAIN, 9), (MAIN, 17)],
                         [(f['source']['path'], f['line']) for f in frames])
        self.assertIn('main', frames[0]['name'])

        # Locals, and a dict opened two levels down (dict -> list -> dict).
        ref, local = self.locals_of(frames[0]['id'])
        self.assertEqual('2', local['count']['value'])          # args kept "b c" whole
        self.assertEqual(0, local['count']['variablesReference'])
        data = {v['name']: v for v in self.children(local['data']['variablesReference'])}
        items = self.children(data["'items'"]['variablesReference'])
        self.assertEqual(['1', '2'], [v['value'] for v in items[:2]])
        deep = self.children(items[2]['variablesReference'])
        self.assertEqual([("'deep'", "'yes'")], [(v['name'], v['value']) for v in deep])
        self.assertEqual("data['items'][2]['deep']", deep[0]['evaluateName'])

        # Evaluation in each context, and one that raises.
        fid = frames[0]['id']
        self.assertEqual('20', c.request('evaluate', {'expression': 'count * 10', 'frameId': fid,
                                                      'context': 'watch'})['result'])
        self.assertEqual("'kx'", c.request('evaluate', {'expression': "data['name']", 'frameId': fid,
                                                        'context': 'hover'})['result'])
        err = c.request('evaluate', {'expression': 'no_such_name', 'frameId': fid, 'context': 'repl'})
        self.assertIn('NameError', err['result'])
        hexed = c.request('evaluate', {'expression': '255', 'frameId': fid, 'context': 'watch',
                                       'format': {'hex': True}})
        self.assertEqual('0xff', hexed['result'])

        # Assignment: the program goes on with the new value.
        self.assertEqual('5', c.request('setVariable', {'variablesReference': ref, 'name': 'count',
                                                        'value': '2 + 3'})['value'])
        self.assertEqual('5', c.request('evaluate', {'expression': 'count', 'frameId': fid})['result'])

        # Steps: into the second file, over a line.
        c.request('stepIn', {'threadId': self.thread})
        self.stop('step')
        frames = self.top()
        self.assertEqual((UTIL, 2), (frames[0]['source']['path'], frames[0]['line']))
        c.request('next', {'threadId': self.thread})
        self.stop('step')
        frames = self.top()
        self.assertEqual(3, frames[0]['line'])
        # The step brought the locals along; an evaluation that changes one before
        # they are listed shows in the listing, and a second listing asks anew.
        c.request('evaluate', {'expression': 'values.append(100)', 'frameId': frames[0]['id'],
                               'context': 'repl'})
        _, local = self.locals_of(frames[0]['id'])
        self.assertEqual('[1, 2, 100]', local['values']['value'])
        again = self.locals_of(frames[0]['id'])[1]
        self.assertEqual({n: v['value'] for n, v in local.items()},
                         {n: v['value'] for n, v in again.items()})
        c.request('evaluate', {'expression': 'values.pop()', 'frameId': frames[0]['id']})

        # Second file: its breakpoint; the name carries line and module when asked.
        c.request('continue', {'threadId': self.thread})
        hit = self.stop('breakpoint')
        self.assertEqual([util_bp['breakpoints'][0]['id']], hit['hitBreakpointIds'])
        frames = self.top(line=True, module=True)
        self.assertIn('Line 5', frames[0]['name'])
        self.assertIn('util.py', frames[0]['name'])
        self.assertEqual(3, len(frames))
        _, local = self.locals_of(frames[0]['id'])
        self.assertEqual('8', local['acc']['value'])            # 5 + 1 + 2
        # The engine assigns only in the innermost frame: an outer one is refused.
        outer_ref, _ = self.locals_of(frames[1]['id'])
        with self.assertRaises(dapclient.DapError) as refused:
            c.request('setVariable', {'variablesReference': outer_ref, 'name': 'count', 'value': '1'})
        self.assertIn('innermost', refused.exception.message)

        c.request('stepOut', {'threadId': self.thread})
        self.stop('step')
        self.assertEqual(MAIN, self.top()[0]['source']['path'])

        # Stale references after a resume are refused, not guessed.
        with self.assertRaises(dapclient.DapError):
            c.request('variables', {'variablesReference': ref})

        c.request('continue', {'threadId': self.thread})
        self.end_cleanly()
        out = c.output('stdout')
        self.assertIn('token seen: False', out)                 # the host keeps the token
        self.assertIn("args: ['a', 'b c']", out)
        self.assertIn('total 8', out)
        self.assertIn('result 8', out)
        self.assertIn('warning', c.output('stderr'))
        self.assertLess(out.index('result 8'), len(out))
        names = c.event_names()
        self.assertLess(max(i for i, n in enumerate(names) if n == 'output'), names.index('exited'))

    def test_breakpoints_replaced_and_cleared(self):
        c = self.client
        self.launch(MAIN, stopOnEntry=True)
        first = c.request('setBreakpoints', {'source': {'path': UTIL},
                                             'breakpoints': [{'line': 2}, {'line': 4}]})['breakpoints']
        again = c.request('setBreakpoints', {'source': {'path': UTIL},
                                             'breakpoints': [{'line': 4}]})['breakpoints']
        self.assertEqual(first[1]['id'], again[0]['id'])        # a kept line keeps its id
        c.request('setBreakpoints', {'source': {'path': MAIN}, 'breakpoints': []})
        c.request('configurationDone')
        self.stop('entry')
        c.request('continue', {'threadId': self.thread})
        self.stop('breakpoint')
        self.assertEqual((UTIL, 4), (self.top()[0]['source']['path'], self.top()[0]['line']))
        c.request('setBreakpoints', {'source': {'path': UTIL}, 'breakpoints': []})
        c.request('continue', {'threadId': self.thread})
        self.end_cleanly()


class RefusalsAndFailures(AdapterTest):
    def test_requests_the_engine_cannot_do_are_answered(self):
        c = self.client
        with self.assertRaises(dapclient.DapError):
            c.request('threads')                                 # nothing launched yet
        self.launch(os.path.join(FIXTURES, 'spin.py'), stopOnEntry=False)
        c.request('configurationDone')
        c.wait_event('output')
        # While the program runs, these are refused at once.
        for command in ('restart', 'stepBack', 'completions', 'stackTrace', 'evaluate',
                        'next'):
            with self.assertRaises(dapclient.DapError, msg=command):
                c.request(command, {'threadId': 1, 'expression': '1'}, timeout=10)
        self.assertEqual(1, len(c.request('threads', timeout=10)['threads']))
        # A program that never stops still ends on terminate.
        c.request('terminate', timeout=30)
        c.wait_event('terminated', timeout=30)
        c.request('disconnect')
        self.assertEqual(0, self.proc.wait(30))

    def test_bad_launches_are_refused(self):
        c = self.client
        c.request('initialize', {'adapterID': 'kestrix'})
        cases = [
            ({}, 'no program'),
            ({'program': os.path.join(FIXTURES, 'missing.py')}, 'does not exist'),
            ({'program': MAIN, 'python': '/nonexistent/python9'}, 'Python'),
            ({'program': MAIN, 'cwd': '/nonexistent/dir'}, 'working directory'),
        ]
        for args, text in cases:
            with self.assertRaises(dapclient.DapError, msg=str(args)) as e:
                c.request('launch', args)
            self.assertIn(text, e.exception.message)
        c.request('disconnect')
        self.assertEqual(0, self.proc.wait(30))

    def test_host_killed_mid_session(self):
        c = self.client
        self.launch(MAIN, stopOnEntry=True)
        c.request('configurationDone')
        self.stop('entry')
        hosts = children(self.proc.pid)
        self.assertEqual(1, len(hosts))
        pythons = children(hosts[0])
        self.assertEqual(1, len(pythons))
        os.kill(hosts[0], signal.SIGKILL)
        # A request in flight when the host dies is answered, never left hanging.
        try:
            c.request('threads', timeout=30)
        except dapclient.DapError:
            pass
        c.wait_event('exited', timeout=30)
        c.wait_event('terminated', timeout=30)
        # The program the host left behind stopped at its first line is ended too.
        self.assertTrue(wait_gone(pythons[0]))
        with self.assertRaises(dapclient.DapError):
            c.request('stackTrace', {'threadId': self.thread})
        c.request('disconnect')
        self.assertEqual(0, self.proc.wait(30))

    def test_editor_gone_ends_the_program(self):
        self.launch(MAIN, stopOnEntry=True)
        self.client.request('configurationDone')
        self.stop('entry')
        host = children(self.proc.pid)[0]
        python = children(host)[0]
        self.client.close()
        self.assertEqual(0, self.proc.wait(30))
        self.assertTrue(wait_gone(host))
        self.assertTrue(wait_gone(python))


if __name__ == '__main__':
    unittest.main()
