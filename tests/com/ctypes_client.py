"""A Python ctypes client of the COM layer: it calls the flat API by name and an
object through its vtable, knowing only the standard binary layout."""
import ctypes
import os
import sys
import tempfile

HRESULT = ctypes.c_int32


class GUID(ctypes.Structure):
    _fields_ = [("Data1", ctypes.c_uint32), ("Data2", ctypes.c_uint16),
                ("Data3", ctypes.c_uint16), ("Data4", ctypes.c_uint8 * 8)]

    @classmethod
    def parse(cls, text):
        h = text.strip("{}").replace("-", "")
        b = bytes.fromhex(h)
        return cls(int.from_bytes(b[0:4], "big"), int.from_bytes(b[4:6], "big"),
                   int.from_bytes(b[6:8], "big"), (ctypes.c_uint8 * 8)(*b[8:16]))


class VARIANT(ctypes.Structure):
    class _U(ctypes.Union):
        _fields_ = [("lVal", ctypes.c_int32), ("dblVal", ctypes.c_double),
                    ("bstrVal", ctypes.c_void_p),
                    ("rec", ctypes.c_void_p * 2)]
    _fields_ = [("vt", ctypes.c_uint16), ("r1", ctypes.c_uint16), ("r2", ctypes.c_uint16),
                ("r3", ctypes.c_uint16), ("u", _U)]


def method(obj, slot, restype, *argtypes):
    """The function in vtable slot `slot` of a COM interface pointer."""
    vtbl = ctypes.cast(obj, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p))).contents
    proto = ctypes.CFUNCTYPE(restype, ctypes.c_void_p, *argtypes)
    return lambda *args: proto(vtbl[slot])(obj, *args)


def main(kxcom_path, widget_path):
    os.environ["KESTRIX_HOME"] = tempfile.mkdtemp(prefix="kx-ctypes-")
    com = ctypes.CDLL(kxcom_path)
    com.SysStringLen.restype = ctypes.c_uint32
    com.SysStringLen.argtypes = [ctypes.c_void_p]
    com.SysFreeString.argtypes = [ctypes.c_void_p]
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got!r}, want {want!r}")

    assert ctypes.sizeof(VARIANT) == 24
    # BSTR: UTF-16 characters after a 4-byte byte count. (c_wchar_p is UTF-32 on
    # Linux, so build the text by hand.)
    text = "h\u00e9llo".encode("utf-16-le")
    com.SysAllocStringLen.restype = ctypes.c_void_p
    com.SysAllocStringLen.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
    b = com.SysAllocStringLen(text, 5)
    check("SysStringLen", com.SysStringLen(b), 5)
    check("prefix", ctypes.c_uint32.from_address(b - 4).value, 10)
    check("chars", ctypes.string_at(b, 10), text)
    check("terminator", ctypes.c_uint16.from_address(b + 10).value, 0)

    # VARIANT conversion through the flat API.
    v, out = VARIANT(), VARIANT()
    v.vt = 3  # VT_I4
    v.u.lVal = 1234
    com.VariantChangeType.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint16, ctypes.c_uint16]
    check("VariantChangeType", com.VariantChangeType(ctypes.byref(out), ctypes.byref(v), 0, 8), 0)
    check("vt", out.vt, 8)
    check("text", ctypes.string_at(out.u.bstrVal, com.SysStringLen(out.u.bstrVal) * 2).decode("utf-16-le"), "1234")
    com.VariantClear(ctypes.byref(out))
    com.SysFreeString(b)

    # An object: class factory from the library, then the widget's own slots.
    widget = ctypes.CDLL(widget_path)
    widget.DllGetClassObject.argtypes = [ctypes.POINTER(GUID), ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p)]
    clsid = GUID.parse("7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D010")
    iid_factory = GUID.parse("00000001-0000-0000-C000-000000000046")
    iid_widget = GUID.parse("7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D020")
    factory = ctypes.c_void_p()
    check("DllGetClassObject", widget.DllGetClassObject(ctypes.byref(clsid), ctypes.byref(iid_factory),
                                                        ctypes.byref(factory)), 0)
    obj = ctypes.c_void_p()
    create = method(factory, 3, HRESULT, ctypes.c_void_p, ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p))
    check("CreateInstance", create(None, ctypes.byref(iid_widget), ctypes.byref(obj)), 0)
    method(factory, 2, ctypes.c_uint32)()  # Release
    diff = ctypes.c_int32()
    sub = method(obj, 7, HRESULT, ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32))
    check("Sub", sub(100, 58, ctypes.byref(diff)), 0)
    check("diff", diff.value, 42)
    unknown = GUID.parse("11111111-2222-3333-4444-555555555555")
    p = ctypes.c_void_p()
    qi = method(obj, 0, HRESULT, ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p))
    check("QueryInterface unknown", qi(ctypes.byref(unknown), ctypes.byref(p)) & 0xFFFFFFFF, 0x80004002)
    check("Release", method(obj, 2, ctypes.c_uint32)(), 0)
    widget.DllCanUnloadNow.restype = HRESULT
    check("DllCanUnloadNow", widget.DllCanUnloadNow(), 0)

    for f in failures:
        print("FAIL", f)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
