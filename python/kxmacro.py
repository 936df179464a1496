"""Runs a macro: a Python script that drives the project package's automation
objects. The script sees one global, ``projects``: the package's collection of
open projects. Attribute reads, writes and calls on it (and on every object it
hands out) go to the kestrix process over a pair of pipes, one JSON object per
line, and are answered there through IDispatch.

    python3 kxmacro.py REQUEST_FD REPLY_FD ROOT_HANDLE SCRIPT [ARGS...]
"""
import json
import os
import runpy
import sys
import traceback


class AutomationError(Exception):
    """A call the package refused; ``hresult`` is its code."""

    def __init__(self, message, hresult):
        super().__init__(message)
        self.hresult = hresult


class _Link:
    def __init__(self, request_fd, reply_fd):
        self._out = os.fdopen(request_fd, "w", encoding="utf-8", buffering=1)
        self._in = os.fdopen(reply_fd, "r", encoding="utf-8")

    def ask(self, **request):
        self._out.write(json.dumps(request) + "\n")
        self._out.flush()
        line = self._in.readline()
        if not line:
            raise AutomationError("the kestrix process went away", -1)
        reply = json.loads(line)
        if "error" in reply:
            raise AutomationError(reply["error"], reply.get("hresult", -1))
        return _value(reply.get("value"))


_link = None


def _value(v):
    if isinstance(v, dict) and "handle" in v:
        return Dispatch(v["handle"])
    if isinstance(v, list):
        return [_value(x) for x in v]
    return v


def _wire(v):
    if isinstance(v, Dispatch):
        return {"handle": object.__getattribute__(v, "_handle")}
    return v


class _Method:
    def __init__(self, handle, name):
        self._handle, self._name = handle, name

    def __call__(self, *args):
        return _link.ask(op="call", handle=self._handle, name=self._name, args=[_wire(a) for a in args])


class Dispatch:
    """An automation object of the kestrix process."""

    def __init__(self, handle):
        object.__setattr__(self, "_handle", handle)

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        handle = object.__getattribute__(self, "_handle")
        reply = _link.ask(op="get", handle=handle, name=name)
        if isinstance(reply, dict) and reply.get("method"):
            return _Method(handle, name)
        return reply

    def __setattr__(self, name, value):
        _link.ask(op="put", handle=object.__getattribute__(self, "_handle"), name=name, args=[_wire(value)])

    def __iter__(self):
        return iter(_link.ask(op="enum", handle=object.__getattribute__(self, "_handle")))

    def __len__(self):
        return self.Count

    def __getitem__(self, index):
        return self.Item(index)

    def __repr__(self):
        return "<automation object %d>" % object.__getattribute__(self, "_handle")


def main(argv):
    global _link
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    _link = _Link(int(argv[0]), int(argv[1]))
    projects = Dispatch(int(argv[2]))
    script = argv[3]
    sys.argv = [script] + argv[4:]
    try:
        runpy.run_path(script, init_globals={"projects": projects, "AutomationError": AutomationError},
                       run_name="__main__")
    except SystemExit as e:
        return e.code if isinstance(e.code, int) else (0 if e.code is None else 1)
    except BaseException:
        kind, value, tb = sys.exc_info()
        # From the script's own frame on: the runner's frames are noise to its author.
        own = os.path.abspath(script)
        while tb is not None and tb.tb_frame.f_code.co_filename != own:
            tb = tb.tb_next
        traceback.print_exception(kind, value, tb)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
