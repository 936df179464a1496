"""Kestrix.ParseBufferCtrl on its own: the lines it keeps and the lists it answers."""

import os
import sys
import tempfile
import threading
import unittest

import parse_buffer

NAMES = ["init", "addLine", "clear", "recalcInfo", "getVars", "getMethods", "getProperties",
         "getFileList", "getArgNames", "getSubPaths", "getTopLevelUseDirs",
         "getExistingTopLevelNamespaces", "getChainedMethods", "getChainedProperties",
         "getChainedArgs", "getModuleMethods", "quit", "cleanCache", "quitBP"]


def entries(answer, sep=":"):
    return answer.split(sep) if answer else []


def ask(method, *args, tries=5):
    """An analysis that overran its budget answers empty by design; ask again."""
    answer = ""
    for _ in range(tries):
        answer = method(*args)
        if answer:
            break
    return answer


class Folder:
    """A project folder with modules that leave a mark when anything imports them."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory()
        self.path = self._dir.name
        self.mark = os.path.join(self.path, "imported.mark")
        trap = "open(%r, 'w').write('ran')\ndef helper(): pass\nVALUE = 1\n" % self.mark
        self.write("usermod.py", trap)
        self.write("userpkg/__init__.py", trap)
        self.write("userpkg/part.py", trap)
        self.write("userpkg/other.pyw", trap)
        self.write("userpkg/sub/__init__.py", "")
        self.write("userpkg/__pycache__/part.cpython-311.pyc", "")
        self.write("userpkg/notes.txt", "")
        self.write("fastmod" + parse_buffer._extension_suffixes()[0], "")
        self.write("not-a-module.py", "")

    def write(self, rel, text):
        full = os.path.join(self.path, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def close(self):
        self._dir.cleanup()


class ParseBufferTest(unittest.TestCase):
    def setUp(self):
        self.obj = parse_buffer.ParseBufferCtrl()
        self.obj.init(0)
        self.folder = Folder()

    def tearDown(self):
        self.assertFalse(os.path.exists(self.folder.mark), "a user's module was run")
        self.folder.close()

    def feed(self, *lines):
        for i, text in enumerate(lines):
            self.obj.addLine(i, text)
        self.obj.recalcInfo()

    def test_exposes_the_nineteen_names_in_order(self):
        self.assertEqual(parse_buffer.ParseBufferCtrl.com_names, NAMES)
        for n in NAMES:
            self.assertTrue(callable(getattr(self.obj, n)), n)

    def test_keeps_the_lines_it_is_fed(self):
        self.obj.addLine(2, "c = 3\r\n")
        self.obj.addLine(0, "a = 1")
        self.obj.addLine(0, "a = 10")  # a newer text replaces the line
        self.obj.addLine(-1, "ignored")
        self.assertEqual(self.obj.buffer_text(), "a = 10\n\nc = 3\n")
        self.obj.clear()
        self.assertEqual(self.obj.buffer_text(), "")

    def test_top_level_modules_of_the_search_path_and_the_interpreter(self):
        other = os.path.join(self.folder.path, "userpkg")
        path = other + ";" + self.folder.path.replace(os.sep, "/") + ";/no/such/folder"
        for sep in [":", ";"]:
            answer = entries(self.obj.getTopLevelUseDirs(sep, path), sep)
            for e in ["m!usermod", "d!userpkg", "m!fastmod", "m!part", "m!other", "d!sub",
                      "m!os", "d!json", "m!sys"]:
                self.assertIn(e, answer)
            names = [e.split("!", 1)[1] for e in answer]
            self.assertNotIn("not-a-module", names)
            self.assertNotIn("__pycache__", names)
            self.assertEqual(names, sorted(names, key=lambda n: (n.lower(), n)))
            self.assertEqual(len(names), len(set(names)))

    def test_files_below_a_dotted_module(self):
        p = self.folder.path
        self.assertEqual(self.obj.getFileList("userpkg.", p), "other.pyw;part.py;sub")
        self.assertEqual(self.obj.getFileList("userpkg.sub.", p.replace("/", "\\")), "")
        # Sub-modules the interpreter holds in no folder of their own.
        self.assertIn("m!path", entries(self.obj.getFileList("os.", ""), ";"))
        self.assertIn("etree", entries(self.obj.getFileList("xml.", ""), ";"))
        for chain in ["", ".", "../", "userpkg/../", "a..b."]:
            self.assertEqual(self.obj.getFileList(chain, p), "", chain)

    def test_members_below_a_dotted_name_from_the_buffer_and_its_imports(self):
        self.obj.getTopLevelUseDirs(":", self.folder.path)  # makes the project's folder known
        self.feed("import os, usermod", "class Shape:", "    size = 3",
                  "    def area(self):", "        pass", "s = Shape()")
        self.assertIn("m!path", entries(ask(self.obj.getSubPaths, ":", "os.")))
        self.assertIn("f!join", entries(ask(self.obj.getSubPaths, ":", "os.path.")))
        user = entries(ask(self.obj.getSubPaths, ":", "usermod."))
        self.assertIn("f!helper", user)
        self.assertIn("v!VALUE", user)
        shape = entries(ask(self.obj.getSubPaths, ":", "s."))
        self.assertIn("f!area", shape)
        self.assertIn("v!size", shape)
        self.assertEqual(self.obj.getSubPaths(":", "not valid."), "")

    def test_members_of_a_name_local_to_the_function_being_edited(self):
        self.feed("import os", "class Shape:", "    def area(self): pass", "",
                  "def main():", "    s = Shape()", "    return s", "", "x = 1")
        self.obj.addLine(5, "    s = Shape()")  # the user is editing inside main
        self.assertIn("f!area", entries(ask(self.obj.getSubPaths, ":", "s.")))
        self.assertIn("m!path", entries(ask(self.obj.getSubPaths, ":", "os.")))
        self.obj.addLine(4, "def main():")  # a header: the body is one level in
        self.assertIn("m!path", entries(ask(self.obj.getSubPaths, ":", "os.")))
        self.obj.addLine(7, 'doc = """inside a string')
        self.obj.addLine(8, 'still inside"""')
        self.obj.addLine(7, 'doc = """inside a string')
        self.assertIn("m!path", entries(ask(self.obj.getSubPaths, ":", "os.")))

    def test_names_at_the_top_level_of_the_buffer(self):
        self.assertEqual(self.obj.getExistingTopLevelNamespaces(":"), "")
        self.feed("import os.path as osp, json", "from collections import deque",
                  "class Shape: pass", "def main(): pass", "count = 0", "def broken(:")
        answer = entries(ask(self.obj.getExistingTopLevelNamespaces, ":"))
        for e in ["c!Shape", "f!main", "v!count", "m!osp", "m!json"]:
            self.assertIn(e, answer)
        self.assertTrue(any(e.endswith("!deque") for e in answer), answer)

    def test_an_entry_holding_the_separator_is_left_out(self):
        self.assertEqual(parse_buffer._join(["m!a", "m!b:c", "", "m!d?!x", "m!e"], ":"), "m!a:m!e")

    def test_an_analysis_past_its_budget_answers_empty_and_does_not_hold_up_the_next(self):
        analysis = parse_buffer._Analysis()
        release = threading.Event()
        self.assertIsNone(analysis.run(lambda: release.wait(30) and "late", budget=0.05))
        self.assertIsNone(analysis.run(lambda: "quick", budget=0.05))  # still busy: no wait
        release.set()
        self.assertEqual(analysis.run(lambda: "quick", budget=30), "quick")

    def test_the_lists_this_system_never_asks_for_still_answer(self):
        self.feed("import os", "x = 1")
        self.assertIsInstance(self.obj.getVars(":", 0), str)
        for call in [lambda: self.obj.getMethods(":", "$os"), lambda: self.obj.getModuleMethods(":", "os"),
                     lambda: self.obj.getProperties(":", "os"),
                     lambda: self.obj.getArgNames("a", "b", ":", 0),
                     lambda: self.obj.getChainedMethods("a", "01", ":", 0, 0),
                     lambda: self.obj.getChainedProperties("a", "01", ":", 0, 0),
                     lambda: self.obj.getChainedArgs("a", "01", ":", 0, 0)]:
            self.assertIsInstance(call(), str)
        for name in ["cleanCache", "quit", "quitBP"]:
            self.assertIsNone(getattr(self.obj, name)())


if __name__ == "__main__":
    unittest.main()
