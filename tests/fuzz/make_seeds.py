#!/usr/bin/env python3
"""Writes the starting seeds of corpus/<target> from the tests' fixtures and the
components' own texts. Inputs the fuzzers found are added beside them by hand
(crash-*, kept so that the replay tests hold them fixed)."""
import json
import os
import re
import xmlrpc.client

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))


def put(target, name, data):
    d = os.path.join(HERE, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode('utf-8')
    with open(os.path.join(d, 'seed-' + name), 'wb') as f:
        f.write(data)


def answer(value):
    return xmlrpc.client.dumps((value,), methodresponse=True, allow_none=False)


def prop(name, full, value, type_, children):
    return {'name': {'name': name, 'fullName': full}, 'value': value, 'type': type_,
            'hasChildren': children}


def laughs(levels):
    dtd = '<!DOCTYPE methodResponse [<!ENTITY l0 "haha">'
    for i in range(1, levels):
        dtd += '<!ENTITY l%d "%s">' % (i, ('&l%d;' % (i - 1)) * 10)
    return ("<?xml version='1.0'?>" + dtd + ']><methodResponse><params><param><value><string>&l%d;'
            '</string></value></param></params></methodResponse>' % (levels - 1))


def requester():
    put('requester_answer', 'hello', answer({'status': 'hello'}))
    put('requester_answer', 'names', answer({'names': 'locals globals'}))
    put('requester_answer', 'props', answer({'propertyInfo': [
        prop('x', 'x', '1', 'int', False), prop('d', 'd', "{'a': 1}", 'dict', True)]}))
    put('requester_answer', 'prop', answer({'propertyInfo': prop('e\u00e9', 'e', '"\u4e2d"', 'str', False)}))
    put('requester_answer', 'frames', answer({'frames': [
        {'file': 'file:///tmp/a.py', 'lineno': 3, 'where': '<module>',
         'data': {'file': 'file:///tmp/a.py', 'lineno': 3, 'where': 'f'}},
        {'file': 'file:///tmp/b.py', 'lineno': 9, 'where': 'g'}]}))
    put('requester_answer', 'numframes', answer({'numFrames': 2, 'breakpointNumber': 7}))
    put('requester_answer', 'source', answer({'source': 'print("hi")\n\tx = 1\r\n'}))
    put('requester_answer', 'fault', xmlrpc.client.dumps(xmlrpc.client.Fault(4, 'no frame'),
                                                         methodresponse=True))
    put('requester_answer', 'nested', answer({'status': [[[['deep']]]]}))
    put('requester_answer', 'laughs', laughs(4))
    put('requester_answer', 'rows', answer({'rows': '[["x",null,"1","int",0,-1],'
                                            '["d","d.k","{\'a\': [1]}","dict",1,1],'
                                            '["\\ud83d\\ude00","\\ud800","<&>","list",3,2]]'}))


def registry():
    put('registry_file', 'classes', '; Kestrix registry.\n\n[HKEY_LOCAL_MACHINE]\n\n'
        '[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{DC47EAA3-CFB8-438A-86D5-2776675C2FAB}]\n'
        '@="Requester Class"\n"ThreadingModel"="Apartment"\n"Port"=dword:00002328\n\n'
        '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\AD7Metrics] class="VS7"\n\n'
        '[HKEY_CURRENT_USER\\Software\\x]\n"odd \\"name\\""="tab\\there\\x01\\\\"\n')
    put('registry_file', 'bom', '\ufeff[HKEY_CURRENT_USER\\A]\n@="x"\r\n')
    put('registry_file', 'class-with-bracket', '[HKEY_CURRENT_USER\\a] class="b"] class="c"\n')
    put('registry_file', 'deep', '[HKEY_CURRENT_USER\\' + '\\'.join(['k'] * 600) + ']\n')
    put('registry_file', 'long-name', '[HKEY_CURRENT_USER\\' + 'n' * 300 + ']\n')


def registrar():
    for comp in ('requester/module.cpp', 'styleengine/module.cpp', 'debughost/host/registration.cpp',
                 'tests/registry/registrar_test.cpp'):
        with open(os.path.join(ROOT, comp), encoding='utf-8') as f:
            text = f.read()
        for i, m in enumerate(re.finditer(r'R"\((.*?)\)"', text, re.S)):
            if '{' in m.group(1):
                put('registrar_script', '%s-%d' % (os.path.basename(os.path.dirname(comp)), i), m.group(1))
    put('registrar_script', 'marks', "HKCU\n{\n  NoRemove Software\n  {\n    Delete Old\n"
        "    ForceRemove 'Kx ''Test''' = s '%NAME%'\n    {\n      val Count = d 0x10\n"
        "      val Text = s '%MODULE%%%'\n    }\n  }\n}\n")


def launch():
    tokens = ['kxdebughost', 'C:\\Work\\Demo\\', 'C:\\Python22\\python.exe', ' -v',
              '"C:\\Work\\Demo\\main.py" ', '-x', ' Redirectstdout 8008', '0', ' Redirectstderr 8001',
              'shell', 'DebugRemote=1', '9000']
    put('launch_text', 'demo', '\n'.join(tokens))
    put('launch_text', 'posix', '\n\n'.join(['kxdebughost', '/tmp/w/', '/usr/bin/python3', '',
                                              '"/tmp/w/a.py" ', '', '0', '0', '0', '', '', '0']))
    put('launch_text', 'regserver', 'kxdebughost /RegServer')
    put('launch_text', 'handshake', 'localhost:40123:0123456789abcdef')


def command_line():
    for i, line in enumerate([
            'prog a b', '"C:\\Program Files\\x.exe" "a b" c', 'p a\\\\\\"b "c""d" \\\\"e f"',
            'p ""', 'p "unterminated \\', '  \t  ', 'C:\\x\\"y z" a"b"c', 'p \\\\\\\\"x"']):
        put('command_line', str(i), line)


def file_paths():
    for i, text in enumerate([
            'file:///C:/Work/App.py', 'file://///srv/share/a.py', 'file|///C|/x.py',
            'file://localhost/C:/x', 'FILE:/tmp/%E9%c3%a9%00%4', 'C:\\Work\\proj\\\nC:\\Work\\lib\\..\\b.py',
            '/tmp/proj/\n/tmp/lib/b.py', ' file:\\\\\\C:\\x\\..\\..\\y ', '\\\\host\\..\\x',
            'a/../b/./c//d', 'os.path', 'filename.py']):
        put('file_paths', str(i), text)


def frame(message):
    body = json.dumps(message).encode()
    return b'Content-Length: %d\r\n\r\n' % len(body) + body


def dap():
    seq = [{'seq': 1, 'type': 'request', 'command': 'initialize', 'arguments': {'adapterID': 'kestrix'}},
           {'seq': 2, 'type': 'request', 'command': 'launch',
            'arguments': {'program': '/nonexistent/main.py', 'args': ['a'], 'stopOnEntry': True}},
           {'seq': 3, 'type': 'request', 'command': 'setBreakpoints',
            'arguments': {'source': {'path': '/tmp/a.py'}, 'breakpoints': [{'line': 3}]}},
           {'seq': 4, 'type': 'request', 'command': 'threads'},
           {'seq': 5, 'type': 'request', 'command': 'disconnect', 'arguments': {}}]
    put('dap_framing', 'session', b''.join(frame(m) for m in seq))
    put('dap_framing', 'launch-sh', frame({'seq': 1, 'type': 'request', 'command': 'launch',
                                            'arguments': {'program': '/bin/sh', 'python': 'sh',
                                                          'cwd': '.', 'args': 'x y'}}))
    put('dap_framing', 'bad-header', b'Content-Length: 5\r\nContent-Type: x\r\n\r\n{"a":' +
        b'\r\n\r\nContent-Length: 99999999999\r\n\r\n')


def lsp():
    uri = 'file:///tmp/a.py'
    msgs = [{'jsonrpc': '2.0', 'id': 1, 'method': 'initialize',
             'params': {'initializationOptions': {'semanticIdentifiers': True}}},
            {'jsonrpc': '2.0', 'method': 'initialized', 'params': {}},
            {'jsonrpc': '2.0', 'method': 'textDocument/didOpen', 'params': {'textDocument': {
                'uri': uri, 'languageId': 'python', 'version': 1,
                'text': 'def f(x):\n    """doc\n    """\n    return [x, {1: (2)}]\r\nclass C:\r  pass\n'}}},
            {'jsonrpc': '2.0', 'method': 'textDocument/didChange', 'params': {
                'textDocument': {'uri': uri, 'version': 2}, 'contentChanges': [
                    {'range': {'start': {'line': 1, 'character': 4}, 'end': {'line': 2, 'character': 0}},
                     'text': "'''\n"}, {'text': 'x = 1\n'}]}},
            {'jsonrpc': '2.0', 'id': 2, 'method': 'textDocument/semanticTokens/full',
             'params': {'textDocument': {'uri': uri}}},
            {'jsonrpc': '2.0', 'id': 3, 'method': 'textDocument/semanticTokens/range',
             'params': {'textDocument': {'uri': uri}, 'range': {'start': {'line': 0, 'character': 0},
                                                                  'end': {'line': 9, 'character': 0}}}},
            {'jsonrpc': '2.0', 'id': 4, 'method': 'textDocument/foldingRange',
             'params': {'textDocument': {'uri': uri}}},
            {'jsonrpc': '2.0', 'id': 5, 'method': 'textDocument/onTypeFormatting',
             'params': {'textDocument': {'uri': uri}, 'position': {'line': 1, 'character': 0}, 'ch': '\n',
                        'options': {'tabSize': 4, 'insertSpaces': True}}},
            {'jsonrpc': '2.0', 'id': 6, 'method': 'textDocument/documentHighlight',
             'params': {'textDocument': {'uri': uri}, 'position': {'line': 0, 'character': 5}}},
            {'jsonrpc': '2.0', 'method': 'textDocument/didClose', 'params': {'textDocument': {'uri': uri}}},
            {'jsonrpc': '2.0', 'id': 7, 'method': 'shutdown'},
            {'jsonrpc': '2.0', 'method': 'exit'}]
    put('lsp_framing', 'session', b''.join(frame(m) for m in msgs))
    put('lsp_framing', 'broken', b'Content-Length: 3\r\n\r\n{]}Content-Length: x\r\n\r\n' + frame([1, 2]))


def lsp_sync():
    def edit(sl, sc, el, ec, text):
        return bytes([sl, sc, el, ec, len(text)]) + text
    put('lsp_sync', 'insert', b'def f():\n    return 1\n\x00' + edit(1, 4, 1, 10, b'yield') +
        edit(0, 0, 0, 0, b'"""\n') + edit(9, 9, 9, 9, b'\n"""'))
    put('lsp_sync', 'lines', b'a\nb\r\nc\rd\x00' + edit(0, 1, 2, 0, b'') + edit(1, 0, 0, 0, b'x'))
    put('lsp_sync', 'surrogate', b'x = "\xfe\xff"\n\x00' + edit(0, 6, 0, 6, b'\xfe\xff') +
        edit(0, 5, 0, 7, b"'"))


def kxcall():
    cookie = 'fuzzcookie'
    calls = [('Requester.hello', {}), ('Requester.getContextNamesAsString', {'frame_index': 0}),
             ('Requester.getContext', {'context': 'locals', 'frame_index': 0, 'radix': 10}),
             ('Requester.getChildrenInfos', {'frame_index': 0, 'parent_expr': 'x', 'radix': 16}),
             ('Requester.getDebugPropertyInfo', {'frame_index': 0, 'expr': 'x', 'radix': 10}),
             ('Requester.setDebugProperty', {'frame_index': 0, 'lhs': 'x', 'rhs': '1', 'radix': 10}),
             ('Requester.getNumFrames', {}), ('Requester.getFrames', {}),
             ('Requester.addBreakpoint', {'file': 'file:///tmp/a.py', 'lineno': 3, 'temporary': False,
                                          'cond': 'x > 1'}),
             ('Requester.removeBreakpoint', {'breakpointNumber': 1}),
             ('Requester.redirectStdout', {'port': 8008}),
             ('Requester.getSourceCode', {'filename': 'file:///tmp/a.py'})]
    for method, args in calls:
        args = dict(args, cookie=cookie)
        put('kxcall_request', method.split('.')[1], xmlrpc.client.dumps((args,), method))
    put('kxcall_request', 'bad-cookie', xmlrpc.client.dumps(({'cookie': 'x'},), 'Requester.hello'))
    put('kxcall_request', 'laughs', laughs(4).replace('methodResponse', 'methodCall'))


def sectioned(entries, indent=''):
    out = ''
    for e in entries:
        if isinstance(e[1], list):
            out += '[' + e[0] + '\n' + sectioned(e[1]) + ']\n'
        elif isinstance(e[1], int):
            out += '#%s\t%d\n' % e
        else:
            out += '=%s\t%s\n' % e
    return out


def project_files():
    legacy = 'KXSECTIONED 1 0\n' + sectioned([
        ('General', [('Version', '1.0'), ('SccProjectName', '')]),
        ('Configurations', [('Debug', [('LaunchCmdLine', 'main.py'), ('RunInShell', 'T')])]),
        ('Files', [('main.py', [('ProjRelPath', 'T')]), ('/abs/b.py', [('ProjRelPath', 'F')])]),
        ('ProjStartupServices', [('ID', '{11111111-2222-3333-4444-555555555555}')]),
        ('Other', [('N', 5)])])
    put('sectioned_file', 'project', legacy)
    put('sectioned_file', 'escapes', 'KXSECTIONED 1 3\n[a\\tb\n=x\tline\\nnext\\\\\n]\n')
    put('project_file', 'legacy', legacy)
    with open(os.path.join(ROOT, 'project', 'templates', 'console', 'console.pythonproj')) as f:
        put('project_file', 'console', f.read())
    put('project_file', 'empty', '')
    put('project_file', 'edge-cases',
        '<?xml version="1.0"?><VisualStudioProject><pythonproj Version="1.0" Unknown="x"><extra/>'
        '<configurations><configuration name="Debug|Win32" RunInShell="True" ListenerPort="40000"/>'
        '</configurations><files><file name="src/a.py" ProjRelPath="T"/><file name="src/a.py" ProjRelPath="T"/>'
        '<file name="skipped.py"/><file name="../up/c.py" ProjRelPath="T"/></files><ProjStartupServices>'
        '<ProjStartupService ID="not a guid"/></ProjStartupServices></pythonproj></VisualStudioProject>')
    put('project_file', 'not-a-project', '<?xml version="1.0"?><Other/>')


if __name__ == '__main__':
    requester()
    registry()
    registrar()
    launch()
    command_line()
    file_paths()
    dap()
    lsp()
    lsp_sync()
    kxcall()
    project_files()
