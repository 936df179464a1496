"""The Python end of the bridge on its own: requests in, replies out."""

import contextlib
import io
import json
import os
import subprocess
import sys
import unittest

import _bridge_server as bs


class Thing:
    com_names = ["Add", "Boom", "Refuse", "Child", "Bad"]

    def __init__(self):
        self.total = 0

    def Add(self, n, m=0):
        self.total += n + m
        return self.total

    def Boom(self):
        raise KeyError("lost")

    def Refuse(self):
        raise bs.ComError(bs.E_INVALIDARG, "not that")

    def Child(self):
        return Thing()

    def Bad(self):
        return float("inf")


class ServerTest(unittest.TestCase):
    def setUp(self):
        self.out = io.StringIO()
        self.server = bs.Server(Thing(), self.out, Thing)

    def ask(self, **request):
        with contextlib.redirect_stderr(io.StringIO()):  # a failing member's traceback
            return self.server.handle(request)

    def test_names_resolve_without_case_and_unknown_ones_give_minus_one(self):
        self.assertEqual(self.ask(op="names", names=["add", "BOOM", "nope"])["dispids"], [1, 2, -1])

    def test_calls_by_id_and_by_name_with_defaults_and_result_slots(self):
        self.assertEqual(self.ask(op="invoke", dispid=1, args=[2])["result"], 2)
        self.assertEqual(self.ask(op="invoke", name="ADD", args=[2, 3])["result"], 7)
        reply = self.ask(op="invoke", dispid=1, args=[1, 0, {"$ref": None}])
        self.assertEqual(reply["outs"], [[2, 8]])

    def test_binding_errors_and_member_failures(self):
        cases = [
            (dict(op="invoke", dispid=1, args=[]), bs.DISP_E_BADPARAMCOUNT, None),
            (dict(op="invoke", dispid=1, args=[1, 2, 3]), bs.DISP_E_BADPARAMCOUNT, None),
            (dict(op="invoke", dispid=9, args=[]), bs.DISP_E_MEMBERNOTFOUND, None),
            (dict(op="invoke", name="Boom", args=[]), bs.DISP_E_EXCEPTION, bs.E_FAIL),
            (dict(op="invoke", name="Refuse", args=[]), bs.DISP_E_EXCEPTION, bs.E_INVALIDARG),
            (dict(op="invoke", obj=42, dispid=1, args=[1]), bs.E_INVALIDARG, None),
            (dict(op="frobnicate"), bs.E_INVALIDARG, None),
        ]
        for request, hresult, scode in cases:
            with self.subTest(request=request):
                error = self.ask(**request)["error"]
                self.assertEqual(error["hresult"], hresult)
                if scode is not None:
                    self.assertEqual(error["scode"], scode)
        self.assertIn("KeyError", self.ask(op="invoke", name="Boom", args=[])["error"]["message"])

    def test_objects_handed_out_live_until_released_and_a_reset_makes_a_new_root(self):
        handle = self.ask(op="invoke", name="Child", args=[])["result"]["$obj"]
        self.assertEqual(self.ask(op="invoke", obj=handle, dispid=1, args=[5])["result"], 5)
        self.assertIsNone(self.ask(op="release", obj=handle))
        self.assertIn("error", self.ask(op="invoke", obj=handle, dispid=1, args=[5]))
        self.ask(op="release", obj=0)  # the root is not released
        self.assertEqual(self.ask(op="invoke", dispid=1, args=[1])["result"], 1)
        self.assertEqual(self.ask(op="reset"), {"ready": True})
        self.assertEqual(self.ask(op="invoke", dispid=1, args=[1])["result"], 1)  # fresh state

    def test_an_answer_json_cannot_carry_is_sent_as_an_error_for_that_request(self):
        reply = self.ask(op="invoke", name="Bad", args=[])
        reply["id"] = 7
        self.server.send(reply)
        sent = json.loads(self.out.getvalue())
        self.assertEqual(sent["id"], 7)
        self.assertEqual(sent["error"]["hresult"], bs.DISP_E_TYPEMISMATCH)


class ChildLinesTest(unittest.TestCase):
    """The protocol's lines as a started child reads and writes them: in a fresh
    interpreter, where the json package is not loaded unless the child loads it."""

    def test_requests_replies_and_malformed_lines_in_a_fresh_interpreter(self):
        lines = [
            '{"id": 1, "op": "invoke", "name": "Echo", "args": ["\u00e9\\n\\u0000\\ud83d\\ude00", [1, 2.5, null, true]]}',
            '{"id": 2, "op" "names"}',  # no colon
            '["unterminated',
            '{"id": 3} trailing',
            "",
            '{"id": 4, "op": "invoke", "name": "Echo", "args": [1e400]}',
        ]
        program = (
            "import sys\n"
            "sys.path.insert(0, %r)\n"
            "from _bridge_server import serve\n"
            "class Echo:\n"
            "    com_names = ['Echo']\n"
            "    def Echo(self, *a): return list(a)\n"
            "serve(Echo)\n" % os.path.dirname(os.path.abspath(bs.__file__)))
        run = subprocess.run([sys.executable, "-I", "-S", "-c", program], input="\n".join(lines) + "\n",
                             capture_output=True, text=True, encoding="utf-8", timeout=60)
        replies = [json.loads(line) for line in run.stdout.splitlines()]
        self.assertTrue(replies[0]["ready"])
        self.assertEqual(replies[1], {"id": 1, "result": ["\u00e9\n\u0000\U0001F600", [1, 2.5, None, True]]})
        for bad in replies[2:5]:
            self.assertEqual(bad["error"]["hresult"], bs.E_INVALIDARG)
            self.assertIn("bad request", bad["error"]["message"])
        self.assertEqual(replies[5]["id"], 4)  # infinity has no JSON form: refused, not sent
        self.assertEqual(replies[5]["error"]["hresult"], bs.DISP_E_TYPEMISMATCH)
        self.assertEqual(len(replies), 6)


if __name__ == "__main__":
    unittest.main()
