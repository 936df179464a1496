"""A completion object whose member lists never come: every name resolves,
"getSubPaths" sleeps far past any caller's patience."""

import os
import sys
import time

NAMES = ["init", "addLine", "clear", "recalcInfo", "getVars", "getMethods", "getProperties",
         "getFileList", "getArgNames", "getSubPaths", "getTopLevelUseDirs",
         "getExistingTopLevelNamespaces", "getChainedMethods", "getChainedProperties",
         "getChainedArgs", "getModuleMethods", "quit", "cleanCache", "quitBP"]


class Hanging:
    com_names = NAMES

    def getSubPaths(self, separator, chain):
        # Tells the test that the call is under way.
        open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "called"), "w").close()
        time.sleep(60)
        return ""

    def __getattr__(self, name):
        if name in NAMES:
            return lambda *args: ""
        raise AttributeError(name)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from _bridge_server import serve
    serve(Hanging)
