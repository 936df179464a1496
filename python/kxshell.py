"""The interactive shell's Python side.

Started by the shell control as ``python3 -q kxshell.py``. On a terminal it is
an interactive console with prompts, line editing and a history kept in
$KESTRIX_HOME/shell_history, and each entered line is shown again coloured by
its lexical styles. Otherwise it reads statements from standard input without
prompts, so that ``echo 'print(6*7)' | kestrix shell`` prints 42.

Environment: KX_SHELL_STYLES holds "STYLE=RRGGBB" pairs separated by ";", with
the style numbers of the Python lexer (1 comment, 2 number, 3 double-quoted
string, 4 single-quoted string, 5 keyword, 6 and 7 triple-quoted strings,
8 class name, 9 function name, 10 operator, 11 identifier, 12 comment block);
KX_SHELL_FONT is "Face:points" (a terminal keeps its own font).
"""

import code
import io
import keyword
import os
import sys
import tokenize


def parse_styles(text):
    """Style number -> (red, green, blue) from KX_SHELL_STYLES."""
    styles = {}
    for part in (text or "").split(";"):
        number, _, rgb = part.partition("=")
        try:
            value = int(rgb, 16)
            styles[int(number)] = ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)
        except ValueError:
            continue
    return styles


def string_style(token):
    """The lexer style of a string token: 3, 4, 6 or 7."""
    body = token.lstrip("rRbBuUfF")
    if body.startswith('"""'):
        return 7
    if body.startswith("'''"):
        return 6
    return 3 if body.startswith('"') else 4


def line_styles(line):
    """(start, end, style) spans of one source line; empty when it does not tokenize."""
    spans = []
    previous = None
    try:
        for tok in tokenize.generate_tokens(io.StringIO(line).readline):
            if tok.start[0] != 1:
                break
            start, end = tok.start[1], tok.end[1] if tok.end[0] == 1 else len(line)
            style = None
            if tok.type == tokenize.COMMENT:
                style = 12 if tok.string.startswith("##") else 1
            elif tok.type == tokenize.NUMBER:
                style = 2
            elif tok.type == tokenize.STRING:
                style = string_style(tok.string)
            elif tok.type == tokenize.NAME:
                if keyword.iskeyword(tok.string):
                    style = 5
                elif previous == "class":
                    style = 8
                elif previous == "def":
                    style = 9
                else:
                    style = 11
            elif tok.type == tokenize.OP:
                style = 10
            if style is not None:
                spans.append((start, end, style))
            if tok.type not in (tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT):
                previous = tok.string
    except (tokenize.TokenError, IndentationError, SyntaxError):
        return []
    return spans


def colour(line, styles):
    """The line with 24-bit colour escapes around each span that has a colour."""
    out, pos = [], 0
    for start, end, style in line_styles(line):
        rgb = styles.get(style)
        if rgb is None or start < pos:
            continue
        out.append(line[pos:start])
        out.append("\x1b[38;2;%d;%d;%dm%s\x1b[0m" % (rgb + (line[start:end],)))
        pos = end
    out.append(line[pos:])
    return "".join(out)


class Console(code.InteractiveConsole):
    def __init__(self, styles, tty):
        super().__init__(locals={"__name__": "__console__", "__doc__": None})
        self.styles = styles
        self.tty = tty

    def raw_input(self, prompt=""):
        if not self.tty:
            line = sys.stdin.readline()
            if not line:
                raise EOFError
            return line.rstrip("\n")
        line = input(prompt)
        if self.styles and line.strip():
            # Show the entered line again, coloured, in place of the plain echo.
            sys.stdout.write("\x1b[1A\r\x1b[2K" + prompt + colour(line, self.styles) + "\n")
            sys.stdout.flush()
        return line


def main():
    styles = parse_styles(os.environ.get("KX_SHELL_STYLES"))
    tty = sys.stdin.isatty() and sys.stdout.isatty()
    history = None
    if tty:
        try:
            import readline

            home = os.environ.get("KESTRIX_HOME") or os.path.expanduser("~/.local/share/kestrix")
            history = os.path.join(home, "shell_history")
            try:
                readline.read_history_file(history)
            except OSError:
                pass
        except ImportError:
            readline = None
    console = Console(styles, tty)
    banner = "Python %s on %s\nKestrix interactive shell." % (sys.version.split()[0], sys.platform) if tty else ""
    try:
        console.interact(banner=banner, exitmsg="")
    finally:
        if history:
            try:
                import readline

                readline.set_history_length(1000)
                readline.write_history_file(history)
            except (ImportError, OSError):
                pass


if __name__ == "__main__":
    main()
