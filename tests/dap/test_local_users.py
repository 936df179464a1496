"""Another user on the same machine against a `kestrix dap` session.

Every port of a session is on a command line that any local user can read in
/proc. Here a stranger reads them while the program starts (a slow interpreter
gives it the time) and races the program: a forged handshake pointing the host
at the stranger's own service, and text pushed into the program's standard
output and error. None of it may reach the session.
"""
import os
import shutil
import socket
import stat
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dapclient  # noqa: E402
from test_dap_session import BIN, children  # noqa: E402


def cmdline(pid):
    with open('/proc/%d/cmdline' % pid, 'rb') as f:
        return f.read().decode('utf-8', 'replace').split('\0')


def wait_for(find, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.01)
    raise AssertionError('not found in time')


class Stranger(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='kxstranger-')
        self.home = os.path.join(self.dir, 'home')
        os.mkdir(self.home)
        # The interpreter takes a second to start: the stranger's window.
        self.python = os.path.join(self.dir, 'slowpython')
        with open(self.python, 'w') as f:
            f.write('#!/bin/sh\nsleep 1\nexec %s "$@"\n' % sys.executable)
        os.chmod(self.python, stat.S_IRWXU)
        self.script = os.path.join(self.dir, 'prog.py')
        with open(self.script, 'w') as f:
            f.write('import sys\nprint("real output")\nprint("real error", file=sys.stderr)\n')
        env = dict(os.environ, KESTRIX_HOME=self.home)
        self.client, self.proc = dapclient.spawn([os.path.join(BIN, 'kestrix'), 'dap'], env=env)
        self.sockets = []

    def tearDown(self):
        for s in self.sockets:
            s.close()
        self.client.close()
        self.proc.wait(30)
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def connect(self, port, text=b''):
        s = socket.create_connection(('127.0.0.1', port))
        self.sockets.append(s)
        if text:
            s.sendall(text)
        return s

    def test_forged_handshake_and_injected_output_do_not_reach_the_session(self):
        c = self.client
        c.request('initialize', {'adapterID': 'kestrix'})
        c.send('launch', {'program': self.script, 'python': self.python,
                          'stopOnEntry': False})

        host = wait_for(lambda: next((p for p in children(self.proc.pid)
                                      if cmdline(p)[0].endswith('kxdebughost')), None))
        text = cmdline(host)[1].split('\n')
        out_port, err_port = int(text[6][-4:]), int(text[8][-4:])
        starter = wait_for(lambda: children(host) and children(host)[0])
        args = wait_for(lambda: 'localhost' in cmdline(starter) and cmdline(starter))
        listener_port = int(args[args.index('localhost') + 1])

        # The stranger's own service, where a forged handshake would send the host.
        trap = socket.socket()
        trap.bind(('127.0.0.1', 0))
        trap.listen(8)
        trap.setblocking(False)
        self.sockets.append(trap)
        forged = '127.0.0.1:%d:forgedcookie' % trap.getsockname()[1]
        self.connect(listener_port, forged.encode()).close()
        self.connect(listener_port)                      # and one that holds the line
        for port in (out_port, err_port):
            self.connect(port, b'INJECTED\n')
            self.connect(port, b'KXPROOF ' + b'0' * 64 + b'\nFORGED\n')
            self.connect(port)                           # silent

        c.wait_event('initialized')
        c.request('configurationDone')
        c.wait_event('exited')
        c.wait_event('terminated')
        out, err = c.output('stdout'), c.output('stderr')
        self.assertIn('real output', out)
        self.assertIn('real error', err)
        for text in (out, err):
            self.assertNotIn('INJECTED', text)
            self.assertNotIn('FORGED', text)
        with self.assertRaises(BlockingIOError):
            trap.accept()                                # the host never called the stranger
        c.request('disconnect')


if __name__ == '__main__':
    unittest.main()
