"""ReVorariDozadi.PyScriptSymbolInfo on its own: the symbols of a script's text."""

import os
import sys
import tempfile
import textwrap
import unittest

import symbol_info
from _bridge_server import ComError

SCRIPT = textwrap.dedent('''\
    """A module."""
    import sys

    class Shape:
        """Something with an area.

        More words.
        """
        def area(self):
            def helper():  # nested: not a method
                pass

        @property
        def name(self):
            return "s"

        class Inner:  # a nested class is not listed
            def hidden(self):
                pass

    async def main():
        pass

    if sys.platform == "win32":
        def pick(): pass
    else:
        def pick(): pass

    try:
        import json
    except ImportError:
        class Fallback: pass

    x = lambda: 0
    ''')


def names_and_lines(collection):
    return [(collection.Item(i).Name(), collection.Item(i).Line()) for i in range(collection.Count())]


class SymbolInfoTest(unittest.TestCase):
    def setUp(self):
        self.obj = symbol_info.ScriptSymbolInfo()

    def test_classes_methods_and_top_level_functions_with_their_lines(self):
        self.assertIsNone(self.obj.Parse("/p/shapes.py", SCRIPT))
        # Classes report their 1-based line; functions and methods their 0-based one.
        self.assertEqual(names_and_lines(self.obj.Classes()), [("Shape", 4), ("Fallback", 32)])
        shape = self.obj.Classes().Item(0)
        self.assertEqual(shape.Doc(), "Something with an area.")
        self.assertEqual(names_and_lines(shape.Methods()), [("area", 8), ("name", 13)])
        self.assertEqual(names_and_lines(self.obj.Functions()), [("main", 20), ("pick", 24), ("pick", 26)])

    def test_a_text_that_does_not_parse_fails_and_leaves_no_symbols(self):
        self.obj.Parse("a.py", "class A:\n    pass\n")
        for broken in ["class A(:\n    pass\n", "def f():\n  return 1\n    x\n", "a = '\0'\n",
                       "x = " + "(" * 300 + ")" * 300 + "\n"]:
            with self.subTest(text=broken[:30]):
                with self.assertRaises(ComError) as ctx:
                    self.obj.Parse("a.py", broken)
                self.assertEqual(ctx.exception.hresult, symbol_info.E_FAIL)
                self.assertIn("a.py", str(ctx.exception))
                self.assertEqual(self.obj.Classes().Count(), 0)
                self.assertEqual(self.obj.Functions().Count(), 0)
        self.obj.Parse("a.py", "def f(): pass\n")
        self.assertEqual(self.obj.Functions().Count(), 1)

    def test_symbols_in_one_answer_are_what_the_objects_report(self):
        classes, functions = self.obj.Symbols("/p/shapes.py", SCRIPT)
        expected = [[c.Name(), c.Line(), [list(m) for m in names_and_lines(c.Methods())]]
                    for c in (self.obj.Classes().Item(i) for i in range(self.obj.Classes().Count()))]
        self.assertEqual(classes, expected)
        self.assertEqual(functions, [list(f) for f in names_and_lines(self.obj.Functions())])
        self.assertEqual(classes[0], ["Shape", 4, [["area", 8], ["name", 13]]])
        with self.assertRaises(ComError) as ctx:
            self.obj.Symbols("b.py", "class B(:\n")
        self.assertEqual(ctx.exception.hresult, symbol_info.E_FAIL)
        self.assertIn("b.py, line 1", str(ctx.exception))
        self.assertEqual(self.obj.Classes().Count(), 0)
        many = self.obj.Symbols("big.py", "".join("def f%d(): pass\n" % i for i in range(33000)))
        self.assertEqual(len(many[1]), 32767)
        self.assertIn(sys.version.split()[0], self.obj.Version())

    def test_an_index_outside_a_collection_is_an_invalid_argument(self):
        self.obj.Parse("a.py", "def f(): pass\n")
        for index in [-1, 1, "0", None]:
            with self.assertRaises(ComError) as ctx:
                self.obj.Functions().Item(index)
            self.assertEqual(ctx.exception.hresult, symbol_info.E_INVALIDARG)

    def test_counts_stay_within_sixteen_bits(self):
        self.obj.Parse("big.py", "".join("def f%d(): pass\n" % i for i in range(33000)))
        self.assertEqual(self.obj.Functions().Count(), 32767)

    def test_the_script_is_never_run(self):
        with tempfile.TemporaryDirectory() as d:
            mark = os.path.join(d, "ran")
            self.obj.Parse("t.py", "open(%r, 'w').write('x')\ndef f(): pass\n" % mark)
            self.assertFalse(os.path.exists(mark))


if __name__ == "__main__":
    unittest.main()
