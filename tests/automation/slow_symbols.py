"""A symbol component for the bridge's tests whose parse takes as many seconds as
its path says, to show how long the bridge waits for one."""

import os
import sys
import time


class SlowSymbols:
    com_iid = "{41EFD3EB-43E4-47EF-804E-1951D342243D}"
    com_names = ["Parse", "Classes", "Functions", "Symbols", "Version"]

    def Parse(self, path, text):
        time.sleep(float(path))

    def Classes(self):
        return None

    def Functions(self):
        return None

    def Symbols(self, path, text):
        time.sleep(float(path))
        return [[], [["size", len(text)]]]

    def Version(self):
        return "slow"


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from _bridge_server import serve
    serve(SlowSymbols)
