"""What another local user can do to a debugged program's service: nothing.

The service's port can be found by anyone on the machine, and the cookie sits
inside the request body, so everything before the cookie check must be cheap
and bounded. The session key must prove every connection the program makes and
never leak into the program.
"""

import hashlib
import hmac
import os
import socket
import time
import xmlrpc.client

from kxfake import KxTestCase, StreamSink, CONTINUE, raw_exchange

KEY = 'f00d' * 16


def status(pid, field):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1])
    raise KeyError(field)


def raw_post(s, head, body=b''):
    """Sends one request as given; returns the whole answer the service sent."""
    return raw_exchange(s, b'POST /RPC2 HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n' +
                        head + b'\r\n' + body)


def request(body_xml):
    return b'<?xml version="1.0"?><methodCall><methodName>Requester.hello</methodName>' \
           b'<params><param>' + body_xml + b'</param></params></methodCall>'


class ServiceLimits(KxTestCase):
    def test_bodies_too_large_deep_or_with_a_dtd_are_refused_unparsed(self):
        s = self.start(self.write('a.py', 'x = 1\n'))
        # Refused from the header: the 100 MB body is never sent, let alone read.
        answer = raw_post(s, b'Content-Length: 100000000\r\n')
        self.assertTrue(answer.startswith(b'HTTP/1.1 413'), answer[:40])
        self.assertLess(status(s.proc.pid, 'VmRSS'), 100_000)     # kB
        cases = {
            'deep': request(b'<value><array><data>' * 5000 + b'</data></array></value>' * 5000),
            'dtd': b'<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "aaaa">]>' +
                   request(b'<value><string>&a;</string></value>'),
            'no length': None,
        }
        for name, body in cases.items():
            with self.subTest(name):
                if body is None:
                    answer = raw_post(s, b'Transfer-Encoding: chunked\r\n', b'0\r\n\r\n')
                    self.assertTrue(answer.startswith(b'HTTP/1.1 411'), answer[:40])
                else:
                    answer = raw_post(s, b'Content-Length: %d\r\n' % len(body), body)
                    self.assertTrue(answer.startswith(b'HTTP/1.1 400'), answer[:40])
        self.assertEqual(s.call('hello'), {'status': 'hello'})
        s.resume(CONTINUE)
        self.assertEqual(s.finish()[0], 0)

    def test_idle_strangers_neither_pile_up_threads_nor_lock_the_host_out(self):
        s = self.start(self.write('a.py', 'x = 1\n'))
        self.assertEqual(s.call('hello'), {'status': 'hello'})
        before = status(s.proc.pid, 'Threads')
        strangers = [socket.create_connection((s.machine, int(s.port))) for _ in range(60)]
        time.sleep(0.5)
        self.assertLessEqual(status(s.proc.pid, 'Threads'), before + 8)
        # The host, with the cookie, still gets every answer.
        for _ in range(3):
            self.assertEqual(s.call('hello'), {'status': 'hello'})
        for c in strangers:
            c.close()
        s.resume(CONTINUE)
        self.assertEqual(s.finish()[0], 0)


class SessionKey(KxTestCase):
    def test_the_key_proves_the_handshake_and_each_stream_and_stays_out_of_the_program(self):
        seen = os.path.join(self.dir, 'seen.txt')
        script = self.write('a.py', '''
            import os, subprocess, sys
            open(%r, 'w').write(repr(os.environ.get('KESTRIX_SESSION_KEY')) + ' ' +
                               subprocess.run(['sh', '-c', 'echo "$KESTRIX_SESSION_KEY"'],
                                              capture_output=True, text=True).stdout.strip())
            print('out')
        ''' % seen)
        s = self.start(script, env=dict(os.environ, KESTRIX_SESSION_KEY=KEY))
        nonce, _, mac = s.cookie.rpartition('.')
        expected = hmac.new(KEY.encode(), ('handshake:%s:%s:%s' % (s.machine, s.port, nonce))
                            .encode(), hashlib.sha256).hexdigest()
        self.assertTrue(hmac.compare_digest(mac, expected))
        sink = StreamSink()
        s.call('redirectStdout', port=sink.port)
        s.resume(CONTINUE)
        data = sink.wait_for('out')
        proof = hmac.new(KEY.encode(), ('redirect:stdout:%d' % sink.port).encode(),
                         hashlib.sha256).hexdigest()
        self.assertEqual(data, 'KXPROOF %s\nout\n' % proof)
        self.assertEqual(s.finish()[0], 0)
        with open(seen) as f:
            self.assertEqual(f.read(), 'None ')

    def test_the_key_file_names_the_key_for_a_remote_program(self):
        path = os.path.join(self.dir, 'remote.key')
        with open(path, 'w') as f:
            f.write(KEY + '\n')
        env = dict(os.environ, KESTRIX_SESSION_KEY_FILE=path)
        env.pop('KESTRIX_SESSION_KEY', None)
        s = self.start(self.write('a.py', 'x = 1\n'), env=env)
        nonce, _, mac = s.cookie.rpartition('.')
        expected = hmac.new(KEY.encode(), ('handshake:%s:%s:%s' % (s.machine, s.port, nonce))
                            .encode(), hashlib.sha256).hexdigest()
        self.assertEqual(mac, expected)
        s.resume(CONTINUE)
        self.assertEqual(s.finish()[0], 0)

    def test_known_answer_of_the_proof(self):
        # RFC 4231, test case 2: both sides of the session compute this HMAC.
        self.assertEqual(hmac.new(b'Jefe', b'what do ya want for nothing?', hashlib.sha256)
                         .hexdigest(),
                         '5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843')
