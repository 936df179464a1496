"""Kestrix.SyntaxCheck: whether a script compiles.

SyntaxCheck(text) answers nothing (an empty variant) when the text compiles, and an
array [line, column, message] for the first error, line and column 1-based as the
compiler reports them (column 0 when the compiler knows none). The text is only
compiled, never run, and nothing it names is imported.
"""

import sys
import warnings


class SyntaxCheck:
    com_names = ["SyntaxCheck"]

    def SyntaxCheck(self, text):
        return check(text if isinstance(text, str) else "")


def check(text):
    if "\0" in text:
        # Interpreters differ on how (and whether with a line) they refuse a NUL.
        return [_line_of_nul(text), 0, "source code cannot contain null bytes"]
    with warnings.catch_warnings():
        # Warnings (an odd escape sequence, say) do not stop a run.
        warnings.simplefilter("ignore")
        try:
            compile(text, "<script>", "exec", dont_inherit=True)
        except SyntaxError as e:
            return [e.lineno or 1, e.offset or 0, e.msg or "invalid syntax"]
        except ValueError as e:
            return [1, 0, str(e)]
        except (RecursionError, MemoryError) as e:
            return [1, 0, "the script is too deeply nested to compile (%s)" % type(e).__name__]
    return None


def _line_of_nul(text):
    return text.count("\n", 0, text.find("\0")) + 1


if __name__ == "__main__":
    # -I leaves the script's folder off the path. The bridge starts it by its full
    # path, which names the folder without os (whose import would slow the start).
    here = __file__.rpartition("/")[0]
    if not here.startswith("/"):
        import os

        here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    from _bridge_server import serve
    serve(SyntaxCheck)
