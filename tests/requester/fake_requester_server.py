#!/usr/bin/env python3
"""A stand-in for the debugged program's Requester service, for the client's tests.

Serves XML-RPC on an ephemeral loopback port and prints that port as the first
line of stdout. Answers come from a JSON file (re-read when it changes), so a
test can change them between calls:

  {"Requester.hello": ANSWER, ..., "*": ANSWER}    "*" answers any other method

ANSWER is an object with one of:
  "result": VALUE            JSON turned into XML-RPC (str, int, bool, dict, list)
  "fault": [CODE, TEXT]      a fault response
  "body": TEXT               this exact body
  "sized": N                 a valid response {"source": "xxx..."} of exactly N bytes
  "nest": N                  a result {"status": V} where V is N arrays deep
  "drop": true               close the connection without answering
and optionally "status": CODE (HTTP status, default 200) and "close": true (close
the connection after the answer without announcing it, as a server does with an
idle connection it gives up).

By default every answer closes its connection (HTTP/1.0); with --keep-alive the
server speaks HTTP/1.1 and keeps the connection for the client's next call.

Every request is appended to the log file as one JSON line:
  {"path", "method", "peer": client port, "headers": [[name, value]...], "body",
   "params": [[[member, type, value]...]...]}   (struct members in wire order)
"""
import argparse
import json
import os
import sys
import threading
import xml.etree.ElementTree as ET
import xmlrpc.client
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def typed(value_el):
    """(type, python value) of an XML-RPC <value>, keeping member order."""
    kids = list(value_el)
    if not kids:
        return "string", value_el.text or ""
    el = kids[0]
    tag = el.tag
    if tag == "struct":
        members = []
        for m in el.findall("member"):
            t, v = typed(m.find("value"))
            members.append([m.findtext("name"), t, v])
        return "struct", members
    if tag == "array":
        return "array", [list(typed(v)) for v in el.find("data").findall("value")]
    text = el.text or ""
    if tag in ("i4", "int"):
        return "i4", int(text)
    if tag == "boolean":
        return "boolean", int(text)
    return tag, text


def answer_body(answer):
    if "body" in answer:
        return answer["body"].encode("utf-8")
    if "sized" in answer:
        head = xmlrpc.client.dumps(({"source": ""},), methodresponse=True).encode("utf-8")
        pad = answer["sized"] - len(head)
        if pad < 0:
            raise ValueError("sized answer smaller than an empty one")
        body = xmlrpc.client.dumps(({"source": "x" * pad},), methodresponse=True).encode("utf-8")
        assert len(body) == answer["sized"]
        return body
    if "nest" in answer:
        n = answer["nest"]
        inner = "<value><string>deep</string></value>"
        for _ in range(n):
            inner = "<value><array><data>" + inner + "</data></array></value>"
        return ("<?xml version='1.0'?>\n<methodResponse><params><param><value><struct>"
                "<member><name>status</name>" + inner + "</member>"
                "</struct></value></param></params></methodResponse>\n").encode("utf-8")
    if "fault" in answer:
        code, text = answer["fault"]
        return xmlrpc.client.dumps(xmlrpc.client.Fault(code, text),
                                   methodresponse=True).encode("utf-8")
    return xmlrpc.client.dumps((answer.get("result", {}),), methodresponse=True,
                               allow_none=False).encode("utf-8")


class Answers:
    def __init__(self, path):
        self.path = path
        self.stamp = None
        self.table = {}

    def get(self, method):
        try:
            st = os.stat(self.path)
            stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
        except FileNotFoundError:
            stamp = None
        if stamp != self.stamp:
            self.stamp = stamp
            if stamp is None:
                self.table = {}
            else:
                with open(self.path, encoding="utf-8") as f:
                    self.table = json.load(f)
        return self.table.get(method, self.table.get("*", {"result": {}}))


class Handler(BaseHTTPRequestHandler):
    # HTTP/1.0: one request per connection; KeepAliveHandler below keeps it.
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        method, params = None, []
        try:
            root = ET.fromstring(raw)
            method = root.findtext("methodName")
            for p in root.findall("params/param"):
                params.append(typed(p.find("value"))[1])
        except ET.ParseError:
            pass
        srv = self.server
        if srv.log_path:
            entry = {"path": self.path, "method": method, "peer": self.client_address[1],
                     "headers": [[k, v] for k, v in self.headers.items()],
                     "body": raw.decode("utf-8", "replace"), "params": params}
            with open(srv.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")
        answer = srv.answers.get(method)
        if answer.get("drop"):
            self.close_connection = True
            self.connection.shutdown(2)
            return
        body = answer_body(answer)
        self.send_response(answer.get("status", 200))
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        if answer.get("close"):
            self.wfile.flush()
            self.close_connection = True


class KeepAliveHandler(Handler):
    protocol_version = "HTTP/1.1"
    # Status line, headers and body leave in one write (flushed after each
    # request), so no small segment waits for a delayed acknowledgement.
    wbufsize = -1
    disable_nagle_algorithm = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--answers", required=True, help="JSON file of answers per method")
    ap.add_argument("--log", help="file that receives one JSON line per request")
    ap.add_argument("--keep-alive", action="store_true",
                    help="HTTP/1.1: keep the connection between calls")
    ap.add_argument("--exit-on-eof", action="store_true",
                    help="exit when stdin closes (the starting process has ended)")
    args = ap.parse_args()
    srv = ThreadingHTTPServer(("127.0.0.1", 0), KeepAliveHandler if args.keep_alive else Handler)
    srv.daemon_threads = True
    srv.answers = Answers(args.answers)
    srv.log_path = args.log
    print(srv.server_address[1], flush=True)
    if args.exit_on_eof:
        def watch():
            sys.stdin.buffer.read()
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
