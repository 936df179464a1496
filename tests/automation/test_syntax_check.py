"""Kestrix.SyntaxCheck on its own: what each kind of text answers."""

import os
import tempfile
import unittest

import syntax_check


class SyntaxCheckTest(unittest.TestCase):
    def setUp(self):
        self.obj = syntax_check.SyntaxCheck()

    def test_text_that_compiles_answers_nothing(self):
        for text in ["", "\n", "import os\nprint(os.name)\n", "x = 1",  # no final line feed
                     # The callers' forms of a carriage return: a blank, and a continuation
                     # backslash moved after it so that it still ends its line.
                     "a = 1 \nb = 2 \n", "x = 1 +  \\\n    2\n",
                     "s = 'caf\u00e9'\n", "p = '\\d'\n"]:  # a warning is not an error
            with self.subTest(text=text):
                self.assertIsNone(self.obj.SyntaxCheck(text))

    def test_errors_give_line_column_and_message(self):
        cases = [
            ("x = 1\ndef f(:\n    pass\n", 2),
            ("if True:\nprint(1)\n", 2),
            ("if x:\n\tpass\n        pass\n", 3),  # tabs and spaces mixed
            ("x = (\n", 1),
            ("a = 1\nb = '\0'\n", 2),
            ("a = 1\n\nreturn 5\n", 3),  # compile-time, not parse-time
        ]
        for text, line in cases:
            with self.subTest(text=text):
                answer = self.obj.SyntaxCheck(text)
                self.assertIsInstance(answer, list)
                self.assertEqual(len(answer), 3)
                self.assertEqual(answer[0], line)
                self.assertIsInstance(answer[1], int)
                self.assertGreaterEqual(answer[1], 0)
                self.assertTrue(answer[2])

    def test_text_too_deep_to_compile_is_an_error_not_a_crash(self):
        for text in ["(" * 500 + ")" * 500 + "\n", "x = " + "-" * 200000 + "1\n"]:
            answer = self.obj.SyntaxCheck(text)
            self.assertIsInstance(answer, list)
            self.assertEqual(answer[0], 1)

    def test_the_script_is_never_run(self):
        with tempfile.TemporaryDirectory() as d:
            mark = os.path.join(d, "ran")
            text = "import os\nopen(%r, 'w').write('x')\nraise SystemExit(4)\n" % mark
            self.assertIsNone(self.obj.SyntaxCheck(text))
            self.assertFalse(os.path.exists(mark))

    def test_a_non_text_argument_is_checked_as_empty_text(self):
        self.assertIsNone(self.obj.SyntaxCheck(None))


if __name__ == "__main__":
    unittest.main()
