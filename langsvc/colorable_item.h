#pragma once
// One colour class as the editor's Fonts and Colors settings see it.
#include "langsvc/colour_classes.h"
#include "platform/com/object.h"

namespace kx::langsvc {

class ColorableItem final : public kx::com::Object<IVsColorableItem> {
 public:
  explicit ColorableItem(const ColorClass& cls) : cls_(cls) {}
  HRESULT GetDefaultColors(COLORINDEX* piForeground, COLORINDEX* piBackground) override;
  HRESULT GetDefaultFontFlags(DWORD* pdwFontFlags) override;
  HRESULT GetDisplayName(BSTR* pbstrName) override;

 private:
  const ColorClass& cls_;
};

}  // namespace kx::langsvc
