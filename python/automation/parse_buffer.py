"""Kestrix.ParseBufferCtrl: statement completion for one editor view.

The view feeds the lines of its buffer (addLine) and asks for lists, answered as
one string of entries joined by the separator it names. An entry is an optional
kind letter and "!" (c class, d directory or package, f function, m module,
p property, v variable), then the name. Module lists come from the file system and
the interpreter's own module table; member and top-level names from static analysis
(jedi) of the buffer and what it imports. Nothing of the user's is imported or run.

Each request's analysis has a time budget; an answer that is late is an empty
string, and a later request waits for the analysis still running only within its
own budget.
"""

import ast
import os
import pkgutil
import site
import sys
import threading
import time

if sys.flags.no_site:
    # The bridge starts interpreters without their site folders, which most objects do
    # not need; this one looks for modules there and finds the analyser there.
    site.main()

ANALYSIS_BUDGET = 3.0  # seconds one request may spend in analysis

_PACKAGE, _MODULE, _CLASS, _FUNCTION, _PROPERTY, _VARIABLE = "d", "m", "c", "f", "p", "v"

_JEDI_KINDS = {
    "module": _MODULE,
    "class": _CLASS,
    "function": _FUNCTION,
    "property": _PROPERTY,
    "instance": _VARIABLE,
    "statement": _VARIABLE,
    "param": _VARIABLE,
}

_SOURCE_SUFFIXES = (".py", ".pyw")


def _entry(kind, name):
    return "%s!%s" % (kind, name) if kind else name


def _join(entries, separator):
    sep = separator or ":"
    # A name holding the separator or an entry marker would split the answer wrongly.
    clean = [e for e in entries if e and sep not in e and "?!" not in e and "#!" not in e]
    return sep.join(clean)


def _unique_sorted(entries):
    """Entries by name without case, one per name (the first kind found wins)."""
    seen = {}
    for e in entries:
        name = e.split("!", 1)[-1]
        seen.setdefault(name, e)
    return [seen[n] for n in sorted(seen, key=lambda n: (n.lower(), n))]


def _is_identifier(name):
    return name.isidentifier()


def _extension_module_name(filename):
    for suffix in _extension_suffixes():
        if filename.endswith(suffix):
            return filename[: -len(suffix)]
    return None


def _extension_suffixes():
    import importlib.machinery
    return importlib.machinery.EXTENSION_SUFFIXES


def _split_search_path(path):
    if not isinstance(path, str):
        return []
    return [p for p in (s.strip() for s in path.split(";")) if p]


def _dir_entries(directory):
    """Modules and packages directly in a directory, as entries."""
    entries = []
    try:
        names = os.listdir(directory)
    except OSError:
        return entries
    for n in names:
        full = os.path.join(directory, n)
        if os.path.isdir(full):
            if _is_identifier(n) and n != "__pycache__":
                entries.append(_entry(_PACKAGE, n))
            continue
        stem, ext = os.path.splitext(n)
        if ext in _SOURCE_SUFFIXES and _is_identifier(stem):
            entries.append(_entry(_MODULE, stem))
        else:
            mod = _extension_module_name(n)
            if mod and _is_identifier(mod):
                entries.append(_entry(_MODULE, mod))
    return entries


_top_level_cache = {}


def _folder_stamps(folders):
    stamps = []
    for d in folders:
        try:
            stamps.append(os.stat(d).st_mtime_ns)
        except OSError:
            stamps.append(None)
    return tuple(stamps)


def top_level_modules(search_path):
    """Top-level modules of the search path (';'-separated folders) and of the
    interpreter: its built-in modules, its own search path and what it has loaded.
    Kept until a folder of either path changes."""
    folders = _split_search_path(search_path) + _interpreter_path()
    key = (search_path, _folder_stamps(folders))
    if key not in _top_level_cache:
        _top_level_cache.clear()
        _top_level_cache[key] = _list_top_level_modules(search_path)
    return _top_level_cache[key]


def _list_top_level_modules(search_path):
    entries = []
    for d in _split_search_path(search_path):
        entries.extend(_dir_entries(d))
    entries.extend(_entry(_MODULE, n) for n in sys.builtin_module_names if not n.startswith("_"))
    for info in pkgutil.iter_modules(_interpreter_path()):
        if not info.name.startswith("_"):
            entries.append(_entry(_PACKAGE if info.ispkg else _MODULE, info.name))
    for n in list(sys.modules):
        if "." not in n and not n.startswith("_"):
            entries.append(_entry(_MODULE, n))
    return _unique_sorted(entries)


def _interpreter_path():
    here = os.path.dirname(os.path.abspath(__file__))
    return [p for p in sys.path if p and os.path.abspath(p) != here]


def _package_dirs(parts, roots):
    """Folders that hold the package named by parts below any of the roots."""
    found = []
    for root in roots:
        d = os.path.join(root, *parts)
        if os.path.isdir(d):
            found.append(d)
    return found


def files_below(chain, project_path):
    """Files and sub-modules below a dotted module name ("xml.etree."), as the
    file list answer wants them: source files with their ending, packages bare."""
    parts = [p for p in (chain or "").strip().rstrip(".").split(".") if p]
    if not parts or not all(_is_identifier(p) for p in parts):
        return []
    roots = _split_search_path(project_path.replace("\\", "/") if isinstance(project_path, str) else "")
    roots += _interpreter_path()
    names = set()
    for d in _package_dirs(parts, roots):
        try:
            listing = os.listdir(d)
        except OSError:
            continue
        for n in listing:
            full = os.path.join(d, n)
            if os.path.isdir(full):
                if _is_identifier(n) and n != "__pycache__":
                    names.add(n)
                continue
            stem, ext = os.path.splitext(n)
            if stem == "__init__":
                continue
            if ext in _SOURCE_SUFFIXES and _is_identifier(stem):
                names.add(n)
            else:
                mod = _extension_module_name(n)
                if mod and _is_identifier(mod):
                    names.add(_entry(_MODULE, mod))
    # Sub-modules the interpreter has loaded, such as os.path, exist in no folder.
    prefix = ".".join(parts) + "."
    for n in list(sys.modules):
        if n.startswith(prefix):
            rest = n[len(prefix):]
            if rest and "." not in rest and not rest.startswith("_"):
                if rest + ".py" not in names and rest not in names:
                    names.add(_entry(_MODULE, rest))
    return sorted(names, key=lambda n: (n.split("!", 1)[-1].lower(), n))


# jedi keeps process-wide state: one piece of analysis at a time in the process, even
# across the root objects that a reused process serves one after another.
_analysis_lock = threading.Lock()


class _Analysis:
    """Runs jedi work with a time budget on a thread of its own. One piece of work
    runs at a time; a request that finds the analyser still busy waits for it only
    within its own budget."""

    def __init__(self):
        self._busy = _analysis_lock
        self._jedi = None
        self._failed = False

    def jedi(self):
        if self._jedi is None and not self._failed:
            try:
                import jedi
                self._jedi = jedi
            except Exception:
                self._failed = True
        return self._jedi

    def run(self, work, budget=None):
        budget = ANALYSIS_BUDGET if budget is None else budget
        deadline = time.monotonic() + budget
        acquired = self._busy.acquire(timeout=budget) if budget > 0 else self._busy.acquire(blocking=False)
        if not acquired:
            return None
        box = {}

        def target():
            try:
                box["value"] = work()
            except Exception as e:  # analysis trouble is an empty answer
                print("analysis failed: %s: %s" % (type(e).__name__, e), file=sys.stderr)
            finally:
                self._busy.release()

        t = threading.Thread(target=target, daemon=True)
        t.start()
        t.join(max(0.0, deadline - time.monotonic()))
        return box.get("value")


class ParseBufferCtrl:
    com_names = [
        "init", "addLine", "clear", "recalcInfo", "getVars", "getMethods",
        "getProperties", "getFileList", "getArgNames", "getSubPaths",
        "getTopLevelUseDirs", "getExistingTopLevelNamespaces", "getChainedMethods",
        "getChainedProperties", "getChainedArgs", "getModuleMethods", "quit",
        "cleanCache", "quitBP",
    ]

    def __init__(self):
        self._lines = {}
        self._text = None
        self._analysis = _Analysis()
        # The folders of the last module search path asked about (it holds the
        # project's folder), so that analysis finds the project's own modules.
        self._search_dirs = []
        self._project = None  # (search folders, jedi project, environment)
        self._members_cache = {}  # (buffer, search folders, place, chain) -> entries
        # The line fed last: the user's edits, and so the caret, are most likely near it.
        self._last_line = None

    # ---- the buffer ------------------------------------------------------------

    def init(self, flags=0):
        self._lines.clear()
        self._text = None
        self._last_line = None
        # Loading the analyser takes a while: do it now, not in the first request.
        threading.Thread(target=self._warm_up, daemon=True).start()
        return None

    def _warm_up(self):
        self._analysis.run(lambda: self._complete("import os\nos.", 2, 3), budget=0)

    def addLine(self, line, text):
        if not isinstance(line, int) or line < 0:
            return None
        text = text if isinstance(text, str) else ""
        self._lines[line] = text.rstrip("\r\n").replace("\r", " ")
        self._text = None
        self._last_line = line
        return None

    def clear(self):
        self._lines.clear()
        self._text = None
        self._last_line = None
        return None

    def recalcInfo(self):
        self._text = None
        self.buffer_text()
        return None

    def buffer_text(self):
        if self._text is None:
            if self._lines:
                last = max(self._lines)
                self._text = "\n".join(self._lines.get(i, "") for i in range(last + 1)) + "\n"
            else:
                self._text = ""
        return self._text

    def cleanCache(self):
        self._members_cache.clear()
        _top_level_cache.clear()
        jedi = self._analysis.jedi()
        if jedi is not None:
            try:
                jedi.cache.clear_time_caches(delete_all=True)
            except Exception:
                pass
        return None

    def quit(self):
        return None

    def quitBP(self):
        return None

    # ---- module lists ------------------------------------------------------------

    def getTopLevelUseDirs(self, separator, search_path):
        self._search_dirs = [d for d in _split_search_path(search_path) if os.path.isdir(d)]
        return _join(top_level_modules(search_path), separator)

    def getFileList(self, chain, project_path):
        return _join(files_below(chain, project_path), ";")

    # ---- static analysis ---------------------------------------------------------

    def _script(self, code):
        jedi = self._analysis.jedi()
        if jedi is None:
            return None
        key = tuple(self._search_dirs)
        if self._project is None or self._project[0] != key:
            here = os.path.dirname(os.path.abspath(__file__))
            # A neutral project: the analyser adds no folder of the user's to its path
            # but the search path's, and loads no compiled extension it finds there.
            project = jedi.Project(here, added_sys_path=list(key), smart_sys_path=False,
                                   load_unsafe_extensions=False)
            self._project = (key, project, jedi.InterpreterEnvironment())
        return jedi.Script(code, project=self._project[1], environment=self._project[2])

    def _complete(self, code, line, column, chain=""):
        script = self._script(code)
        if script is None:
            return []
        entries = []
        for c in script.complete(line, column):
            if c.type == "keyword" or c.name.startswith("__"):
                continue
            kind = _JEDI_KINDS.get(c.type, _VARIABLE)
            if chain + c.name in sys.modules:  # a module bound by assignment, such as os.path
                kind = _MODULE
            entries.append(_entry(kind, c.name))
        return entries

    def _members(self, chain):
        chain = (chain or "").strip()
        if not chain.endswith("."):
            chain += "."
        pieces = chain[:-1].split(".")
        if not all(_is_identifier(p) for p in pieces):
            return []
        text = self.buffer_text()
        key = (text, tuple(self._search_dirs), self._last_line, chain)
        if key in self._members_cache:
            return self._members_cache[key]
        places = [self._code_with(chain), (text + chain, text.count("\n") + 1, len(chain))]

        def work():
            # Where the guessed place gives nothing (inside a string, say), the end of the
            # buffer still knows the module's own names.
            for code, line, column in places[: 1 if places[0][0] == places[1][0] else 2]:
                found = self._complete(code, line, column, chain)
                if found:
                    return found
            return []

        found = self._analysis.run(work)
        if found is None:
            return []  # late: not remembered, the next request tries again
        if len(self._members_cache) >= 64:
            self._members_cache.clear()
        self._members_cache[key] = found
        return found

    def _code_with(self, chain):
        """The buffer with the chain written where the user is most likely typing:
        after the line fed last, indented like it (one level more after a colon), so
        that names local to a function are known. Without such a line, at the end."""
        text = self.buffer_text()
        last = self._last_line
        if last is None or last not in self._lines:
            return text + chain, text.count("\n") + 1, len(chain)
        lines = text.split("\n")
        before = lines[last]
        indent = before[: len(before) - len(before.lstrip(" \t"))]
        if before.rstrip().endswith(":"):
            indent += "    "
        lines.insert(last + 1, indent + chain)
        return "\n".join(lines), last + 2, len(indent) + len(chain)

    def getSubPaths(self, separator, chain):
        return _join(self._members(chain), separator)

    def getExistingTopLevelNamespaces(self, separator):
        text = self.buffer_text()
        names = self._analysis.run(lambda: self._top_level_names(text))
        return _join(names or [], separator)

    def _top_level_names(self, text):
        script = self._script(text)
        if script is None:
            return _top_level_names_from_tree(text)
        entries = []
        for n in script.get_names(all_scopes=False, definitions=True, references=False):
            entries.append(_entry(_JEDI_KINDS.get(n.type, _VARIABLE), n.name))
        return _unique_sorted(entries)

    # ---- lists this system never asks for, answered simply -----------------------

    def getVars(self, separator, line=0):
        names = self._analysis.run(lambda: self._top_level_names(self.buffer_text())) or []
        return _join([e for e in names if e.startswith(_VARIABLE + "!")], separator)

    def getMethods(self, separator, text):
        return self.getModuleMethods(separator, (text or "").lstrip("$"))

    def getModuleMethods(self, separator, text):
        return _join([e for e in self._members(text) if e[:2] in ("f!", "c!")], separator)

    def getProperties(self, separator, text):
        return _join([e for e in self._members(text) if e[:2] in ("p!", "v!")], separator)

    def getArgNames(self, first, second, separator, number):
        return ""

    def getChainedMethods(self, text, digits, separator, first, second):
        return ""

    def getChainedProperties(self, text, digits, separator, first, second):
        return ""

    def getChainedArgs(self, text, digits, separator, first, second):
        return ""


def _top_level_names_from_tree(text):
    try:
        tree = ast.parse(text)
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return []
    entries = []
    for stmt in tree.body:
        if isinstance(stmt, ast.ClassDef):
            entries.append(_entry(_CLASS, stmt.name))
        elif isinstance(stmt, (ast.FunctionDef, ast.AsyncFunctionDef)):
            entries.append(_entry(_FUNCTION, stmt.name))
        elif isinstance(stmt, (ast.Import, ast.ImportFrom)):
            for a in stmt.names:
                if a.name != "*":
                    entries.append(_entry(_MODULE, (a.asname or a.name).split(".")[0]))
        elif isinstance(stmt, ast.Assign):
            for t in stmt.targets:
                if isinstance(t, ast.Name):
                    entries.append(_entry(_VARIABLE, t.id))
    return _unique_sorted(entries)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from _bridge_server import serve
    serve(ParseBufferCtrl)
