#pragma once
// LanguageService: the Python language as the editor sees it — its name and
// file extensions, a colorizer per buffer and the nine colour classes.
#include <array>
#include <optional>
#include <vector>

#include "langsvc/buffer_source.h"
#include "langsvc/colorable_item.h"
#include "langsvc/colour_classes.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/colorizer.h"
#include "platform/vsip/language_info.h"
#include "platform/vsip/service_provider.h"
#include "platform/vsip/user_context.h"
#include "platform/win/resources.h"
#include "styleengine/istyleengine.h"

namespace kx::langsvc {

// String numbers of the UI resource library kxlangui.
inline constexpr unsigned kIdsLanguageName = 111;
inline constexpr unsigned kIdsFileExtensions = 118;

class LanguageService final : public kx::com::Object<IVsLanguageInfo, IVsProvideColorableItems,
                                                     IVsLanguageContextProvider, IVsProvideUserContext> {
 public:
  // `package` is the owning package; its services (the local registry) are
  // reached through `site`. Without `ui` the kxlangui library of this
  // installation is loaded.
  LanguageService(IUnknown* package, IServiceProvider* site,
                  std::optional<win::ResourceLibrary> ui = std::nullopt);

  // After Close every IVsLanguageInfo and IVsProvideColorableItems call
  // answers E_UNEXPECTED.
  void Close();
  bool closed() const { return closed_; }

  // The slots GetColorizer fills and the code window manager takes over.
  kx::com::ComPtr<IStyleEngine> TakeCurrentEngine() { return std::move(currentEngine_); }
  kx::com::ComPtr<BufferSource> TakeCurrentSource() { return std::move(currentSource_); }
  IStyleEngine* currentEngine() const { return currentEngine_.Get(); }
  BufferSource* currentSource() const { return currentSource_.Get(); }

  // IVsLanguageInfo
  HRESULT GetLanguageName(BSTR* bstrName) override;
  HRESULT GetFileExtensions(BSTR* pbstrExtensions) override;
  HRESULT GetColorizer(IVsTextLines* pBuffer, IVsColorizer** ppColorizer) override;
  HRESULT GetCodeWindowManager(IVsCodeWindow* pCodeWin, IVsCodeWindowManager** ppCodeWinMgr) override;

  // IVsProvideColorableItems
  HRESULT GetItemCount(int* piCount) override;
  HRESULT GetColorableItem(int iIndex, IVsColorableItem** ppItem) override;

  // IVsLanguageContextProvider: help keywords for the caret or selection.
  HRESULT UpdateLanguageContext(DWORD dwHint, IVsTextLines* pBuffer, TextSpan* ptsSelection,
                                IVsUserContext* pUC) override;
  // IVsProvideUserContext
  HRESULT GetUserContext(IVsUserContext** ppctx) override;

  // The engine of the buffer's live source, else the current engine.
  IStyleEngine* EngineFor(IVsTextLines* buffer) const;

 private:
  HRESULT ResourceString(unsigned id, BSTR* out);

  kx::com::ComPtr<IUnknown> package_;
  kx::com::ComPtr<IServiceProvider> site_;
  std::optional<win::ResourceLibrary> ui_;
  // Slot 0 stays empty: colour class numbers start at 1.
  std::array<kx::com::ComPtr<ColorableItem>, kColorClassCount + 1> items_;
  kx::com::ComPtr<IStyleEngine> currentEngine_;
  kx::com::ComPtr<BufferSource> currentSource_;
  // Every source made, so that help keywords read the right buffer's styles.
  std::vector<kx::com::ComPtr<BufferSource>> sources_;
  kx::com::ComPtr<IVsUserContext> userContext_;
  bool closed_ = false;
};

}  // namespace kx::langsvc
