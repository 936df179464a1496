/*
 * Supplies the scalar vocabulary of the binary interface: integer aliases, the two boolean
 * conventions and the HRESULT codes. An HRESULT is a signed 32-bit value whose top bit marks
 * failure, so SUCCEEDED and FAILED need to look at nothing but the sign. The error constants are
 * written as unsigned hex and pass through kx_hr to become negative numbers.
 */
#pragma once
// Fixed-width integer types and HRESULT codes with their standard values.
// LONG is 32-bit on every target, as the binary contracts require.
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using MEMBERID = DISPID;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using VARIANT_BOOL = std::int16_t;
using VARTYPE = std::uint16_t;
using DATE = double;
using FLOAT = float;
using DOUBLE = double;
using CHAR = char;
using PVOID = void*;
using LPVOID = void*;

#ifndef TRUE
// The guard tests TRUE alone, so a header that defined TRUE earlier must have defined FALSE as
// well.
#define TRUE 1
#define FALSE 0
#endif

// True is -1, all sixteen bits set, so a VARIANT_BOOL compared with TRUE (1) does not match. Test
// it against VARIANT_FALSE instead.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Any non-negative code is success, S_FALSE included. Compare with S_OK where the two outcomes
// must be told apart.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Keeps the bit pattern and changes the sign: 0x80004005 is 2147500037 unsigned and becomes
// -2147467259, which FAILED recognises.
constexpr HRESULT kx_hr(std::uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = kx_hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = kx_hr(0x80004002);
constexpr HRESULT E_POINTER = kx_hr(0x80004003);
constexpr HRESULT E_ABORT = kx_hr(0x80004004);
constexpr HRESULT E_FAIL = kx_hr(0x80004005);
constexpr HRESULT E_UNEXPECTED = kx_hr(0x8000FFFF);
// Codes starting 0x8007 carry a Win32 error number in their low 16 bits, here 5; 0x80070057 below
// carries 87.
constexpr HRESULT E_ACCESSDENIED = kx_hr(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = kx_hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = kx_hr(0x80070057);
// Codes starting 0x8002 belong to the dispatch facility.
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = kx_hr(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = kx_hr(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = kx_hr(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = kx_hr(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = kx_hr(0x80020006);
constexpr HRESULT DISP_E_BADVARTYPE = kx_hr(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = kx_hr(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = kx_hr(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = kx_hr(0x8002000B);
constexpr HRESULT DISP_E_NONAMEDARGS = kx_hr(0x80020007);
constexpr HRESULT DISP_E_ARRAYISLOCKED = kx_hr(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = kx_hr(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = kx_hr(0x8002000F);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = kx_hr(0x8002801D);
constexpr HRESULT TYPE_E_FIELDNOTFOUND = kx_hr(0x80028017);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = kx_hr(0x8002802B);
constexpr HRESULT OLE_E_NOTRUNNING = kx_hr(0x80040005);
constexpr HRESULT OLE_E_PROMPTSAVECANCELLED = kx_hr(0x8004000C);
constexpr HRESULT CLASS_E_NOAGGREGATION = kx_hr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = kx_hr(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = kx_hr(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = kx_hr(0x80040150);
constexpr HRESULT CO_E_NOTINITIALIZED = kx_hr(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = kx_hr(0x800401F3);
constexpr HRESULT CO_E_OBJNOTREG = kx_hr(0x800401FB);
constexpr HRESULT RPC_E_CHANGED_MODE = kx_hr(0x80010106);
constexpr HRESULT CO_E_DLLNOTFOUND = kx_hr(0x8004018C);
constexpr HRESULT CO_E_ERRORINDLL = kx_hr(0x800401F9);
constexpr HRESULT CONNECT_E_NOCONNECTION = kx_hr(0x80040200);
constexpr HRESULT STG_E_FILEALREADYEXISTS = kx_hr(0x80030050);
constexpr HRESULT OLECMDERR_E_NOTSUPPORTED = kx_hr(0x80040100);
constexpr HRESULT OLECMDERR_E_UNKNOWNGROUP = kx_hr(0x80040104);
constexpr HRESULT SELFREG_E_CLASS = kx_hr(0x80040201);
