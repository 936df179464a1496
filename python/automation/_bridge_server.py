"""The Python end of the automation bridge (libkxautomation.so).

The bridge starts one interpreter per created object and speaks JSON lines over
its standard input and output (docs/automation.md). This module serves one root
object: it answers the name and call requests, keeps a table of the objects it has
handed out, and turns exceptions into failure codes instead of ending the process.

An automation class lists its names in ``com_names``; a name's dispatch id is its
position plus one. ``com_iid`` (optional) tells the bridge which interface the
object implements, so that callers may reach it through that interface's slots.
"""

import sys

try:
    # Not os, whose import (os.path, collections.abc) costs a child's start a few ms.
    from posix import dup, dup2
except ImportError:
    from os import dup, dup2

E_FAIL = -2147467259
E_INVALIDARG = -2147024809
DISP_E_MEMBERNOTFOUND = -2147352573
DISP_E_EXCEPTION = -2147352567
DISP_E_BADPARAMCOUNT = -2147352562
DISP_E_TYPEMISMATCH = -2147352571


def _json_codec():
    """loads and dumps for the protocol's lines. The json package pulls in re and
    enum, which take about as long to import as the interpreter takes to start; its
    C accelerator alone does the same work, so a child answers its first call
    sooner. Where the accelerator is missing, the package is used."""
    try:
        from _json import encode_basestring, make_encoder, make_scanner

        class _Context:
            strict = True
            object_hook = None
            object_pairs_hook = None
            parse_float = float
            parse_int = int
            parse_constant = {"-Infinity": float("-inf"), "Infinity": float("inf"), "NaN": float("nan")}.__getitem__

        scan = make_scanner(_Context())

        def _refuse(value):
            raise TypeError("Object of type %s is not JSON serializable" % type(value).__name__)

        def dumps(value, allow_nan=True):
            encode = make_encoder({}, _refuse, encode_basestring, None, ": ", ", ", False, False, allow_nan)
            return "".join(encode(value, 0))

        def loads(text):
            text = text.strip(" \t\n\r")
            try:
                value, end = scan(text, 0)
            except StopIteration as stop:
                at = stop.value if isinstance(stop.value, int) else 0
                raise ValueError("Expecting value: line 1 column %d (char %d)" % (at + 1, at)) from None
            except SystemError:
                # The accelerator names a malformed text's fault with the package's
                # error type, which it finds only once the package is loaded.
                import json

                return json.loads(text)
            if end != len(text):
                raise ValueError("Extra data: line 1 column %d (char %d)" % (end + 1, end))
            return value

        dumps({"ready": [1, 2.5, "\u00e9"]})  # an accelerator of another shape fails here, not later
        return loads, dumps
    except (ImportError, TypeError, AttributeError):
        import json

        return json.loads, lambda value, allow_nan=True: json.dumps(value, ensure_ascii=False, allow_nan=allow_nan)


_loads, _dumps = _json_codec()


class ComError(Exception):
    """Raised by a method to fail its call with a particular code."""

    def __init__(self, hresult, message=""):
        super().__init__(message)
        self.hresult = hresult


class _Ref:
    """A by-reference argument: the caller's current value, and a slot to fill."""

    def __init__(self, value):
        self.value = value


def _signed32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


class Server:
    def __init__(self, root, out, make_root=None):
        self._out = out
        self._objects = {0: root}
        self._next = 1
        self._make_root = make_root

    def hello(self):
        message = {"ready": True}
        iid = getattr(self._objects[0], "com_iid", None)
        if iid:
            message["iid"] = iid
        return message

    # ---- values ----------------------------------------------------------------

    def _encode(self, value):
        if value is None or isinstance(value, (bool, int, float, str)):
            return value
        if isinstance(value, (list, tuple)):
            return [self._encode(v) for v in value]
        if hasattr(value, "com_names"):
            handle = self._next
            self._next += 1
            self._objects[handle] = value
            encoded = {"$obj": handle}
            iid = getattr(value, "com_iid", None)
            if iid:
                encoded["iid"] = iid
            return encoded
        return str(value)

    @staticmethod
    def _decode(value):
        if isinstance(value, list):
            return [Server._decode(v) for v in value]
        if isinstance(value, dict) and "$ref" in value:
            return _Ref(Server._decode(value["$ref"]))
        return value

    # ---- requests --------------------------------------------------------------

    @staticmethod
    def _names_of(obj):
        return [n.lower() for n in obj.com_names]

    def _member(self, obj, request):
        names = obj.com_names
        if "name" in request:
            wanted = str(request["name"]).lower()
            for n in names:
                if n.lower() == wanted:
                    return n
            raise ComError(DISP_E_MEMBERNOTFOUND, "no member named " + str(request["name"]))
        dispid = request.get("dispid", 0)
        if not isinstance(dispid, int) or not 1 <= dispid <= len(names):
            raise ComError(DISP_E_MEMBERNOTFOUND, "no member with id %r" % (dispid,))
        return names[dispid - 1]

    def _invoke(self, request):
        obj = self._objects.get(request.get("obj", 0))
        if obj is None:
            raise ComError(E_INVALIDARG, "the object has been released")
        name = self._member(obj, request)
        method = getattr(obj, name)
        args = [self._decode(a) for a in request.get("args", [])]
        ins = [a.value if isinstance(a, _Ref) else a for a in args]
        outs = []
        code = getattr(method, "__code__", None)
        if code is not None and not (code.co_flags & 0x04):  # no *args: a fixed arity
            takes = code.co_argcount - 1
            needs = takes - len(getattr(method, "__defaults__", None) or ())
            if len(ins) < needs:
                raise ComError(DISP_E_BADPARAMCOUNT, "%s needs %d arguments" % (name, needs))
            if len(ins) > takes:
                extra = args[takes:]
                if not all(isinstance(a, _Ref) for a in extra):
                    raise ComError(DISP_E_BADPARAMCOUNT, "%s takes %d arguments" % (name, takes))
                ins = ins[:takes]
                # The first by-reference argument past the inputs is the result's slot.
                outs.append(takes)
        try:
            result = method(*ins)
        except ComError as e:
            # The member ran and failed: an exception with the member's own code.
            return {"error": {"hresult": DISP_E_EXCEPTION, "scode": _signed32(e.hresult),
                              "message": str(e)}}
        reply = {"result": self._encode(result)}
        if outs:
            reply["outs"] = [[outs[0], reply["result"]]]
        return reply

    def handle(self, request):
        op = request.get("op")
        if op == "release":
            handle = request.get("obj")
            if handle:  # the root lives as long as the process
                self._objects.pop(handle, None)
            return None
        if op == "reset":
            # A new root for the next object of this class; nothing of the last one's stays.
            try:
                self._objects = {0: self._make_root()}
                self._next = 1
            except Exception as e:
                return {"ready": False, "message": "%s: %s" % (type(e).__name__, e)}
            return self.hello()
        try:
            if op == "names":
                obj = self._objects.get(request.get("obj", 0))
                if obj is None:
                    raise ComError(E_INVALIDARG, "the object has been released")
                known = self._names_of(obj)
                ids = []
                for n in request.get("names", []):
                    n = str(n).lower()
                    ids.append(known.index(n) + 1 if n in known else -1)
                return {"dispids": ids}
            if op == "invoke":
                return self._invoke(request)
            raise ComError(E_INVALIDARG, "unknown request %r" % (op,))
        except ComError as e:
            return {"error": {"hresult": _signed32(e.hresult), "message": str(e)}}
        except Exception as e:  # a method's failure is the caller's failed call
            import traceback
            traceback.print_exc(file=sys.stderr)
            return {"error": {"hresult": DISP_E_EXCEPTION, "scode": E_FAIL,
                              "message": "%s: %s" % (type(e).__name__, e)}}

    def send(self, message):
        try:
            line = _dumps(message, allow_nan=False)
        except (ValueError, TypeError) as e:  # NaN, infinities: JSON has no words for them
            reply = {"error": {"hresult": DISP_E_TYPEMISMATCH, "message": "the answer cannot be sent: %s" % e}}
            if "id" in message:
                reply["id"] = message["id"]
            line = _dumps(reply)
        self._out.write(line + "\n")
        self._out.flush()


def _protocol_streams():
    """Takes standard output for the protocol alone: anything else that writes to
    descriptor 1 (a library's print, a warning) lands on standard error."""
    proto_fd = dup(1)
    dup2(2, 1)
    sys.stdout = open(1, "w", encoding="utf-8", errors="replace", closefd=False)
    # Text that is not valid UTF-8 (a file name's stray bytes) is replaced rather than
    # sent as bytes the bridge would refuse.
    out = open(proto_fd, "w", encoding="utf-8", errors="replace", newline="\n")
    inp = open(sys.stdin.fileno(), "r", encoding="utf-8", errors="replace", newline="\n", closefd=False)
    return inp, out


def serve(make_root):
    """Serves one root object until the bridge closes standard input."""
    inp, out = _protocol_streams()
    try:
        root = make_root()
    except Exception as e:
        import traceback
        traceback.print_exc(file=sys.stderr)
        Server(None, out).send({"ready": False, "message": "%s: %s" % (type(e).__name__, e)})
        return
    server = Server(root, out, make_root)
    # The interpreter this is: the bridge starts it directly next time, past any wrapper.
    server.send(dict(server.hello(), executable=sys.executable))
    for line in inp:
        line = line.strip()
        if not line:
            continue
        try:
            request = _loads(line)
        except ValueError as e:
            server.send({"error": {"hresult": E_INVALIDARG, "message": "bad request: %s" % e}})
            continue
        reply = server.handle(request)
        if reply is not None:
            if "id" in request:
                reply["id"] = request["id"]
            server.send(reply)
