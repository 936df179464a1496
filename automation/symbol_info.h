#pragma once
// The interfaces of the script symbol component ("ReVorariDozadi.PyScriptSymbolInfo"),
// as its callers reach it: dual interfaces whose own methods follow IDispatch's in
// this order. Collections and their items are handed out as IDispatch; callers reach
// the typed interface with QueryInterface. Every string and object an [out]
// parameter receives belongs to the caller.
#include "platform/com/dispatch.h"

namespace kx::automation {

struct IScriptSymbolInfo : IDispatch {
  KX_INTERFACE_ID("41EFD3EB-43E4-47EF-804E-1951D342243D", IDispatch);
  // Parses a script's text; fails (E_FAIL) when the text does not parse.
  virtual HRESULT Parse(BSTR path, BSTR text) = 0;
  // IScriptClassCollection of the script's classes.
  virtual HRESULT Classes(IDispatch** classes) = 0;
  // IScriptFunctionCollection of the script's top-level functions.
  virtual HRESULT Functions(IDispatch** functions) = 0;
  // Parse, answering all the symbols at once: an array of two arrays, the classes
  // as [name, line, methods] and the functions as [name, line], methods too, with
  // the lines the objects report. A caller reading many files takes this one call
  // per file instead of several per symbol.
  virtual HRESULT Symbols(BSTR path, BSTR text, VARIANT* symbols) = 0;
  // Names the parser; answers kept from it stay valid while the name stays.
  virtual HRESULT Version(BSTR* version) = 0;
};

struct IScriptClassCollection : IDispatch {
  KX_INTERFACE_ID("31690B1F-0E5A-441C-8132-D47729B031CD", IDispatch);
  virtual HRESULT Count(SHORT* count) = 0;
  // IScriptClass number index, from 0.
  virtual HRESULT Item(SHORT index, IDispatch** item) = 0;
};

struct IScriptClass : IDispatch {
  KX_INTERFACE_ID("2181826A-838B-45BB-AC30-1EEBA5083674", IDispatch);
  virtual HRESULT Name(BSTR* name) = 0;
  // First line of the docstring (empty when there is none).
  virtual HRESULT Doc(BSTR* doc) = 0;
  // The class statement's line, 1-based.
  virtual HRESULT Line(LONG* line) = 0;
  // IScriptFunctionCollection of the class's methods.
  virtual HRESULT Methods(IDispatch** methods) = 0;
};

struct IScriptFunctionCollection : IDispatch {
  KX_INTERFACE_ID("BD2FDF22-F58B-45BB-86A3-E987A32E53C2", IDispatch);
  virtual HRESULT Count(SHORT* count) = 0;
  // IScriptFunction number index, from 0.
  virtual HRESULT Item(SHORT index, IDispatch** item) = 0;
};

struct IScriptFunction : IDispatch {
  KX_INTERFACE_ID("ED0AF646-F321-420C-82F6-7D98BA5EE046", IDispatch);
  virtual HRESULT Name(BSTR* name) = 0;
  virtual HRESULT Doc(BSTR* doc) = 0;
  // The def statement's line, 0-based.
  virtual HRESULT Line(LONG* line) = 0;
};

}  // namespace kx::automation
