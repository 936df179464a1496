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


def instrument_lines(code, lines, make_hook):
    """A copy of a plain function's code that calls make_hook(line)() where each of
    `lines` starts, so that a breakpoint costs nothing until its line is reached.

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
    consts = list(code.co_consts)
    hook_seq = {}
    for offset, line in sorted(points.items()):
        consts.append(make_hook(line))
        index = len(consts) - 1
        if index > 255:
            return None
        seq = _build_prologue(index)
        if seq is None:
            return None
        hook_seq[offset] = seq
    starts = [i.offset for i in instrs] + [len(raw)]
    new_pos, new_instr = {}, {}
    out = bytearray()
    old_positions = list(code.co_positions())
    new_positions = []
    for k, offset in enumerate(starts[:-1]):
        new_pos[offset] = len(out)
        seq = hook_seq.get(offset)
        if seq is not None:
            out += seq
            line = points[offset]
            new_positions += [(line, line, None, None)] * (len(seq) // 2)
        new_instr[offset] = len(out)
        chunk = raw[offset:starts[k + 1]]
        out += chunk
        new_positions += old_positions[offset // 2:starts[k + 1] // 2]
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
    new_table = bytearray()
    for i in range(0, len(table), 4):
        start, length, target, depth_lasti = table[i:i + 4]
        a, b, t = new_pos.get(start * 2), new_pos.get((start + length) * 2), new_pos.get(target * 2)
        if a is None or b is None or t is None:
            return None
        new_table += _varint_bytes(a // 2, True)
        new_table += _varint_bytes((b - a) // 2, False)
        new_table += _varint_bytes(t // 2, False)
        new_table += _varint_bytes(depth_lasti, False)
    try:
        return code.replace(co_code=bytes(out), co_consts=tuple(consts),
                            co_exceptiontable=bytes(new_table),
                            co_linetable=_encode_positions(code.co_firstlineno, new_positions),
                            co_stacksize=code.co_stacksize + 2)
    except (ValueError, TypeError):
        return None
