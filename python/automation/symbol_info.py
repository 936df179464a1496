"""ReVorariDozadi.PyScriptSymbolInfo: the classes, methods and top-level functions
of a script, read from its syntax tree (the script is never imported or run).

Parse(path, text) fails (E_FAIL, with the compiler's message) when the text does not
parse; Classes and Functions then stay empty. Lines: a class reports its 1-based
line, a function or method its 0-based line, because the symbol browser goes to a
class's line minus one and to a function's line as it is.

Symbols(path, text) parses like Parse and answers everything in one reply, so a
caller reading many files pays one round trip per file instead of several per
symbol: [classes, functions], a class as [name, line, methods], a function or
method as [name, line], with the same lines and limits as the objects.
Version() names the parser: a caller keeping answers may reuse them only while it
stays the same.
"""

import ast
import gc
import os
import sys

E_FAIL = -2147467259
E_INVALIDARG = -2147024809
MAX_COUNT = 32767  # counts travel as 16-bit numbers

IID_SYMBOL_INFO = "{41EFD3EB-43E4-47EF-804E-1951D342243D}"
IID_CLASS_COLLECTION = "{31690B1F-0E5A-441C-8132-D47729B031CD}"
IID_CLASS = "{2181826A-838B-45BB-AC30-1EEBA5083674}"
IID_FUNCTION_COLLECTION = "{BD2FDF22-F58B-45BB-86A3-E987A32E53C2}"
IID_FUNCTION = "{ED0AF646-F321-420C-82F6-7D98BA5EE046}"

_FUNCTIONS = (ast.FunctionDef, ast.AsyncFunctionDef)


def _module_digest():
    import hashlib
    try:
        with open(os.path.abspath(__file__), "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()[:16]
    except OSError:
        return "unknown"


_MODULE_DIGEST = _module_digest()


def _error(hresult, message):
    from _bridge_server import ComError
    return ComError(hresult, message)


def _first_doc_line(raw):
    if not raw:
        return ""
    import inspect  # only when a caller asks for a docstring
    doc = inspect.cleandoc(raw)
    return doc.splitlines()[0] if doc else ""


class _CollectorPaused:
    """A tree holds no cycles and is freed as soon as its symbols are out: while it
    lives, the cycle collector, which would walk it again and again as it grows,
    waits."""

    def __enter__(self):
        self._enabled = gc.isenabled()
        gc.disable()

    def __exit__(self, *exc):
        if self._enabled:
            gc.enable()


def _parse(path, text):
    """The module's tree, or the failure the caller is to get."""
    try:
        return ast.parse(text if isinstance(text, str) else "", filename=path or "<script>")
    except SyntaxError as e:
        raise _error(E_FAIL, "%s, line %s: %s" % (path or "<script>", e.lineno, e.msg))
    except (ValueError, RecursionError, MemoryError) as e:
        raise _error(E_FAIL, "%s: %s" % (path or "<script>", e or type(e).__name__))


def _body_statements(body):
    """The statements of a block, looking into if/try/with blocks that only choose
    which definitions exist (a definition under `if sys.version...` still counts)."""
    for stmt in body:
        if isinstance(stmt, ast.If):
            yield from _body_statements(stmt.body)
            yield from _body_statements(stmt.orelse)
        elif isinstance(stmt, ast.Try) or type(stmt).__name__ == "TryStar":
            yield from _body_statements(stmt.body)
            for h in stmt.handlers:
                yield from _body_statements(h.body)
            yield from _body_statements(stmt.orelse)
            yield from _body_statements(stmt.finalbody)
        elif isinstance(stmt, (ast.With, ast.AsyncWith)):
            yield from _body_statements(stmt.body)
        else:
            yield stmt


class Function:
    com_iid = IID_FUNCTION
    com_names = ["Name", "Doc", "Line"]

    def __init__(self, node):
        self._name = node.name
        self._doc = ast.get_docstring(node, clean=False)
        self._line = node.lineno - 1

    def Name(self):
        return self._name

    def Doc(self):
        return _first_doc_line(self._doc)

    def Line(self):
        return self._line


class _Collection:
    def __init__(self, items):
        self._items = items[:MAX_COUNT]

    def Count(self):
        return len(self._items)

    def Item(self, index):
        if not isinstance(index, int) or not 0 <= index < len(self._items):
            raise _error(E_INVALIDARG, "index %r outside 0..%d" % (index, len(self._items) - 1))
        return self._items[index]


class FunctionCollection(_Collection):
    com_iid = IID_FUNCTION_COLLECTION
    com_names = ["Count", "Item"]


class Class:
    com_iid = IID_CLASS
    com_names = ["Name", "Doc", "Line", "Methods"]

    def __init__(self, node):
        self._name = node.name
        self._doc = ast.get_docstring(node, clean=False)
        self._line = node.lineno
        self._methods = [Function(s) for s in _body_statements(node.body) if isinstance(s, _FUNCTIONS)]

    def Name(self):
        return self._name

    def Doc(self):
        return _first_doc_line(self._doc)

    def Line(self):
        return self._line

    def Methods(self):
        return FunctionCollection(self._methods)


class ClassCollection(_Collection):
    com_iid = IID_CLASS_COLLECTION
    com_names = ["Count", "Item"]


class ScriptSymbolInfo:
    com_iid = IID_SYMBOL_INFO
    com_names = ["Parse", "Classes", "Functions", "Symbols", "Version"]

    def __init__(self):
        self._classes = []
        self._functions = []
        self._unread = None

    def Parse(self, path, text):
        self._classes, self._functions, self._unread = [], [], None
        with _CollectorPaused():
            tree = _parse(path, text)
            for stmt in _body_statements(tree.body):
                if isinstance(stmt, ast.ClassDef):
                    self._classes.append(Class(stmt))
                elif isinstance(stmt, _FUNCTIONS):
                    self._functions.append(Function(stmt))
            del tree
        return None

    def _objects(self):
        if self._unread is not None:  # the last Symbols' text, as Parse would leave it
            path, text = self._unread
            self._unread = None
            self.Parse(path, text)

    def Classes(self):
        self._objects()
        return ClassCollection(self._classes)

    def Functions(self):
        self._objects()
        return FunctionCollection(self._functions)

    def Symbols(self, path, text):
        # What Parse and the objects would give, read straight off the tree: no
        # objects and no docstrings, which this answer does not carry. The objects
        # are made only when asked for.
        self._classes, self._functions, self._unread = [], [], None
        class_def, functions = ast.ClassDef, _FUNCTIONS
        classes, funcs = [], []
        with _CollectorPaused():
            tree = _parse(path, text)
            for stmt in _body_statements(tree.body):
                if isinstance(stmt, class_def):
                    if len(classes) < MAX_COUNT:
                        methods = [[m.name, m.lineno - 1] for m in _body_statements(stmt.body)
                                   if isinstance(m, functions)]
                        classes.append([stmt.name, stmt.lineno, methods[:MAX_COUNT]])
                elif isinstance(stmt, functions):
                    if len(funcs) < MAX_COUNT:
                        funcs.append([stmt.name, stmt.lineno - 1])
            del tree
        self._unread = (path, text)
        return [classes, funcs]

    def Version(self):
        # What decides the answers: this module's text and the interpreter's grammar.
        return "%s %s %s" % (_MODULE_DIGEST, sys.version.replace("\n", " "), sys.executable)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from _bridge_server import serve
    serve(ScriptSymbolInfo)
