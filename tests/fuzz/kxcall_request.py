#!/usr/bin/env python3
"""Fuzzes kxcall.py's request handling: mutated XML-RPC bodies go through the path
the service's handler takes for every POST (its body check, then the server's
parse and dispatch into the Requester service), with the real service object.

A finding is an exception that escapes, an answer that is not XML-RPC, or one
input that takes longer than TIME_LIMIT seconds.

  kxcall_request.py --replay DIR...        every saved input once (a test)
  kxcall_request.py --seconds N [--corpus DIR] [--findings DIR]
"""
import argparse
import os
import random
import re
import signal
import sys
import time
import xmlrpc.client

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'python'))
import kxcall  # noqa: E402

COOKIE = 'fuzzcookie'
TIME_LIMIT = 5

TOKENS = [b'<value>', b'</value>', b'<struct>', b'</struct>', b'<member>', b'</member>',
          b'<name>', b'</name>', b'<array>', b'<data>', b'</data>', b'</array>',
          b'<string>', b'</string>', b'<int>', b'<i4>', b'<boolean>', b'<double>',
          b'<base64>', b'<dateTime.iso8601>', b'<nil/>', b'<params>', b'<param>',
          b'<methodCall>', b'<methodName>', b'<!DOCTYPE a [<!ENTITY e "xxxxxxxx">]>',
          b'&e;', b'&amp;', b'&#0;', b'&#x10FFFF;', b'<![CDATA[', b']]>', b'<!--', b'-->',
          b'<?xml version="1.0" encoding="utf-16"?>', b'\xef\xbb\xbf', b'\x00', b'\xff',
          b'cookie', COOKIE.encode(), b'Requester.', b'frame_index', b'radix', b'expr',
          b'-2147483649', b'99999999999999999999', b'1e308', b'nan']


class Service(kxcall.Service):
    """The real service; only the calls that would connect elsewhere are stopped
    after reading their arguments."""

    def m_redirectStdout(self, a):
        int(a['port'])
        return {}

    m_redirectStderr = m_redirectStdin = m_redirectStdout


class Refused(Exception):
    pass


def make_server():
    server = kxcall._Server(('127.0.0.1', 0), requestHandler=kxcall._Handler, logRequests=False,
                            allow_none=False, encoding='utf-8')
    try:
        service = Service(kxcall.Debugger(), COOKIE, 'localhost')
    except TypeError:
        service = Service(kxcall.Debugger(), COOKIE, 'localhost', '')
    if hasattr(service, 'server'):
        service.server = server
    server.register_instance(service)
    return server


def handler_for(server):
    """A request handler without a connection: what decode_request_content needs."""
    h = kxcall._Handler.__new__(kxcall._Handler)
    h.server = server
    h.headers = {}
    h.path = '/RPC2'

    def send_error(code, message=None, explain=None):
        raise Refused(code)
    h.send_error = send_error
    return h


def _timeout(signum, frame):
    raise TimeoutError('input took longer than %d s' % TIME_LIMIT)


def run_one(server, handler, body):
    """Handles one body; returns an outcome label, raises on a finding."""
    signal.alarm(TIME_LIMIT)
    try:
        try:
            data = handler.decode_request_content(body)
        except Refused as e:
            return 'refused %s' % e
        if data is None:
            return 'refused'
        answer = server._marshaled_dispatch(data, None, '/RPC2')
    finally:
        signal.alarm(0)
    if not isinstance(answer, bytes):
        raise AssertionError('answer is not bytes: %r' % type(answer))
    try:
        xmlrpc.client.loads(answer)
    except xmlrpc.client.Fault as f:
        # the kind of fault, without the numbers and names it quotes
        return 'fault %d %s' % (f.faultCode, re.sub(r"[0-9]+|'[^']*'", '', f.faultString)[:60])
    return 'result'


def mutate(rng, body, pool):
    b = bytearray(body)
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(7)
        pos = rng.randint(0, len(b))
        if op == 0 and b:
            b[min(pos, len(b) - 1)] = rng.randrange(256)
        elif op == 1:
            b[pos:pos] = rng.choice(TOKENS)
        elif op == 2 and b:
            end = min(len(b), pos + rng.randint(1, 32))
            del b[pos:end]
        elif op == 3 and b:
            start = rng.randrange(len(b))
            chunk = b[start:start + rng.randint(1, 64)]
            b[pos:pos] = chunk * rng.randint(1, 8)
        elif op == 4:
            other = rng.choice(pool)
            if other:
                start = rng.randrange(len(other))
                b[pos:pos] = other[start:start + rng.randint(1, 128)]
        elif op == 5:
            b[pos:pos] = str(rng.choice([0, -1, 1 << 31, -(1 << 31) - 1, 10 ** 30])).encode()
        elif op == 6:
            # nesting: wrap a stretch in many levels
            depth = rng.choice([2, 64, 65, 1000])
            b[pos:pos] = b'<value><array><data>' * depth
    if len(b) > 1 << 21:
        del b[1 << 21:]
    return bytes(b)


def load_dir(path):
    out = []
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        if os.path.isfile(full):
            with open(full, 'rb') as f:
                out.append((name, f.read()))
    return out


def replay(dirs):
    server = make_server()
    handler = handler_for(server)
    count = 0
    for d in dirs:
        for name, body in load_dir(d):
            try:
                outcome = run_one(server, handler, body)
            except Exception as e:
                print('replay: %s: finding: %r' % (name, e), file=sys.stderr)
                return 1
            print('replay: %s: %s' % (name, outcome), file=sys.stderr)
            count += 1
    server.server_close()
    if not count:
        print('replay: no inputs', file=sys.stderr)
        return 2
    print('replay: %d inputs ran clean' % count)
    return 0


def fuzz(seconds, corpus, findings, seed):
    import hashlib
    rng = random.Random(seed)
    server = make_server()
    handler = handler_for(server)
    pool = [body for _, body in load_dir(corpus)]
    seen = set()
    for body in pool:
        seen.add(run_one(server, handler, body))
    os.makedirs(findings, exist_ok=True)
    start = time.monotonic()
    runs = found = 0
    while time.monotonic() - start < seconds:
        body = mutate(rng, rng.choice(pool), pool)
        runs += 1
        try:
            outcome = run_one(server, handler, body)
        except Exception as e:
            found += 1
            name = 'crash-' + hashlib.sha1(body).hexdigest()
            with open(os.path.join(findings, name), 'wb') as f:
                f.write(body)
            print('fuzz: finding %r saved as %s' % (e, name), file=sys.stderr)
            continue
        if outcome not in seen and len(pool) < 4096:
            # a new kind of answer: keep the input to mutate further
            seen.add(outcome)
            pool.append(body)
    elapsed = time.monotonic() - start
    print('fuzz: kxcall_request: %d runs in %.0f s, %.0f exec/s, %d findings, %d outcomes'
          % (runs, elapsed, runs / max(elapsed, 1e-9), found, len(seen)))
    server.server_close()
    return 1 if found else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--replay', nargs='+', metavar='DIR')
    p.add_argument('--seconds', type=float, default=60)
    p.add_argument('--corpus', default=os.path.join(HERE, 'corpus', 'kxcall_request'))
    p.add_argument('--findings', default='fuzz-findings/kxcall_request')
    p.add_argument('--seed', type=int, default=None)
    a = p.parse_args()
    signal.signal(signal.SIGALRM, _timeout)
    if a.replay:
        return replay(a.replay)
    return fuzz(a.seconds, a.corpus, a.findings, a.seed)


if __name__ == '__main__':
    sys.exit(main())
