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
