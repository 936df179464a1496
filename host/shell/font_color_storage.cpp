/*
 * Keeps the fonts and item colours of each category, as defaults overlaid with what the user saved
 * in a text file. OpenCategory builds the merged view of one category in current_; the getters
 * read that view, and the setters read the file again, change one entry, rewrite the file and only
 * then update the view. Getting or setting without an open category gives E_UNEXPECTED. Default
 * items of the editor colour category come from the registered language services, which are asked
 * once, when the category is first needed.
 */
#include "host/shell/font_color_storage.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/shell/environment.h"
#include "host/shell/service_registry.h"
#include "platform/com/bstr.h"
#include "platform/win/codepage.h"
#include "platform/win/registry.h"

namespace kx::host {
namespace {

const ServiceRegistration registration{SID_SVsFontAndColorStorage, [](Environment& env) -> kx::com::ComPtr<IUnknown> {
  return kx::com::Make<FontAndColorStorage>(&env);
}};

constexpr const char16_t* kDefaultFace = u"Courier New";
constexpr WORD kDefaultPointSize = 10;

// ReadQuoted undoes this: the text a"b is written as "a\"b". Escaping byte by byte is sound
// because in UTF-8 no byte of a multi-byte character equals a quote or a backslash.
std::string Quote(std::u16string_view s) {
  std::string out = "\"";
  for (char c : win::Utf16ToUtf8(s)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Reads a quoted text at `pos`; false when there is none.
bool ReadQuoted(const std::string& line, std::size_t& pos, std::u16string* out) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  // On success pos ends just past the closing quote, where the callers go on reading the line.
  if (pos >= line.size() || line[pos] != '"') return false;
  std::string text;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '\\' && pos + 1 < line.size()) {
      // The character after a backslash is taken as it stands, so an escaped quote does not end
      // the text.
      text += line[++pos];
    } else if (c == '"') {
      ++pos;
      *out = win::Utf8ToUtf16(text);
      return true;
    } else {
      text += c;
    }
  }
  // The line ended before the closing quote; *out is left untouched.
  return false;
}

// Base 0 lets the prefix choose: 0x0000FF gives 255, 010 is octal and gives 8, and 10 is decimal.
// The whole text must be a number, so "12pt" gives nothing, and neither does an empty text, on
// which stoul throws.
std::optional<unsigned long> Number(const std::string& text) {
  try {
    std::size_t used = 0;
    unsigned long v = std::stoul(text, &used, 0);
    if (used != text.size()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// A COLORREF has red in its lowest byte, so CI_MAROON comes out as 0x000080, which is also how the
// settings file shows it. An index not listed gives black.
COLORREF ColorOfIndex(COLORINDEX index) {
  switch (index) {
    case CI_USERTEXT_BK:
    case CI_WHITE: return RGB(255, 255, 255);
    case CI_MAROON: return RGB(128, 0, 0);
    case CI_DARKGREEN: return RGB(0, 128, 0);
    case CI_BROWN: return RGB(128, 128, 0);
    case CI_DARKBLUE: return RGB(0, 0, 128);
    case CI_PURPLE: return RGB(128, 0, 128);
    case CI_AQUAMARINE: return RGB(0, 128, 128);
    case CI_LIGHTGRAY: return RGB(192, 192, 192);
    case CI_DARKGRAY: return RGB(128, 128, 128);
    case CI_RED: return RGB(255, 0, 0);
    case CI_GREEN: return RGB(0, 255, 0);
    case CI_YELLOW: return RGB(255, 255, 0);
    case CI_BLUE: return RGB(0, 0, 255);
    case CI_MAGENTA: return RGB(255, 0, 255);
    case CI_CYAN: return RGB(0, 255, 255);
    case CI_USERTEXT_FG:
    case CI_BLACK:
    default: return RGB(0, 0, 0);
  }
}

std::string FontAndColorStorage::SettingsFile() { return (win::KestrixHome() / "fonts-and-colors").string(); }

// A font or item line belongs to the last category line before it. A missing file gives an empty
// map, and a category that occurs twice is merged into one entry, where the later font or item of
// the same name wins.
std::map<std::string, FontAndColorStorage::Category> FontAndColorStorage::ReadSettings(const std::string& file) {
  std::map<std::string, Category> out;
  std::ifstream in(file);
  std::string line;
  Category* current = nullptr;
  // Lines that cannot be read are skipped: a damaged setting falls back to its default.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "category") {
      std::string guid;
      words >> guid;
      auto g = kx::com::ParseGuid(guid);
      // Formatting the parsed GUID again gives the spelling used for lookups. After a bad GUID,
      // the lines up to the next category line are ignored, so they do not land in the category
      // before it.
      current = g ? &out[kx::com::FormatGuid(*g)] : nullptr;
    } else if (current && word == "font") {
      std::size_t pos = line.find("font") + 4;
      Font font;
      if (!ReadQuoted(line, pos, &font.face)) continue;
      // With nothing after the face name this passes an empty text to Number, which rejects it,
      // and the line is skipped.
      auto size = Number(line.substr(line.find_first_not_of(' ', pos) == std::string::npos
                                         ? line.size()
                                         : line.find_first_not_of(' ', pos)));
      // The size has to fit a WORD, and 0 is no usable size.
      if (!size || *size == 0 || *size > 0xFFFF) continue;
      font.point_size = static_cast<WORD>(*size);
      current->font = font;
    } else if (current && word == "item") {
      std::size_t pos = line.find("item") + 4;
      std::u16string name;
      if (!ReadQuoted(line, pos, &name)) continue;
      // Only the fields present on the line become valid: with fg=0x0000FF alone, the background
      // and the flags stay marked as not set.
      ColorableItemInfo info{};
      std::istringstream rest(line.substr(pos));
      std::string field;
      bool ok = true;
      while (rest >> field) {
        auto eq = field.find('=');
        if (eq == std::string::npos) {
          ok = false;
          continue;
        }
        std::string key = field.substr(0, eq);
        // Where unsigned long has 64 bits, ~0ul lies above 0xFFFFFFFF, so a text that is no number
        // fails the same range check as a value that is too large.
        auto value = Number(field.substr(eq + 1)).value_or(~0ul);
        if (value > 0xFFFFFFFFul) ok = false;
        else if (key == "fg") info.bForegroundValid = TRUE, info.crForeground = static_cast<COLORREF>(value);
        else if (key == "bg") info.bBackgroundValid = TRUE, info.crBackground = static_cast<COLORREF>(value);
        else if (key == "flags") info.bFontFlagsValid = TRUE, info.dwFontFlags = static_cast<DWORD>(value);
        else ok = false;
      }
      // One bad field drops the whole item, so that a half-read item does not replace a complete
      // default.
      if (ok) current->items[name] = info;
    }
  }
  return out;
}

// The file is made anew from the map, so comments and lines that ReadSettings skipped do not
// survive a save. Failures are thrown, and the setters turn them into E_FAIL.
void FontAndColorStorage::WriteSettings(const std::string& file, const std::map<std::string, Category>& settings) {
  std::ostringstream out;
  out << "# Fonts and colours set by the user.\n";
  for (const auto& [guid, cat] : settings) {
    out << "category " << guid << "\n";
    if (cat.font) out << "font " << Quote(cat.font->face) << " " << cat.font->point_size << "\n";
    for (const auto& [name, info] : cat.items) {
      out << "item " << Quote(name);
      // The longest text, " fg=0xFFFFFFFF", has 14 characters and fits with its terminator.
      char buf[32];
      if (info.bForegroundValid) std::snprintf(buf, sizeof buf, " fg=0x%06X", unsigned(info.crForeground)), out << buf;
      if (info.bBackgroundValid) std::snprintf(buf, sizeof buf, " bg=0x%06X", unsigned(info.crBackground)), out << buf;
      if (info.bFontFlagsValid) out << " flags=" << info.dwFontFlags;
      out << "\n";
    }
  }
  // Replaced in one rename, so a crash leaves the old settings or the new ones; the
  // temporary file is this writer's own, so two processes saving at once do not mix.
  std::string temp = file + ".XXXXXX";
  // mkstemp replaces the X's in temp with the name it chose. The file lies in the same directory
  // as the target, because a rename cannot cross file systems.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error("cannot write next to " + file);
  std::string text = out.str();
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close stands first so that it runs even after a failed write; the other way round, && would
  // skip it and leak the descriptor.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot write " + temp);
  }
  std::filesystem::rename(temp, file);
}

void FontAndColorStorage::AddDefaultItems(const GUID& category, IVsProvideColorableItems* provider) {
  if (!provider) return;
  int count = 0;
  if (FAILED(provider->GetItemCount(&count))) return;
  auto& cat = defaults_[kx::com::FormatGuid(category)];
  // Providers number their items from 1 to count, not from 0.
  for (int i = 1; i <= count; ++i) {
    kx::com::ComPtr<IVsColorableItem> item;
    if (FAILED(provider->GetColorableItem(i, item.Put())) || !item) continue;
    kx::com::Bstr name;
    if (FAILED(item->GetDisplayName(name.Put())) || name.View().empty()) continue;
    // These values stay in use if the item does not supply its own colours or flags, since the
    // results of the two calls below are not checked.
    COLORINDEX fg = CI_USERTEXT_FG, bg = CI_USERTEXT_BK;
    DWORD flags = 0;
    item->GetDefaultColors(&fg, &bg);
    item->GetDefaultFontFlags(&flags);
    // All three parts are marked valid, so a default item is complete. A later provider with an
    // item of the same name replaces it.
    cat.items[std::u16string(name.View())] = {TRUE, ColorOfIndex(fg), TRUE, ColorOfIndex(bg), TRUE, flags};
  }
}

// The language services registered under <root>\Languages\Language Services
// give the editor colour category its items.
void FontAndColorStorage::AddLanguageServiceDefaults() {
  if (language_defaults_loaded_ || !env_) return;
  // Set before the services are asked: a package loaded on the way may open this category itself,
  // and would otherwise start the loading again.
  language_defaults_loaded_ = true;
  std::vector<std::string> languages;
  std::string base = env_->registry_root() + "\\Languages\\Language Services";
  try {
    languages = win::registry::SubKeys(win::Hive::LocalMachine, base);
  } catch (const std::exception&) {
    return;
  }
  for (const auto& lang : languages) {
    std::optional<std::string> text;
    try {
      text = win::registry::GetString(win::Hive::LocalMachine, base + "\\" + lang);
    } catch (const std::exception&) {
      continue;
    }
    auto guid = text ? kx::com::ParseGuid(*text) : std::nullopt;
    if (!guid) continue;
    kx::com::ComPtr<IVsProvideColorableItems> provider;
    // The GUID in the registry serves as the service ID. A language whose service is missing or
    // offers no colourable items adds nothing.
    if (SUCCEEDED(env_->QueryService(*guid, provider.Put()))) AddDefaultItems(GUID_TextEditorColorCategory, provider.Get());
  }
}

// Returns a copy, so the built-in fallbacks added here do not get into defaults_. An unknown
// category gives an empty one rather than an error.
FontAndColorStorage::Category FontAndColorStorage::Defaults(const GUID& category) {
  if (category == GUID_TextEditorColorCategory) AddLanguageServiceDefaults();
  Category cat = defaults_[kx::com::FormatGuid(category)];
  if (category == GUID_TextEditorFontCategory && !cat.font) cat.font = Font{kDefaultFace, kDefaultPointSize};
  if (category == GUID_TextEditorColorCategory && !cat.items.count(u"Plain Text"))
    cat.items[u"Plain Text"] = {TRUE, ColorOfIndex(CI_USERTEXT_FG), TRUE, ColorOfIndex(CI_USERTEXT_BK), TRUE, 0};
  return cat;
}

HRESULT FontAndColorStorage::OpenCategory(REFGUID rguidCategory, DWORD fFlags) {
  // Asking language services for their items may load packages: not under the lock.
  if (rguidCategory == GUID_TextEditorColorCategory) {
    bool load;
    {
      std::lock_guard lock(mu_);
      load = !language_defaults_loaded_;
    }
    // Once this has run, the call that Defaults makes under the lock returns at once.
    if (load) AddLanguageServiceDefaults();
  }
  std::lock_guard lock(mu_);
  Category cat = Defaults(rguidCategory);
  if (!(fFlags & FCSF_LOADDEFAULTS)) {
    auto user = ReadSettings(SettingsFile());
    if (auto it = user.find(kx::com::FormatGuid(rguidCategory)); it != user.end()) {
      if (it->second.font) cat.font = it->second.font;
      // A saved item replaces the default as a whole, not field by field, which is why SetItem
      // saves merged items.
      for (const auto& [name, info] : it->second.items) cat.items[name] = info;
    }
  }
  // Opening a second category simply takes the place of the first; no CloseCategory is needed in
  // between.
  open_ = rguidCategory;
  open_flags_ = fFlags;
  current_ = std::move(cat);
  return S_OK;
}

HRESULT FontAndColorStorage::CloseCategory() {
  std::lock_guard lock(mu_);
  open_.reset();
  current_ = {};
  return S_OK;
}

// Either pointer may be null. A category without a font still gives S_OK, with zeroed results
// whose validity flags are off.
HRESULT FontAndColorStorage::GetFont(LOGFONTW* pLOGFONT, FontInfo* pInfo) {
  std::lock_guard lock(mu_);
  if (!open_) return E_UNEXPECTED;
  if (pInfo) {
    *pInfo = {};
    if (current_.font) {
      // A fresh string, which the caller has to free, as is usual for a BSTR handed out.
      pInfo->bstrFaceName = kx::com::AllocBstr(current_.font->face);
      pInfo->wPointSize = current_.font->point_size;
      pInfo->bFaceNameValid = 1;
      pInfo->bPointSizeValid = 1;
    }
  }
  if (pLOGFONT) {
    *pLOGFONT = {};
    if (current_.font) {
      // A negative height means character height rather than cell height. The point size goes in
      // unscaled, so 10 gives -10.
      pLOGFONT->lfHeight = -LONG(current_.font->point_size);
      pLOGFONT->lfWeight = 400;
      // lfFaceName holds 32 characters; cutting at 31 leaves the last one as the zero terminator
      // set by the clearing above.
      auto face = current_.font->face.substr(0, 31);
      std::copy(face.begin(), face.end(), pLOGFONT->lfFaceName);
    }
  }
  return S_OK;
}

HRESULT FontAndColorStorage::GetItem(LPCOLESTR szName, ColorableItemInfo* pInfo) {
  if (!szName || !pInfo) return E_POINTER;
  std::lock_guard lock(mu_);
  if (!open_) return E_UNEXPECTED;
  auto it = current_.items.find(szName);
  // The name must match exactly; an item that neither the defaults nor the user's settings know
  // gives E_FAIL.
  if (it == current_.items.end()) return E_FAIL;
  *pInfo = it->second;
  return S_OK;
}

HRESULT FontAndColorStorage::SetFont(const FontInfo* pInfo) {
  if (!pInfo) return E_POINTER;
  std::lock_guard lock(mu_);
  if (!open_) return E_UNEXPECTED;
  if (open_flags_ & FCSF_READONLY) return E_ACCESSDENIED;
  // Read afresh rather than taken from the time of opening, so that settings other processes have
  // saved since are kept.
  auto settings = ReadSettings(SettingsFile());
  auto& cat = settings[kx::com::FormatGuid(*open_)];
  // Starts from the saved font, then the open one, then the built-in one, so a partial change
  // keeps the rest: size 12 alone turns Courier New 10 into Courier New 12.
  Font font = cat.font.value_or(current_.font.value_or(Font{kDefaultFace, kDefaultPointSize}));
  if (pInfo->bFaceNameValid && pInfo->bstrFaceName) font.face = std::u16string(kx::com::BstrView(pInfo->bstrFaceName));
  if (pInfo->bPointSizeValid && pInfo->wPointSize) font.point_size = pInfo->wPointSize;
  cat.font = font;
  try {
    WriteSettings(SettingsFile(), settings);
  } catch (const std::exception&) {
    return E_FAIL;
  }
  // Reached only after the file was written, so a failed save leaves the open view as it was.
  current_.font = font;
  return S_OK;
}

HRESULT FontAndColorStorage::SetItem(LPCOLESTR szName, const ColorableItemInfo* pInfo) {
  if (!szName || !pInfo) return E_POINTER;
  std::lock_guard lock(mu_);
  if (!open_) return E_UNEXPECTED;
  if (open_flags_ & FCSF_READONLY) return E_ACCESSDENIED;
  auto settings = ReadSettings(SettingsFile());
  auto& items = settings[kx::com::FormatGuid(*open_)].items;
  // The base is the item as now seen, defaults included. If only a new foreground is given, the
  // background and flags are saved along with it and are still there when the saved item replaces
  // the default on the next opening.
  ColorableItemInfo merged = current_.items.count(szName) ? current_.items[szName] : ColorableItemInfo{};
  if (pInfo->bForegroundValid) merged.bForegroundValid = TRUE, merged.crForeground = pInfo->crForeground;
  if (pInfo->bBackgroundValid) merged.bBackgroundValid = TRUE, merged.crBackground = pInfo->crBackground;
  if (pInfo->bFontFlagsValid) merged.bFontFlagsValid = TRUE, merged.dwFontFlags = pInfo->dwFontFlags;
  items[szName] = merged;
  try {
    WriteSettings(SettingsFile(), settings);
  } catch (const std::exception&) {
    return E_FAIL;
  }
  current_.items[szName] = merged;
  return S_OK;
}

}  // namespace kx::host
