"""A small Debug Adapter Protocol client for tests and benchmarks.

It speaks to an adapter over a pair of byte streams (a child's stdio, or a socket),
reads on a thread of its own, and lets the caller wait for responses and events
with a deadline, so that a broken adapter fails a test instead of hanging it.
"""
import json
import os
import queue
import select
import socket
import subprocess
import threading
import time

DEFAULT_TIMEOUT = 60.0


class DapError(Exception):
    """A request answered with success false; .message is the adapter's text."""

    def __init__(self, response):
        self.response = response
        self.message = response.get('message', '')
        super().__init__('%s failed: %s' % (response.get('command'), self.message))


class Timeout(Exception):
    pass


def frame(message):
    body = json.dumps(message).encode('utf-8')
    return b'Content-Length: %d\r\n\r\n' % len(body) + body


class MessageReader:
    def __init__(self, read):
        self.read = read            # read(n) -> bytes, b'' at end
        self.buffer = b''

    def holds_message(self):
        """Whether a whole message is already buffered (no read is needed for it)."""
        head, sep, rest = self.buffer.partition(b'\r\n\r\n')
        if not sep:
            return False
        for line in head.split(b'\r\n'):
            name, _, value = line.partition(b':')
            if name.strip().lower() == b'content-length':
                return len(rest) >= int(value.strip())
        return True                     # next() reports the missing length

    def next(self):
        while b'\r\n\r\n' not in self.buffer:
            chunk = self.read(65536)
            if not chunk:
                return None
            self.buffer += chunk
        head, _, rest = self.buffer.partition(b'\r\n\r\n')
        length = None
        for line in head.split(b'\r\n'):
            name, _, value = line.partition(b':')
            if name.strip().lower() == b'content-length':
                length = int(value.strip())
        if length is None:
            raise ValueError('message without Content-Length: %r' % head)
        while len(rest) < length:
            chunk = self.read(65536)
            if not chunk:
                return None
            rest += chunk
        self.buffer = rest[length:]
        return json.loads(rest[:length].decode('utf-8'))


class Client:
    """readable(timeout) -> bool, when given, makes the client read on the caller's
    thread while it waits (as an editor's single event loop does), with no reader
    thread between the adapter and the caller; a benchmark uses it so that the
    client's own hand-offs stay out of what it measures."""

    def __init__(self, read, write, close=None, readable=None):
        self._write = write
        self._close = close
        self._reader = MessageReader(read)
        self._seq = 0
        self._lock = threading.Lock()
        self._cond = threading.Condition()
        self._responses = {}
        self.events = []            # every event, in arrival order
        self._event_index = 0       # events before this index were waited for already
        self.closed = False
        # Requests the adapter sends us (runInTerminal): command -> handler(arguments)
        # returning the response body, or raising to refuse.
        self.reverse = {}
        self.reverse_requests = []
        self._readable = readable
        self._thread = None
        if readable is None:
            self._thread = threading.Thread(target=self._run, daemon=True)
            self._thread.start()

    # -- transport ---------------------------------------------------------

    def _take(self, message):
        with self._cond:
            if message.get('type') == 'response':
                self._responses[message['request_seq']] = message
            elif message.get('type') == 'event':
                self.events.append(message)
            elif message.get('type') == 'request':
                self.reverse_requests.append(message)
                threading.Thread(target=self._answer, args=(message,), daemon=True).start()
            self._cond.notify_all()

    def _run(self):
        try:
            while True:
                message = self._reader.next()
                if message is None:
                    break
                self._take(message)
        except (OSError, ValueError):
            pass
        finally:
            with self._cond:
                self.closed = True
                self._cond.notify_all()

    def _wait(self, left):
        """Waits up to left seconds for news: on the condition, or by reading one
        message on this thread."""
        if self._readable is None:
            self._cond.wait(left)
            return
        if not self._reader.holds_message() and not self._readable(left):
            return
        try:
            message = self._reader.next()
        except (OSError, ValueError):
            message = None
        if message is None:
            self.closed = True
        else:
            self._take(message)

    def _answer(self, request):
        handler = self.reverse.get(request.get('command'))
        response = {'type': 'response', 'request_seq': request.get('seq'),
                    'command': request.get('command')}
        try:
            if handler is None:
                raise ValueError('not supported by this client')
            response.update(success=True, body=handler(request.get('arguments') or {}) or {})
        except Exception as e:  # the adapter hears why
            response.update(success=False, message=str(e))
        with self._lock:
            self._seq += 1
            response['seq'] = self._seq
            self._write(frame(response))

    def send_raw(self, data):
        """Bytes as they are, for tests of broken input."""
        with self._lock:
            self._write(data)

    def send(self, command, arguments=None):
        with self._lock:
            self._seq += 1
            seq = self._seq
            message = {'seq': seq, 'type': 'request', 'command': command}
            if arguments is not None:
                message['arguments'] = arguments
            self._write(frame(message))
        return seq

    def response(self, seq, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        with self._cond:
            while seq not in self._responses:
                left = deadline - time.monotonic()
                if self.closed:
                    raise Timeout('adapter closed before answering request %d' % seq)
                if left <= 0:
                    raise Timeout('no answer to request %d' % seq)
                self._wait(left)
            return self._responses.pop(seq)

    def request(self, command, arguments=None, timeout=DEFAULT_TIMEOUT):
        """Sends and waits; returns the body, raises DapError on failure."""
        r = self.response(self.send(command, arguments), timeout)
        if not r.get('success'):
            raise DapError(r)
        return r.get('body') or {}

    def wait_event(self, name, timeout=DEFAULT_TIMEOUT, **match):
        """The next event called name (after those already waited for) whose body
        has the given values."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for i in range(self._event_index, len(self.events)):
                    e = self.events[i]
                    body = e.get('body') or {}
                    if e.get('event') == name and all(body.get(k) == v for k, v in match.items()):
                        self._event_index = i + 1
                        return body
                left = deadline - time.monotonic()
                if left <= 0 or (self.closed and (self._thread is None or
                                                  not self._thread.is_alive())):
                    raise Timeout('no %s event' % name)
                self._wait(min(left, 0.5))

    def event_names(self):
        with self._cond:
            return [e.get('event') for e in self.events]

    def output(self, category=None):
        with self._cond:
            return ''.join((e.get('body') or {}).get('output', '') for e in self.events
                           if e.get('event') == 'output' and
                           (category is None or (e.get('body') or {}).get('category') == category))

    def close(self):
        if self._close:
            self._close()


def spawn(argv, env=None, cwd=None, stderr=None, same_thread=False):
    """Starts an adapter that speaks on its stdio; returns (client, process).
    same_thread: the client reads on the caller's thread (see Client)."""
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=stderr, env=env, cwd=cwd, bufsize=0)

    def write(data):
        proc.stdin.write(data)
        proc.stdin.flush()

    def close():
        try:
            proc.stdin.close()
        except OSError:
            pass

    readable = None
    if same_thread:
        def readable(timeout):
            return bool(select.select([proc.stdout], [], [], timeout)[0])
    return Client(proc.stdout.read, write, close, readable), proc



def launched(argv, launch, env=None, configure=None, same_thread=False):
    """Starts an adapter and launches through it: initialize, launch, the initialized
    event, configure(client) (breakpoints and the like), configurationDone. The launch
    must succeed; returns (client, process)."""
    client, proc = spawn(argv, env=env, stderr=subprocess.DEVNULL, same_thread=same_thread)
    try:
        client.request('initialize', {'adapterID': 'bench', 'clientID': 'bench',
                                      'linesStartAt1': True, 'columnsStartAt1': True,
                                      'pathFormat': 'path'})
        # Some adapters answer launch only after configurationDone: do not wait on it yet.
        launch_seq = client.send('launch', launch)
        client.wait_event('initialized')
        if configure:
            configure(client)
        client.request('configurationDone')
        r = client.response(launch_seq)
        if not r.get('success'):
            raise RuntimeError('launch failed: %s' % r.get('message'))
    except BaseException:
        client.close()
        proc.kill()
        proc.wait()
        raise
    return client, proc


def end(client, proc, disconnect=True):
    """Ends a session: disconnect, ending the program (an adapter that cannot answer is
    not waited for), then close and wait for the adapter, killed after 15 seconds."""
    if disconnect:
        try:
            client.request('disconnect', {'terminateDebuggee': True}, timeout=10)
        except (DapError, Timeout):
            pass
    client.close()
    try:
        proc.wait(15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def connect(host, port, timeout=10.0):
    """A client over TCP (an adapter listening on a port)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            sock = socket.create_connection((host, port), timeout=2)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
    sock.settimeout(None)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return Client(sock.recv, sock.sendall, sock.close)


# -- the processes of a session ---------------------------------------------


def children(pid):
    """Direct children of a process, from /proc."""
    found = []
    try:
        for tid in os.listdir('/proc/%d/task' % pid):
            with open('/proc/%d/task/%s/children' % (pid, tid)) as f:
                found += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return found


def alive(pid):
    try:
        with open('/proc/%d/stat' % pid) as f:
            return f.read().rsplit(')', 1)[1].split()[0] != 'Z'
    except OSError:
        return False


def wait_gone(pid, timeout=15):
    deadline = time.monotonic() + timeout
    while alive(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    return not alive(pid)
