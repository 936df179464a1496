/*
 * Wraps a requester so that calls are recorded in the host's trace on their way to the inner
 * object. Arguments, out pointers and HRESULTs pass through unchanged, so callers see the results
 * of the inner requester. TracedRequester decides whether a wrapper is made at all; interfaces
 * other than the base protocol are answered by the inner object directly and bypass the tracing.
 */
#include "debughost/session/traced_requester.h"

#include "debughost/session/call_trace.h"

namespace debughost {
namespace {

class CTracedRequester : public kx::com::Object<IRequester> {
 public:
  explicit CTracedRequester(IRequester* inner) : inner_(inner) {}

  // The four IDispatch methods are forwarded without a trace scope, so late-bound calls through
  // Invoke leave no entry from this class.
  HRESULT GetTypeInfoCount(UINT* n) override { return inner_->GetTypeInfoCount(n); }
  HRESULT GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override {
    return inner_->GetTypeInfo(i, lcid, info);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return inner_->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excep, UINT* argErr) override {
    return inner_->Invoke(id, riid, lcid, flags, params, result, excep, argErr);
  }

  HRESULT addBreakpoint(BSTR f, SHORT l, VARIANT_BOOL t, BSTR c, SHORT* n) override {
    // The scope object is destroyed only after the return value has been computed, so it spans the
    // whole inner call. The other traced methods below rely on the same order; calling inner_
    // before creating the scope would leave the call outside it.
    TraceScope s("call", "addBreakpoint");
    return inner_->addBreakpoint(f, l, t, c, n);
  }
  // Forwarded without a trace scope, unlike hello below.
  HRESULT connect(BSTR m, BSTR p, BSTR c) override { return inner_->connect(m, p, c); }
  // The strings that the inner call puts into *i belong to the caller; they are neither copied nor
  // freed here.
  HRESULT getDebugPropertyInfo(SHORT f, BSTR e, SHORT r, COMPropertyInfo* i) override {
    TraceScope s("call", "getDebugPropertyInfo");
    return inner_->getDebugPropertyInfo(f, e, r, i);
  }
  HRESULT hello(LONG* v) override {
    TraceScope s("call", "hello");
    return inner_->hello(v);
  }
  HRESULT removeBreakpoint(SHORT n) override {
    TraceScope s("call", "removeBreakpoint");
    return inner_->removeBreakpoint(n);
  }
  // Since this call blocks, its scope also covers the time the program runs. Resumes made through
  // ResumeWorker use that worker's own client and do not pass here.
  HRESULT resumeExecution(SHORT r) override {
    TraceScope s("call", "resumeExecution");
    return inner_->resumeExecution(r);
  }
  HRESULT setDebugProperty(SHORT f, BSTR l, BSTR r, SHORT x) override {
    TraceScope s("call", "setDebugProperty");
    return inner_->setDebugProperty(f, l, r, x);
  }
  HRESULT getContextNamesAsString(SHORT f, BSTR* n) override {
    TraceScope s("call", "getContextNamesAsString");
    return inner_->getContextNamesAsString(f, n);
  }
  HRESULT getContext(BSTR c, SHORT f, SHORT r, SAFEARRAY** a) override {
    TraceScope s("call", "getContext");
    return inner_->getContext(c, f, r, a);
  }
  HRESULT getChildrenNames(SHORT f, BSTR p, BSTR* n) override {
    TraceScope s("call", "getChildrenNames");
    return inner_->getChildrenNames(f, p, n);
  }
  HRESULT getChildrenInfos(SHORT f, BSTR p, INT r, SAFEARRAY** a) override {
    TraceScope s("call", "getChildrenInfos");
    return inner_->getChildrenInfos(f, p, r, a);
  }
  // StopFrames keeps the list it gets, so reading several levels of one stop through it needs just
  // one such call.
  HRESULT getFrames(SAFEARRAY** a) override {
    TraceScope s("call", "getFrames");
    return inner_->getFrames(a);
  }
  HRESULT getCurrentFrame(COMFrame* f) override {
    TraceScope s("call", "getCurrentFrame");
    return inner_->getCurrentFrame(f);
  }
  HRESULT getStackDepth(SHORT* d) override {
    TraceScope s("call", "getStackDepth");
    return inner_->getStackDepth(d);
  }
  HRESULT getFrameByLevel(SHORT l, COMFrame* f) override {
    TraceScope s("call", "getFrameByLevel");
    return inner_->getFrameByLevel(l, f);
  }
  HRESULT redirectStderr(INT p) override {
    TraceScope s("call", "redirectStderr");
    return inner_->redirectStderr(p);
  }
  HRESULT redirectStdOut(INT p) override {
    TraceScope s("call", "redirectStdOut");
    return inner_->redirectStdOut(p);
  }
  HRESULT redirectStdin(INT p) override {
    TraceScope s("call", "redirectStdin");
    return inner_->redirectStdin(p);
  }
  HRESULT getSourceCode(BSTR f, BSTR* r) override {
    TraceScope s("call", "getSourceCode");
    return inner_->getSourceCode(f, r);
  }
  // Also forwarded without a trace scope.
  HRESULT setBreakpointAttribute(INT n, BSTR a, BSTR v, INT* r) override {
    return inner_->setBreakpointAttribute(n, a, v, r);
  }

 protected:
  // The calls beyond the base protocol (IRequesterEx) go to the inner object untimed:
  // without them a traced session would lose pausing, threads and paging, and list
  // values the slow way.
  void* QueryOtherInterface(REFIID riid) override {
    // Typed as IUnknown only so that Release can be called; the value is the pointer the inner
    // object gave for riid, and it goes back unconverted.
    IUnknown* other = nullptr;
    if (FAILED(inner_->QueryInterface(riid, reinterpret_cast<void**>(&other))) || !other)
      return nullptr;
    other->Release();  // inner_ keeps it alive; the caller adds its own reference
    return other;
  }

 private:
  // Must live as long as the wrapper: QueryOtherInterface gives up its own reference and relies on
  // this one.
  kx::com::ComPtr<IRequester> inner_;
};

}  // namespace

kx::com::ComPtr<IRequester> TracedRequester(IRequester* inner) {
  kx::com::ComPtr<IRequester> out(inner);
  // A null inner is returned as null and not wrapped, because the forwarding methods use inner_
  // without checking it. Tracing is looked up once here, so an object already handed out stays
  // traced or untraced.
  if (inner && TraceEnabled()) out = kx::com::Make<CTracedRequester>(inner);
  return out;
}

}  // namespace debughost
