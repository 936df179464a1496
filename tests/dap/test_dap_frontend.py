"""`kestrix dap` as editors meet it on the first day: broken messages, ending a running
program, a debugger that dies, the program's standard streams and terminals."""
import os
import pty
import select
import signal
import socket
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dapclient  # noqa: E402
from dapclient import alive, children, wait_gone  # noqa: E402
from test_dap_session import FIXTURES, MAIN, AdapterTest  # noqa: E402

SPIN = os.path.join(FIXTURES, 'spin.py')
TALK = os.path.join(FIXTURES, 'talk.py')


class BrokenInput(AdapterTest):
    def test_malformed_messages_are_skipped_or_answered_and_the_session_goes_on(self):
        c = self.client
        # Not JSON, not an object, a length that is no number: skipped.
        c.send_raw(b'Content-Length: 5\r\n\r\nhello')
        c.send_raw(dapclient.frame([]))
        c.send_raw(b'Content-Length: abc\r\n\r\n')
        c.send_raw(b'Content-Length: -3\r\n\r\n')
        # Wrongly typed fields: answered, naming the field.
        # Wrongly typed fields: answered, naming the field (a seq that is no number as 0).
        for message, seq, field in (
                ({'seq': 'x', 'type': 'request', 'command': 'threads'}, 0, 'seq'),
                ({'seq': None, 'type': 'request', 'command': 'threads'}, 0, 'seq'),
                ({'seq': 900, 'type': 'request', 'command': 5}, 900, 'command'),
                ({'seq': 901, 'type': 'request', 'command': 'launch', 'arguments': 'yes'}, 901,
                 'arguments')):
            c.send_raw(dapclient.frame(message))
            r = c.response(seq)
            self.assertFalse(r['success'])
            self.assertIn('"%s"' % field, r['message'])
        # Before a launch: an unknown command is unknown, a real one needs the program.
        with self.assertRaises(dapclient.DapError) as e:
            c.request('bogus')
        self.assertIn("Unknown command 'bogus'", e.exception.message)
        with self.assertRaises(dapclient.DapError) as e:
            c.request('threads')
        self.assertIn('launch', e.exception.message)

        with self.assertRaises(dapclient.DapError) as e:
            c.request('initialize', {'adapterID': 'kestrix', 'supportsRunInTerminalRequest': 'yes'})
        self.assertIn('"supportsRunInTerminalRequest"', e.exception.message)
        c.request('initialize', {'adapterID': 'kestrix'})
        for args, field in (({'program': MAIN, 'stopOnEntry': 'yes'}, 'stopOnEntry'),
                            ({'program': 5}, 'program'),
                            ({'program': MAIN, 'console': 'nowhere'}, 'console')):
            with self.assertRaises(dapclient.DapError) as e:
                c.request('launch', dict(args, python=sys.executable))
            self.assertIn('"%s"' % field, e.exception.message)
        with self.assertRaises(dapclient.DapError) as e:
            c.request('launch', {'program': FIXTURES, 'python': sys.executable})
        self.assertIn('is a directory', e.exception.message)

        # The session still works, and refuses a thread the engine never named.
        c.request('launch', {'program': MAIN, 'python': sys.executable, 'stopOnEntry': True})
        c.wait_event('initialized')
        c.request('configurationDone')
        self.stop('entry')
        with self.assertRaises(dapclient.DapError) as e:
            c.request('stackTrace', {'threadId': self.thread + 1000})
        self.assertIn('Unknown thread', e.exception.message)
        c.send_raw(b'Content-Length: 2\r\n\r\n[]')
        self.assertEqual(MAIN, self.top()[0]['source']['path'])
        for command, args, field in (('disconnect', {'terminateDebuggee': 'no'}, 'terminateDebuggee'),
                                     ('kestrixInput', {'text': 5}, 'text'),
                                     ('kestrixInput', {'end': 'yes'}, 'end')):
            with self.assertRaises(dapclient.DapError) as e:
                c.request(command, args)
            self.assertIn('"%s"' % field, e.exception.message)
        c.request('continue', {'threadId': self.thread})
        self.end_cleanly()


class Ending(AdapterTest):
    def run_spin(self):
        self.launch(SPIN, stopOnEntry=False)
        self.client.request('configurationDone')
        self.client.wait_event('output')
        host = children(self.proc.pid)[0]
        return host, children(host)[0]

    def end_running(self, command):
        c = self.client
        host, python = self.run_spin()
        c.request(command, {'terminateDebuggee': True} if command == 'disconnect' else None)
        if command == 'disconnect':
            # answered once the program is gone, its end told before
            self.assertFalse(alive(python))
            self.assertIn('terminated', c.event_names())
        c.wait_event('exited')
        c.wait_event('terminated')
        self.assertTrue(wait_gone(python), 'the program (%d) still runs' % python)
        if command == 'terminate':
            c.request('disconnect')
        self.assertEqual(0, self.proc.wait(30))
        self.assertTrue(wait_gone(host), 'the debug host (%d) still runs' % host)

    def test_terminate_ends_a_running_program(self):
        self.end_running('terminate')

    def test_disconnect_ends_a_running_program_before_it_is_answered(self):
        self.end_running('disconnect')

    def test_killed_adapter_takes_host_and_program_along(self):
        host, python = self.run_spin()
        os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait(30)
        # The host sees its debugger's connection close while the program runs.
        self.assertTrue(wait_gone(python))
        self.assertTrue(wait_gone(host))

    def test_interpreter_that_exits_at_once_is_reported(self):
        c = self.client
        c.request('initialize', {'adapterID': 'kestrix'})
        with self.assertRaises(dapclient.DapError) as e:
            c.request('launch', {'program': MAIN, 'python': '/bin/false'}, timeout=30)
        self.assertIn('Python interpreter ended (exit code 1)', e.exception.message)


class Streams(AdapterTest):
    def test_one_print_is_one_output_event_and_input_comes_from_requests(self):
        c = self.client
        self.launch(TALK, stopOnEntry=False, redirectInput=True)
        c.request('configurationDone')
        c.request('kestrixInput', {'text': 'bob\nthe rest\n'})
        c.request('kestrixInput', {'end': True})
        self.end_cleanly()
        pieces = [e['body']['output'] for e in c.events
                  if e.get('event') == 'output' and e['body'].get('category') == 'stdout']
        self.assertTrue(any('one-print-of-pieces\n' in p for p in pieces), pieces)
        out = c.output('stdout')
        self.assertIn('tty False False', out)
        self.assertIn('hello bob', out)
        self.assertIn("rest 'the rest\\n'", out)

    def test_a_stranger_on_the_input_port_reads_nothing_of_the_input(self):
        c = self.client
        # A slow interpreter gives the stranger its window before the program connects.
        slow = os.path.join(self.home, 'slowpython')
        with open(slow, 'w') as f:
            f.write('#!/bin/sh\nsleep 1\nexec %s "$@"\n' % sys.executable)
        os.chmod(slow, 0o700)
        c.request('initialize', {'adapterID': 'kestrix'})
        launch = c.send('launch', {'program': TALK, 'python': slow, 'stopOnEntry': False,
                                   'redirectInput': True})
        deadline = time.monotonic() + 20
        argv = []
        while not (argv and argv[0].endswith('kxdebughost')) and time.monotonic() < deadline:
            for pid in children(self.proc.pid):
                with open('/proc/%d/cmdline' % pid, 'rb') as f:
                    argv = f.read().decode('utf-8', 'replace').split('\0')
            time.sleep(0.01)
        text = argv[1].split('\n')
        stranger = socket.create_connection(('127.0.0.1', int(text[7][-4:])))
        stranger.sendall(b'KXPROOF ' + b'0' * 64 + b'\n')
        self.assertTrue(c.response(launch)['success'])
        c.wait_event('initialized')
        c.request('kestrixInput', {'text': 'secret\n', 'end': True})
        c.request('configurationDone')
        c.wait_event('exited')
        self.assertIn('hello secret', c.output('stdout'))
        stranger.settimeout(10)
        self.assertEqual(b'', stranger.recv(100))        # dropped, and told nothing
        stranger.close()

    def test_input_without_redirection_is_refused_and_the_program_reads_end_of_file(self):
        c = self.client
        self.launch(TALK, stopOnEntry=False)
        with self.assertRaises(dapclient.DapError) as e:
            c.request('kestrixInput', {'text': 'x\n'})
        self.assertIn('redirectInput', e.exception.message)
        c.request('configurationDone')
        c.wait_event('exited')
        self.assertIn('EOFError', c.output('stderr'))

    def in_terminal(self, console, kind, program=TALK, code=0, **launch):
        c = self.client
        terminal = {}

        def run_in_terminal(args):
            # What an editor does: the command in a terminal, with the environment given.
            master, slave = pty.openpty()
            # The editor's own environment: no KESTRIX_HOME, a home without Kestrix.
            env = {k: v for k, v in os.environ.items() if k != 'KESTRIX_HOME'}
            env.update(args.get('env') or {}, HOME=self.home)
            proc = subprocess.Popen(args['args'], cwd=args.get('cwd'), env=env, stdin=slave,
                                    stdout=slave, stderr=slave, start_new_session=True)
            os.close(slave)
            terminal.update(fd=master, proc=proc, args=args)
            return {'processId': proc.pid}

        c.reverse['runInTerminal'] = run_in_terminal
        c.request('initialize', {'adapterID': 'kestrix', 'supportsRunInTerminalRequest': True})
        c.request('launch', dict({'program': program, 'python': sys.executable, 'stopOnEntry': False,
                                  'console': console}, **launch))
        c.wait_event('initialized')
        self.assertEqual(kind, terminal['args']['kind'])
        # Secrets travel neither on the command line nor in the environment given.
        self.assertNotIn('KESTRIX_SESSION_KEY', terminal['args'].get('env', {}))
        c.request('configurationDone')
        seen = b''

        def expect(text):
            nonlocal seen
            deadline = time.monotonic() + 30
            while text not in seen:
                ready, _, _ = select.select([terminal['fd']], [], [], max(0, deadline - time.monotonic()))
                self.assertTrue(ready, 'no %r in %r' % (text, seen))
                seen += os.read(terminal['fd'], 4096)

        expect(b'name? ')
        os.write(terminal['fd'], b'alice\n')
        expect(b'hello alice')
        os.write(terminal['fd'], b'\x04')
        self.assertEqual(code, c.wait_event('exited')['exitCode'])
        c.wait_event('terminated')
        self.assertIn(b'tty True True', seen)
        c.request('disconnect')
        self.assertEqual(0, self.proc.wait(30))
        launcher_code = terminal['proc'].wait(30)
        os.close(terminal['fd'])
        return launcher_code

    def test_integrated_terminal_gives_the_program_a_real_terminal(self):
        self.in_terminal('integratedTerminal', 'integrated')

    def test_external_terminal_is_asked_for_as_such(self):
        self.in_terminal('externalTerminal', 'external')

    def test_a_run_without_debugging_in_a_terminal_ends_with_the_programs_exit_code(self):
        program = os.path.join(self.home, 'talk_and_exit.py')
        with open(TALK) as f, open(program, 'w') as out:
            out.write(f.read() + 'sys.exit(7)\n')
        # stopOnEntry would stop a debugged run: this one has no debugger to stop it.
        launcher_code = self.in_terminal('integratedTerminal', 'integrated', program=program, code=7,
                                         noDebug=True, stopOnEntry=True)
        self.assertEqual(7, launcher_code)
        self.assertNotIn('stopped', self.client.event_names())

    def test_an_editor_without_terminals_gets_the_output_in_its_console(self):
        c = self.client
        self.launch(TALK, stopOnEntry=False, console='externalTerminal')
        c.request('configurationDone')
        c.wait_event('exited')
        self.assertIn('no runInTerminal', c.output('console'))
        self.assertIn('tty False False', c.output('stdout'))


if __name__ == '__main__':
    unittest.main()
