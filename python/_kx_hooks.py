"""Bytecode hooks of the Kestrix debug bootstrap (kxcall.py), which installs this
file beside itself: copies of a function's code that call a hook at its start or at
given lines, so that a breakpoint costs nothing until it is reached (the
interpreter's line tracing slows every instruction of a thread, so it stays off
while it is not needed).

CPython 3.11's bytecode only: every function answers None elsewhere (and for code
it cannot rewrite), and the caller then traces instead.  Nothing here runs the
program's code or keeps state.
"""

import sys

CO_OPTIMIZED = 0x1
CO_LAZY = 0x20 | 0x80 | 0x100 | 0x200   # generator, coroutine, iterable coroutine, async gen


def _varint_items(data):
    it = iter(data)
    for b in it:
        val = b & 63
        while b & 64:
            b = next(it)
            val = (val << 6) | (b & 63)
        yield val


def _varint_bytes(value, first):
    chunks = [value & 63]
    value >>= 6
    while value:
        chunks.append(value & 63)
        value >>= 6
    chunks.reverse()
    out = bytearray()
    for i, c in enumerate(chunks):
        b = c | (64 if i < len(chunks) - 1 else 0)
        if i == 0 and first:
            b |= 128
        out.append(b)
    return bytes(out)


def _build_prologue(const_index):
    import dis
    import opcode
    ops = dis.opmap
    caches = getattr(opcode, '_inline_cache_entries', None)
    if caches is None:
        return None
    code = bytearray()
    for name, arg in (('PUSH_NULL', 0), ('LOAD_CONST', const_index),
                      ('PRECALL', 0), ('CALL', 0), ('POP_TOP', 0)):
        op = ops[name]
        code += bytes((op, arg))
        code += bytes(2 * caches[op])
    return bytes(code)


def instrument_code(code, hook):
    """A copy of a plain function's code that calls hook() before it starts.

    Only CPython 3.11's bytecode is handled; None means "not possible here".
    The prologue sits before the first RESUME, so it is never traced itself and
    relative jumps stay valid; exception-table offsets move by its length and
    the line table gets a no-location entry for it.
    """
    if sys.implementation.name != 'cpython' or sys.version_info[:2] != (3, 11):
        return None
    if not code.co_flags & CO_OPTIMIZED or code.co_flags & CO_LAZY:
        return None
    consts = code.co_consts + (hook,)
    if len(consts) > 256:
        return None
    prologue = _build_prologue(len(consts) - 1)
    if prologue is None:
        return None
    units = len(prologue) // 2
    table = list(_varint_items(code.co_exceptiontable))
    if len(table) % 4:
        return None
    new_table = bytearray()
    for i in range(0, len(table), 4):
        start, length, target, depth_lasti = table[i:i + 4]
        new_table += _varint_bytes(start + units, True)
        new_table += _varint_bytes(length, False)
        new_table += _varint_bytes(target + units, False)
        new_table += _varint_bytes(depth_lasti, False)
    lines = bytearray()
    left = units
    while left:
        n = min(left, 8)
        lines.append(0x80 | (15 << 3) | (n - 1))   # "no location" for n code units
        left -= n
    try:
        return code.replace(co_code=prologue + code.co_code, co_consts=consts,
                            co_exceptiontable=bytes(new_table),
                            co_linetable=bytes(lines) + code.co_linetable,
                            co_stacksize=max(code.co_stacksize, 2))
    except (ValueError, TypeError):
        return None


def _linetable_varint(out, value):
    while value >= 64:
        out.append(0x40 | (value & 63))
        value >>= 6
    out.append(value)


def _encode_positions(first_line, positions):
    """CPython 3.11 location table for one (line, end_line, col, end_col) per code unit."""
    out = bytearray()
    last_line = first_line
    i = 0
    while i < len(positions):
        pos = positions[i]
        n = 1
        while n < 8 and i + n < len(positions) and positions[i + n] == pos:
            n += 1
        line, end_line, col, end_col = pos
        if line is None:
            out.append(0x80 | (15 << 3) | (n - 1))
        else:
            delta = line - last_line
            last_line = line
            if col is None or end_col is None:
                out.append(0x80 | (13 << 3) | (n - 1))
                _linetable_varint(out, (-delta << 1) | 1 if delta < 0 else delta << 1)
            else:
                out.append(0x80 | (14 << 3) | (n - 1))
                _linetable_varint(out, (-delta << 1) | 1 if delta < 0 else delta << 1)
                _linetable_varint(out, (end_line if end_line is not None else line) - line)
                _linetable_varint(out, col + 1)
                _linetable_varint(out, end_col + 1)
        i += n
    return bytes(out)


# -- conditions decided in the program's own bytecode --------------------------
#
# A condition becomes instructions put before its line: a false one jumps past the
# breakpoint's call, so it costs a few instructions and no call.  Only expressions
# that read (names, constants, attributes, subscripts, operators, comparisons, calls
# with positional arguments) are compiled; anything that could assign in the frame
# (":=", comprehensions, lambdas) is left to the call, which evaluates it apart.

_CMP = {'Lt': '<', 'LtE': '<=', 'Eq': '==', 'NotEq': '!=', 'Gt': '>', 'GtE': '>='}
_BIN = {'Add': '+', 'BitAnd': '&', 'FloorDiv': '//', 'LShift': '<<', 'MatMult': '@',
        'Mult': '*', 'Mod': '%', 'BitOr': '|', 'Pow': '**', 'RShift': '>>', 'Sub': '-',
        'Div': '/', 'BitXor': '^'}
_UNARY = {'USub': 'UNARY_NEGATIVE', 'UAdd': 'UNARY_POSITIVE', 'Invert': 'UNARY_INVERT',
          'Not': 'UNARY_NOT'}
_ENDS_PATH = frozenset(('RETURN_VALUE', 'RAISE_VARARGS', 'RERAISE', 'JUMP_FORWARD',
                        'JUMP_BACKWARD', 'JUMP_BACKWARD_NO_INTERRUPT'))


class _Refused(Exception):
    pass


class _Label:
    __slots__ = ('at',)

    def __init__(self):
        self.at = None


class _CondCompiler:
    """Condition text -> a list of (opname, arg) items and _Label marks, in the scope
    of `code` (fast locals, globals or the names of module and class bodies).
    Args are ('const', v), ('name', s), ('global', s), a _Label or a plain int."""

    def __init__(self, code):
        self.code = code
        self.fast = code.co_flags & CO_OPTIMIZED
        self.nodes = 0
        self.out = []

    def emit(self, op, arg=0):
        self.out.append((op, arg))

    def value(self, node):
        import ast
        self.nodes += 1
        if self.nodes > 64:
            raise _Refused()
        kind = type(node).__name__
        if isinstance(node, ast.Constant):
            self.emit('LOAD_CONST', ('const', node.value))
        elif isinstance(node, ast.Name):
            self.name(node.id)
        elif isinstance(node, ast.Attribute):
            self.value(node.value)
            self.emit('LOAD_ATTR', ('name', node.attr))
        elif isinstance(node, ast.Subscript) and not isinstance(node.slice, ast.Slice):
            self.value(node.value)
            self.value(node.slice)
            self.emit('BINARY_SUBSCR')
        elif isinstance(node, ast.BinOp) and type(node.op).__name__ in _BIN:
            self.value(node.left)
            self.value(node.right)
            self.emit('BINARY_OP', _nb_op(_BIN[type(node.op).__name__]))
        elif isinstance(node, ast.UnaryOp):
            self.value(node.operand)
            self.emit(_UNARY[type(node.op).__name__])
        elif isinstance(node, ast.Compare) and len(node.ops) == 1:
            self.value(node.left)
            self.value(node.comparators[0])
            self.compare(node.ops[0])
        elif isinstance(node, (ast.Tuple, ast.List)) and isinstance(node.ctx, ast.Load) \
                and not any(isinstance(e, ast.Starred) for e in node.elts):
            for e in node.elts:
                self.value(e)
            self.emit('BUILD_TUPLE' if kind == 'Tuple' else 'BUILD_LIST', len(node.elts))
        elif isinstance(node, ast.Call) and not node.keywords \
                and not any(isinstance(a, ast.Starred) for a in node.args):
            self.emit('PUSH_NULL')
            self.value(node.func)
            for a in node.args:
                self.value(a)
            self.emit('PRECALL', len(node.args))
            self.emit('CALL', len(node.args))
        else:
            raise _Refused()

    def name(self, name):
        code = self.code
        if name in code.co_cellvars or name in code.co_freevars:
            raise _Refused()            # cells: left to the call
        if not self.fast:
            self.emit('LOAD_NAME', ('name', name))
        elif name in code.co_varnames:
            self.emit('LOAD_FAST', code.co_varnames.index(name))
        else:
            self.emit('LOAD_GLOBAL', ('global', name))

    def compare(self, op):
        kind = type(op).__name__
        if kind in _CMP:
            import dis
            self.emit('COMPARE_OP', dis.cmp_op.index(_CMP[kind]))
        elif kind in ('Is', 'IsNot'):
            self.emit('IS_OP', int(kind == 'IsNot'))
        elif kind in ('In', 'NotIn'):
            self.emit('CONTAINS_OP', int(kind == 'NotIn'))
        else:
            raise _Refused()

    def test(self, node, false):
        """Falls through when node is true, jumps to `false` otherwise."""
        import ast
        self.nodes += 1
        if isinstance(node, ast.BoolOp) and isinstance(node.op, ast.And):
            for v in node.values:
                self.test(v, false)
        elif isinstance(node, ast.BoolOp):
            true = _Label()
            for v in node.values[:-1]:
                self.test_true(v, true)
            self.test(node.values[-1], false)
            self.out.append(true)
        elif isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.Not):
            self.test_true(node.operand, false)
        elif isinstance(node, ast.Compare) and len(node.ops) > 1:
            cleanup, done = _Label(), _Label()
            self.value(node.left)
            last = len(node.ops) - 1
            for i, (op, right) in enumerate(zip(node.ops, node.comparators)):
                self.value(right)
                if i < last:
                    self.emit('SWAP', 2)
                    self.emit('COPY', 2)
                    self.compare(op)
                    self.emit('POP_JUMP_FORWARD_IF_FALSE', cleanup)
                else:
                    self.compare(op)
                    self.emit('POP_JUMP_FORWARD_IF_FALSE', false)
            self.emit('JUMP_FORWARD', done)
            self.out.append(cleanup)
            self.emit('POP_TOP')
            self.emit('JUMP_FORWARD', false)
            self.out.append(done)
        else:
            self.value(node)
            self.emit('POP_JUMP_FORWARD_IF_FALSE', false)

    def test_true(self, node, true):
        """Jumps to `true` when node is true, falls through otherwise."""
        import ast
        if isinstance(node, (ast.BoolOp, ast.Compare)) or (
                isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.Not)):
            skip = _Label()
            self.test(node, skip)
            self.emit('JUMP_FORWARD', true)
            self.out.append(skip)
        else:
            self.value(node)
            self.emit('POP_JUMP_FORWARD_IF_TRUE', true)


def _nb_op(symbol):
    import dis
    return [s for _, s in dis._nb_ops].index(symbol)


def _stack_depths(code, instrs):
    """Stack depth before each instruction (by offset); None when it cannot be told."""
    import dis
    import opcode
    index = {ins.offset: k for k, ins in enumerate(instrs)}
    depths, todo = {}, []

    def reach(offset, depth):
        seen = depths.get(offset)
        if seen is None:
            depths[offset] = depth
            todo.append(offset)
        elif seen != depth:
            raise _Refused()

    table = list(_varint_items(code.co_exceptiontable))
    try:
        reach(instrs[0].offset, 0)
        for i in range(0, len(table), 4):
            _, _, target, depth_lasti = table[i:i + 4]
            reach(target * 2, (depth_lasti >> 1) + (depth_lasti & 1) + 1)
        while todo:
            offset = todo.pop()
            k = index.get(offset)
            if k is None:
                return None
            depth = depths[offset]
            while True:
                ins = instrs[k]
                arg = ins.arg if ins.opcode >= opcode.HAVE_ARGUMENT else None
                if ins.opcode in opcode.hasjrel:
                    reach(ins.argval, depth + dis.stack_effect(ins.opcode, arg, jump=True))
                if ins.opname in _ENDS_PATH:
                    break
                depth += dis.stack_effect(ins.opcode, arg, jump=False)
                k += 1
                if k >= len(instrs):
                    break
                nxt = instrs[k].offset
                if nxt in depths:
                    if depths[nxt] != depth:
                        return None
                    break
                depths[nxt] = depth
    except (_Refused, ValueError):
        return None
    return depths


def _condition_items(text, code, held, failed):
    """Items deciding condition `text` before a line: when it is true, held() is
    called; when it raises, failed(exc); when it is false, nothing.  Returns
    (items, the items' exception range as (first, last) indexes, extra stack)."""
    import ast
    try:
        tree = ast.parse(text.strip(), mode='eval')
    except (SyntaxError, ValueError):
        return None
    comp = _CondCompiler(code)
    end, handler = _Label(), _Label()
    try:
        comp.test(tree.body, end)
    except (_Refused, KeyError, ValueError):
        return None
    guarded = len(comp.out)
    comp.emit('PUSH_NULL')
    comp.emit('LOAD_CONST', ('const', held))
    comp.emit('PRECALL', 0)
    comp.emit('CALL', 0)
    comp.emit('POP_TOP')
    comp.emit('JUMP_FORWARD', end)
    comp.out.append(handler)
    for op, arg in (('PUSH_NULL', 0), ('SWAP', 2), ('LOAD_CONST', ('const', failed)), ('SWAP', 2),
                    ('PRECALL', 1), ('CALL', 1), ('POP_TOP', 0)):
        comp.emit(op, arg)
    comp.out.append(end)
    return comp.out, guarded, handler, comp.nodes + 4


def _assemble(items, consts, names, base):
    """Bytes of items placed at byte offset `base`; consts and names (lists) grow
    with what they need.  Returns (bytes, {label: offset}, [offsets of items])."""
    import dis
    import opcode
    caches = opcode._inline_cache_entries
    ops = dis.opmap
    # Every item has a fixed size (no argument exceeds one byte), so labels are
    # known after one pass.
    offsets, labels, at = [], {}, base
    for it in items:
        if isinstance(it, _Label):
            labels[it] = at
            offsets.append(at)
            continue
        offsets.append(at)
        at += 2 + 2 * caches[ops[it[0]]]
    out = bytearray()
    for it, here in zip(items, offsets):
        if isinstance(it, _Label):
            continue
        op, arg = it
        code = ops[op]
        if isinstance(arg, _Label):
            arg = (labels[arg] - (here + 2 + 2 * caches[code])) // 2
        elif isinstance(arg, tuple):
            kind, v = arg
            if kind == 'const':
                k = next((i for i, c in enumerate(consts)
                          if c is v or (type(c) is type(v) and _same_const(c, v))), None)
                if k is None:
                    consts.append(v)
                    k = len(consts) - 1
                arg = k
            else:
                if v not in names:
                    names.append(v)
                arg = names.index(v)
                if kind == 'global':
                    arg = (arg << 1) | 0
        if not 0 <= arg <= 255:
            raise _Refused()
        out += bytes((code, arg)) + bytes(2 * caches[code])
    return bytes(out), labels, offsets


def _same_const(a, b):
    try:
        return type(a) in (int, str, bytes, bool, type(None)) and a == b
    except Exception:
        return False


def instrument_lines(code, lines, make_hook, conditions=None):
    """A copy of a plain function's code that calls make_hook(line)() where each of
    `lines` starts, so that a breakpoint costs nothing until its line is reached.

    `conditions` maps a line to (condition text, held, failed): that line gets the
    condition's own instructions instead, calling held() when it is true and
    failed(exception) when it raises (a condition that cannot be compiled gets the
    plain call).  Answers (code, lines whose condition went in) or None.

    Only CPython 3.11's bytecode is handled; None means "not possible here" (the
    caller then traces).  Jumps, the exception table and the location table are
    moved past the inserted calls; a jump to a line's start lands on its call.
    """
    if sys.implementation.name != 'cpython' or sys.version_info[:2] != (3, 11):
        return None
    if code.co_flags & CO_LAZY:
        return None
    import dis
    import opcode
    caches = getattr(opcode, '_inline_cache_entries', None)
    if caches is None:
        return None
    raw = code.co_code
    instrs = list(dis.get_instructions(code))
    if any(i.opname == 'EXTENDED_ARG' for i in instrs):
        return None
    resume = next((i.offset for i in instrs if i.opname == 'RESUME'), None)
    if resume is None:
        return None
    # Where each wanted line starts (every entry into it from another line).
    points, previous = {}, None
    for start, end, line in code.co_lines():
        if line is not None and line != previous and line in lines and start > resume:
            points.setdefault(start, line)
        if line is not None:
            previous = line
    if not points:
        return None
    conditions = conditions or {}
    depths = _stack_depths(code, instrs) if conditions else None
    consts = list(code.co_consts)
    names = list(code.co_names)
    plans = {}                          # offset -> (items, guarded, handler, depth)
    extra = 2
    for offset, line in sorted(points.items()):
        cond = conditions.get(line)
        plan = None
        if cond is not None and depths is not None and offset in depths:
            made = _condition_items(cond[0], code, cond[1], cond[2])
            if made is not None:
                items, guarded, handler, need = made
                plan = (items, guarded, handler, depths[offset])
                extra = max(extra, need + 3)
        if plan is None:
            plan = ([('PUSH_NULL', 0), ('LOAD_CONST', ('const', make_hook(line))),
                     ('PRECALL', 0), ('CALL', 0), ('POP_TOP', 0)], 0, None, 0)
        plans[offset] = plan
    starts = [i.offset for i in instrs] + [len(raw)]
    new_pos, new_instr = {}, {}
    out = bytearray()
    old_positions = list(code.co_positions())
    new_positions = []
    guards = []                         # (start, end, handler, depth) in bytes
    baked = set()
    try:
        for k, offset in enumerate(starts[:-1]):
            new_pos[offset] = len(out)
            plan = plans.get(offset)
            if plan is not None:
                items, guarded, handler, depth = plan
                seq, labels, item_at = _assemble(items, consts, names, len(out))
                if handler is not None:
                    end = item_at[guarded] if guarded < len(item_at) else len(out) + len(seq)
                    guards.append((len(out), end, labels[handler], depth))
                    baked.add(points[offset])
                out += seq
                line = points[offset]
                new_positions += [(line, line, None, None)] * (len(seq) // 2)
            new_instr[offset] = len(out)
            chunk = raw[offset:starts[k + 1]]
            out += chunk
            new_positions += old_positions[offset // 2:starts[k + 1] // 2]
    except _Refused:
        return None
    if len(consts) > 256 or len(names) > 256:
        return None
    new_pos[len(raw)] = len(out)
    for ins in instrs:
        if ins.opcode not in opcode.hasjrel:
            continue
        here = new_instr[ins.offset] + 2 + 2 * caches[ins.opcode]
        target = new_pos.get(ins.argval)
        if target is None:
            return None
        arg = (here - target) // 2 if 'BACKWARD' in ins.opname else (target - here) // 2
        if not 0 <= arg <= 255:
            return None
        out[new_instr[ins.offset] + 1] = arg
    table = list(_varint_items(code.co_exceptiontable))
    if len(table) % 4:
        return None
    entries = []                        # (start, end, target, depth_lasti) in code units
    for i in range(0, len(table), 4):
        start, length, target, depth_lasti = table[i:i + 4]
        a, b, t = new_pos.get(start * 2), new_pos.get((start + length) * 2), new_pos.get(target * 2)
        if a is None or b is None or t is None:
            return None
        entries.append((a // 2, b // 2, t // 2, depth_lasti))
    # A condition's own instructions answer to its handler alone: cut them out of
    # the program's ranges around them.
    for g_start, g_end, g_target, g_depth in guards:
        gs, ge = g_start // 2, g_end // 2
        cut = []
        for s, e, t, d in entries:
            if e <= gs or s >= ge:
                cut.append((s, e, t, d))
                continue
            if s < gs:
                cut.append((s, gs, t, d))
            if e > ge:
                cut.append((ge, e, t, d))
        cut.append((gs, ge, g_target // 2, g_depth << 1))
        entries = cut
    entries.sort()
    new_table = bytearray()
    for s, e, t, d in entries:
        if e <= s:
            continue
        new_table += _varint_bytes(s, True)
        new_table += _varint_bytes(e - s, False)
        new_table += _varint_bytes(t, False)
        new_table += _varint_bytes(d, False)
    try:
        hooked = code.replace(co_code=bytes(out), co_consts=tuple(consts), co_names=tuple(names),
                              co_exceptiontable=bytes(new_table),
                              co_linetable=_encode_positions(code.co_firstlineno, new_positions),
                              co_stacksize=code.co_stacksize + extra)
    except (ValueError, TypeError):
        return None
    return hooked, frozenset(baked)
