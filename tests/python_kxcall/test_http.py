"""The service's HTTP: connections kept between calls, or closed, as the client likes."""

import http.client
import socket
import xmlrpc.client

from kxfake import KxTestCase, CONTINUE, raw_exchange


class HttpTest(KxTestCase):
    def connect(self, s):
        conn = http.client.HTTPConnection(s.machine, int(s.port), timeout=30)
        self.addCleanup(conn.close)
        return conn

    def post(self, conn, s, method, path='/RPC2', headers=None, **members):
        params = {'cookie': s.cookie}
        params.update(members)
        body = xmlrpc.client.dumps((params,), 'Requester.' + method)
        conn.request('POST', path, body, dict({'Content-Type': 'text/xml'}, **(headers or {})))
        resp = conn.getresponse()
        return resp, resp.read()

    @staticmethod
    def client_port(conn):
        return conn.sock.getsockname()[1] if conn.sock else None

    def test_calls_share_one_connection_until_the_client_or_an_error_ends_it(self):
        s = self.start(self.write('a.py', 'x = 1\n'))
        conn = self.connect(s)
        resp, body = self.post(conn, s, 'hello')
        self.assertEqual(resp.status, 200)
        self.assertEqual(xmlrpc.client.loads(body)[0][0], {'status': 'hello'})
        port = self.client_port(conn)
        # A fault is a normal answer: the connection stays.
        resp, body = self.post(conn, s, 'noSuchMethod')
        self.assertEqual(resp.status, 200)
        self.assertFalse(resp.will_close)
        with self.assertRaises(xmlrpc.client.Fault):
            xmlrpc.client.loads(body)
        resp, _ = self.post(conn, s, 'hello')
        self.assertEqual(self.client_port(conn), port)
        # Anything but 200 closes it, since the request body may be left unread.
        resp, _ = self.post(conn, s, 'hello', path='/other')
        self.assertEqual(resp.status, 404)
        self.assertTrue(resp.will_close)
        # A client asking to close gets its answer, then the close.
        conn = self.connect(s)
        resp, body = self.post(conn, s, 'hello', headers={'Connection': 'close'})
        self.assertEqual(resp.status, 200)
        self.assertEqual(conn.sock.recv(1), b'')

    def test_http10_client_gets_one_answer_per_connection(self):
        s = self.start(self.write('a.py', 'x = 1\n'))
        body = xmlrpc.client.dumps(({'cookie': s.cookie},), 'Requester.hello').encode()
        with socket.create_connection((s.machine, int(s.port)), timeout=30) as sock:
            sock.sendall(b'POST /RPC2 HTTP/1.0\r\nContent-Type: text/xml\r\n'
                         b'Content-Length: %d\r\n\r\n' % len(body) + body)
            data = b''
            while True:                     # the service closes after its answer
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
        self.assertTrue(data.startswith(b'HTTP/1.1 200'), data[:40])
        self.assertIn(b'<string>hello</string>', data)

    def test_program_end_is_not_held_by_an_idle_kept_connection(self):
        s = self.start(self.write('a.py', 'x = 1\n'))
        idle = self.connect(s)
        resp, _ = self.post(idle, s, 'hello')
        self.assertEqual(resp.status, 200)
        # The idle connection stays open while the program runs to its end; the
        # service must still exit by itself (well before the connection time-out).
        s.resume(CONTINUE)
        code, _, _ = s.finish(timeout=30)
        self.assertEqual(code, 0)
        self.assertEqual(s.last_status, 'ended')

    def test_calls_hurry_the_lock_hand_over_and_leave_the_programs_pace_as_it_was(self):
        path = self.write('a.py', 'import sys\nsys.setswitchinterval(0.01)\n'
                                  'x = 1\nprint(sys.getswitchinterval())\n')
        s = self.start(path)
        s.add_breakpoint(path, 3)
        self.assertEqual(s.resume(CONTINUE)['status'], 'stopped')
        # Inside a call the hand-over is quick; the program's own 10 ms comes back after.
        self.assertLess(float(s.evaluate('sys.getswitchinterval()')['value']), 0.001)
        conn = self.connect(s)
        self.post(conn, s, 'hello', path='/other')  # an answer that ends its connection
        s.resume(CONTINUE)
        code, out, _ = s.finish(timeout=30)
        self.assertEqual(code, 0)
        self.assertEqual(out.split(), ['0.01'])


class RequestHeadTest(KxTestCase):
    def test_request_lines_and_fields_as_a_standard_server_reads_them(self):
        s = self.start(self.write('a.py', 'x = 1\n'))
        body = xmlrpc.client.dumps(({'cookie': s.cookie},), 'Requester.hello').encode()
        call = b'POST /RPC2 HTTP/1.1\r\nHost: x\r\n'
        many = b''.join(b'X-%d: y\r\n' % i for i in range(101))
        cases = [
            # (what, request, continue first, answer starts with, says hello)
            ('plain', call + b'Content-Length: %d\r\n\r\n' % len(body) + body, False,
             b'HTTP/1.1 200', True),
            ('any case, spaces, a folded field, a repeated one',
             call + b'X-Long: a\r\n  b\r\ncOnTeNt-LeNgTh:  %d \r\nX-Spaced : 1\r\nContent-Length: 1\r\n\r\n'
             % len(body) + body, False, b'HTTP/1.1 200', True),
            ('body after an interim answer',
             call + b'Expect: 100-continue\r\nContent-Length: %d\r\n\r\n' % len(body) + body,
             True, b'HTTP/1.1 200', True),
            ('a path of several slashes', call.replace(b' /RPC2', b' //RPC2') +
             b'Content-Length: %d\r\n\r\n' % len(body) + body, False, b'HTTP/1.1 200', True),
            ('another path', call.replace(b'/RPC2', b'/x') + b'Content-Length: 0\r\n\r\n',
             False, b'HTTP/1.1 404', False),
            # A request line without a version it can answer in gets the error page alone.
            ('not a version', b'POST /RPC2 HTTQ/1.1\r\n\r\n', False, b'<!DOCTYPE', False),
            ('a later version', b'POST /RPC2 HTTP/2.0\r\n\r\n', False, b'<!DOCTYPE', False),
            ('two words', b'POST /RPC2\r\n\r\n', False, b'<!DOCTYPE', False),
            ('another method', b'GET /RPC2 HTTP/1.1\r\n\r\n', False, b'HTTP/1.1 501', False),
            ('too many fields', call + many + b'\r\n', False, b'HTTP/1.1 431', False),
            ('a field too long', call + b'X: ' + b'y' * 70000 + b'\r\n\r\n', False,
             b'HTTP/1.1 431', False),
        ]
        for what, raw, wait, status, hello in cases:
            with self.subTest(what):
                answer = raw_exchange(s, raw, wait)
                self.assertTrue(answer.startswith(status), answer[:60])
                self.assertEqual(b'<string>hello</string>' in answer, hello)
        self.assertEqual(s.call('hello'), {'status': 'hello'})
        s.resume(CONTINUE)
        self.assertEqual(s.finish()[0], 0)
