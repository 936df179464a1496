/*
 * Hands the editor its colorizers, code window managers, colour items and help context.
 * GetColorizer makes a style engine and a buffer source for a buffer and parks them in two
 * single-entry slots; GetCodeWindowManager then moves them out, so the two calls must follow each
 * other for the same buffer with no other GetColorizer in between. Sources also stay in a list,
 * which EngineFor searches when help keywords are wanted. Close empties the slots and the list and
 * sets a flag that turns later interface calls away.
 */
#include "langsvc/language_service.h"

#include <new>

#include "langsvc/code_window_manager.h"
#include "langsvc/colorizer.h"
#include "langsvc/help_keywords.h"
#include "platform/com/activation.h"
#include "platform/vsip/local_registry.h"

namespace kx::langsvc {
namespace {

// A ResourceError becomes an empty optional, so the service can still be constructed without its
// library; ResourceString then answers E_FAIL while colouring goes on working.
std::optional<win::ResourceLibrary> LoadUiLibrary() {
  try {
    return win::LoadResourceLibrary("kxlangui", reinterpret_cast<const void*>(&LoadUiLibrary));
  } catch (const win::ResourceError&) {
    return std::nullopt;
  }
}

}  // namespace

LanguageService::LanguageService(IUnknown* package, IServiceProvider* site,
                                 std::optional<win::ResourceLibrary> ui)
    : package_(package), site_(site), ui_(ui ? std::move(ui) : LoadUiLibrary()) {
  // Items are stored under their class number, so GetColorableItem can index with the editor's
  // number directly, without subtracting one.
  for (int i = 1; i <= kColorClassCount; ++i)
    items_[i] = kx::com::Make<ColorableItem>(kColorClasses[i]);
}

// The flag is set before any reference is released, so a call that comes back in during a release
// is already refused. EngineFor does not test the flag; it returns null after Close because the
// list and the slot are both empty.
void LanguageService::Close() {
  closed_ = true;
  currentEngine_.Reset();
  currentSource_.Reset();
  sources_.clear();
  userContext_.Reset();
  site_.Reset();
  package_.Reset();
}

HRESULT LanguageService::ResourceString(unsigned id, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (closed_) return E_UNEXPECTED;
  // A library that failed to load and a string number it does not hold end the same way, as E_FAIL
  // with *out null. On success the caller owns the string.
  std::optional<std::u16string> text = ui_ ? ui_->String(id) : std::nullopt;
  if (!text) return E_FAIL;
  *out = kx::com::AllocBstr(*text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT LanguageService::GetLanguageName(BSTR* bstrName) {
  if (!bstrName) return E_POINTER;
  if (closed_) return E_UNEXPECTED;
  return ResourceString(kIdsLanguageName, bstrName);
}

HRESULT LanguageService::GetFileExtensions(BSTR* pbstrExtensions) {
  if (!pbstrExtensions) return E_POINTER;
  if (closed_) return E_UNEXPECTED;
  return ResourceString(kIdsFileExtensions, pbstrExtensions);
}

HRESULT LanguageService::GetColorizer(IVsTextLines* pBuffer, IVsColorizer** ppColorizer) {
  if (closed_) return E_UNEXPECTED;
  if (!ppColorizer) return E_POINTER;
  *ppColorizer = nullptr;
  if (!pBuffer) return E_INVALIDARG;

  // A failure leaves no half-made engine or source behind in the slots.
  currentEngine_.Reset();
  currentSource_.Reset();

  kx::com::ComPtr<ILocalRegistry> registry;
  if (!site_) return E_UNEXPECTED;
  HRESULT hr = site_->QueryService(SID_SLocalRegistry, kx::com::IidOf<ILocalRegistry>(), registry.PutVoid());
  if (FAILED(hr)) return hr;
  if (!registry) return E_NOINTERFACE;

  kx::com::ComPtr<IStyleEngine> engine;
  hr = registry->CreateInstance(CLSID_StyleEngine, nullptr, kx::com::IidOf<IStyleEngine>(),
                                CLSCTX_INPROC_SERVER, engine.PutVoid());
  if (FAILED(hr)) return hr;
  if (!engine) return E_NOINTERFACE;
  // The engine is attached to the buffer before the source and the colorizer are built on it, so
  // neither is made for an engine that refused the buffer.
  hr = engine->AttachBuffer(pBuffer);
  if (FAILED(hr)) return hr;

  auto* source = new (std::nothrow) BufferSource(package_.Get(), pBuffer, engine.Get());
  if (!source) return E_OUTOFMEMORY;
  kx::com::ComPtr<BufferSource> sourcePtr;
  // Attach takes over the reference the object was created with, so the early return after a
  // failed Initialize releases the source instead of leaking it.
  sourcePtr.Attach(source);
  hr = sourcePtr->Initialize();
  if (FAILED(hr)) return hr;

  auto* colorizer = new (std::nothrow) Colorizer(engine.Get(), sourcePtr.Get());
  if (!colorizer) return E_OUTOFMEMORY;
  // The slots are filled only once the colorizer exists; each earlier error return leaves both
  // empty, and GetCodeWindowManager then refuses.
  currentEngine_ = engine;
  currentSource_ = sourcePtr;
  // Closed sources are swept out only here, so the list can hold some between calls. That is why
  // EngineFor tests closed() itself.
  std::erase_if(sources_, [](const auto& s) { return s->closed(); });
  sources_.push_back(sourcePtr);
  *ppColorizer = colorizer;  // the new object's first reference
  return S_OK;
}

HRESULT LanguageService::GetCodeWindowManager(IVsCodeWindow* pCodeWin, IVsCodeWindowManager** ppCodeWinMgr) {
  if (closed_) return E_UNEXPECTED;
  if (!ppCodeWinMgr) return E_POINTER;
  *ppCodeWinMgr = nullptr;
  if (!pCodeWin) return E_INVALIDARG;
  // The window's buffer was handed to GetColorizer just before.
  if (!currentEngine_ || !currentSource_) return E_UNEXPECTED;
  // Both slots are emptied before the manager is allocated. A second call without a fresh
  // GetColorizer therefore gets E_UNEXPECTED, and so does a retry after E_OUTOFMEMORY.
  kx::com::ComPtr<IStyleEngine> engine = TakeCurrentEngine();
  kx::com::ComPtr<BufferSource> source = TakeCurrentSource();
  auto* manager = new (std::nothrow) CodeWindowManager(pCodeWin, engine.Get(), source.Get(), site_.Get());
  if (!manager) return E_OUTOFMEMORY;
  *ppCodeWinMgr = manager;
  return S_OK;
}

// Buffers are matched by pointer value, and the oldest live source wins if one buffer has several.
// The result carries no added reference: it is good only while its source or the slot keeps the
// engine alive.
IStyleEngine* LanguageService::EngineFor(IVsTextLines* buffer) const {
  for (const auto& s : sources_)
    if (!s->closed() && s->buffer() == buffer) return s->engine();
  return currentEngine_.Get();
}

HRESULT LanguageService::UpdateLanguageContext(DWORD, IVsTextLines* pBuffer, TextSpan* ptsSelection,
                                               IVsUserContext* pUC) {
  if (closed_) return E_UNEXPECTED;
  if (!pBuffer || !ptsSelection || !pUC) return E_INVALIDARG;
  IStyleEngine* engine = EngineFor(pBuffer);
  // Having no engine is not treated as an error: S_FALSE is returned and the context is left
  // untouched.
  if (!engine) return S_FALSE;
  return FillHelpContext(pBuffer, engine, *ptsSelection, pUC);
}

HRESULT LanguageService::GetUserContext(IVsUserContext** ppctx) {
  if (closed_) return E_UNEXPECTED;
  if (!ppctx) return E_POINTER;
  *ppctx = nullptr;
  // The context is made on the first request and shared by later callers, each getting its own
  // reference. If the monitor service cannot be reached nothing is cached, so the next call tries
  // again.
  if (!userContext_) {
    kx::com::ComPtr<IVsMonitorUserContext> monitor;
    HRESULT hr = site_ ? kx::vsip::QueryService(site_.Get(), SID_SVsMonitorUserContext, monitor.Put()) : E_UNEXPECTED;
    if (FAILED(hr) || !monitor) return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = monitor->CreateEmptyContext(userContext_.Put());
    if (FAILED(hr)) return hr;
  }
  *ppctx = userContext_.Get();
  (*ppctx)->AddRef();
  return S_OK;
}

HRESULT LanguageService::GetItemCount(int* piCount) {
  if (closed_) return E_UNEXPECTED;
  if (!piCount) return E_POINTER;
  *piCount = kColorClassCount;
  return S_OK;
}

HRESULT LanguageService::GetColorableItem(int iIndex, IVsColorableItem** ppItem) {
  if (closed_) return E_UNEXPECTED;
  if (!ppItem) return E_POINTER;
  *ppItem = nullptr;
  // Both ends of the range are valid numbers: with nine classes, 1 and 9 pass while 0 and 10 are
  // refused. Letting 0 through would dereference the empty slot.
  if (iIndex < 1 || iIndex > kColorClassCount) return E_INVALIDARG;
  *ppItem = items_[iIndex].Get();
  (*ppItem)->AddRef();
  return S_OK;
}

}  // namespace kx::langsvc
