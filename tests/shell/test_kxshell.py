"""The shell backend's colouring: each lexical style to the colour it was given."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "python"))
import kxshell  # noqa: E402

GREEN = (0, 255, 0)


def styled(line):
    return [(line[a:b], style) for a, b, style in kxshell.line_styles(line)]


class LineStyles(unittest.TestCase):
    def test_styles_of_a_line(self):
        cases = [
            ("x = 1  # note", [("x", 11), ("=", 10), ("1", 2), ("# note", 1)]),
            ("## block", [("## block", 12)]),
            ("class A(B): pass", [("class", 5), ("A", 8), ("(", 10), ("B", 11), (")", 10), (":", 10), ("pass", 5)]),
            ("def f(): return 'a' + \"b\"",
             [("def", 5), ("f", 9), ("(", 10), (")", 10), (":", 10), ("return", 5), ("'a'", 4), ("+", 10),
              ('"b"', 3)]),
            ("s = '''t'''", [("s", 11), ("=", 10), ("'''t'''", 6)]),
            ('s = """t"""', [("s", 11), ("=", 10), ('"""t"""', 7)]),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(styled(line), expected)

    def test_a_line_that_does_not_tokenize_is_left_plain(self):
        self.assertEqual(kxshell.colour('s = """open', {7: GREEN}), 's = """open')

    def test_comment_colour_reaches_both_comment_styles_only(self):
        styles = kxshell.parse_styles("1=00FF00;12=00FF00")
        self.assertEqual(styles, {1: GREEN, 12: GREEN})
        self.assertEqual(kxshell.colour("x  # c", styles), "x  \x1b[38;2;0;255;0m# c\x1b[0m")
        self.assertEqual(kxshell.colour("## c", styles), "\x1b[38;2;0;255;0m## c\x1b[0m")
        self.assertEqual(kxshell.colour("s = '''t'''", styles), "s = '''t'''")

    def test_damaged_style_text_is_skipped(self):
        self.assertEqual(kxshell.parse_styles("1=zz;x=00FF00;;5=0000FF"), {5: (0, 0, 255)})


if __name__ == "__main__":
    unittest.main()
