/*
 * Forwards COM calls on local proxy objects to the objects they stand for in a Python child. A
 * RemoteLink ties a proxy to a child, a handle in it and a source name for error reports; its
 * calls go through Send, which adds the handle and turns error replies into HRESULTs. Invoke
 * serves late-bound callers, while the typed interface methods use Call, which names the method.
 * MakeRemoteObject picks the proxy class by interface id, and objects found in replies come back
 * to it through JsonToVariant. When a link ends it posts a release for its handle, unless that is
 * the root.
 */
#include "automation/remote_object.h"

#include <algorithm>
#include <cctype>

#include "automation/json_variant.h"
#include "automation/symbol_info.h"
#include "platform/com/activation.h"
#include "platform/com/errorinfo.h"
#include "platform/com/object.h"

namespace kx::automation {

RemoteLink::~RemoteLink() {
  // The root (handle 0) lives as long as its child; the others are dropped there.
  if (child_ && handle_ != 0) child_->Post({{"op", "release"}, {"obj", handle_}});
}

// The handle held so far is released before it is overwritten. The source is left with no child
// and handle 0, so its destructor releases nothing.
RemoteLink& RemoteLink::operator=(RemoteLink&& o) noexcept {
  if (this != &o) {
    if (child_ && handle_ != 0) child_->Post({{"op", "release"}, {"obj", handle_}});
    child_ = std::move(o.child_);
    handle_ = o.handle_;
    source_ = std::move(o.source_);
    o.handle_ = 0;
  }
  return *this;
}

// On failure *message holds the text from Exchange or from the error reply. *scode is set to a
// failure only by an error reply; when the exchange itself fails it stays S_OK.
HRESULT RemoteLink::Send(nlohmann::json request, nlohmann::json* reply, std::string* message, HRESULT* scode,
                         win::Millis timeout) {
  *scode = S_OK;
  if (!child_) return E_UNEXPECTED;
  request["obj"] = handle_;
  HRESULT hr = child_->Exchange(std::move(request), reply, message, timeout);
  if (FAILED(hr)) return hr;
  if (reply->contains("error")) {
    const auto& e = (*reply)["error"];
    // Codes may arrive signed or unsigned: 2147614729 and -2147352567 both become 0x80020009,
    // DISP_E_EXCEPTION.
    hr = e.contains("hresult") && e["hresult"].is_number_integer() ? static_cast<HRESULT>(e["hresult"].get<long long>())
                                                                   : E_FAIL;
    // An error reply must never look like success, so a success code in it is replaced by E_FAIL.
    if (SUCCEEDED(hr)) hr = E_FAIL;
    *scode = e.contains("scode") && e["scode"].is_number_integer() ? static_cast<HRESULT>(e["scode"].get<long long>())
                                                                   : hr;
    if (SUCCEEDED(*scode)) *scode = E_FAIL;
    *message = e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : std::string();
    return hr;
  }
  return S_OK;
}

HRESULT RemoteLink::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
  if (!ids || (count && !names)) return E_POINTER;
  nlohmann::json list = nlohmann::json::array();
  for (UINT i = 0; i < count; ++i) {
    // Names are plain strings, not BSTRs: no length prefix to read.
    com::Bstr name(std::u16string_view(names[i] ? names[i] : u""));
    list.push_back(name.ToUtf8());
  }
  nlohmann::json reply;
  std::string message;
  HRESULT scode;
  HRESULT hr = Send({{"op", "names"}, {"names", std::move(list)}}, &reply, &message, &scode);
  if (FAILED(hr)) {
    // Every id gets a defined value even when the call fails.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    com::SetErrorTextUtf8(source_, message);
    return hr;
  }
  bool all = true;
  const auto& got = reply.contains("dispids") ? reply["dispids"] : nlohmann::json::array();
  for (UINT i = 0; i < count; ++i) {
    // A reply with too few ids, or with something other than an integer in a place, marks just
    // those names as unknown. One unknown name makes the whole call return DISP_E_UNKNOWNNAME,
    // with the ids that were found still filled in.
    ids[i] = i < got.size() && got[i].is_number_integer() ? static_cast<DISPID>(got[i].get<long long>())
                                                          : DISPID_UNKNOWN;
    if (ids[i] == DISPID_UNKNOWN) all = false;
  }
  return all ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT RemoteLink::Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                           UINT* argErr) {
  // Arguments stand in rgvarg in reverse: with three of them, the first in source order is
  // rgvarg[2]. They are sent in source order.
  UINT count = params ? params->cArgs : 0;
  if (count && !params->rgvarg) return E_INVALIDARG;
  if (params && params->cNamedArgs > 0) {
    // Only the value of a property put may be named.
    if (!(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) || params->cNamedArgs != 1 ||
        !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_NONAMEDARGS;
  }
  if (result) VariantInit(result);
  com::DispatchCall call(flags, params, result, argErr);
  // A property put's value stands first in rgvarg but last in source order.
  auto arg_at = [&](UINT i) -> VARIANT* {
    if (params && params->cNamedArgs == 1) return i + 1 == count ? &params->rgvarg[0] : &params->rgvarg[count - 1 - i];
    return call.Arg(i);
  };
  // A call f(a, , ) sends just [a], so the child can apply its own defaults, while the gap in f(a,
  // , c) is sent as null. A property put keeps all its arguments, because the last one is the
  // value to set.
  UINT sent = count;
  while (sent > 0 && call.IsMissing(sent - 1) && !(params && params->cNamedArgs)) --sent;  // trailing omitted
  nlohmann::json args = nlohmann::json::array();
  for (UINT i = 0; i < sent; ++i) {
    nlohmann::json a;
    HRESULT hr = VariantToJson(*arg_at(i), &a);
    if (FAILED(hr)) {
      // argErr counts in rgvarg order: if the first of three arguments cannot be sent, it is 2.
      if (argErr) *argErr = count - 1 - i;
      return hr;
    }
    args.push_back(std::move(a));
  }
  nlohmann::json reply;
  std::string message;
  HRESULT scode;
  HRESULT hr = Send({{"op", "invoke"}, {"dispid", id}, {"flags", flags}, {"args", std::move(args)}}, &reply,
                    &message, &scode);
  // An exception raised by the called method is reported through EXCEPINFO, as IDispatch callers
  // expect; other failures leave their text in the error info below. The caller must free the
  // strings placed in *excep.
  if (hr == DISP_E_EXCEPTION) {
    if (excep) {
      *excep = EXCEPINFO{};
      excep->bstrSource = com::AllocBstrFromUtf8(source_);
      excep->bstrDescription = com::AllocBstrFromUtf8(message);
      excep->scode = scode;
    }
    return hr;
  }
  if (FAILED(hr)) {
    com::SetErrorTextUtf8(source_, message);
    return hr;
  }
  if (reply.contains("outs") && reply["outs"].is_array()) {
    // Each entry is a pair of argument index and new value. With two arguments, [1, "x"] is
    // applied and [2, "x"] is skipped as out of range. Malformed entries and values that cannot be
    // converted are skipped too, but a failure to store a value ends the call.
    for (const auto& o : reply["outs"]) {
      if (!o.is_array() || o.size() != 2 || !o[0].is_number_integer()) continue;
      long long index = o[0].get<long long>();
      if (index < 0 || index >= static_cast<long long>(count)) continue;
      com::Variant value;
      if (FAILED(JsonToVariant(o[1], child_, source_, &value))) continue;
      HRESULT out = call.Out(static_cast<UINT>(index), std::move(value));
      if (FAILED(out)) return out;
    }
  }
  if (reply.contains("result")) {
    // An unwanted result is still taken in, so that objects in it are released there.
    com::Variant unwanted;
    hr = JsonToVariant(reply["result"], child_, source_, result ? result : &unwanted);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Takes the arguments in source order, so nothing is reversed here. A timeout of 0 leaves the
// child's own bound in force.
HRESULT RemoteLink::Call(const char* name, std::vector<com::Variant> args, com::Variant* result, win::Millis timeout) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& a : args) {
    nlohmann::json j;
    HRESULT hr = VariantToJson(a, &j);
    if (FAILED(hr)) return hr;
    list.push_back(std::move(j));
  }
  nlohmann::json reply;
  std::string message;
  HRESULT scode;
  HRESULT hr = Send({{"op", "invoke"}, {"name", name}, {"flags", DISPATCH_METHOD}, {"args", std::move(list)}},
                    &reply, &message, &scode, timeout);
  if (FAILED(hr)) {
    com::SetErrorTextUtf8(source_, message);
    // Typed methods have no EXCEPINFO to carry the inner code, so for an exception that code
    // becomes the return value itself.
    return hr == DISP_E_EXCEPTION ? scode : hr;
  }
  com::Variant unwanted;
  // JsonToVariant overwrites without freeing, so an old value has to be cleared first.
  if (result) result->Clear();
  if (reply.contains("result")) return JsonToVariant(reply["result"], child_, source_, result ? result : &unwanted);
  return S_OK;
}

namespace {

using com::Variant;

// Typed slots of the symbol component, each one call by name.

HRESULT OutText(RemoteLink& link, const char* name, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Variant v;
  HRESULT hr = link.Call(name, {}, &v);
  if (FAILED(hr)) return hr;
  // The child may answer with another type, such as a number, as long as it converts to a string.
  if (FAILED(v.ChangeType(VT_BSTR))) return DISP_E_TYPEMISMATCH;
  *out = std::exchange(v.bstrVal, nullptr);
  // The string now belongs to the caller; marking the VARIANT empty keeps its destructor from
  // freeing it.
  v.vt = VT_EMPTY;
  return S_OK;
}

// `vt` must be VT_I2 or VT_I4, since the value is read from iVal for the first and from lVal for
// anything else. *out is 0 on failure.
template <class T>
HRESULT OutNumber(RemoteLink& link, const char* name, VARTYPE vt, T* out) {
  if (!out) return E_POINTER;
  *out = 0;
  Variant v;
  HRESULT hr = link.Call(name, {}, &v);
  if (FAILED(hr)) return hr;
  hr = v.ChangeType(vt);
  if (FAILED(hr)) return hr;
  *out = vt == VT_I2 ? static_cast<T>(v.iVal) : static_cast<T>(v.lVal);
  return S_OK;
}

HRESULT OutObject(RemoteLink& link, const char* name, std::vector<Variant> args, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Variant v;
  HRESULT hr = link.Call(name, std::move(args), &v);
  if (FAILED(hr)) return hr;
  // Nothing is converted here: a null answer arrives as VT_EMPTY and is a type mismatch, so
  // success always comes with an object.
  if (v.vt != VT_DISPATCH || !v.pdispVal) return DISP_E_TYPEMISMATCH;
  *out = std::exchange(v.pdispVal, nullptr);
  v.vt = VT_EMPTY;
  return S_OK;
}

// The bound of a parse: the call bound, and as much again for each 256K characters,
// so that a big file on a busy machine is given the time its size needs while a
// child that hangs is still ended.
win::Millis ParseBound(const RemoteLink& link, BSTR text) {
  if (!link.Child()) return 0;
  const unsigned long long base = link.Child()->Timeout();
  // The division drops the remainder: with a base of 5000 ms, 600000 characters give 600000 /
  // 262144 = 2 and a bound of 15000 ms, while any text under 262144 characters keeps 5000.
  const unsigned long long bound = base + base * (SysStringLen(text) / (256u * 1024u));
  // The sum is done in 64 bits and capped just below kInfinite, so a huge text cannot wrap to a
  // short bound or turn into an endless wait.
  return static_cast<win::Millis>(std::min<unsigned long long>(bound, win::kInfinite - 1));
}

// Serves the root of the symbol component. Parse and Symbols receive the whole text and so get a
// bound that grows with it; the other calls use the child's own.
class CSymbolInfo : public com::Object<RemoteDispatch<IScriptSymbolInfo>> {
 public:
  HRESULT Parse(BSTR path, BSTR text) override {
    return link_.Call("Parse", {Variant(com::BstrView(path)), Variant(com::BstrView(text))}, nullptr,
                      ParseBound(link_, text));
  }
  HRESULT Classes(IDispatch** out) override { return OutObject(link_, "Classes", {}, out); }
  HRESULT Functions(IDispatch** out) override { return OutObject(link_, "Functions", {}, out); }
  HRESULT Symbols(BSTR path, BSTR text, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    Variant v;
    HRESULT hr = link_.Call("Symbols", {Variant(com::BstrView(path)), Variant(com::BstrView(text))}, &v,
                            ParseBound(link_, text));
    if (FAILED(hr)) return hr;
    *out = v;
    // *out has taken over the contents bit by bit, so `v` must give them up or they would be freed
    // twice.
    v.vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT Version(BSTR* out) override { return OutText(link_, "Version", out); }
};

// One template serves both collections, which differ only in interface. The index goes to the
// child unchecked by this side, as a 32-bit integer. `this->` is needed because link_ sits in a
// base that depends on the template parameter.
template <class I>
class CCollection : public com::Object<RemoteDispatch<I>> {
 public:
  HRESULT Count(SHORT* out) override { return OutNumber(this->link_, "Count", VT_I2, out); }
  HRESULT Item(SHORT index, IDispatch** out) override {
    return OutObject(this->link_, "Item", {Variant(static_cast<LONG>(index))}, out);
  }
};

class CClass : public com::Object<RemoteDispatch<IScriptClass>> {
 public:
  HRESULT Name(BSTR* out) override { return OutText(link_, "Name", out); }
  HRESULT Doc(BSTR* out) override { return OutText(link_, "Doc", out); }
  HRESULT Line(LONG* out) override { return OutNumber(link_, "Line", VT_I4, out); }
  HRESULT Methods(IDispatch** out) override { return OutObject(link_, "Methods", {}, out); }
};

class CFunction : public com::Object<RemoteDispatch<IScriptFunction>> {
 public:
  HRESULT Name(BSTR* out) override { return OutText(link_, "Name", out); }
  HRESULT Doc(BSTR* out) override { return OutText(link_, "Doc", out); }
  HRESULT Line(LONG* out) override { return OutNumber(link_, "Line", VT_I4, out); }
};

// Stands for an object whose interface id matches none of the typed ones; it is reached through
// IDispatch alone.
class CPlainObject : public com::Object<RemoteDispatch<IDispatch>> {};

// The object is bound before anyone else can see it. The caller owns the reference that
// QueryInterface adds.
template <class T>
HRESULT Bound(std::shared_ptr<BridgeChild> child, long long handle, const std::string& source, IDispatch** out) {
  auto obj = com::Make<T>();
  obj->Bind(std::move(child), handle, source);
  return obj->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
}

// Accepts an id with or without braces: 36 characters are the bare form and get them added, as
// IIDFromString requires them. Text that does not parse matches nothing.
bool SameIid(const std::string& text, REFIID iid) {
  GUID g{};
  std::u16string wide(text.begin(), text.end());
  if (wide.size() == 36) wide = u"{" + wide + u"}";
  return SUCCEEDED(IIDFromString(wide.c_str(), &g)) && g == iid;
}

}  // namespace

// An unknown or unreadable id is not an error: the object is still usable by name through the
// plain proxy. Handle 0 means the child's root object.
HRESULT MakeRemoteObject(std::shared_ptr<BridgeChild> child, long long handle, const std::string& iid,
                         const std::string& source, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (SameIid(iid, IScriptSymbolInfo::iid)) return Bound<CSymbolInfo>(std::move(child), handle, source, out);
  if (SameIid(iid, IScriptClassCollection::iid))
    return Bound<CCollection<IScriptClassCollection>>(std::move(child), handle, source, out);
  if (SameIid(iid, IScriptFunctionCollection::iid))
    return Bound<CCollection<IScriptFunctionCollection>>(std::move(child), handle, source, out);
  if (SameIid(iid, IScriptClass::iid)) return Bound<CClass>(std::move(child), handle, source, out);
  if (SameIid(iid, IScriptFunction::iid)) return Bound<CFunction>(std::move(child), handle, source, out);
  return Bound<CPlainObject>(std::move(child), handle, source, out);
}

}  // namespace kx::automation
