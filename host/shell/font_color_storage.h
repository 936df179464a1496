#pragma once
// Font-and-colour storage. Each category has a font and named colour items. The
// defaults are the environment's (the editor font) and the colour items of the
// registered language services; what the user sets is kept in
// $KESTRIX_HOME/fonts-and-colors and wins over the defaults.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/object.h"
#include "platform/vsip/colorizer.h"
#include "platform/vsip/font_colors.h"

namespace kx::host {

class Environment;

// The colour an editor colour number stands for.
COLORREF ColorOfIndex(COLORINDEX index);

class FontAndColorStorage final : public kx::com::Object<IVsFontAndColorStorage> {
 public:
  static constexpr GUID kSid = SID_SVsFontAndColorStorage;
  using Interface = IVsFontAndColorStorage;

  struct Font {
    std::u16string face;
    WORD point_size = 0;
  };
  struct Category {
    std::optional<Font> font;
    std::map<std::u16string, ColorableItemInfo> items;  // display name -> colours
  };

  explicit FontAndColorStorage(Environment* env) : env_(env) {}

  HRESULT OpenCategory(REFGUID rguidCategory, DWORD fFlags) override;
  HRESULT CloseCategory() override;
  HRESULT GetFont(LOGFONTW* pLOGFONT, FontInfo* pInfo) override;
  HRESULT GetItem(LPCOLESTR szName, ColorableItemInfo* pInfo) override;
  HRESULT SetFont(const FontInfo* pInfo) override;
  HRESULT SetItem(LPCOLESTR szName, const ColorableItemInfo* pInfo) override;

  // Adds a provider's colour items to a category's defaults (items 1 to count).
  void AddDefaultItems(const GUID& category, IVsProvideColorableItems* provider);

  // The user settings file: "category {GUID}", then "font "Face" SIZE" and
  // "item "Name" fg=0xBBGGRR bg=0xBBGGRR flags=N" lines (fg, bg, flags optional).
  static std::string SettingsFile();
  static std::map<std::string, Category> ReadSettings(const std::string& file);
  static void WriteSettings(const std::string& file, const std::map<std::string, Category>& settings);

 private:
  Category Defaults(const GUID& category);
  void AddLanguageServiceDefaults();

  Environment* env_;
  std::mutex mu_;
  bool language_defaults_loaded_ = false;
  std::map<std::string, Category> defaults_;  // by category GUID text
  std::optional<GUID> open_;
  DWORD open_flags_ = 0;
  Category current_;
};

}  // namespace kx::host
