#pragma once
// Objects that live in a Python child, seen from this side. RemoteLink names one
// object of one child and forwards the dispatch calls; RemoteDispatch<I> serves
// IDispatch for interface I through it. Names, arguments and results cross as JSON
// (json_variant.h); a failure of the child is a failed call with error information.
#include <memory>
#include <string>
#include <vector>

#include "automation/bridge_child.h"
#include "platform/com/dispatch.h"

namespace kx::automation {

class RemoteLink {
 public:
  RemoteLink() = default;
  RemoteLink(std::shared_ptr<BridgeChild> child, long long handle, std::string source)
      : child_(std::move(child)), handle_(handle), source_(std::move(source)) {}
  ~RemoteLink();
  RemoteLink(const RemoteLink&) = delete;
  RemoteLink& operator=(const RemoteLink&) = delete;
  RemoteLink& operator=(RemoteLink&& o) noexcept;

  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
  HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr);
  // A method call by name with [in] arguments in source order, for typed interface
  // slots. A member's own failure gives its code, not DISP_E_EXCEPTION. `timeout`,
  // when not 0, bounds this call instead of the child's own bound.
  HRESULT Call(const char* name, std::vector<com::Variant> args, com::Variant* result, win::Millis timeout = 0);

  const std::shared_ptr<BridgeChild>& Child() const { return child_; }
  const std::string& Source() const { return source_; }

 private:
  // Sends a request; on failure returns the code and sets *message.
  HRESULT Send(nlohmann::json request, nlohmann::json* reply, std::string* message, HRESULT* scode,
               win::Millis timeout = 0);

  std::shared_ptr<BridgeChild> child_;
  long long handle_ = 0;
  std::string source_;  // the ProgID, shown as the source of error information
};

template <class I>
class RemoteDispatch : public I {
 public:
  using kx_entry_interface = I;

  void Bind(std::shared_ptr<BridgeChild> child, long long handle, std::string source) {
    link_ = RemoteLink(std::move(child), handle, std::move(source));
  }

  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return link_.GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* argErr) override {
    return link_.Invoke(id, flags, params, result, excep, argErr);
  }

 protected:
  RemoteLink link_;
};

// An object of the child as an IDispatch, through the typed interface that iid
// names when this side knows it (the symbol component's), else plain IDispatch.
HRESULT MakeRemoteObject(std::shared_ptr<BridgeChild> child, long long handle, const std::string& iid,
                         const std::string& source, IDispatch** out);

}  // namespace kx::automation
