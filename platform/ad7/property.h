/*
 * Declares how values are evaluated and shown. Text goes to an expression context, whose ParseText
 * gives an expression; evaluating that gives a property; and a property describes itself in a
 * DEBUG_PROPERTY_INFO record and enumerates its children as more such records. A child's record
 * can hold its own property pointer, so a viewer walks a tree of values one level at a time.
 */
#pragma once
// Values the debugger shows (properties), their child lists, and expressions
// evaluated in the context of a stack frame.
#include "platform/ad7/contract.h"

struct IDebugProperty2 : IUnknown {
  KX_INTERFACE_ID("7C34EEEE-0228-4EBC-8D84-A18CE7DE0187", IUnknown);
  // args is an array of argCount references. Strings and the property pointer placed in info pass
  // to the caller, who frees and releases them.
  virtual HRESULT GetPropertyInfo(DEBUGPROP_INFO_FLAGS fields, DWORD radix, DWORD timeout,
                                  IDebugReference2** args, DWORD argCount,
                                  DEBUG_PROPERTY_INFO* info) = 0;
  // value is text to be parsed under radix, so "10" means sixteen when radix is 16 and ten when it
  // is 10.
  virtual HRESULT SetValueAsString(LPCOLESTR value, DWORD radix, DWORD timeout) = 0;
  virtual HRESULT SetValueAsReference(IDebugReference2** args, DWORD argCount,
                                      IDebugReference2* value, DWORD timeout) = 0;
  // Three filters narrow the list independently: a GUID for the kind of child, attribute bits, and
  // a name. fields does not narrow it; it chooses which members of the resulting records are
  // filled.
  virtual HRESULT EnumChildren(DEBUGPROP_INFO_FLAGS fields, DWORD radix, REFGUID filter,
                               DBG_ATTRIB_FLAGS attributeFilter, LPCOLESTR nameFilter,
                               DWORD timeout, IEnumDebugPropertyInfo2** children) = 0;
  virtual HRESULT GetParent(IDebugProperty2** parent) = 0;
  virtual HRESULT GetDerivedMostProperty(IDebugProperty2** derived) = 0;
  virtual HRESULT GetMemoryBytes(IDebugMemoryBytes2** bytes) = 0;
  virtual HRESULT GetMemoryContext(IDebugMemoryContext2** context) = 0;
  virtual HRESULT GetSize(DWORD* size) = 0;
  virtual HRESULT GetReference(IDebugReference2** reference) = 0;
  virtual HRESULT GetExtendedInfo(REFGUID kind, VARIANT* info) = 0;
};

struct IEnumDebugPropertyInfo2 : IUnknown {
  KX_INTERFACE_ID("3C276BCF-E3BE-4DF0-A133-8E33209BF68F", IUnknown);
  virtual HRESULT Next(ULONG count, DEBUG_PROPERTY_INFO* properties, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumDebugPropertyInfo2** clone) = 0;
  virtual HRESULT GetCount(ULONG* count) = 0;
};

struct IDebugExpressionContext2 : IUnknown {
  KX_INTERFACE_ID("B1BF1F46-4BCA-47E2-BDB6-5DC829F5D5D0", IUnknown);
  virtual HRESULT GetName(BSTR* name) = 0;
  // Parsing has two outcomes to report: an expression on success, or error text with the position
  // in the input where it went wrong. radix is used for numbers written without their own prefix.
  virtual HRESULT ParseText(LPCOLESTR text, PARSEFLAGS flags, UINT radix,
                            IDebugExpression2** expression, BSTR* error, UINT* errorPosition) = 0;
};

struct IDebugExpression2 : IUnknown {
  KX_INTERFACE_ID("32AA7E6B-92F1-4395-8A56-EF5380DDBB9A", IUnknown);
  // The result comes back as an event on callback, so the expression has to stay alive after this
  // call returns; Abort is the way to cancel it.
  virtual HRESULT EvaluateAsync(EVALFLAGS flags, IDebugEventCallback2* callback) = 0;
  virtual HRESULT Abort() = 0;
  // Delivers the result directly, waiting at most timeout milliseconds.
  virtual HRESULT EvaluateSync(EVALFLAGS flags, DWORD timeout, IDebugEventCallback2* callback,
                               IDebugProperty2** result) = 0;
};
