import socket
import subprocess
import sys
import unittest
import xmlrpc.client

from kxfake import KXCALL, KxTestCase, Session, CONTINUE


def outward_address():
    """A non-loopback IPv4 address of this machine, or None."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.connect(('192.0.2.1', 9))          # no packet is sent for UDP connect
        addr = s.getsockname()[0]
    except OSError:
        return None
    finally:
        s.close()
    return None if addr.startswith('127.') else addr


class HandshakeTest(KxTestCase):
    def test_handshake_announces_loopback_service_with_random_cookie(self):
        script = self.write('a.py', 'x = 1\n')
        s1 = self.start(script)
        s2 = self.start(script)
        self.assertEqual(s1.machine, '127.0.0.1')
        self.assertTrue(s1.port.isdigit())
        self.assertRegex(s1.cookie, r'^[0-9a-f]{32}$')
        self.assertNotEqual(s1.cookie, s2.cookie)
        self.assertEqual(s1.call('hello'), {'status': 'hello'})
        self.assertEqual(s1.call('getContextNamesAsString', frame_index=0)['names'],
                         'locals globals')

    def test_calls_without_the_right_cookie_are_refused(self):
        s = self.start(self.write('a.py', 'x = 1\n'))
        rpc = s.proxy
        cases = [
            ('wrong cookie', lambda: rpc.__getattr__('Requester.hello')({'cookie': 'x' * 32})),
            ('cookie prefix', lambda: rpc.__getattr__('Requester.hello')({'cookie': s.cookie[:8]})),
            ('no cookie', lambda: rpc.__getattr__('Requester.hello')({})),
            ('no struct', lambda: rpc.__getattr__('Requester.hello')(s.cookie)),
            ('resume with wrong cookie',
             lambda: rpc.__getattr__('Requester.resumeExecution')({'cookie': 'bad', 'request': 4})),
        ]
        for name, call in cases:
            with self.subTest(name):
                with self.assertRaises(xmlrpc.client.Fault):
                    call()
        with self.assertRaises(xmlrpc.client.Fault):
            s.call('noSuchMethod')
        # Refused calls changed nothing: the program still waits at its start.
        self.assertEqual(s.call('hello'), {'status': 'hello'})
        s.resume(CONTINUE)
        self.assertEqual(s.finish()[0], 0)

    def test_only_rpc2_path_is_served(self):
        s = self.start(self.write('a.py', 'x = 1\n'))
        other = xmlrpc.client.ServerProxy('http://%s:%s/other' % (s.machine, s.port))
        with self.assertRaises(xmlrpc.client.ProtocolError):
            getattr(other, 'Requester.hello')({'cookie': s.cookie})

    def test_remote_mode_binds_and_announces_the_reachable_address(self):
        addr = outward_address()
        if addr is None:
            self.skipTest('no non-loopback address')
        script = self.write('a.py', 'x = 1\n')
        listener = socket.socket()
        listener.bind((addr, 0))
        listener.listen(1)
        listener.settimeout(30)
        proc = subprocess.Popen([sys.executable, KXCALL, addr, str(listener.getsockname()[1]),
                                 script], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            conn, _ = listener.accept()
            data = conn.recv(2000).decode()
            conn.close()
            machine, port, cookie = data.split(':', 2)
            self.assertEqual(machine, addr)
            rpc = xmlrpc.client.ServerProxy('http://%s:%s/RPC2' % (machine, port))
            self.assertEqual(getattr(rpc, 'Requester.hello')({'cookie': cookie}),
                             {'status': 'hello'})
            getattr(rpc, 'Requester.resumeExecution')({'cookie': cookie, 'request': CONTINUE})
            self.assertEqual(getattr(rpc, 'Requester.hello')({'cookie': cookie}),
                             {'status': 'ended'})
            proc.communicate(timeout=30)
            self.assertEqual(proc.returncode, 0)
        finally:
            listener.close()
            if proc.poll() is None:
                proc.kill()
                proc.communicate()



class CommandLineTest(unittest.TestCase):
    def test_port_text_and_quoted_script(self):
        import importlib.util
        spec = importlib.util.spec_from_file_location('kxcall_under_test', KXCALL)
        mod = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mod)
        cases = [
            (['localhost', '000000000000009000', '"/tmp/a b.py" ', '-x'],
             ('localhost', 9000, '/tmp/a b.py', ['-x'])),
            # ports above 32767 are written as negative 16-bit values
            (['localhost', '-000000000000025536', '"/tmp/a.py" '],
             ('localhost', 40000, '/tmp/a.py', [])),
        ]
        for argv, expected in cases:
            with self.subTest(argv=argv):
                self.assertEqual(mod.parse_command_line(argv), expected)


if __name__ == '__main__':
    unittest.main()
