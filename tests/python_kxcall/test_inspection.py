import json
import unittest
import xmlrpc.client

from kxfake import KxTestCase, STEP_INTO, STEP_OVER, STEP_OUT, CONTINUE

MAIN = '''
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def norm(self):
        return abs(self.x) + abs(self.y)

G = 31

def work(n):
    data = [1, [2, 3], {'k': Point(4, 5)}]
    table = {'a': [10, 20], 7: 'seven', (1, 2): 'pair', Point(0, 0): 'obj'}
    p = Point(n, [n, n])
    count = n
    print('count', count)
    return count

def caller():
    before = 1
    result = work(3)
    print('before', before, 'result', result)

caller()
'''


class InspectionTest(KxTestCase):
    def setUp(self):
        super().setUp()
        self.main = self.write('main.py', MAIN)
        self.s = s = self.start(self.main)
        s.resume(STEP_INTO)
        s.add_breakpoint(self.main, 15)           # count = n
        s.resume(CONTINUE)
        self.assertEqual(s.where(), ('main.py', 15, 'work'))

    def context(self, name, frame_index=0, radix=10):
        props = self.s.call('getContext', context=name, frame_index=frame_index,
                            radix=radix)['propertyInfo']
        return {p['name']['name']: p for p in props}

    def children(self, expr, radix=10):
        return self.s.call('getChildrenInfos', frame_index=0, parent_expr=expr,
                           radix=radix)['propertyInfo']

    def test_locals_and_globals(self):
        loc = self.context('locals')
        self.assertEqual(list(loc), ['n', 'data', 'table', 'p'])
        self.assertEqual((loc['n']['value'], loc['n']['type'], loc['n']['hasChildren']),
                         ('3', 'int', False))
        self.assertEqual(loc['p']['type'], 'Point')
        self.assertTrue(loc['data']['hasChildren'])
        self.assertEqual(loc['data']['name']['fullName'], 'data')
        glob = self.context('globals')
        self.assertIn('G', glob)
        self.assertIn('work', glob)
        self.assertNotIn('__name__', glob)
        self.assertEqual(list(self.context('locals', frame_index=1)), ['before'])
        with self.assertRaises(xmlrpc.client.Fault):
            self.context('nonsense')

    def test_children_two_levels_with_full_names_that_evaluate_back(self):
        cases = {
            'data': ['[0]', '[1]', '[2]'],
            'data[1]': ['[0]', '[1]'],
            "data[2]": ["'k'"],
            "data[2]['k']": ['x', 'y'],
            'table': ["'a'", '7', '(1, 2)', None],
            'p': ['x', 'y'],
            'p.y': ['[0]', '[1]'],
        }
        for parent, names in cases.items():
            with self.subTest(parent=parent):
                kids = self.children(parent)
                got = [k['name']['name'] for k in kids]
                if names[-1] is None:
                    self.assertEqual(got[:-1], names[:-1])
                else:
                    self.assertEqual(got, names)
                for k in kids:
                    back = self.s.evaluate(k['name']['fullName'])
                    self.assertEqual((back['value'], back['type']), (k['value'], k['type']))
                    self.assertEqual(back['hasChildren'], k['hasChildren'])
        self.assertEqual(self.s.evaluate("data[2]['k'].x")['value'], '4')
        self.assertEqual(self.children('p')[0]['name']['fullName'], 'p.x')
        self.assertEqual(self.children("data[2]")[0]['name']['fullName'], "data[2]['k']")
        self.assertEqual(self.children('n + 1'), [])
        # An expression that is not postfix-safe is bracketed before indexing.
        kid = self.children('data[1] + [9]')[2]
        self.assertEqual(kid['name']['fullName'], '(data[1] + [9])[2]')
        self.assertEqual(self.s.evaluate(kid['name']['fullName'])['value'], '9')

    def test_large_containers_are_capped(self):
        self.s.call('setDebugProperty', frame_index=0, lhs='data', rhs='list(range(5000))',
                    radix=10)
        kids = self.children('data')
        self.assertEqual(len(kids), 1001)
        self.assertEqual(kids[-1]['name']['name'], '...')
        self.assertEqual(kids[999]['name']['fullName'], 'data[999]')
        self.assertLessEqual(len(self.s.evaluate('data')['value']), 1000)
        # Long texts stop the listing before the answer outgrows the client's limit.
        self.s.call('setDebugProperty', frame_index=0, lhs='data',
                    rhs="['<&>' * 300 for _ in range(1000)]", radix=10)
        kids = self.children('data')
        self.assertLess(len(kids), 1000)
        self.assertEqual(kids[-1]['name']['name'], '...')

    def test_radix_16(self):
        self.assertEqual(self.s.evaluate('31', radix=16)['value'], '0x1f')
        self.assertEqual(self.s.evaluate('-31', radix=16)['value'], '-0x1f')
        self.assertEqual(self.s.evaluate('[31, (16,)]', radix=16)['value'], '[0x1f, (0x10,)]')
        self.assertEqual(self.s.evaluate('{31: 2}', radix=16)['value'], '{0x1f: 0x2}')
        self.assertEqual(self.s.evaluate('31', radix=10)['value'], '31')
        self.assertEqual(self.s.evaluate('True', radix=16)['value'], 'True')
        self.assertEqual(self.s.evaluate("'x'", radix=16)['value'], "'x'")
        self.assertEqual(self.context('locals', radix=16)['n']['value'], '0x3')
        self.assertEqual(self.children('data[1]', radix=16)[1]['value'], '0x3')

    def test_failing_expressions_give_error_properties(self):
        cases = {
            'undefined_name': "NameError: name 'undefined_name' is not defined",
            '1/0': 'ZeroDivisionError: division by zero',
            'data[+': None,
            'exit(3)': None,
        }
        for expr, text in cases.items():
            with self.subTest(expr=expr):
                prop = self.s.evaluate(expr)
                self.assertFalse(prop['hasChildren'])
                self.assertEqual(prop['name'], {'name': expr, 'fullName': expr})
                if text:
                    self.assertEqual(prop['value'], text)
                else:
                    self.assertRegex(prop['value'], r'^(SyntaxError|SystemExit)\b')
        self.assertEqual(self.children('undefined_name')[0]['value'],
                         "NameError: name 'undefined_name' is not defined")
        self.assertEqual(self.s.call('hello')['status'], 'hello')   # service still there

    def test_assignment_changes_locals_the_program_then_sees(self):
        s = self.s
        s.call('setDebugProperty', frame_index=0, lhs='n', rhs='40 + 2', radix=10)
        self.assertEqual(s.evaluate('n')['value'], '42')
        self.assertEqual(self.context('locals')['n']['value'], '42')   # not undone by a re-read
        s.call('setDebugProperty', frame_index=0, lhs='p.x', rhs="'px'", radix=10)
        s.call('setDebugProperty', frame_index=1, lhs='before', rhs='99', radix=10)
        self.assertEqual(s.evaluate('before', frame_index=1)['value'], '99')
        with self.assertRaises(xmlrpc.client.Fault):
            s.call('setDebugProperty', frame_index=0, lhs='n', rhs='nope', radix=10)
        self.assertEqual(s.evaluate('p.x')['value'], "'px'")
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')
        code, out, _ = s.finish()
        self.assertEqual(out, 'count 42\nbefore 99 result 42\n')

    def test_console_statements_run_in_the_frame_only_when_asked(self):
        s = self.s
        def run(text, frame_index=0, **more):
            return s.call('getDebugPropertyInfo', frame_index=frame_index, expr=text, radix=10,
                          **more)['propertyInfo']
        # Without the member, text that is no expression is refused as before.
        self.assertRegex(run('n = 5')['value'], r'^SyntaxError\b')
        self.assertEqual(s.evaluate('n')['value'], '3')
        for text, value in (('import os; n = len(os.sep) + 40', ''), ('  n + 1', '42'),
                            ('before = before * 2', ''), ('raise KeyError(1)', 'KeyError: 1'),
                            ('def (', None)):
            with self.subTest(text=text):
                answer = run(text, statement=True, frame_index=1 if 'before' in text else 0)
                if value is None:
                    self.assertRegex(answer['value'], r'^SyntaxError\b')
                else:
                    self.assertEqual((answer['value'], answer['type'] == ''),
                                     (value, value == ''))
        self.assertEqual(s.resume(CONTINUE)['status'], 'ended')
        code, out, _ = s.finish()
        # What the statements assigned went back into each frame's variables.
        self.assertEqual(out, 'count 41\nbefore 2 result 41\n')

    def test_source_code_of_program_files_only(self):
        src = self.s.call('getSourceCode', filename='file://' + self.main)['source']
        with open(self.main) as f:
            self.assertEqual(src, f.read())
        self.assertEqual(self.s.call('getSourceCode', filename=self.main)['source'], src)
        other = self.write('secret.txt', 'not part of the program\n')
        for name in (other, '/etc/passwd', 'file:///etc/passwd'):
            with self.subTest(name=name):
                with self.assertRaises(xmlrpc.client.Fault):
                    self.s.call('getSourceCode', filename=name)


if __name__ == '__main__':
    unittest.main()


KINDS = '''import collections
text = 'caf\\u00e9 \\U0001F600 <&> "q" \\\\ \\t\\r\\n \\x01 \\ud800 \\ufffe'
long_text = 'x' * 5000
big = list(range(3000))
nested = {'k': [1, {2, 3}], (1, 'a'): None, 2.5: b'\\xff'}
huge = 10 ** 4000
flag, nothing, ratio = True, None, 1.5
dq = collections.deque([1, 2])
class Odd:
    def __repr__(self):
        return 'odd \\U0001F600 \\ud800'
odd = Odd()
n = 1
n = 2
n = 'two'
n = [2]
n.append(3)
n = n
end = 0
exec('\\n'.join('w%04d = %d' % (i, i) for i in range(1100)))
end = 1
'''


class RowsTest(KxTestCase):
    """Listings asked for as rows say exactly what the property structs say."""

    def setUp(self):
        super().setUp()
        self.main = self.write('kinds.py', KINDS)
        self.s = s = self.start(self.main)
        s.resume(STEP_INTO)
        s.add_breakpoint(self.main, 13)           # n = 1
        s.resume(CONTINUE)
        self.assertEqual(s.where()[1], 13)

    @staticmethod
    def text(v):
        return v.data.decode('utf-8') if isinstance(v, xmlrpc.client.Binary) else v

    def structs(self, method, **members):
        out = []
        for p in self.s.call(method, **members)['propertyInfo']:
            out.append([self.text(p['name']['name']), self.text(p['name']['fullName']),
                        self.text(p['value']), self.text(p['type']), p['hasChildren'],
                        p.get('childCount', -1), p.get('indexed', False)])
        return out

    def rows(self, method, **members):
        answer = self.s.call(method, rows=True, **members)
        self.assertEqual(list(answer), ['rows'])
        out = []
        for name, full, value, type_text, flags, count in json.loads(answer['rows']):
            out.append([name, name if full is None else full, value, type_text,
                        bool(flags & 1), count, bool(flags & 2)])
        return out

    def assertSame(self, method, **members):
        structs = self.structs(method, **members)
        # A second asking is answered from the rows kept for unchanged values.
        for _ in range(2):
            got = self.rows(method, **members)
            # A lone surrogate is no text: both ways it arrives as U+FFFD.
            got = [[v.encode('utf-16', 'surrogatepass').decode('utf-16', 'replace')
                    if isinstance(v, str) else v for v in row] for row in got]
            self.assertEqual(got, structs)
        return structs

    def test_every_kind_of_value_and_step(self):
        for radix in (10, 16):
            for context in ('locals', 'globals'):
                listing = self.assertSame('getContext', context=context, frame_index=0,
                                          radix=radix)
        names = [r[0] for r in listing]
        self.assertIn('text', names)
        for parent in ('nested', 'big', 'odd', 'Odd', 'undefined_name', 'text'):
            self.assertSame('getChildrenInfos', frame_index=0, parent_expr=parent, radix=10)
        page = self.assertSame('getChildrenInfos', frame_index=0, parent_expr='big', radix=10,
                               start=2990, count=50)
        self.assertEqual([r[0] for r in page[:2]], ['[2990]', '[2991]'])
        # Values that change between steps (the same name, new objects) are listed anew.
        seen = []
        for _ in range(6):
            self.s.resume(STEP_OVER)
            row = {r[0]: r for r in self.assertSame('getContext', context='locals',
                                                    frame_index=0, radix=10)}
            seen.append(row['n'][2] if 'n' in row else None)
        self.assertEqual(seen, ['1', '2', "'two'", '[2]', '[2, 3]', '[2, 3]'])
        rows = {r[0]: r for r in self.rows('getContext', context='locals', frame_index=0,
                                           radix=10)}
        self.assertEqual(rows['text'][2], repr(
            'caf\u00e9 \U0001F600 <&> "q" \\ \t\r\n \x01 \ud800 \ufffe'))
        self.assertEqual(rows['odd'][2], 'odd \U0001F600 \ud800')
        self.assertEqual(rows['big'][4:], [True, 3000, True])
        self.assertLessEqual(len(rows['long_text'][2]), 1000)
        # More names than a listing holds: cut short at the same place both ways.
        self.s.resume(STEP_OVER)
        self.s.resume(STEP_OVER)
        for _ in range(2):
            listing = self.assertSame('getContext', context='locals', frame_index=0, radix=10)
            self.assertEqual(listing[-1][0], '...')


    def test_a_resume_answer_brings_what_the_calls_after_it_answer(self):
        # Asked for, the answer of each step carries the new stop's frames and the
        # top frame's locals, exactly as getFrames, getNumFrames and getContext give
        # them at that stop; not asked for, the answer is the plain one.
        s = self.s
        for _ in range(4):
            answer = s.call('resumeExecution', request=STEP_OVER, withFrames=True,
                            withLocals=True)
            self.assertEqual(answer['status'], 'stopped')
            self.assertEqual(answer['frames'], s.frames())
            self.assertEqual(answer['numFrames'], s.call('getNumFrames')['numFrames'])
            self.assertEqual(answer['locals'], s.call('getContext', context='locals',
                                                      frame_index=0, radix=0,
                                                      rows=True)['rows'])
        answer = s.call('resumeExecution', request=STEP_OVER, withFrames=True)
        self.assertIn('frames', answer)
        self.assertNotIn('locals', answer)
        answer = s.resume(STEP_OVER)
        self.assertFalse({'frames', 'numFrames', 'locals'} & set(answer))
        # The end brings nothing along.
        answer = s.call('resumeExecution', request=CONTINUE, withFrames=True, withLocals=True)
        self.assertEqual(answer['status'], 'ended')
        self.assertFalse({'frames', 'numFrames', 'locals'} & set(answer))