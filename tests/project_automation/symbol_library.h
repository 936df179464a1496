/*
 * Loads and registers the symbol component, then imitates just enough of an editor for a test to
 * see where a jump into source code ended. Opening a path creates a frame, the frame gives its
 * code window as the document view, and the code window leads to one view and one text buffer. The
 * view records the caret and the centred lines, which the test reads directly. Many calls outside
 * that path answer E_NOTIMPL.
 */
#pragma once
// What the symbol-library tests share: the symbol component registered in the
// test's KESTRIX_HOME and an editor stand-in (open documents with a buffer and a
// view that remembers where the caret went).
#include <dlfcn.h>

#include <map>

#include "host/editor/text_buffer.h"
#include "platform/vsip/object_browser.h"
#include "project/project_fixture.h"

namespace projtest {

inline void RegisterSymbolComponent() {
  // The static variable makes the registration run once per process, and later callers get the
  // same result, even a failed one. The library is not closed again, so what it registered stays
  // loaded.
  static bool done = [] {
    void* lib = ::dlopen((kxtest::LibDir() / "libkxautomation.so").c_str(), RTLD_NOW);
    if (!lib) return false;
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllRegisterServer"));
    return reg && reg() == S_OK;
  }();
  // A failed ASSERT returns from this function only; the caller goes on unless it checks for the
  // failure itself.
  ASSERT_TRUE(done) << "libkxautomation.so could not be registered";
}

class FakeView final : public kx::com::Object<IVsTextView> {
 public:
  HRESULT SetCaretPos(LONG line, LONG column) override {
    caret_line = line;
    caret_column = column;
    return S_OK;
  }
  HRESULT UpdateCompletionStatus(IVsCompletionSet*, DWORD) override { return E_NOTIMPL; }
  HRESULT CenterLines(LONG top, LONG count) override {
    centred = top;
    centred_count = count;
    return S_OK;
  }
  HRESULT GetBuffer(IVsTextLines**) override { return E_NOTIMPL; }
  HRESULT GetCaretPos(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT GetSelectionSpan(TextSpan*) override { return E_NOTIMPL; }
  HRESULT GetSelection(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT SetSelection(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  HRESULT HighlightMatchingBrace(DWORD, ULONG, TextSpan*) override { return E_NOTIMPL; }
  HRESULT AddCommandFilter(IOleCommandTarget*, IOleCommandTarget**) override { return E_NOTIMPL; }
  HRESULT RemoveCommandFilter(IOleCommandTarget*) override { return E_NOTIMPL; }
  HRESULT CloseView() override { return S_OK; }
  LONG caret_line = -1, caret_column = -1, centred = -1, centred_count = 0;
};

class FakeCodeWindow final : public kx::com::Object<IVsCodeWindow> {
 public:
  // The caller gets a reference of its own to release, and the same view each time, so a position
  // set through it can be read from the field. GetBuffer does likewise.
  HRESULT GetPrimaryView(IVsTextView** view) override {
    *view = this->view.Get();
    (*view)->AddRef();
    return S_OK;
  }
  HRESULT GetBuffer(IVsTextLines** buffer) override {
    *buffer = this->buffer.Get();
    (*buffer)->AddRef();
    return S_OK;
  }
  HRESULT GetSecondaryView(IVsTextView** view) override {
    *view = nullptr;
    // No second view, as in a window that is not split: the pointer is null and the result is
    // S_FALSE, not an error.
    return S_FALSE;
  }
  kx::com::ComPtr<FakeView> view = kx::com::Make<FakeView>();
  kx::com::ComPtr<kx::host::TextBuffer> buffer = kx::com::Make<kx::host::TextBuffer>();
};

class FakeFrame final : public kx::com::Object<IVsWindowFrame> {
 public:
  HRESULT Show() override {
    shown = true;
    return S_OK;
  }
  HRESULT Hide() override { return S_OK; }
  HRESULT IsVisible() override { return shown ? S_OK : S_FALSE; }
  HRESULT ShowNoActivate() override { return S_OK; }
  HRESULT CloseFrame(DWORD) override { return S_OK; }
  HRESULT GetProperty(int propid, VARIANT* v) override {
    // The document view is the one property a jump needs here. It goes into the VARIANT with a
    // reference added, which the receiver gives up when clearing it.
    if (propid != VSFPROPID_DocView) return E_NOTIMPL;
    v->vt = VT_UNKNOWN;
    v->punkVal = window.Get();
    v->punkVal->AddRef();
    return S_OK;
  }
  HRESULT SetProperty(int, VARIANT) override { return E_NOTIMPL; }
  HRESULT GetGuidProperty(int, GUID*) override { return E_NOTIMPL; }
  HRESULT SetGuidProperty(int, REFGUID) override { return E_NOTIMPL; }
  kx::com::ComPtr<FakeCodeWindow> window = kx::com::Make<FakeCodeWindow>();
  bool shown = false;
};

// Open documents by path; OpenDocumentViaProject opens a new frame.
class FakeEditor final : public kx::com::Object<IVsUIShellOpenDocument, IServiceProvider> {
 public:
  HRESULT IsDocumentOpen(IVsUIHierarchy*, VSITEMID, LPCOLESTR doc, REFGUID, DWORD, IVsUIHierarchy**, VSITEMID*,
                         IVsWindowFrame** frame, BOOL* open) override {
    // The path alone decides, compared exactly as written; the project, item and view arguments
    // are ignored. A document that is not open is still a successful call, with a false flag and a
    // null frame.
    auto it = frames.find(doc);
    *open = it != frames.end();
    if (frame) {
      *frame = *open ? it->second.Get() : nullptr;
      if (*frame) (*frame)->AddRef();
    }
    return S_OK;
  }
  HRESULT OpenDocumentViaProject(LPCOLESTR doc, REFGUID, IServiceProvider** sp, IVsUIHierarchy** h,
                                 VSITEMID* item, IVsWindowFrame** frame) override {
    if (sp) *sp = nullptr;
    if (h) *h = nullptr;
    if (item) *item = VSITEMID_NIL;
    auto f = kx::com::Make<FakeFrame>();
    // Opening a path again puts a new frame in place of the old one in the map. The frame starts
    // out hidden until somebody calls Show.
    frames[doc] = f;
    *frame = f.Get();
    (*frame)->AddRef();
    return S_OK;
  }
  HRESULT QueryService(REFGUID sid, REFIID riid, void** ppv) override {
    if (sid == SID_SVsUIShellOpenDocument) return QueryInterface(riid, ppv);
    // The monitor for changed files is the project code's own object and no imitation. Services
    // other than these two are refused.
    if (sid == kx::project::kFileIsDirtyMonitorService) return kx::project::FileDirtyMonitor()->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
  }
  HRESULT OpenStandardPreviewer(DWORD, LPCOLESTR, int, DWORD) override { return E_NOTIMPL; }
  // Public, so a test can find the frame of a path and follow it to the view, or put in a document
  // as already open.
  std::map<std::u16string, kx::com::ComPtr<FakeFrame>> frames;
};

}  // namespace projtest
