"""A tiny stand-in for the debug host: listener, handshake and XML-RPC calls."""

import os
import socket
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest
import xmlrpc.client

HERE = os.path.dirname(os.path.abspath(__file__))
KXCALL = os.environ.get('KXCALL') or os.path.join(HERE, '..', '..', 'python', 'kxcall.py')

STEP_INTO, STEP_OVER, STEP_OUT, CONTINUE = 1, 2, 3, 4


def raw_exchange(s, raw, wait_continue=False):
    """Sends raw bytes to a session's service (with wait_continue, the head first and
    the body after an interim 100 answer); returns all it answered."""
    with socket.create_connection((s.machine, int(s.port)), timeout=30) as sock:
        if wait_continue:
            head, _, body = raw.partition(b'\r\n\r\n')
            sock.sendall(head + b'\r\n\r\n')
            interim = sock.recv(65536)
            if not interim.startswith(b'HTTP/1.1 100'):
                return interim
            raw = body
        sock.sendall(raw)
        sock.shutdown(socket.SHUT_WR)   # a kept connection ends after its answer
        data = b''
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return data
            data += chunk


class StreamSink:
    """Accepts one connection on an ephemeral port and collects what arrives."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.data = b''
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        conn, _ = self.listener.accept()
        self.listener.close()
        with self.cond:
            self.conn = conn
            self.cond.notify_all()
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            with self.cond:
                self.data += chunk
                self.cond.notify_all()
        conn.close()

    def wait_for(self, text, timeout=20):
        """The collected text once it contains `text`."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while text.encode() not in self.data:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError('%r not received; got %r' % (text, self.data))
                self.cond.wait(left)
            return self.data.decode('utf-8', 'replace')

    def send(self, text):
        with self.cond:
            while self.conn is None:
                self.cond.wait(10)
        self.conn.sendall(text.encode())


class Session:
    """One debugged script: starts kxcall.py and speaks to its service."""

    def __init__(self, script, args=(), machine='localhost', env=None):
        listener = socket.socket()
        listener.bind(('127.0.0.1', 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        listener.settimeout(30)
        self.proc = subprocess.Popen(
            [sys.executable, KXCALL, machine, str(port), '"%s" ' % script] + list(args),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=env)
        try:
            conn, _ = listener.accept()
        finally:
            listener.close()
        with conn:
            conn.settimeout(30)
            data = b''
            while True:
                chunk = conn.recv(2000)
                if not chunk:
                    break
                data += chunk
        self.handshake = data.decode()
        self.machine, self.port, self.cookie = self.handshake.split(':', 2)
        self.url = 'http://%s:%s/RPC2' % (self.machine, self.port)
        self.proxy = xmlrpc.client.ServerProxy(self.url)

    def call(self, method, **members):
        params = {'cookie': self.cookie}
        params.update(members)
        return getattr(self.proxy, 'Requester.' + method)(params)

    def side_call(self, method, **members):
        """A call on a connection of its own, made while another call waits."""
        params = {'cookie': self.cookie}
        params.update(members)
        return getattr(xmlrpc.client.ServerProxy(self.url), 'Requester.' + method)(params)

    def resume(self, request):
        return self.call('resumeExecution', request=request)

    def frames(self):
        return self.call('getFrames')['frames']

    def where(self):
        f = self.frames()[0]
        return os.path.basename(f['file']), f['lineno'], f['where']

    def evaluate(self, expr, frame_index=0, radix=10):
        return self.call('getDebugPropertyInfo', frame_index=frame_index, expr=expr,
                         radix=radix)['propertyInfo']

    def add_breakpoint(self, path, line):
        return self.call('addBreakpoint', file='file://' + path, lineno=line,
                         temporary=False, cond='')['breakpointNumber']

    def finish(self, timeout=30):
        """Asks hello as the host does after the end, then waits for the process to
        exit by itself; returns (code, stdout, stderr)."""
        try:
            self.last_status = self.call('hello')['status']
        except OSError:
            self.last_status = None
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out.decode(), err.decode()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()


class KxTestCase(unittest.TestCase):
    """Writes fixture scripts into a private temporary directory."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.realpath(self.tmp.name)
        os.environ['KESTRIX_HOME'] = os.path.join(self.dir, 'home')
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        self.tmp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, 'w') as f:
            f.write(textwrap.dedent(text).lstrip('\n'))
        return path

    def start(self, script, *args, **kw):
        s = Session(script, args, **kw)
        self.sessions.append(s)
        return s
