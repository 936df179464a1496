// textDocument/documentSymbol: the classes (with their methods) and top-level
// functions of the open text, from the script symbol component the object browser's
// library uses. The script is parsed, never run; text that does not parse has none.
#include "automation/symbol_answer.h"
#include "automation/symbol_info.h"
#include "host/lsp/protocol.h"
#include "host/lsp/server.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace kx::lsp {

namespace {

using kx::automation::IScriptClass;
using kx::automation::IScriptClassCollection;
using kx::automation::IScriptFunction;
using kx::automation::IScriptFunctionCollection;
using kx::automation::IScriptSymbolInfo;
using kx::com::ComPtr;

constexpr int kSymbolClass = 5, kSymbolMethod = 6, kSymbolFunction = 12;

template <class I>
ComPtr<I> As(IUnknown* u) {
  ComPtr<I> p;
  if (u) u->QueryInterface(I::iid, reinterpret_cast<void**>(p.Put()));
  return p;
}

Json Symbol(const Document& doc, const std::string& name, LONG line, int kind) {
  if (line < 0 || line >= doc.LineCount()) line = 0;
  Json range = {{"start", {{"line", line}, {"character", 0}}},
                {"end", {{"line", line}, {"character", doc.LineText(line).size()}}}};
  return {{"name", name}, {"kind", kind}, {"range", range}, {"selectionRange", range}, {"children", Json::array()}};
}

// The functions of a collection; lines as the component reports them (0-based).
Json Functions(const Document& doc, IDispatch* collection, int kind) {
  Json out = Json::array();
  auto fns = As<IScriptFunctionCollection>(collection);
  SHORT count = 0;
  if (!fns || FAILED(fns->Count(&count))) return out;
  for (SHORT i = 0; i < count; ++i) {
    ComPtr<IDispatch> d;
    if (FAILED(fns->Item(i, d.Put()))) break;
    auto fn = As<IScriptFunction>(d.Get());
    kx::com::Bstr name;
    LONG line = 0;
    if (!fn || FAILED(fn->Name(name.Put())) || FAILED(fn->Line(&line))) break;
    out.push_back(Symbol(doc, kx::com::BstrToUtf8(name.Get()), line, kind));
  }
  return out;
}

}  // namespace

Json Server::DocumentSymbol(const Json& params) {
  Document& doc = OpenDocument(params);
  ComPtr<IScriptSymbolInfo> info;
  HRESULT hr = kx::com::CreateInstance("ReVorariDozadi.PyScriptSymbolInfo", info.Put(), CLSCTX_INPROC_SERVER);
  if (FAILED(hr)) throw RpcError(kRequestFailed, "the symbol component is not available; run `kestrix register`");
  kx::com::Bstr path = kx::com::Bstr::FromUtf8(DocumentUri(params));
  kx::com::Bstr text(doc.buffer()->Text());
  Json out = Json::array();
  // One call for all the symbols when the component has it; else the objects.
  kx::com::Variant answer;
  hr = info->Symbols(path.Get(), text.Get(), &answer);
  kx::automation::ScriptSymbols symbols;
  if (SUCCEEDED(hr) && kx::automation::ReadSymbolsAnswer(answer, &symbols)) {
    auto utf8 = [](const std::u16string& s) { return kx::com::Bstr(s).ToUtf8(); };
    for (const auto& c : symbols.classes) {
      // A class's line is 1-based, as the library reads it.
      Json symbol = Symbol(doc, utf8(c.name), c.line - 1, kSymbolClass);
      for (const auto& m : c.methods) symbol["children"].push_back(Symbol(doc, utf8(m.name), m.line, kSymbolMethod));
      out.push_back(std::move(symbol));
    }
    for (const auto& f : symbols.functions) out.push_back(Symbol(doc, utf8(f.name), f.line, kSymbolFunction));
    return out;
  }
  // Text that does not parse has no symbols; a component without the call, or
  // with an answer of another shape, is asked through its objects.
  if (FAILED(hr) && hr != DISP_E_MEMBERNOTFOUND && hr != E_NOTIMPL && hr != DISP_E_UNKNOWNNAME) return out;
  if (FAILED(info->Parse(path.Get(), text.Get()))) return out;
  ComPtr<IDispatch> classes_d;
  if (SUCCEEDED(info->Classes(classes_d.Put()))) {
    auto classes = As<IScriptClassCollection>(classes_d.Get());
    SHORT count = 0;
    if (classes && SUCCEEDED(classes->Count(&count))) {
      for (SHORT i = 0; i < count; ++i) {
        ComPtr<IDispatch> d;
        if (FAILED(classes->Item(i, d.Put()))) break;
        auto cls = As<IScriptClass>(d.Get());
        kx::com::Bstr name;
        LONG line = 0;
        ComPtr<IDispatch> methods;
        if (!cls || FAILED(cls->Name(name.Put())) || FAILED(cls->Line(&line))) break;
        // A class's line is 1-based, as the library reads it.
        Json symbol = Symbol(doc, kx::com::BstrToUtf8(name.Get()), line - 1, kSymbolClass);
        if (SUCCEEDED(cls->Methods(methods.Put()))) symbol["children"] = Functions(doc, methods.Get(), kSymbolMethod);
        out.push_back(std::move(symbol));
      }
    }
  }
  ComPtr<IDispatch> functions;
  if (SUCCEEDED(info->Functions(functions.Put())))
    for (auto& f : Functions(doc, functions.Get(), kSymbolFunction)) out.push_back(std::move(f));
  return out;
}

}  // namespace kx::lsp
