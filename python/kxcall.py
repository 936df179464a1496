"""Debug bootstrap: runs a Python script under the Kestrix debugger.

Started by the debug host as

    python3 [interpreter options] kxcall.py MACHINE PORT "SCRIPT" [ARGS...]

It connects to the host's listener on MACHINE:PORT, announces where its
XML-RPC service "Requester" listens (text "machine:port:cookie"), then runs
SCRIPT as __main__ on the main thread while the service answers the host on a
thread of its own.  Standard library only.

Protocol choices the host may rely on:
- getContextNamesAsString answers "locals globals" (names separated by one
  blank).
- A failing evaluation answers a property whose value is the error text,
  "ExceptionName: message", whose type is the exception's name and which has
  no children.
- hello answers status "hello" while the program lives and "ended" after it.
- Child listings show at most MAX_CHILDREN entries (then one "..." entry) and
  stop early when the answer would grow too large for the client.  Lists and
  tuples give "[i]"; dicts give repr(key) with fullName "d[key]" (keys that
  do not read back as literals: "list(d.values())[i]"); sets "list(s)[i]";
  instances their own non-dunder attributes ("o.attr"); modules and classes
  their non-callable data.
- After the end the service answers the host's next hello, keeps serving for
  END_LINGER seconds and exits (after END_WAIT seconds without such a hello).
- Every thread is debugged; a pause holds all of them (see the debugger docs).
- With a session key (KESTRIX_SESSION_KEY, or a file named by
  KESTRIX_SESSION_KEY_FILE; both removed from the program's environment) the
  handshake cookie is NONCE "." HMAC-SHA256(key, "handshake:machine:port:NONCE")
  and each redirected stream starts with "KXPROOF " HMAC-SHA256(key,
  "redirect:stream:port") and a line feed, so the host can tell our connections
  from anyone else's.
- Requests larger than MAX_REQUEST_BYTES (judged from Content-Length), nested
  deeper than MAX_REQUEST_DEPTH or carrying a document type declaration are
  refused unparsed; at most MAX_CONNECTIONS connections are served at once,
  and connections that never showed the cookie make room for new ones.
- Breakpoints in plain functions that are not running, and in module code that
  has not started, become calls in their code (CPython 3.11 bytecode), with a
  condition's own instructions before the call, instead of line tracing;
  elsewhere, and for generators and nested functions, the thread is traced.
"""

import builtins
import hmac
import io
import itertools
import operator
import os
import re
import reprlib
import secrets
import signal
import socket
import socketserver
import sys
import threading
import time
import types
import xmlrpc.server
from xmlrpc.client import Binary, Fault
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer

STEP_INTO, STEP_OVER, STEP_OUT, CONTINUE = 1, 2, 3, 4

MAX_CHILDREN = 1000
VALUE_CAP = 1000            # characters of one value text
LISTING_BUDGET = 500_000    # estimated bytes of one listing (the client takes 512 KiB)
END_WAIT = 10.0             # seconds to wait for the host's hello after the end
END_LINGER = 0.3            # seconds to keep serving after that hello
FIRST_RESUME_WAIT = 300.0   # give up when the host never starts the program

try:
    # Installed beside this file; without it every breakpoint is traced.
    from _kx_hooks import CO_LAZY, CO_OPTIMIZED, instrument_code, instrument_lines
    _HOOKS_FILE = sys.modules['_kx_hooks'].__file__
except ImportError:
    CO_OPTIMIZED = 0x1
    CO_LAZY = 0x20 | 0x80 | 0x100 | 0x200

    def instrument_code(code, hook):
        return None

    def instrument_lines(code, lines, make_hook, conditions=None):
        return None
    _HOOKS_FILE = None

_SELF_FILE = (lambda: None).__code__.co_filename
# Characters an XML-RPC string cannot carry to the host: controls XML refuses, the
# carriage return its parser turns into a line feed, the non-characters and
# everything beyond U+FFFF (the host's library refuses those).  A text holding any
# of them travels as base64 of its UTF-8 bytes instead, in both directions.
_XML_ESCAPE = re.compile('[\x00-\x08\x0b\x0c\r\x0e-\x1f\ud800-\udfff\ufffe\uffff'
                         '\U00010000-\U0010ffff]')
_SURROGATE = re.compile('[\ud800-\udfff]')
_USER_SKIP = ('StopIteration', 'StopAsyncIteration', 'GeneratorExit')


# --------------------------------------------------------------------------
# paths


def canonical(path):
    """Normalised real path, the form every file comparison uses."""
    try:
        return os.path.normcase(os.path.realpath(os.path.abspath(path)))
    except (OSError, ValueError):
        return path


def url_to_path(text):
    """Accepts file:///tmp/a.py, file:///C:/x/a.py, file|///C|/x.py and plain paths."""
    text = text.strip()
    low = text[:5].lower()
    if low not in ('file:', 'file|'):
        return text
    rest = text[5:]
    slashes = len(rest) - len(rest.lstrip('/\\'))
    rest = rest.lstrip('/\\')
    if slashes == 2 and not re.match(r'[A-Za-z][:|]', rest):
        host, _, rest = rest.partition('/')      # file://host/path
        if host.lower() not in ('', 'localhost') and os.name == 'nt':
            return '\\\\' + host + '\\' + rest.replace('/', '\\')
    if re.match(r'[A-Za-z][:|]', rest):
        path = rest[0] + ':' + rest[2:]
    elif os.name == 'nt' and slashes >= 4:
        path = '\\\\' + rest
    else:
        path = '/' + rest
    if not os.path.exists(path) and '%' in path:
        from urllib.parse import unquote
        decoded = unquote(path)
        if os.path.exists(decoded):
            path = decoded
    return path


# --------------------------------------------------------------------------
# value display


class _Repr(reprlib.Repr):
    def __init__(self, radix):
        super().__init__()
        self.radix = radix
        self.maxlevel = 4
        self.maxtuple = self.maxlist = self.maxarray = 100
        self.maxdict = self.maxset = self.maxfrozenset = self.maxdeque = 100
        self.maxstring = VALUE_CAP
        self.maxlong = VALUE_CAP
        self.maxother = VALUE_CAP

    def repr_int(self, x, level):
        if self.radix == 16:
            return hex(x)
        return super().repr_int(x, level)

    def repr_instance(self, x, level):
        try:
            s = builtins.repr(x)
        except Exception as e:
            return '<repr failed: %s>' % _error_text(e)
        if len(s) > self.maxother:
            s = s[:self.maxother - 3] + '...'
        return s


_reprs = {}


# Exact types whose display is their plain repr while it is short: reprlib would
# give the same text by a much longer way.
_PLAIN_REPR = frozenset((int, float, bool, str, type(None)))


def format_value(obj, radix):
    t = type(obj)
    if t in _PLAIN_REPR:
        try:
            if t is int:
                if radix == 16:
                    return hex(obj)
                if obj.bit_length() < 3000:
                    text = repr(obj)
                    if len(text) <= VALUE_CAP:
                        return text
            elif t is not str or len(obj) <= VALUE_CAP:
                text = repr(obj)
                if len(text) <= VALUE_CAP:
                    return text
        except Exception:
            pass                        # the general way below says what failed
    try:
        if type(obj) is int and radix == 16:
            return hex(obj)
        r = _reprs.get(radix)
        if r is None:
            r = _reprs[radix] = _Repr(radix)   # holds settings only: one per radix
        text = r.repr(obj)
    except Exception as e:
        text = '<repr failed: %s>' % _error_text(e)
    if len(text) > VALUE_CAP:
        text = text[:VALUE_CAP - 3] + '...'
    return text


def type_name(obj):
    t = type(obj)
    return getattr(t, '__qualname__', t.__name__)


def _error_text(exc):
    msg = str(exc)
    name = type(exc).__name__
    return '%s: %s' % (name, msg) if msg else name


_SCALARS = (type(None), bool, int, float, complex, str, bytes, bytearray,
            type(Ellipsis), type(NotImplemented))
_CALLABLES = (types.FunctionType, types.BuiltinFunctionType, types.MethodType,
              types.ModuleType, type, staticmethod, classmethod, property,
              types.MethodDescriptorType, types.WrapperDescriptorType)


def _postfix_safe(expr):
    """True when `expr` can take a trailing [i] or .name without parentheses."""
    import ast                          # only browsing needs it: not loaded at start
    try:
        node = ast.parse(expr.strip(), mode='eval').body
    except SyntaxError:
        return False
    return isinstance(node, (ast.Name, ast.Attribute, ast.Subscript, ast.Call))


def _literal_key(key):
    """repr(key) when it evaluates back to an equal key, else None."""
    if isinstance(key, (str, bytes, int, float, bool, type(None))) and type(key) in (
            str, bytes, int, float, bool, type(None)):
        text = repr(key)
        if isinstance(key, float) and not (key == key and abs(key) != float('inf')):
            return None
        return text
    if type(key) is tuple and all(_literal_key(k) is not None for k in key):
        return repr(key)
    return None


def _is_dunder(name):
    return isinstance(name, str) and name.startswith('__') and name.endswith('__')


def _scope_name(name, hide):
    """Whether a scope lists the name: a string, and no dunder name when hide."""
    return isinstance(name, str) and not (hide and name[:2] == '__' and name[-2:] == '__')


def child_items(obj, parent):
    """(name, fullName, value) of the children of obj, reached from expression parent."""
    p = parent if _postfix_safe(parent) else '(%s)' % parent
    if isinstance(obj, _SCALARS):
        return
    if isinstance(obj, (list, tuple)):
        for i, v in enumerate(obj):
            yield '[%d]' % i, '%s[%d]' % (p, i), v
        return
    if isinstance(obj, dict):
        for i, (k, v) in enumerate(list(obj.items())):
            lit = _literal_key(k)
            if lit is not None:
                yield lit, '%s[%s]' % (p, lit), v
            else:
                yield format_value(k, 10), 'list(%s.values())[%d]' % (p, i), v
        return
    if isinstance(obj, (set, frozenset)):
        for i, v in enumerate(list(obj)):
            yield '[%d]' % i, 'list(%s)[%d]' % (p, i), v
        return
    # Modules and classes list their data only; instances list their own attributes.
    only_data = isinstance(obj, (types.ModuleType, type))
    try:
        attrs = dict(vars(obj))
    except TypeError:
        attrs = {}
    for cls in type(obj).__mro__:
        for slot in getattr(cls, '__slots__', ()) if not only_data else ():
            if isinstance(slot, str) and slot not in attrs and not _is_dunder(slot):
                try:
                    attrs[slot] = getattr(obj, slot)
                except AttributeError:
                    pass
    for name, v in attrs.items():
        if not isinstance(name, str) or _is_dunder(name):
            continue
        if only_data and (isinstance(v, _CALLABLES) or callable(v)):
            continue
        if name.isidentifier():
            yield name, '%s.%s' % (p, name), v
        else:
            yield repr(name), 'vars(%s)[%r]' % (p, name), v


def has_children(obj):
    try:
        if type(obj) in _PLAIN_REPR or isinstance(obj, _SCALARS):
            return False
        if isinstance(obj, (list, tuple, dict, set, frozenset)):
            return len(obj) > 0
        for _ in child_items(obj, 'x'):
            return True
    except Exception:
        pass
    return False


def _describe(value, radix):
    """(value text, type, hasChildren, childCount, indexed) of a value; childCount is
    -1 for a value that is no container."""
    count, indexed = -1, False
    # How many children a container has, so that a client can ask for them a page at
    # a time (members beyond the base protocol).
    if type(value) not in _PLAIN_REPR and isinstance(value, (list, tuple, set, frozenset, dict)):
        try:
            count = min(len(value), 0x7FFFFFFF)
            indexed = not isinstance(value, dict)
        except Exception:
            count = -1
    return format_value(value, radix), type_name(value), has_children(value), count, indexed


def make_property(name, full, value, radix):
    text, type_text, children, count, indexed = _describe(value, radix)
    prop = {'name': {'name': name, 'fullName': full},
            'value': text,
            'type': type_text,
            'hasChildren': children}
    if count >= 0:
        prop['childCount'] = count
        prop['indexed'] = indexed
    return prop


def error_property(name, exc):
    return {'name': {'name': name, 'fullName': name},
            'value': _error_text(exc), 'type': type(exc).__name__,
            'hasChildren': False}


def _xml_size(text):
    """Bytes the text takes in the answer: UTF-8, with markup characters escaped."""
    return len(text.encode('utf-8', 'replace')) + 4 * sum(map(text.count, '<>&'))


_MORE = ('...', '...', 'more entries not shown', '', False)


def bounded_listing(items, radix, limit=MAX_CHILDREN):
    out, used = [], 0
    for count, (name, full, value) in enumerate(items):
        if count >= limit or used > LISTING_BUDGET:
            out.append({'name': {'name': _MORE[0], 'fullName': _MORE[1]},
                        'value': _MORE[2], 'type': _MORE[3], 'hasChildren': _MORE[4]})
            break
        prop = make_property(name, full, value, radix)
        # One measure of the four texts together: the sizes add up.
        used += 470 + _xml_size(name + full + prop['value'] + prop['type'])
        out.append(prop)
    return out


def _rows_size(text):
    """Bytes the text takes as a string of the rows (at most; see property_rows)."""
    if text.isascii():
        return len(text) + 5 * (text.count('<') + text.count('&') + text.count('>'))
    return 12 * len(text)


# Rows of values of the _PLAIN_REPR types, by (name, fullName, radix): such a value
# cannot change, so while a name holds the very same object its row is the same, and
# a step through a frame of many such values rebuilds only what changed. Holds the
# values (short ones only, so that it keeps no large text alive) until it is cleared.
_row_cache = {}
ROW_CACHE_MAX = 4096


def _json_text(text):
    import json
    global _json_text
    _json_text = json.encoder.encode_basestring_ascii
    return _json_text(text)


def _row(name, full, value, radix):
    """(JSON text of the row, its size estimate) for property_rows."""
    text, type_text, children, count, indexed = _describe(value, radix)
    enc = _json_text
    row = '[%s,%s,%s,%s,%d,%d]' % (enc(name), 'null' if full == name else enc(full),
                                   enc(text), enc(type_text),
                                   (1 if children else 0) | (2 if indexed else 0), count)
    # One measure of the texts together: the sizes add up (or are overstated).
    return row, 10 + len(row) + _rows_size(
        name + text + type_text if full == name else name + full + text + type_text)


def _plain_row(name, full, value, radix, cache):
    """(row, size, whether the row may be kept for the value) of one value, through
    the row cache for values of the plain types."""
    t = type(value)
    if t in _PLAIN_REPR and not (t is str and len(value) > VALUE_CAP or
                                 t is int and value.bit_length() > 3000):
        key = (name, full, radix)
        hit = cache.get(key)
        if hit is not None and hit[0] is value:
            return hit[1], hit[2], True
        row, size = _row(name, full, value, radix)
        cache[key] = (value, row, size)
        return row, size, True
    row, size = _row(name, full, value, radix)
    return row, size, False


def property_rows(items, radix, limit=MAX_CHILDREN):
    """The listing of bounded_listing as rows, one JSON text in ASCII (a member beyond
    the base protocol; docs/debugger-extensions.md). Each row is
    [name, fullName or null when it equals name, value, type, flags, childCount]
    with flags 1 for hasChildren and 2 for indexed, and childCount -1 for a value
    that is no container. Non-ASCII text goes as JSON escapes (UTF-16 units), so the
    text needs no further escape on the wire."""
    rows, used = [], 0
    cache = _row_cache
    if len(cache) > ROW_CACHE_MAX:
        cache.clear()
    append, budget = rows.append, LISTING_BUDGET
    n = 0
    for name, full, value in items:
        if n >= limit or used > budget:
            append('["...",null,"more entries not shown","",0,-1]')
            break
        n += 1
        row, size, _ = _plain_row(name, full, value, radix, cache)
        append(row)
        used += size
    return '[' + ','.join(rows) + ']'


# The last whole rows listing of a scope: (radix, names, kept, rows, sizes), where
# kept holds each plain value whose row was reused or made (else _NOT_KEPT, which
# is no value), and rows and sizes hold None for a name that is not listed. A step
# in a frame of many names changes few of them: the next listing of the same names
# remakes only the rows whose value is another object, found without a loop of
# our own. Plain values only, as in the row cache, so no large object is kept alive.
_last_scope = None
_NOT_KEPT = object()
_first, _second = operator.itemgetter(0), operator.itemgetter(1)


def scope_rows(scope, hide, radix):
    """property_rows of a scope's string names (without the dunder names when hide),
    in the scope's order, made from the last listing where that can be."""
    global _last_scope
    pairs = list(scope.items())
    names = list(map(_first, pairs))
    values = list(map(_second, pairs))
    cache = _row_cache
    if len(cache) > ROW_CACHE_MAX:
        cache.clear()
    last = _last_scope
    _last_scope = None
    if last is not None and last[0] == radix and last[1] == names:
        kept, rows, sizes = last[2], last[3], last[4]
        for i in itertools.compress(itertools.count(), map(operator.is_not, values, kept)):
            if rows[i] is not None:
                value = values[i]
                rows[i], sizes[i], keep = _plain_row(names[i], names[i], value, radix, cache)
                kept[i] = value if keep else _NOT_KEPT
    else:
        kept, rows, sizes = [_NOT_KEPT] * len(names), [None] * len(names), [None] * len(names)
        for i, (name, value) in enumerate(pairs):
            if _scope_name(name, hide):
                rows[i], sizes[i], keep = _plain_row(name, name, value, radix, cache)
                if keep:
                    kept[i] = value
    listed = list(filter(None, rows))   # rows and sizes are never empty or 0
    if len(listed) > MAX_CHILDREN or sum(filter(None, sizes)) > LISTING_BUDGET:
        # Cut short: the general way says where.
        return property_rows(((k, k, v) for k, v in pairs if _scope_name(k, hide)), radix)
    _last_scope = (radix, names, kept, rows, sizes)
    return '[' + ','.join(listed) + ']'


def _failed_listing(listing, name, exc):
    """The listing of one entry that says why there is none."""
    if listing is property_rows:
        return '[[%s,null,%s,%s,0,-1]]' % (_json_text(name), _json_text(_error_text(exc)),
                                           _json_text(type(exc).__name__))
    return [error_property(name, exc)]


# --------------------------------------------------------------------------
# hooks put into the program's code (the rewriting itself is _kx_hooks.py's)


def _line_hooks_for(path):
    """The maker of the calls instrument_lines puts at the breakpoint lines of a
    file's code.  A call does as little as it can when its breakpoints do not stop:
    a false condition costs one evaluation."""
    def make(line):
        key = (path, line)
        getframe = sys._getframe

        def _line_hook():
            dbg = Debugger.current
            if dbg is None:
                return
            bps = dbg.bp_at.get(key)
            if not bps:
                return
            frame = getframe(1)
            held = None
            if len(bps) == 1 and type(bps[0].cond) is types.CodeType:
                try:
                    if not eval(bps[0].cond, frame.f_globals, frame.f_locals):
                        return
                    held = bps[0]
                except Exception:
                    pass
            dbg.on_line_hook(frame, line, held)
        return _line_hook

    def make_condition(line, text):
        # Called by the condition's own instructions: `held` when it is true,
        # `failed` when it raised.  A breakpoint replaced meanwhile is judged anew.
        key = (path, line)
        getframe = sys._getframe

        def mine(dbg):
            bps = dbg.bp_at.get(key)
            if bps and len(bps) == 1 and bps[0].cond_text == text:
                return bps[0]
            return None

        def _held():
            dbg = Debugger.current
            if dbg is not None and dbg.bp_at.get(key):
                dbg.on_line_hook(getframe(1), line, mine(dbg))

        def _failed(exc):
            if not isinstance(exc, Exception):
                raise exc               # KeyboardInterrupt and the like are the program's
            dbg = Debugger.current
            if dbg is not None and dbg.bp_at.get(key):
                bp = mine(dbg)
                dbg.on_line_hook(getframe(1), line, bp, exc if bp is not None else None)
        return _held, _failed
    make.condition = make_condition
    return make


def _entry_hook_for(code):
    # The hooked frame is not yet visible to sys._getframe before its RESUME,
    # so each hook carries its code object.
    def _entry_hook():
        dbg = Debugger.current
        if dbg is not None:
            dbg.on_hooked_entry(code)
    return _entry_hook


# --------------------------------------------------------------------------
# breakpoint records


class _Breakpoint:
    __slots__ = ('path', 'line', 'temporary', 'cond', 'cond_text', 'hit_test', 'log', 'hits')

    def __init__(self, path, line, temporary, cond, hit_test, log):
        self.path, self.line, self.temporary = path, line, temporary
        # Compiled once: a condition is evaluated at every pass of its line.
        self.cond = None
        self.cond_text = cond
        if cond:
            try:
                self.cond = compile(cond, '<condition>', 'eval', dont_inherit=True)
            except SyntaxError:
                self.cond = cond        # evaluated as text: its error stops, so it shows
        self.hit_test, self.log, self.hits = hit_test, log, 0


_HIT_FORMS = re.compile(r'\s*(==|>=|<=|>|<|%|)\s*(\d+)\s*$')


def _hit_test(text):
    """Hit condition text ("5", "==5", ">=5", ">5", "<5", "<=5", "%5") -> test of the count."""
    if not text.strip():
        return None
    m = _HIT_FORMS.match(text)
    if m is None:
        raise ValueError('hit condition %r: use N, ==N, >=N, >N, <N, <=N or %%N' % text)
    op, n = m.group(1), int(m.group(2))
    if op == '%':
        if n == 0:
            raise ValueError('hit condition %r: %%0 never holds' % text)
        return lambda hits: hits % n == 0
    return {'': lambda h: h == n, '==': lambda h: h == n, '>=': lambda h: h >= n,
            '>': lambda h: h > n, '<': lambda h: h < n, '<=': lambda h: h <= n}[op]


_code_line_cache = {}


def _file_code_lines(path):
    """(number of lines, sorted lines that have code) of a source file; None when
    it does not compile (then every line is taken as it is)."""
    try:
        st = os.stat(path)
    except OSError:
        raise FileNotFoundError(path)
    key = (st.st_mtime_ns, st.st_size)
    ent = _code_line_cache.get(path)
    if ent is not None and ent[0] == key:
        return ent[1]
    with open(path, 'rb') as f:
        source = f.read()
    count = source.count(b'\n') + (0 if source.endswith(b'\n') or not source else 1)
    try:
        code = compile(source, path, 'exec', dont_inherit=True)
    except (SyntaxError, ValueError):
        result = (count, None)
    else:
        lines, todo = set(), [code]
        while todo:
            c = todo.pop()
            lines.update(l for _, _, l in c.co_lines() if l is not None)
            todo.extend(k for k in c.co_consts if isinstance(k, types.CodeType))
        lines.discard(0)
        result = (count, sorted(lines))
    _code_line_cache[path] = (key, result)
    return result


def _place_line(path, line):
    """(line, verified, message) for a breakpoint asked for at `line` of `path`."""
    try:
        count, code_lines = _file_code_lines(path)
    except FileNotFoundError:
        return line, False, 'No such file: %s' % path
    except OSError as e:
        return line, False, 'Cannot read %s: %s' % (path, e.strerror or e)
    if line < 1 or line > count:
        return line, False, 'Line %d is past the end of %s (%d lines).' % (
            line, os.path.basename(path), count)
    if code_lines is None or line in code_lines:
        return line, True, ''
    import bisect
    i = bisect.bisect_left(code_lines, line)
    if i == len(code_lines):
        return line, False, 'No code on line %d or after it.' % line
    return code_lines[i], True, 'Line %d has no code: moved to line %d, the next line with code.' % (
        line, code_lines[i])


_LOG_FIELD = re.compile(r'\{([^{}]*)\}')


def _format_log(message, frame):
    """A log message with each {expression} replaced by its value in the frame."""
    def value(m):
        expr = m.group(1)
        try:
            v = eval(expr, frame.f_globals, frame.f_locals)
        except Exception as e:
            return '<%s>' % _error_text(e)
        return v if isinstance(v, str) else format_value(v, 10)
    text = _LOG_FIELD.sub(value, message.replace('{{', '\0').replace('}}', '\1'))
    return text.replace('\0', '{').replace('\1', '}')


def _write_log(text):
    try:
        sys.stdout.write(text + '\n')
        sys.stdout.flush()
    except Exception:
        pass




# --------------------------------------------------------------------------
# tracing other threads


class _OtherThreads:
    """sys.settrace reaches only the calling thread.  This turns the same tracing
    on in another thread of the interpreter at once (CPython 3.11, through its C
    API: the thread state's trace function is set as sys.settrace would set it
    there), so that a thread that never calls again still sees a breakpoint or a
    pause.  Set up on first use; where it cannot be, ready() is False and other
    threads see changes at their next call into a function that holds one."""

    _state = None                       # None: not tried; False: not possible

    @classmethod
    def ready(cls):
        if cls._state is None:
            cls._state = False
            try:
                cls._state = cls._setup()
            except Exception:
                cls._state = False
        return cls._state is not False

    @staticmethod
    def _setup():
        if sys.implementation.name != 'cpython' or sys.version_info[:2] != (3, 11):
            return False
        import ctypes
        api = ctypes.pythonapi
        api.PyThreadState_Get.restype = ctypes.c_void_p
        api.PyThreadState_GetInterpreter.argtypes = [ctypes.c_void_p]
        api.PyThreadState_GetInterpreter.restype = ctypes.c_void_p
        api.PyInterpreterState_ThreadHead.argtypes = [ctypes.c_void_p]
        api.PyInterpreterState_ThreadHead.restype = ctypes.c_void_p
        api.PyThreadState_Next.argtypes = [ctypes.c_void_p]
        api.PyThreadState_Next.restype = ctypes.c_void_p
        api._PyEval_SetTrace.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.py_object]
        api._PyEval_SetTrace.restype = ctypes.c_int
        words = 48
        here = api.PyThreadState_Get()

        def read(ts):
            return list((ctypes.c_size_t * words).from_address(ts))

        # Where the thread state keeps its trace object, trace function, profile
        # object and thread id: found by setting them here and looking.
        def tracer(*a):
            return None

        def profiler(*a):
            return None
        old_trace, old_profile = sys.gettrace(), sys.getprofile()
        try:
            sys.settrace(tracer)
            sys.setprofile(profiler)
            on = read(here)
        finally:
            sys.settrace(old_trace)
            sys.setprofile(old_profile)
        obj = [i for i, w in enumerate(on) if w == id(tracer)]
        ident = [i for i, w in enumerate(on) if w == threading.get_ident()]
        if len(obj) != 1 or len(ident) != 1 or obj[0] < 3:
            return False
        k = obj[0]
        if on[k - 1] != id(profiler) or not on[k - 2] or not on[k - 3]:
            return False
        return {'api': api, 'read': read, 'trampoline': on[k - 2], 'ident': ident[0],
                'ctypes': ctypes}

    @classmethod
    def trace(cls, ident, func):
        """Traces thread `ident` with `func` (as sys.settrace(func) there); True when done."""
        if not cls.ready():
            return False
        st = cls._state
        api = st['api']
        ts = api.PyInterpreterState_ThreadHead(api.PyThreadState_GetInterpreter(api.PyThreadState_Get()))
        while ts:
            if st['read'](ts)[st['ident']] == ident:
                return api._PyEval_SetTrace(ts, st['trampoline'], func) == 0
            ts = api.PyThreadState_Next(ts)
        return False


def _is_service_thread(t):
    target = getattr(t, '_target', None)
    return isinstance(getattr(target, '__self__', None), _Server) or t.name == 'kxcall-service'


# --------------------------------------------------------------------------
# run control


class Debugger:
    current = None

    def __init__(self):
        self.cv = threading.Condition()
        self.state = 'waiting'          # waiting, running, stopped, ended
        self.command = None
        self.stop_count = 0
        self.stack = []                 # program frames at the stop, innermost first
        self.shown = []                 # held threads' frames listed at this stop
        self.mode = CONTINUE
        self.step_frame = None
        self.main_ident = threading.get_ident()
        self.started = False
        self.exit_code = 0
        self.ended_hello = threading.Event()
        # breakpoints: number -> (canonical file, line, temporary, cond)
        self.breakpoints = {}
        self.bp_lines = {}              # canonical file -> set of lines
        self.bp_at = {}                 # (canonical file, line) -> breakpoints there
        self.bp_gen = 0
        self.next_bp = 1
        self._canon_cache = {}
        self._lines_cache = {}
        self._bp_cache = {}
        self.module_codes = {}          # canonical file -> module code object
        self.entered = set()            # canonical files whose module code has run
        self.program_globals = None
        self.script = None
        # continue-mode tracing state
        self.need_trace_static = False
        self.reasons = set()            # live frames kept traced for their breakpoints
        self.pending_globals = {}       # id(globals) -> (globals, len when checked)
        self.hooked = {}                # id(function) -> (function, original, hooked code, lines)
        self.line_hooked = {}           # id(code) -> code that calls at its breakpoint lines
        self._global_cb = self._global
        self._local_cb = self._local
        self._boundary = Debugger._exec_program.__code__
        self.refused = set()            # numbers of unverified breakpoints
        self._hits = ()
        self._cond_error = ''
        self._stopped_at = None         # (frame, line) of the last stop made by a line event
        # what the last stop was (getStopInfo)
        self.stop = {}
        self.step_thread = None         # the thread a step runs in
        # pause and breakpoints set while running reach the main thread by a signal
        self.pause_pending = False
        self.replan_pending = False
        self.signal_ready = False
        self.exc_uncaught = False       # stop on exceptions nothing catches
        self.exc_raised = False         # stop where any exception is raised (user code)
        self.hold_all = False           # a pause holds every thread, not only the one stopped
        self._pause_holds_all = False   # the last pause could reach every thread where it is
        self.holder = None              # the thread that holds the stop
        self.waiting = set()            # threads waiting in the debugger (held)
        self.pause_force = False        # the main thread stops even inside the library
        self._pause_armed = 0           # other threads traced for the pending pause
        self.pause_traced = set()       # threads traced for a pause only
        self._library_cache = {}
        Debugger.current = self

    # -- helpers --------------------------------------------------------

    def canon(self, filename):
        c = self._canon_cache.get(filename)
        if c is None:
            c = filename if filename.startswith('<') else canonical(filename)
            self._canon_cache[filename] = c
        return c

    def code_lines(self, code):
        ent = self._lines_cache.get(id(code))
        if ent is None or ent[0] is not code:
            lines = frozenset(l for _, _, l in code.co_lines() if l is not None)
            ent = (code, lines)
            self._lines_cache[id(code)] = ent
        return ent[1]

    def code_has_bp(self, code):
        ent = self._bp_cache.get(id(code))
        if ent is not None and ent[0] is code and ent[1] == self.bp_gen:
            return ent[2]
        lines = self.bp_lines.get(self.canon(code.co_filename))
        res = bool(lines) and not lines.isdisjoint(self.code_lines(code))
        self._bp_cache[id(code)] = (code, self.bp_gen, res)
        return res

    @staticmethod
    def skipped(code):
        f = code.co_filename
        return f == _SELF_FILE or f == _HOOKS_FILE or f.startswith('<frozen ')

    def program_frames(self, frame):
        out = []
        while frame is not None and frame.f_code is not self._boundary:
            if not self.skipped(frame.f_code):
                out.append(frame)
            frame = frame.f_back
        return out

    # -- breakpoints (service thread) -----------------------------------

    def add_breakpoint(self, file, line, temporary, cond, hit_condition='', log_message=''):
        """Registers a line breakpoint; answers its number and where it went.

        A line without code moves to the next line that has some (the answer's
        line and message say so); a file that does not exist, a line past its
        end or an unreadable hit condition leave the breakpoint unverified with
        the reason in message.  Unverified breakpoints are still numbered and
        registered, so that removing them works as for any other.
        """
        path = canonical(url_to_path(file))
        line = int(line)
        verified, message = True, ''
        try:
            hit_test = _hit_test(hit_condition or '')
        except ValueError as e:
            hit_test, verified, message = None, False, str(e)
        if verified:
            line, verified, message = _place_line(path, line)
        bp = _Breakpoint(path, line, bool(temporary), cond or '', hit_test, log_message or '')
        with self.cv:
            num = self.next_bp
            self.next_bp += 1
            bps = dict(self.breakpoints)
            if verified:
                bps[num] = bp
            else:
                self.refused.add(num)
            self._set_breakpoints(bps)
        self.wake_tracing(breakpoints=True)
        return {'breakpointNumber': num, 'line': line, 'verified': verified, 'message': message}

    def remove_breakpoint(self, num):
        with self.cv:
            self.refused.discard(num)
            if num not in self.breakpoints:
                return False
            bps = dict(self.breakpoints)
            del bps[num]
            self._set_breakpoints(bps)
        return True

    def _set_breakpoints(self, bps):
        lines, at = {}, {}
        for bp in bps.values():
            lines.setdefault(bp.path, set()).add(bp.line)
            at.setdefault((bp.path, bp.line), []).append(bp)
        # Replaced whole, so the tracer reads a consistent picture without a lock.
        self.breakpoints = bps
        self.bp_lines = lines
        self.bp_at = at
        self.bp_gen += 1

    def _breakpoint_hit(self, frame, line=None, held=None, error=None):
        """Numbers of the breakpoints that stop at this line event (conditions,
        hit counts and log messages are decided here, inside the program).
        `held`: a breakpoint whose condition was found true here already (or
        raised `error`)."""
        path = self.canon(frame.f_code.co_filename)
        lines = self.bp_lines.get(path)
        if line is None:
            line = frame.f_lineno
        if not lines or line not in lines:
            return ()
        hit = []
        for num, bp in list(self.breakpoints.items()):
            if bp.path != path or bp.line != line:
                continue
            if bp is held and error is not None:
                self._cond_error = 'The condition failed: %s' % _error_text(error)
            elif bp.cond and bp is not held:
                try:
                    if not eval(bp.cond, frame.f_globals, frame.f_locals):
                        continue
                except Exception as e:
                    # A broken condition stops, and the stop says why.
                    self._cond_error = 'The condition failed: %s' % _error_text(e)
            bp.hits += 1
            if bp.hit_test is not None and not bp.hit_test(bp.hits):
                continue
            if bp.log:
                _write_log(_format_log(bp.log, frame))
                continue
            hit.append(num)
            if bp.temporary:
                self.remove_breakpoint(num)
        return hit

    # -- trace functions (main thread) ----------------------------------

    def _global(self, frame, event, arg):
        code = frame.f_code
        if self.skipped(code):
            return None
        if self.pause_pending or self.hold_all or (self.exc_raised and not self.library(code)):
            return self._local_cb
        if code.co_name == '<module>':
            path = self.canon(code.co_filename)
            self.entered.add(path)
            if path in self.bp_lines:
                self.module_codes.setdefault(path, code)
                if self.mode == CONTINUE:
                    # A breakpoint file starts running: plan again now and once it is done.
                    self._plan_continue(self.program_frames(frame))
                return self._local_cb
        if self.mode != CONTINUE:
            if self.code_has_bp(code):
                return self._local_cb
            if self.mode == STEP_INTO and self._step_enters(frame):
                return self._local_cb
            return None
        if self.pending_globals:
            ent = self.pending_globals.get(id(frame.f_globals))
            if ent is not None and len(ent[0]) != ent[1]:
                self._plan_continue(self.program_frames(frame))
        if self.code_has_bp(code) and not self._hooks_cover(code):
            self.reasons.add(frame)
            return self._local_cb
        return None

    def _step_enters(self, frame):
        """Step into follows calls made by the program, not those of the import
        system's finders and loaders (nor what they call in turn)."""
        back = frame.f_back
        if back is None or back.f_code is self._boundary or back.f_trace is not None:
            return True
        caller_file = back.f_code.co_filename
        if caller_file.startswith('<frozen '):
            return frame.f_code.co_name == '<module>'
        return caller_file == _SELF_FILE

    def _local(self, frame, event, arg):
        if event == 'line':
            if self.hold_all and self.holder != threading.get_ident():
                self._park(frame)
                return None
            reason = self._should_stop(frame)
            if reason is None and self.pause_traced and not self.pause_pending \
                    and threading.get_ident() in self.pause_traced:
                self._settle(frame)
                return None
            if reason:
                self._stop(frame, reason)
                # (after _stop: a stop made by a line event is remembered until the
                # call put at the start of this line, if any, has run)
                self._stopped_at = (frame, frame.f_lineno)
        elif event == 'return':
            self._on_return(frame)
        elif event == 'exception' and self.exc_raised:
            exc_type, exc, tb = arg
            # Once, where it is raised, or, when library code raised it, in the first
            # program frame it reaches: later events are its way out through callers.
            if tb is not None and tb.tb_frame is frame and exc_type.__name__ not in _USER_SKIP \
                    and not self.library(frame.f_code) and self._came_from_library(tb.tb_next):
                self._stop(frame, 'exception', exc=exc)
        return None                     # None keeps the frame's f_trace as set

    def _should_stop(self, frame):
        """Why the program stops at this line event, or None."""
        hit = self._breakpoint_hit(frame)
        if hit:
            self._hits = hit
            return 'breakpoint'
        if self.pause_pending:
            return 'pause'
        if self.mode == STEP_INTO:
            return 'step' if threading.get_ident() == self.step_thread else None
        if self.mode == STEP_OVER:
            return 'step' if frame is self.step_frame else None
        return None

    def _came_from_library(self, tb):
        """True when every frame of `tb` (the deeper ones) is library code."""
        while tb is not None:
            if not self.library(tb.tb_frame.f_code):
                return False
            tb = tb.tb_next
        return True

    def library(self, code):
        """True for code of the standard library (raised exceptions there do not stop).
        The script being debugged is the program's own wherever it lies."""
        f = code.co_filename
        res = self._library_cache.get(f)
        if res is None:
            path = self.canon(f)
            res = (f.startswith('<') or any(path.startswith(p) for p in _library_dirs())) and not (
                self.script and path == self.canon(self.script))
            self._library_cache[f] = res
        return res

    def _on_return(self, frame):
        if self.mode in (STEP_OVER, STEP_OUT) and frame is self.step_frame:
            callers = self.program_frames(frame.f_back)
            self.step_frame = callers[0] if callers else None
            if self.step_frame is not None:
                self.step_frame.f_trace = self._local_cb
            self.mode = STEP_OVER
        elif self.mode == CONTINUE:
            code = frame.f_code
            if code.co_name == '<module>' and self.canon(code.co_filename) in self.bp_lines:
                self._plan_continue(self.program_frames(frame.f_back))
            elif frame in self.reasons:
                self.reasons.discard(frame)
                self._update_tracing()

    def on_hooked_entry(self, code):
        # While one thread holds a stop, others still reach their breakpoints (and
        # wait for their turn).
        if self.state not in ('running', 'stopped') or getattr(_service_thread, 'active', False):
            return
        if self.mode == CONTINUE and sys.gettrace() is not self._global_cb \
                and self.code_has_bp(code):
            sys.settrace(self._global_cb)

    def _update_tracing(self):
        want = (self.mode != CONTINUE or self.need_trace_static or bool(self.reasons)
                or self.pause_pending or self.exc_raised)
        current = sys.gettrace()
        if want and current is not self._global_cb:
            sys.settrace(self._global_cb)
        elif not want and current is self._global_cb:
            sys.settrace(None)

    # -- planning a continue ---------------------------------------------

    def _plan_continue(self, live, starting=()):
        """Decide which frames need line events and whether tracing can stay off.
        `starting`: code objects about to run as module code (not yet frames)."""
        self.reasons = set()
        for f in live:
            code = f.f_code
            if code.co_name == '<module>':
                path = self.canon(code.co_filename)
                self.entered.add(path)
                self.module_codes.setdefault(path, code)
            if self.code_has_bp(code) and not self._hooks_cover(code):
                f.f_trace = self._local_cb
                self.reasons.add(f)
            elif code.co_name == '<module>' and self.canon(code.co_filename) in self.bp_lines:
                f.f_trace = self._local_cb      # only to see it finish
            elif self.exc_raised and not self.library(code):
                f.f_trace = self._local_cb
            else:
                f.f_trace = None
        self.pending_globals = {}
        self._unhook_unneeded()
        if not self.bp_lines:
            self.need_trace_static = False
        elif not hooks_supported():
            self.need_trace_static = True
        else:
            live_codes = {id(f.f_code) for f in live} | {id(c) for c in starting}
            self.need_trace_static = False
            for path, lines in list(self.bp_lines.items()):
                if self._arm_file(path, lines, live_codes):
                    self.need_trace_static = True
        self._update_tracing()

    def _module_globals(self, path):
        if self.script is not None and path == self.canon(self.script):
            return self.program_globals
        for name, mod in list(sys.modules.items()):
            f = getattr(mod, '__file__', None)
            if isinstance(f, str) and self.canon(f) == path:
                return mod.__dict__
        return None

    def _arm_file(self, path, lines, live_codes):
        """Hook the functions of one file that hold breakpoints; True when tracing is needed."""
        g = self._module_globals(path)
        if g is None:
            return True                 # not loaded yet: watch for its import
        mcode = self.module_codes.get(path)
        module_live = mcode is not None and id(mcode) in live_codes
        if mcode is not None and not module_live and path not in self.entered:
            return True                 # its module code has not started yet
        need = False
        pending = False
        if mcode is not None:
            roots = [(mcode, None)]
        else:
            roots = [(fn.__code__, None) for fn in self._functions_in(g, path)]
        todo = list(roots)
        seen = set()
        while todo:
            code, parent = todo.pop()
            if id(code) in seen:
                continue
            seen.add(id(code))
            for c in code.co_consts:
                if isinstance(c, types.CodeType):
                    todo.append((c, code))
            if not (lines & self.code_lines(code)):
                continue
            if not code.co_flags & CO_OPTIMIZED:          # module or class body
                if (module_live or id(code) in live_codes) and not self._hooks_cover(code):
                    need = True
                continue
            if code.co_flags & CO_LAZY or (parent is not None and parent.co_flags & CO_OPTIMIZED):
                need = True             # generators and nested functions stay traced
                continue
            funcs = self._find_functions(g, code)
            if not funcs:
                if module_live:
                    pending = True      # not defined yet
                continue
            for fn in funcs:
                if not self._hook(fn, code):
                    need = True
        if pending:
            need = True
            self.pending_globals[id(g)] = (g, len(g))
        return need

    def _functions_in(self, g, path):
        out = []
        for v in list(g.values()):
            for fn in self._unwrap(v):
                if self.canon(fn.__code__.co_filename) == path:
                    out.append(fn)
            if isinstance(v, type):
                for m in list(vars(v).values()):
                    for fn in self._unwrap(m):
                        if self.canon(fn.__code__.co_filename) == path:
                            out.append(fn)
        return out

    @staticmethod
    def _unwrap(v):
        out = []
        for _ in range(8):
            if isinstance(v, (staticmethod, classmethod)):
                v = v.__func__
            if isinstance(v, types.FunctionType):
                out.append(v)
            v = getattr(v, '__wrapped__', None) if not isinstance(v, type) else None
            if v is None:
                break
        return out

    def _find_functions(self, g, code):
        obj = g
        parts = code.co_qualname.split('.')
        if '<locals>' in parts:
            return []
        for i, part in enumerate(parts):
            try:
                obj = obj.get(part) if isinstance(obj, dict) else vars(obj).get(part)
            except TypeError:
                return []
            if obj is None:
                return []
        return [fn for fn in self._unwrap(obj) if self._original(fn) is code]

    def _original(self, fn):
        ent = self.hooked.get(id(fn))
        if ent is not None and ent[0] is fn and fn.__code__ is ent[2]:
            return ent[1]
        return fn.__code__

    def _hook(self, fn, code):
        """Puts a function's breakpoints into its code: a call at each breakpoint
        line (nothing else of it costs anything), or failing that a call at its
        entry that turns tracing on for the frame."""
        wanted = frozenset(self.bp_lines.get(self.canon(code.co_filename), ()) & self.code_lines(code))
        key = (wanted, frozenset(self._conditions_at(code, wanted).items()))
        ent = self.hooked.get(id(fn))
        if ent is not None and ent[0] is fn and fn.__code__ is ent[2] and ent[3] == key:
            return True
        hooked = self._instrument(code, wanted)
        if hooked is None:
            hooked = instrument_code(code, _entry_hook_for(code))
        if hooked is None:
            return False
        try:
            fn.__code__ = hooked
        except (ValueError, TypeError):
            return False
        if ent is not None:
            self.line_hooked.pop(id(ent[2]), None)
        self.hooked[id(fn)] = (fn, code, hooked, key)
        return True

    def _conditions_at(self, code, wanted):
        """line -> condition text, for the lines of `wanted` whose one breakpoint has
        a condition that can go into the code itself."""
        path = self.canon(code.co_filename)
        out = {}
        for line in wanted:
            bps = self.bp_at.get((path, line))
            if bps and len(bps) == 1 and type(bps[0].cond) is types.CodeType:
                out[line] = bps[0].cond_text
        return out

    def _instrument(self, code, wanted):
        """code with a call at each of the `wanted` lines (a condition there decided
        by the code itself), registered in line_hooked; None when not possible."""
        make = _line_hooks_for(self.canon(code.co_filename))
        conds = {line: (text,) + make.condition(line, text)
                 for line, text in self._conditions_at(code, wanted).items()}
        made = instrument_lines(code, wanted, make, conds)
        if made is None and conds:
            made = instrument_lines(code, wanted, make)
        if made is None:
            return None
        hooked, baked = made
        self.line_hooked[id(hooked)] = (hooked, wanted,
                                        {line: conds[line][0] for line in baked})
        return hooked

    def _unhook_unneeded(self):
        for key, (fn, orig, hooked, _) in list(self.hooked.items()):
            if not self.code_has_bp(orig):
                if fn.__code__ is hooked:
                    fn.__code__ = orig
                del self.hooked[key]
                self.line_hooked.pop(id(hooked), None)

    def _hooks_cover(self, code):
        """True when code calls at every breakpoint line it has (no tracing needed)."""
        ent = self.line_hooked.get(id(code))
        if ent is None or ent[0] is not code:
            return False
        path = self.canon(code.co_filename)
        lines = self.bp_lines.get(path, ())
        if not ent[1] >= (lines & self.code_lines(code)):
            return False
        # A condition in the code skips its call while false: it covers its line
        # only while that line's breakpoint is still the one it was made for.
        for line, text in ent[2].items():
            bps = self.bp_at.get((path, line))
            if bps and not (len(bps) == 1 and bps[0].cond_text == text):
                return False
        return True

    def on_line_hook(self, frame, line, held=None, error=None):
        """A breakpoint line of hooked code was reached (`held`: a breakpoint whose
        condition was found true there already, or raised `error`)."""
        stopped = self._stopped_at
        if stopped is not None and stopped[0] is frame and stopped[1] == line:
            # A line event stopped at this line's first instruction, which is this
            # call: the line was met already.
            self._stopped_at = None
            return
        if frame.f_trace is not None and sys.gettrace() is not None:
            return                      # traced: the line event decides
        if self.state not in ('running', 'stopped') or getattr(_service_thread, 'active', False):
            return
        hit = self._breakpoint_hit(frame, line, held, error)
        if hit:
            self._hits = hit
            self._stop(frame, 'breakpoint')

    # -- stopping ---------------------------------------------------------

    def _stop(self, frame, reason, exc=None, stack=None):
        """Stops the calling thread here until the host resumes it.

        One thread holds the stop at a time: another that reaches a stop waits
        until the host resumes the first.  Other threads keep running.
        """
        if stack is None:
            stack = self.program_frames(frame)
        me = threading.current_thread()
        hits, self._hits = (getattr(self, '_hits', ()) if reason == 'breakpoint' else ()), ()
        cond_error, self._cond_error = (self._cond_error if reason == 'breakpoint' else ''), ''
        with self.cv:
            if self.state == 'stopped':
                self.waiting.add(me.ident)
                while self.state == 'stopped':
                    self.cv.wait()
                self.waiting.discard(me.ident)
            if self.state == 'ended':
                return
            if reason == 'pause' and not self.pause_pending:
                return                  # another thread took this pause while this one waited
            info = {'reason': reason, 'threadId': me.native_id or 0, 'threadName': me.name,
                    'breakpointNumbers': list(hits)}
            if cond_error:
                info['conditionError'] = cond_error
            if exc is not None:
                info['exceptionType'] = type_name(exc)
                info['exceptionMessage'] = format_value(exc, 10) if not str(exc) else str(exc)
            self.stop = info
            if reason == 'pause':
                self.pause_pending = False
                self.hold_all = True
                info['allThreadsHeld'] = self._pause_holds_all
            self.holder = me.ident
            self.stack = stack
            self.shown = []
            self.state = 'stopped'
            self.stop_count += 1
            self.cv.notify_all()
            while self.command is None:
                self.cv.wait()
            cmd = self.command
            self.command = None
            self.stack = []
            self.shown = []
            self.state = 'running'
            self.hold_all = False
            self.holder = None
            self.cv.notify_all()
        self._apply(cmd, stack)

    def _park(self, frame):
        """Holds the calling thread while a pause holds the program, then lets it
        run on untraced unless it has a reason to be traced."""
        me = threading.get_ident()
        with self.cv:
            if self.hold_all and self.state == 'stopped':
                self.waiting.add(me)
                while self.hold_all and self.state == 'stopped':
                    self.cv.wait()
                self.waiting.discard(me)
        self._settle(frame)

    def _settle(self, frame):
        """A thread traced only for a pause that is over goes back to what it needs."""
        self.pause_traced.discard(threading.get_ident())
        if self.mode != CONTINUE or self.exc_raised or self.need_trace_static or self.pause_pending:
            return
        keep = False
        for f in self.program_frames(frame):
            if self.code_has_bp(f.f_code) and not self._hooks_cover(f.f_code):
                keep = True
            else:
                f.f_trace = None
        if not keep:
            sys.settrace(None)

    def _arm_threads(self, pausing):
        """From the service: traces the program's other threads now, where they are:
        all their frames for a pause, the frames whose breakpoints their code does
        not carry otherwise.  Answers how many threads were reached."""
        if not _OtherThreads.ready():
            return 0
        frames = sys._current_frames()
        me = threading.get_ident()
        count = 0
        for t in threading.enumerate():
            ident = t.ident
            if ident in (me, self.main_ident) or ident not in frames or _is_service_thread(t):
                continue
            want = False
            for f in self.program_frames(frames[ident]):
                if f.f_code.co_filename == _SELF_FILE:
                    continue
                if pausing or (self.code_has_bp(f.f_code) and not self._hooks_cover(f.f_code)):
                    f.f_trace = self._local_cb
                    if not pausing:
                        self.reasons.add(f)
                    want = True
            if want and _OtherThreads.trace(ident, self._global_cb):
                count += 1
                if pausing:
                    self.pause_traced.add(ident)
        return count

    def _apply(self, cmd, stack):
        restart = self._restart_code(cmd, stack)
        if restart is not None:
            self.mode = cmd
            self.step_thread = threading.get_ident()
            raise _Restart(restart)
        self.mode = cmd
        self.step_frame = stack[0] if stack else None
        self.step_thread = threading.get_ident()
        self.pause_traced.discard(self.step_thread)
        self.reasons = set()
        self.pending_globals = {}
        if cmd == CONTINUE:
            self._plan_continue(stack)
        else:
            for f in stack:
                f.f_trace = self._local_cb
            sys.settrace(self._global_cb)

    # -- threads, signals and exceptions -----------------------------------

    def _thread_trace(self, frame, event, arg):
        """First trace call of every thread the program starts: trace it only when
        entry hooks cannot stand in for tracing."""
        if _is_service_thread(threading.current_thread()):
            sys.settrace(None)          # a thread of the service
            return None
        if not (self.exc_raised or self.pause_pending or self.hold_all or self.mode != CONTINUE
                or self.need_trace_static):
            sys.settrace(None)
            return None
        sys.settrace(self._global_cb)
        return self._global(frame, event, arg)

    def _thread_excepthook(self, args):
        if self.exc_uncaught and args.exc_type is not SystemExit and args.exc_value is not None:
            self._post_mortem(args.exc_value)
        self._saved_excepthook(args)

    def _post_mortem(self, exc):
        """Stops at the frame an uncaught exception came from, its stack as it was."""
        frames, tb = [], exc.__traceback__
        while tb is not None:
            frames.append(tb.tb_frame)
            tb = tb.tb_next
        stack = [f for f in reversed(frames) if not self.skipped(f.f_code)]
        if stack:
            sys.settrace(None)
            self._stop(None, 'exception', exc=exc, stack=stack)
            sys.settrace(None)

    def install_hooks(self):
        """Main thread, before the program: thread tracing, the thread exception
        hook and the signal that reaches the main thread while it runs."""
        threading.settrace(self._thread_trace)
        self._saved_excepthook = threading.excepthook
        threading.excepthook = self._thread_excepthook
        try:
            signal.signal(_WAKE_SIGNAL, self._on_wake)
            self.signal_ready = True
        except (ValueError, OSError, AttributeError):
            self.signal_ready = False

    def _wake_main(self):
        if self.signal_ready:
            try:
                signal.pthread_kill(self.main_ident, _WAKE_SIGNAL)
            except (OSError, ValueError):
                pass

    def _on_wake(self, signum, frame):
        # Runs on the main thread between two of its instructions (or inside a
        # blocking call, which then goes on).
        if self.hold_all and self.state == 'stopped' and self.started:
            self._park(frame)           # another thread took the pause: wait here
            return
        if self.state != 'running' or not self.started:
            return
        stack = self.program_frames(frame)
        if self.pause_pending:
            # Waiting inside the library (a join, a queue) while other threads run:
            # one of them takes the pause, unless none does soon.
            waiting = self.library(frame.f_code) and self._pause_armed and not self.pause_force
            if stack and frame.f_code.co_filename != _SELF_FILE and not waiting:
                self._stop(None, 'pause', stack=stack)
                return
            # Inside the debugger's own code: stop at the next line of the program.
            for f in stack:
                f.f_trace = self._local_cb
            sys.settrace(self._global_cb)
            self.pause_traced.add(threading.get_ident())
            return
        if self.replan_pending:
            self.replan_pending = False
            if self.mode == CONTINUE:
                self._plan_continue(stack)
            else:
                self._update_tracing()

    def wake_tracing(self, breakpoints=False):
        """Breakpoints or exception stops changed while the program runs: the main
        thread plans its tracing again now, and the other threads' running frames
        that hold a new breakpoint are traced at once."""
        if self.state == 'running' and self.started:
            self.replan_pending = True
            if breakpoints:
                self._arm_threads(pausing=False)
            self._wake_main()

    def pause(self):
        """Every thread of the program stops where it is: the first to get there
        holds the stop, the others wait until the program goes on."""
        with self.cv:
            if self.state != 'running':
                return self.state
            self.pause_pending = True
            self.pause_force = False
        # Every thread is held when each can be reached where it is, or there is no
        # other one (the stop information then says allThreadsHeld).
        self._pause_holds_all = _OtherThreads.ready() or not any(
            t.ident != self.main_ident and not _is_service_thread(t)
            for t in threading.enumerate())
        self._pause_armed = self._arm_threads(pausing=True)
        self._wake_main()
        if self._pause_armed:
            def force():
                if self.pause_pending and self.state == 'running':
                    self.pause_force = True
                    self._wake_main()
            timer = threading.Timer(0.1, force)
            timer.daemon = True
            timer.name = 'kxcall-service'
            timer.start()
        return 'pausing'

    def set_exception_stops(self, uncaught, raised):
        self.exc_uncaught = uncaught
        if raised != self.exc_raised:
            self.exc_raised = raised
            self.wake_tracing()

    def threads(self):
        out = []
        for t in threading.enumerate():
            if _is_service_thread(t):
                continue
            out.append({'id': t.native_id or 0, 'name': t.name})
        return out

    def stop_info(self):
        with self.cv:
            if self.state == 'ended':
                return {'reason': 'ended', 'exitCode': self.exit_code}
            if self.state != 'stopped':
                return {'reason': self.state}
            return dict(self.stop)

    # -- service side of run control --------------------------------------

    def resume(self, request):
        if request not in (STEP_INTO, STEP_OVER, STEP_OUT, CONTINUE):
            raise ValueError('unknown resume request %r' % (request,))
        with self.cv:
            if self.state == 'ended':
                return 'ended'
            count = self.stop_count
            self.command = request
            self.cv.notify_all()
            with _ProgramPace():
                while self.stop_count == count and self.state != 'ended':
                    self.cv.wait()
            state = self.state
        _flush_streams()                # what the program wrote shows before its stop
        return state

    def stopped_frame(self, index):
        """The stop's frame at index; past the stopped thread's own frames, the held
        threads' frames in the order thread_frames first listed them."""
        with self.cv:
            if self.state != 'stopped':
                raise RuntimeError('the program is not stopped')
            if 0 <= index < len(self.stack):
                return self.stack[index]
            if 0 <= index - len(self.stack) < len(self.shown):
                return self.shown[index - len(self.stack)]
            raise IndexError('no frame %d' % index)

    def shown_index(self, frame):
        """The index a held thread's frame is inspected by for the rest of this stop
        (cv held; the thread waits in the debugger, so its frame stands still)."""
        for i, f in enumerate(self.shown):
            if f is frame:
                return len(self.stack) + i
        self.shown.append(frame)
        return len(self.stack) + len(self.shown) - 1

    # -- running the program (main thread) ---------------------------------

    def wait_for_start(self):
        with self.cv:
            deadline = time.monotonic() + FIRST_RESUME_WAIT
            while self.command is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cv.wait(left)
            cmd = self.command
            self.command = None
            self.state = 'running'
            return cmd

    def run(self, script, args):
        """Runs the script as `python script args` would; returns its exit code."""
        self.script = os.path.abspath(script)
        main = types.ModuleType('__main__')
        g = main.__dict__
        g['__file__'] = self.script
        g['__builtins__'] = builtins
        g['__cached__'] = None
        g['__spec__'] = None
        try:
            import importlib.machinery
            g['__loader__'] = importlib.machinery.SourceFileLoader('__main__', self.script)
        except Exception:
            pass
        self.program_globals = g
        sys.modules.setdefault('kxcall', sys.modules.get(__name__))
        sys.modules['__main__'] = main
        sys.argv = [script] + list(args)
        sys.path[0] = os.path.dirname(self.script)
        self.install_hooks()
        try:
            # The first resume comes after the redirections, so even a syntax
            # error is reported where the host reads it.
            cmd = self.wait_for_start()
            if cmd is None:
                return 1
            with open(self.script, 'rb') as f:
                source = f.read()
            code = compile(source, self.script, 'exec', dont_inherit=True)
            if cmd == CONTINUE and hooks_supported():
                # Straight to the program: its module code carries its breakpoints
                # from the start instead of being traced.
                wanted = self.bp_lines.get(self.canon(self.script), set()) & self.code_lines(code)
                hooked = self._instrument(code, frozenset(wanted)) if wanted else None
                if hooked is not None:
                    code = hooked
            self.module_codes[self.canon(self.script)] = code
            self.started = True
            self._apply(cmd, [])
            self._exec_program(code, g)
            sys.settrace(None)
            self._join_threads()
            return 0
        except SystemExit as e:
            sys.settrace(None)
            self._join_threads()
            return self._exit_code(e)
        except BaseException as e:
            sys.settrace(None)
            if self.exc_uncaught:
                self._post_mortem(e)
            self._report(e)
            self._join_threads()
            return 1
        finally:
            sys.settrace(None)

    def _exec_program(self, code, g):
        while True:
            try:
                exec(code, g)
                return
            except _Restart as restart:
                # Nothing of the program ran yet: start it again with the breakpoints
                # of its module code put into that code.
                code = restart.code
                path = self.canon(self.script)
                self.module_codes[path] = code
                self._plan_continue([], starting=(code,))

    def _restart_code(self, cmd, stack):
        """At the first continue from the entry stop, module code with breakpoints
        in it can start over with them put into its code (nothing of it has run:
        the entry stop is before its first instruction), instead of being traced."""
        if cmd != CONTINUE or self.stop_count != 1 or len(stack) != 1:
            return None
        frame = stack[0]
        code = frame.f_code
        if code is not self.module_codes.get(self.canon(self.script)) or frame.f_back is None \
                or frame.f_back.f_code is not self._boundary:
            return None
        import dis
        first = next((i.offset for i in dis.get_instructions(code) if i.opname != 'RESUME'
                      and i.opname != 'NOP'), None)
        if first is None or frame.f_lasti > first:
            return None
        wanted = self.bp_lines.get(self.canon(code.co_filename), set()) & self.code_lines(code)
        # A breakpoint on the entry line was met already (the host reports it at the
        # entry stop); starting over would meet it twice.
        if not wanted or frame.f_lineno in wanted:
            return None
        return self._instrument(code, frozenset(wanted))

    @staticmethod
    def _join_threads():
        # The program lasts as long as its threads that are not daemons, as under
        # the interpreter itself.
        for t in threading.enumerate():
            target = getattr(t, '_target', None)
            if t is threading.current_thread() or t.daemon or isinstance(
                    getattr(target, '__self__', None), _Server):
                continue
            try:
                t.join()
            except Exception:
                pass

    @staticmethod
    def _exit_code(e):
        code = e.code
        if code is None:
            return 0
        if isinstance(code, int):
            return code
        try:
            print(code, file=sys.stderr)
        except Exception:
            pass
        return 1

    @staticmethod
    def _report(e):
        tb = e.__traceback__
        while tb is not None and tb.tb_frame.f_code.co_filename == _SELF_FILE:
            tb = tb.tb_next
        e.__traceback__ = tb            # the default hook prints the exception's own
        try:
            sys.excepthook(type(e), e, tb)
        except Exception:
            import traceback
            traceback.print_exception(type(e), e, tb, file=sys.stderr)

    def finish(self, code):
        self.exit_code = code
        _flush_streams()
        with self.cv:
            self.state = 'ended'
            self.stack = []
            self.cv.notify_all()


def _plan_probe():
    pass


_service_thread = threading.local()


class _Restart(BaseException):
    """Unwinds the program's module code before its first instruction (see
    Debugger._restart_code); never seen by the program."""

    def __init__(self, code):
        super().__init__()
        self.code = code
_WAKE_SIGNAL = getattr(signal, 'SIGRTMIN', getattr(signal, 'SIGUSR2', 0)) + (
    3 if hasattr(signal, 'SIGRTMIN') else 0)
_library = None


def _library_dirs():
    global _library
    if _library is None:
        import sysconfig
        dirs = set()
        for key in ('stdlib', 'platstdlib'):
            try:
                dirs.add(canonical(sysconfig.get_paths()[key]) + os.sep)
            except KeyError:
                pass
        _library = tuple(dirs)
    return _library


_hooks_supported = None


def hooks_supported():
    global _hooks_supported
    if _hooks_supported is None:
        _hooks_supported = instrument_code(_plan_probe.__code__, _plan_probe) is not None
    return _hooks_supported


# --------------------------------------------------------------------------
# inspection (service thread, program stopped)


def locals_to_fast(frame):
    """Writes frame.f_locals back into the frame's variables."""
    if sys.version_info >= (3, 13):
        return                          # f_locals writes through already
    try:
        import ctypes
        ctypes.pythonapi.PyFrame_LocalsToFast(ctypes.py_object(frame), ctypes.c_int(0))
    except Exception:
        pass                            # the trace trampoline copies frame 0 back on resume


class Inspector:
    def __init__(self, dbg):
        self.dbg = dbg

    # listing is bounded_listing (property structs) or property_rows (one text).

    def context(self, name, index, radix, listing=bounded_listing):
        frame = self.dbg.stopped_frame(index)
        module_level = frame.f_locals is frame.f_globals
        if name == 'locals':
            scope = frame.f_locals
            hide = module_level
        elif name == 'globals':
            scope = frame.f_globals
            hide = True
        else:
            raise ValueError('unknown context %r' % (name,))
        if listing is property_rows:
            return scope_rows(scope, hide, radix)
        items = ((k, k, v) for k, v in list(scope.items()) if _scope_name(k, hide))
        return listing(items, radix)

    def evaluate(self, index, expr, radix, statements=False):
        """statements (beyond the base protocol): text that is no expression runs as
        statements in the frame, as at an interactive prompt (the answer's value is
        empty); what they assign stays in the frame."""
        frame = self.dbg.stopped_frame(index)
        g, l = frame.f_globals, frame.f_locals
        ran = False
        source = expr.strip(' \t')     # as eval() of a string takes it
        try:
            try:
                code = compile(source, '<console>', 'eval')
            except SyntaxError:
                if not statements:
                    raise
                code, ran = compile(source, '<console>', 'exec'), True
            value = eval(code, g, l)
        except BaseException as e:      # exit() typed into a watch must not end the service
            return error_property(expr, e)
        finally:
            if ran and l is not g:
                locals_to_fast(frame)
        if ran:
            return {'name': {'name': expr, 'fullName': expr}, 'value': '', 'type': '',
                    'hasChildren': False}
        return make_property(expr, expr, value, radix)

    def children(self, index, parent, radix, page=None, listing=bounded_listing):
        frame = self.dbg.stopped_frame(index)
        try:
            value = eval(parent, frame.f_globals, frame.f_locals)
        except Exception as e:
            return _failed_listing(listing, parent, e)
        try:
            items = child_items(value, parent)
            if page is not None:
                import itertools
                start, count = max(page[0], 0), max(page[1], 0)
                return listing(itertools.islice(items, start, start + count), radix,
                               limit=count)
            return listing(items, radix)
        except Exception as e:
            return _failed_listing(listing, parent, e)

    def assign(self, index, lhs, rhs):
        frame = self.dbg.stopped_frame(index)
        g, l = frame.f_globals, frame.f_locals
        value = eval(rhs, g, l)
        name = lhs.strip()
        if name.isidentifier():
            if l is g or (name not in l and name in g and name not in frame.f_code.co_varnames
                          and name not in frame.f_code.co_cellvars
                          and name not in frame.f_code.co_freevars):
                g[name] = value
            else:
                l[name] = value
                locals_to_fast(frame)
            return value
        scope = dict(l)
        scope['__kx_value'] = value
        exec(compile('%s = __kx_value' % lhs, '<assignment>', 'exec'), g, scope)
        return value

    def frames(self, stack=None, indexes=None):
        """indexes (beyond the base protocol): each frame's `index`, the frame_index
        its values are inspected by."""
        if stack is None:
            with self.dbg.cv:
                stack = list(self.dbg.stack) if self.dbg.state == 'stopped' else []
        out = []
        for i, f in enumerate(stack):
            fn = f.f_code.co_filename
            out.append({'file': fn if fn.startswith('<') else self.dbg.canon(fn),
                        'lineno': f.f_lineno or 0,
                        'where': f.f_code.co_name})
            if indexes is not None:
                out[-1]['index'] = indexes[i]
        return out

    def thread_frames(self, thread_id):
        """The frames of the program's thread with that system id, as frames() lists
        the stopped thread's (that thread's are those), while the program is stopped:
        where a held thread waits (for its turn at a stop, or held by a pause); none
        for a thread that runs on. Each carries the `index` it is inspected by."""
        dbg = self.dbg
        with dbg.cv:
            if dbg.state != 'stopped':
                raise RuntimeError('the program is not stopped')
            holder, stack, stop = dbg.holder, list(dbg.stack), dbg.stop_count
            waiting = set(dbg.waiting)
            all_held = dbg.hold_all and dbg._pause_holds_all
        for t in threading.enumerate():
            if t.native_id == thread_id and not _is_service_thread(t):
                if t.ident == holder:
                    return self.frames(stack, range(len(stack)))
                if not (all_held or t.ident in waiting):
                    return []
                # A thread waiting in the debugger (held by a pause, or for its turn
                # at a stop) shows where it entered it, not the debugger's own frames.
                frame = f = sys._current_frames().get(t.ident)
                while f is not None and f.f_code is not dbg._boundary:
                    if f.f_code.co_filename in (_SELF_FILE, _HOOKS_FILE):
                        frame = f.f_back
                    f = f.f_back
                held = dbg.program_frames(frame) if frame is not None else []
                with dbg.cv:
                    if dbg.state != 'stopped' or dbg.stop_count != stop:
                        raise RuntimeError('the program is not stopped')
                    indexes = [dbg.shown_index(f) for f in held]
                return self.frames(held, indexes)
        raise ValueError('no thread %d in the program' % thread_id)

    def source(self, filename):
        path = url_to_path(filename)
        canon = canonical(path)
        if canon not in self._known_files():
            raise PermissionError('not a file of this program: %s' % filename)
        import tokenize
        with tokenize.open(canon) as f:
            return f.read()

    def _known_files(self):
        known = set()
        dbg = self.dbg
        if dbg.script:
            known.add(dbg.canon(dbg.script))
        with dbg.cv:
            stack = list(dbg.stack)
        for f in stack:
            known.add(dbg.canon(f.f_code.co_filename))
        for mod in list(sys.modules.values()):
            fn = getattr(mod, '__file__', None)
            if isinstance(fn, str):
                known.add(dbg.canon(fn))
        return known


# --------------------------------------------------------------------------
# session key: proof that connections come from this program
#
# The launching side puts a random key in our environment (never on the command
# line, which every local user can read); a remote program is given a file that
# holds it.  We prove we hold it with HMAC-SHA256 and never send the key itself.

KEY_VARIABLE = 'KESTRIX_SESSION_KEY'
KEY_FILE_VARIABLE = 'KESTRIX_SESSION_KEY_FILE'


def take_session_key(environ=os.environ):
    """The session key, removed from the environment so that the debugged
    program and its children do not inherit it; '' when none was given."""
    key = environ.pop(KEY_VARIABLE, '').strip()
    path = environ.pop(KEY_FILE_VARIABLE, '')
    if not key and path:
        try:
            with open(path, encoding='ascii') as f:
                key = f.read(256).strip()
        except (OSError, ValueError) as e:
            raise SystemExit('kxcall.py: cannot read the session key file %s: %s' % (path, e))
    return key


def _proof(key, message):
    return hmac.new(key.encode(), message.encode(), 'sha256').hexdigest()


def handshake_cookie(key, machine, port):
    """A fresh cookie; with a key it carries the proof the host checks."""
    nonce = secrets.token_hex(16)
    if not key:
        return nonce
    return '%s.%s' % (nonce, _proof(key, 'handshake:%s:%s:%s' % (machine, port, nonce)))


def redirect_preamble(key, which, port):
    return ('KXPROOF %s\n' % _proof(key, 'redirect:%s:%d' % (which, port))).encode()


# --------------------------------------------------------------------------
# standard stream redirection


def _flush_streams():
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except Exception:
            pass


class _SocketWriter(io.RawIOBase):
    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def writable(self):
        return True

    def write(self, b):
        with self.lock:
            self.sock.sendall(b)
        return len(b)

    def close(self):
        try:
            self.sock.close()
        finally:
            super().close()


# Output and error travel on two connections, so their reader cannot tell which
# came first. A launcher that can put them back in order says so in our
# environment; each write then goes as a frame: a 4-byte sequence number counted
# across both streams and a 4-byte length (big-endian), then the bytes. The
# stream starts with ORDERED_MARK so that the reader knows.
ORDER_VARIABLE = 'KESTRIX_ORDERED_OUTPUT'
ORDERED_MARK = b'\0KXSEQ\n'
_ordered_output = os.environ.pop(ORDER_VARIABLE, '') == '1'


class _Sequence:
    lock = threading.Lock()
    next = 0


class _SequencedWriter(_SocketWriter):
    def write(self, b):
        b = bytes(b)
        with _Sequence.lock:
            head = (_Sequence.next & 0xFFFFFFFF).to_bytes(4, 'big') + len(b).to_bytes(4, 'big')
            _Sequence.next += 1
            self.sock.sendall(head + b)
        return len(b)


def redirect(which, machine, port, key=''):
    sock = socket.create_connection((machine, port), timeout=10)
    sock.settimeout(None)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if key:
        # The listener's port is on a command line anyone can read: prove that
        # this connection is the program's before any of its text.
        sock.sendall(redirect_preamble(key, which, port))
    if which == 'stdin':
        stream = io.TextIOWrapper(sock.makefile('rb'), encoding='utf-8', errors='replace')
        sys.stdin = stream
    else:
        if _ordered_output:
            sock.sendall(ORDERED_MARK)
        # One writer per socket: a dropped one would close the socket as it goes.
        writer = (_SequencedWriter if _ordered_output else _SocketWriter)(sock)
        # Line-buffered as on a terminal: the pieces of one print leave as one write.
        stream = io.TextIOWrapper(writer, encoding='utf-8', errors='replace',
                                  line_buffering=True)
        setattr(sys, which, stream)


# --------------------------------------------------------------------------
# the XML-RPC service


# The controls an ASCII text may not hold (see _XML_ESCAPE): deleting them is a much
# quicker test than the pattern on a long text, such as a listing's rows.
_ASCII_UNSAFE = bytes(c for c in range(32) if c not in (9, 10))


def _xml_safe(value):
    """Makes an answer carriable: see _XML_ESCAPE."""
    if isinstance(value, str):
        if value.isascii():
            plain = value.encode('ascii')
            if len(plain.translate(None, _ASCII_UNSAFE)) == len(plain):
                return value
        elif _XML_ESCAPE.search(value) is None:
            return value
        # A lone surrogate is no text at all; what is left goes as UTF-8 bytes.
        return Binary(_SURROGATE.sub('\ufffd', value).encode('utf-8'))
    if isinstance(value, dict):
        return {k: _xml_safe(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_xml_safe(v) for v in value]
    return value


def _from_wire(value):
    """Text the host sent as base64 (see _XML_ESCAPE) back to a string."""
    if isinstance(value, Binary):
        return value.data.decode('utf-8', 'replace')
    if isinstance(value, dict):
        return {k: _from_wire(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_from_wire(v) for v in value]
    return value


class Service:
    FAULT_PARAMS, FAULT_COOKIE, FAULT_METHOD, FAULT_FAILED = 1, 2, 3, 4

    def __init__(self, dbg, cookie, ide_machine, key=''):
        self.dbg = dbg
        self.cookie = cookie
        self.ide_machine = ide_machine
        self.key = key
        self.server = None              # set once the service is registered
        self.inspect = Inspector(dbg)

    def _dispatch(self, method, params):
        if len(params) != 1 or not isinstance(params[0], dict):
            raise Fault(self.FAULT_PARAMS, 'expected one struct parameter')
        args = _from_wire(params[0])
        cookie = args.get('cookie')
        if not isinstance(cookie, str) or not hmac.compare_digest(
                cookie.encode('utf-8', 'replace'), self.cookie.encode()):
            raise Fault(self.FAULT_COOKIE, 'invalid cookie')
        _service_thread.active = True   # program code run from here never stops
        if self.server is not None:
            self.server.mark_proven()
        prefix, _, name = method.partition('.')
        handler = getattr(self, 'm_' + name, None) if prefix == 'Requester' else None
        if handler is None:
            raise Fault(self.FAULT_METHOD, 'unknown method %s' % method)
        try:
            return _xml_safe(handler(args))
        except Fault:
            raise
        except Exception as e:
            raise Fault(self.FAULT_FAILED, _error_text(e))

    # Method names follow the protocol ("Requester.<name>").

    def m_hello(self, a):
        if self.dbg.state == 'ended':
            self.dbg.ended_hello.set()
            return {'status': 'ended'}
        return {'status': 'hello'}

    def m_getContextNamesAsString(self, a):
        return {'names': 'locals globals'}

    # rows (beyond the base protocol) asks for the listing as one text, `rows`, in
    # place of the property structs of `propertyInfo` (see property_rows).

    def m_getContext(self, a):
        if a.get('rows'):
            return {'rows': self.inspect.context(
                a['context'], int(a.get('frame_index', 0)), int(a.get('radix', 10)),
                property_rows)}
        return {'propertyInfo': self.inspect.context(
            a['context'], int(a.get('frame_index', 0)), int(a.get('radix', 10)))}

    def m_getChildrenInfos(self, a):
        # start and count (beyond the base protocol) ask for one page of the children.
        page = (int(a['start']), int(a['count'])) if 'count' in a else None
        if a.get('rows'):
            return {'rows': self.inspect.children(
                int(a.get('frame_index', 0)), a['parent_expr'], int(a.get('radix', 10)), page,
                property_rows)}
        return {'propertyInfo': self.inspect.children(
            int(a.get('frame_index', 0)), a['parent_expr'], int(a.get('radix', 10)), page)}

    def m_getDebugPropertyInfo(self, a):
        # statement (beyond the base protocol): text that is no expression may run as
        # statements (see Inspector.evaluate).
        return {'propertyInfo': self.inspect.evaluate(
            int(a.get('frame_index', 0)), a['expr'], int(a.get('radix', 10)),
            bool(a.get('statement', False)))}

    def m_setDebugProperty(self, a):
        value = self.inspect.assign(int(a.get('frame_index', 0)), a['lhs'], a['rhs'])
        return {'value': format_value(value, int(a.get('radix', 10)))}

    def m_getNumFrames(self, a):
        return {'numFrames': len(self.inspect.frames())}

    def m_getFrames(self, a):
        return {'frames': self.inspect.frames()}

    def m_resumeExecution(self, a):
        # The stop information (getStopInfo's members) rides along, saving a call per step.
        state = self.dbg.resume(int(a['request']))
        answer = self.dbg.stop_info()
        answer['status'] = state
        if state == 'stopped' and (a.get('withFrames') or a.get('withLocals')):
            self._answer_ahead(answer, bool(a.get('withLocals')))
        return answer

    def _answer_ahead(self, answer, with_locals):
        """What a debugger asks at every stop, in the resume's answer (members beyond
        the base protocol): `frames` and `numFrames` as getFrames and getNumFrames
        answer them and, asked for, `locals`: the rows of getContext for the locals
        of frame 0 (radix 0, as the host asks). A part that fails is left out: the
        host then makes its call."""
        try:
            frames = self.inspect.frames()
        except Exception:
            return
        answer['frames'] = frames
        answer['numFrames'] = len(frames)
        if with_locals and frames:
            try:
                answer['locals'] = self.inspect.context('locals', 0, 0, property_rows)
            except Exception:
                pass

    def m_addBreakpoint(self, a):
        # hitCondition and logMessage are members beyond the base protocol; so are
        # the answer's line (where the breakpoint went), verified and message.
        return self.dbg.add_breakpoint(a['file'], int(a['lineno']), a.get('temporary', False),
                                       a.get('cond', ''), a.get('hitCondition', ''),
                                       a.get('logMessage', ''))

    def m_removeBreakpoint(self, a):
        return {'removed': self.dbg.remove_breakpoint(int(a['breakpointNumber']))}

    def m_redirectStdout(self, a):
        redirect('stdout', self.ide_machine, int(a['port']), self.key)
        return {}

    def m_redirectStderr(self, a):
        redirect('stderr', self.ide_machine, int(a['port']), self.key)
        return {}

    def m_redirectStdin(self, a):
        redirect('stdin', self.ide_machine, int(a['port']), self.key)
        return {}

    def m_getSourceCode(self, a):
        return {'source': self.inspect.source(a['filename'])}

    # Methods beyond the base protocol; a host that does not know them never calls them.

    def m_getStopInfo(self, a):
        return self.dbg.stop_info()

    def m_pause(self, a):
        return {'status': self.dbg.pause()}

    def m_getThreads(self, a):
        return {'threads': self.dbg.threads()}

    def m_getThreadFrames(self, a):
        return {'frames': self.inspect.thread_frames(int(a['threadId']))}

    def m_setExceptionStops(self, a):
        self.dbg.set_exception_stops(bool(a.get('uncaught', False)), bool(a.get('raised', False)))
        return {}


# Limits on what anyone who reaches the port can make us do before the cookie
# is checked (it sits inside the parsed body): the host's requests are small
# and shallow, so larger or deeper ones are refused unread or unparsed.
MAX_REQUEST_BYTES = 1 << 20
MAX_REQUEST_DEPTH = 64
MAX_CONNECTIONS = 8

_TAG = re.compile(rb'<(/?)[A-Za-z][^<>]*?(/?)>|<[!?]')
_connection = threading.local()

# While the service answers a call, the program's threads hand over the interpreter
# lock within this many seconds instead of the usual 5 ms: a program that computes
# without pause would otherwise make each of a call's steps wait for the switch.
QUICK_SWITCH_INTERVAL = 0.0002
_switch_lock = threading.Lock()
_switch_users = 0
_switch_saved = None
_switch_call = threading.local()


def _quick_enter():
    global _switch_users, _switch_saved
    with _switch_lock:
        if _switch_users == 0:
            _switch_saved = sys.getswitchinterval()
            sys.setswitchinterval(min(_switch_saved, QUICK_SWITCH_INTERVAL))
        _switch_users += 1


def _quick_leave():
    global _switch_users
    with _switch_lock:
        _switch_users -= 1
        if _switch_users == 0:
            sys.setswitchinterval(_switch_saved)


class _QuickSwitches:
    """Around one call of the service."""
    def __enter__(self):
        _quick_enter()
        _switch_call.active = True

    def __exit__(self, *exc):
        _switch_call.active = False
        _quick_leave()
        return False


class _ProgramPace:
    """Inside a call that waits while the program runs: the program's own pace."""
    def __enter__(self):
        self.left = getattr(_switch_call, 'active', False)
        if self.left:
            _quick_leave()

    def __exit__(self, *exc):
        if self.left:
            _quick_enter()
        return False


def request_refusal(body):
    """Why a request body is refused before it is parsed, or None."""
    if len(body) > MAX_REQUEST_BYTES:
        return 'request too large'
    if b'<!' in body:
        return 'document type declarations are not accepted'
    if body.count(b'<') <= MAX_REQUEST_DEPTH:
        return None                     # too few tags to nest too deeply
    depth = 0
    for m in _TAG.finditer(body):
        text = m.group(0)
        if text == b'<!':
            return 'document type declarations are not accepted'
        if text == b'<?':
            continue
        if m.group(1):
            depth -= 1
        elif not m.group(2):
            depth += 1
            if depth > MAX_REQUEST_DEPTH:
                return 'request nested too deeply'
    return None


_HTTP_VERSION = re.compile(r'HTTP/(\d{1,10})\.(\d{1,10})')
_MAX_FIELD_LINE = 65536
_MAX_FIELDS = 100


class _Fields:
    """A request's header fields by name in any case (the first of repeated ones),
    as much of a mail message as the service's handler asks of them."""
    __slots__ = ('_by_name',)

    def __init__(self, by_name):
        self._by_name = by_name

    def get(self, name, default=None):
        return self._by_name.get(name.lower(), default)

    __getitem__ = get

    def __contains__(self, name):
        return name.lower() in self._by_name


class _Handler(SimpleXMLRPCRequestHandler):
    # HTTP/1.1: the host may keep its connection between calls (each call is
    # still one request with its own Content-Length); a client that closes after
    # each call, or speaks HTTP/1.0, gets the connection closed after the answer.
    protocol_version = 'HTTP/1.1'
    rpc_paths = ('/RPC2',)
    timeout = 60                        # an idle or silent client is let go
    # An answer leaves as one write (head and body together, sent when the request is
    # done): no wait for the peer's acknowledgement between two small segments.
    disable_nagle_algorithm = True
    wbufsize = 1 << 16

    def handle_expect_100(self):
        ok = super().handle_expect_100()
        self.wfile.flush()              # the client waits for it before its body
        return ok

    def setup(self):
        super().setup()
        _connection.conn = self.connection
        self.server.track(self.connection, True)

    def handle_one_request(self):
        # Wait for the call at the usual pace; answer it quickly.
        try:
            self.rfile.peek(1)
        except (OSError, ValueError):
            pass                        # the read below meets it again and ends
        with _QuickSwitches():
            super().handle_one_request()

    def parse_request(self):
        """The request line and header fields, as the standard handler reads them but
        with the fields split by hand: its general mail-message parser took a fifth
        of every call's time in the service."""
        self.command = None
        self.request_version = self.default_request_version
        self.close_connection = True
        self.requestline = requestline = str(self.raw_requestline, 'iso-8859-1').rstrip('\r\n')
        words = requestline.split()
        if not words:
            return False
        if len(words) != 3:
            self.send_error(400, 'Bad request syntax (%r)' % requestline)
            return False
        command, path, version = words
        number = _HTTP_VERSION.fullmatch(version)
        if number is None:
            self.send_error(400, 'Bad request version (%r)' % version)
            return False
        number = int(number.group(1)), int(number.group(2))
        if number >= (2, 0):
            self.send_error(505, 'Invalid HTTP version (%s)' % version[5:])
            return False
        if number >= (1, 1):
            self.close_connection = False
        self.request_version = version
        if path.startswith('//'):
            path = '/' + path.lstrip('/')
        self.command, self.path = command, path
        fields, last = {}, None
        for _ in range(_MAX_FIELDS + 1):
            line = self.rfile.readline(_MAX_FIELD_LINE + 1)
            if len(line) > _MAX_FIELD_LINE:
                self.send_error(431, 'Line too long')
                return False
            if line in (b'\r\n', b'\n', b''):
                break
            text = line.decode('iso-8859-1')
            if text[0] in ' \t':       # a folded line goes on the field before it
                if last is not None:
                    fields[last] += ' ' + text.strip()
                continue
            name, colon, value = text.partition(':')
            name = name.lower()         # a space before the colon makes another name
            last = None
            if colon and name and name not in fields:
                fields[name] = value.strip()
                last = name
        else:
            self.send_error(431, 'Too many headers')
            return False
        self.headers = _Fields(fields)
        connection = fields.get('connection', '').lower()
        if connection == 'close':
            self.close_connection = True
        elif connection == 'keep-alive':
            self.close_connection = False
        if fields.get('expect', '').lower() == '100-continue' and number >= (1, 1):
            return self.handle_expect_100()
        return True

    def do_POST(self):
        if not self.is_rpc_path_valid():
            self.report_404()
            return
        # Judge the size from the header, before reading a byte of the body.
        length = self.headers.get('content-length')
        try:
            size = int(length)
        except (TypeError, ValueError):
            size = -1
        if size < 0:
            self.send_error(411 if length is None else 400)
            return
        if size > MAX_REQUEST_BYTES:
            self.send_error(413)
            return
        data = self.rfile.read(size)
        if len(data) < size:
            self.close_connection = True    # the client left in the middle of its call
            return
        data = self.decode_request_content(data)
        if data is None:
            return
        try:
            answer = self.server._marshaled_dispatch(data, getattr(self, '_dispatch', None),
                                                     self.path)
        except Exception:
            self.send_response(500)
            self.send_header('Content-length', '0')
            self.end_headers()
            return
        coding = ''
        if len(answer) > self.encode_threshold and self.accept_encodings().get('gzip', 0):
            answer = xmlrpc.server.gzip_encode(answer)
            coding = 'Content-Encoding: gzip\r\n'
        # The head the standard answer has, written with its body in one piece.
        self.wfile.write(('HTTP/1.1 200 OK\r\nServer: %s\r\nDate: %s\r\n'
                          'Content-type: text/xml\r\n%sContent-length: %d\r\n\r\n'
                          % (self.version_string(), self.date_time_string(), coding,
                             len(answer))).encode('latin-1') + answer)

    def decode_request_content(self, data):
        data = super().decode_request_content(data)
        if data is None:
            return None
        why = request_refusal(data)
        if why:
            self.send_error(413 if 'large' in why else 400, why)
            return None
        return data

    def finish(self):
        self.server.track(self.connection, False)
        super().finish()

    def send_response(self, code, message=None):
        super().send_response(code, message)
        # Any answer but 200 ends the connection: the request body may be
        # unread (bad path, no length), and nothing after it can be trusted.
        # (send_error names the close itself.)
        if code != 200 and not self._sending_error:
            self.send_header('Connection', 'close')

    _sending_error = False

    def send_error(self, code, message=None, explain=None):
        self._sending_error = True
        try:
            super().send_error(code, message, explain)
        finally:
            self._sending_error = False

    def log_message(self, format, *args):
        pass                            # the program's stderr is not ours to fill


class _Server(socketserver.ThreadingMixIn, SimpleXMLRPCServer):
    daemon_threads = False
    block_on_close = True               # answers in progress are finished
    allow_reuse_address = False

    def __init__(self, *args, **kw):
        self._conns_lock = threading.Lock()
        self._conns = set()
        self._closing = False
        self._active = []               # accepted connections, oldest first
        self._proven = set()            # those that made a call with the cookie
        super().__init__(*args, **kw)

    def process_request(self, request, client_address):
        # One thread per connection, but never more than MAX_CONNECTIONS: past
        # it the oldest connection that never showed the cookie makes room, so
        # strangers can neither pile up threads nor lock the host out.
        with self._conns_lock:
            if len(self._active) >= MAX_CONNECTIONS:
                stranger = next((c for c in self._active if c not in self._proven), None)
                if stranger is None:
                    self.shutdown_request(request)
                    return
                self._active.remove(stranger)
                _end_both(stranger)
            self._active.append(request)
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            with self._conns_lock:
                if request in self._active:
                    self._active.remove(request)
                self._proven.discard(request)

    def mark_proven(self):
        conn = getattr(_connection, 'conn', None)
        if conn is not None:
            with self._conns_lock:
                if conn in self._active:
                    self._proven.add(conn)

    def track(self, conn, open_):
        with self._conns_lock:
            if open_:
                self._conns.add(conn)
                closing = self._closing
            else:
                self._conns.discard(conn)
                closing = False
        if closing:
            _end_reading(conn)

    def server_close(self):
        # Connections kept alive between calls wait for a next request that
        # will not come: end their reading so their threads finish now (an
        # answer being written still goes out) instead of at the time-out.
        with self._conns_lock:
            self._closing = True
            conns = list(self._conns)
        for conn in conns:
            _end_reading(conn)
        super().server_close()

    def handle_error(self, request, client_address):
        pass


def _end_both(conn):
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def _end_reading(conn):
    try:
        conn.shutdown(socket.SHUT_RD)
    except OSError:
        pass


# --------------------------------------------------------------------------
# start-up


def is_local(machine):
    m = machine.strip().lower()
    if m in ('', 'localhost', '::1') or m.startswith('127.') or m.startswith('localhost.'):
        return True
    try:
        infos = socket.getaddrinfo(m, None)
    except OSError:
        return False
    import ipaddress
    try:
        return bool(infos) and all(ipaddress.ip_address(i[4][0].split('%')[0]).is_loopback
                                   for i in infos)
    except ValueError:
        return False


def parse_command_line(argv):
    """[machine, port, script, args...] -> (machine, port, script, args)."""
    if len(argv) < 3:
        raise SystemExit('usage: kxcall.py MACHINE PORT SCRIPT [ARGS...]')
    machine, port_text, script = argv[0].strip(), argv[1].strip(), argv[2]
    args = list(argv[3:])
    script = script.strip()
    if script.startswith('"'):
        end = script.find('"', 1)
        if end > 0:
            rest = script[end + 1:].strip()
            script = script[1:end]
            if rest:
                import shlex
                args = shlex.split(rest) + args
        else:
            script = script[1:]
    elif script.endswith('"'):
        script = script[:-1]
    # The host writes the port as a signed 16-bit value ("%.18d"), so ports above
    # 32767 arrive negative; the host itself cuts the number to 16 bits.
    return machine or 'localhost', int(port_text) & 0xFFFF, script, args


def start_service(dbg, machine, port, key=''):
    """Connects to the host's listener, starts the service and sends the handshake."""
    sock = socket.create_connection((machine, port), timeout=30)
    try:
        if is_local(machine):
            bind = '127.0.0.1'
            family = socket.AF_INET
        else:
            bind = sock.getsockname()[0]    # the address the host reached us from
            family = sock.family
        server_cls = type('Server', (_Server,), {'address_family': family})
        server = server_cls((bind, 0), requestHandler=_Handler, logRequests=False,
                            allow_none=False, encoding='utf-8')
        announce = bind
        if ':' in announce:                 # the handshake cannot carry an IPv6 literal
            announce = socket.getfqdn()
        cookie = handshake_cookie(key, announce, server.server_address[1])
        service = Service(dbg, cookie, machine, key)
        service.server = server
        server.register_instance(service)
        thread = threading.Thread(target=server.serve_forever, args=(0.05,), name='kxcall-service',
                                  daemon=True)
        thread.start()
        sock.sendall(('%s:%d:%s' % (announce, server.server_address[1], cookie)).encode())
    finally:
        sock.close()
    return server


def main(argv):
    machine, port, script, args = parse_command_line(argv)
    key = take_session_key()
    dbg = Debugger()
    server = start_service(dbg, machine, port, key)
    code = dbg.run(script, args)
    dbg.finish(code)
    dbg.ended_hello.wait(END_WAIT)
    time.sleep(END_LINGER)
    server.shutdown()
    server.server_close()
    return code


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
