// The hierarchy window's clipboard helper: tells the source of the clipboard's data
// when a target pasted it or when the clipboard let it go. A cut's data is taken
// off the clipboard by its paste, so the source then hears that the clipboard was
// cleared of cut data and takes the items out. When the data was copied or cut by
// another kestrix command, the helper first has the source project (opened by the
// solution to resolve the references) cut or copy the same items again, so that it
// knows what is pending, as it would had it stayed open.
#include <vector>

#include "common/text.h"
#include "host/shell/clipboard.h"
#include "host/shell/environment.h"
#include "host/shell/service_registry.h"
#include "platform/com/bstr.h"
#include "platform/vsip/command_target.h"
#include "platform/vsip/project.h"

namespace kx::host {
namespace {

using kx::com::ComPtr;

class ClipboardHelper final : public kx::com::Object<IVsUIHierWinClipboardHelper> {
 public:
  explicit ClipboardHelper(Environment& env) : env_(env) {}

  HRESULT AdviseClipboardHelperEvents(IVsUIHierWinClipboardHelperEvents* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_INVALIDARG;
    *cookie = next_cookie_++;
    sinks_.emplace_back(*cookie, ComPtr<IVsUIHierWinClipboardHelperEvents>(sink));
    return S_OK;
  }
  HRESULT UnadviseClipboardHelperEvents(DWORD cookie) override {
    for (auto& [c, sink] : sinks_)
      if (c == cookie && source_ == sink) source_.Reset();
    std::erase_if(sinks_, [cookie](const auto& e) { return e.first == cookie; });
    return S_OK;
  }
  HRESULT Copy(IDataObject* data) override { return Took(data, false); }
  HRESULT Cut(IDataObject* data) override { return Took(data, true); }

  HRESULT Paste(IDataObject* data, DWORD effect) override {
    ClipboardContent content = ReadClipboardFile();
    if (!owned_ && !replaying_) Replay(data, content.cut);
    ComPtr<IVsUIHierWinClipboardHelperEvents> source = source_;
    if (content.cut) {
      // A cut is pasted once: the clipboard lets the data go.
      std::string error;
      WriteClipboardFile({}, &error);
      owned_ = false;
      source_.Reset();
      if (source) source->OnClear(TRUE);
    } else if (source) {
      source->OnPaste(FALSE, effect);
    }
    return S_OK;
  }

 private:
  HRESULT Took(IDataObject* data, bool cut) {
    ComPtr<IVsUIHierWinClipboardHelperEvents> source = SourceOf(data);
    // Data replaced before a paste: its source only loses the highlight (a project
    // putting new data has already dropped its own earlier list).
    if (owned_ && !replaying_ && source_ && !kx::com::SameObject(source_.Get(), source.Get()))
      source_->OnPaste(was_cut_ ? TRUE : FALSE, DROPEFFECT_NONE);
    source_ = source;
    ClipboardContent content = ReadClipboardFile();
    content.cut = cut;
    auto refs = References(data);
    if (!refs.empty()) {
      auto first = refs[0].find(u'|'), second = refs[0].find(u'|', first + 1);
      if (second != std::u16string::npos) content.source = kx::WideToAnsi(refs[0].substr(first + 1, second - first - 1));
    }
    std::string error;
    if (!WriteClipboardFile(content, &error)) return CLIPBRD_E_CANT_OPEN;
    owned_ = true;
    was_cut_ = cut;
    return S_OK;
  }

  // The advised sink of the project the data's references name.
  ComPtr<IVsUIHierWinClipboardHelperEvents> SourceOf(IDataObject* data) {
    auto refs = References(data);
    ComPtr<IVsSolutionReferences> solution;
    if (refs.empty() || FAILED(env_.QueryService(SID_SVsSolution, solution.Put()))) return {};
    ComPtr<IVsHierarchy> owner;
    VSITEMID id = VSITEMID_NIL;
    if (FAILED(solution->GetItemOfProjref(refs[0].c_str(), owner.Put(), &id))) return {};
    for (auto& [cookie, sink] : sinks_)
      if (kx::com::SameObject(sink.Get(), owner.Get())) return sink;
    return {};
  }

  static std::vector<std::u16string> References(IDataObject* data) {
    std::string block;
    if (!kx::com::ReadFormat(data, static_cast<CLIPFORMAT>(RegisterClipboardFormat(kCF_VSREFPROJECTITEMS)), &block)) return {};
    return kx::com::DropFilesStrings(block);
  }

  // Has the source select the referenced items and copy or cut them again.
  void Replay(IDataObject* data, bool cut) {
    ComPtr<IVsSolutionReferences> solution;
    ComPtr<IVsMonitorSelection> selection;
    if (FAILED(env_.QueryService(SID_SVsSolution, solution.Put())) ||
        FAILED(env_.QueryService(SID_SVsShellMonitorSelection, selection.Put())))
      return;
    std::vector<ComPtr<IVsHierarchy>> owners;
    std::vector<IVsHierarchy*> hiers;
    std::vector<VSITEMID> items;
    for (const auto& ref : References(data)) {
      ComPtr<IVsHierarchy> owner;
      VSITEMID id = VSITEMID_NIL;
      if (FAILED(solution->GetItemOfProjref(ref.c_str(), owner.Put(), &id))) continue;
      if (!owners.empty() && !kx::com::SameObject(owners[0].Get(), owner.Get())) continue;
      owners.push_back(owner);
      hiers.push_back(owner.Get());
      items.push_back(id);
    }
    if (owners.empty()) return;
    ComPtr<IOleCommandTarget> commands;
    if (FAILED(owners[0]->QueryInterface(IOleCommandTarget::iid, reinterpret_cast<void**>(commands.Put())))) return;
    selection->SetCurrentSelection(static_cast<ULONG>(hiers.size()), hiers.data(), items.data());
    replaying_ = true;
    commands->Exec(&guidVSStd97, cut ? cmdidCut : cmdidCopy, 0, nullptr, nullptr);
    replaying_ = false;
    selection->SetCurrentSelection(0, nullptr, nullptr);
  }

  Environment& env_;
  std::vector<std::pair<DWORD, ComPtr<IVsUIHierWinClipboardHelperEvents>>> sinks_;
  DWORD next_cookie_ = 1;
  bool owned_ = false;  // the clipboard's data was copied or cut in this process
  bool was_cut_ = false;
  bool replaying_ = false;
  ComPtr<IVsUIHierWinClipboardHelperEvents> source_;  // the sink of the data's project
};

const ServiceRegistration registration{SID_SVsUIHierWinClipboardHelper, [](Environment& env) -> ComPtr<IUnknown> {
  return kx::com::Make<ClipboardHelper>(env);
}};

}  // namespace
}  // namespace kx::host
