"""An automation object for the bridge's own tests: echoes values, hangs, dies,
chatters on its output streams and hands out further objects."""

import os
import sys
import time


class Counter:
    com_names = ["Next"]

    def __init__(self):
        self._n = 0

    def Next(self):
        self._n += 1
        return self._n


class BridgeTestObject:
    com_names = ["Echo", "Twice", "Sleep", "Die", "Noisy", "Fail", "NewCounter", "Odd",
                 "Remember", "Recall", "Pid"]

    def __init__(self):
        self._kept = ""

    def Remember(self, text):
        self._kept = text

    def Recall(self):
        return self._kept

    def Pid(self):
        return os.getpid()

    def Echo(self, *args):
        return args[0] if len(args) == 1 else list(args)

    def Twice(self, n):
        return n * 2

    def Sleep(self):
        time.sleep(3600)

    def Die(self):
        sys.stderr.write("last words before dying\n")
        sys.stderr.flush()
        os._exit(3)

    def Noisy(self):
        print("stray output that must not reach the protocol")
        sys.stderr.write("e" * (1 << 20))
        return "still talking"

    def Fail(self):
        raise ValueError("broken on purpose")

    def NewCounter(self):
        return Counter()

    def Odd(self, which):
        # Answers JSON cannot carry as they are.
        return {"nan": float("nan"), "surrogate": "a\udcffb", "huge": 1 << 70}[which]


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from _bridge_server import serve
    serve(BridgeTestObject)
