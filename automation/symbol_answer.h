#pragma once
// The answer of IScriptSymbolInfo::Symbols read into plain values, for every caller
// of the component (the symbol library, the language server): an array of two
// arrays, the classes as [name, line, methods] and the functions as [name, line],
// each method as [name, line]. Inline, so that callers that reach the component
// only through COM need no library of the bridge.
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"

namespace kx::automation {

struct ScriptSymbol {
  std::u16string name;
  LONG line = 0;                      // as the component reports it
  std::vector<ScriptSymbol> methods;  // a class's
};

struct ScriptSymbols {
  std::vector<ScriptSymbol> classes;
  std::vector<ScriptSymbol> functions;
};

namespace symbol_answer_detail {

// The elements of a one-dimensional array of variants, or false.
inline bool Elements(const VARIANT& v, const VARIANT** first, ULONG* count) {
  if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray || v.parray->cDims != 1) return false;
  *first = static_cast<const VARIANT*>(v.parray->pvData);
  *count = v.parray->rgsabound[0].cElements;
  return *count == 0 || *first;
}

// [name, line], or [name, line, methods] when `with_methods`.
inline bool Entry(const VARIANT& v, bool with_methods, ScriptSymbol* out) {
  const VARIANT* e = nullptr;
  ULONG n = 0;
  if (!Elements(v, &e, &n) || n < 2 || e[0].vt != VT_BSTR) return false;
  com::Variant line(e[1]);
  if (FAILED(line.ChangeType(VT_I4))) return false;
  out->name = std::u16string(com::BstrView(e[0].bstrVal));
  out->line = line.lVal;
  if (!with_methods) return true;
  const VARIANT* m = nullptr;
  ULONG count = 0;
  if (n < 3 || !Elements(e[2], &m, &count)) return false;
  out->methods.resize(count);
  for (ULONG i = 0; i < count; ++i)
    if (!Entry(m[i], false, &out->methods[i])) return false;
  return true;
}

inline bool List(const VARIANT& v, bool with_methods, std::vector<ScriptSymbol>* out) {
  const VARIANT* items = nullptr;
  ULONG count = 0;
  if (!Elements(v, &items, &count)) return false;
  out->resize(count);
  for (ULONG i = 0; i < count; ++i)
    if (!Entry(items[i], with_methods, &(*out)[i])) return false;
  return true;
}

}  // namespace symbol_answer_detail

// False (and *out empty) when the answer has not that shape.
inline bool ReadSymbolsAnswer(const VARIANT& answer, ScriptSymbols* out) {
  namespace d = symbol_answer_detail;
  *out = ScriptSymbols{};
  const VARIANT* parts = nullptr;
  ULONG n = 0;
  if (d::Elements(answer, &parts, &n) && n == 2 && d::List(parts[0], true, &out->classes) &&
      d::List(parts[1], false, &out->functions))
    return true;
  *out = ScriptSymbols{};
  return false;
}

}  // namespace kx::automation
