/*
 * Loads the package's text library on first use and turns numbered texts into messages.
 * ReportError formats through FormatUiString, which reads through UiString, so a missing library
 * yields plain arguments instead of a failure.
 */
#include "project/model/ui_strings.h"

#include <mutex>
#include <optional>

#include "platform/com/errorinfo.h"
#include "platform/win/resources.h"

namespace kx::project {

namespace {

const std::optional<win::ResourceLibrary>& Library() {
  static std::once_flag once;
  static std::optional<win::ResourceLibrary> lib;
  // A failed load is remembered as well: later calls find the empty optional and do not try again.
  std::call_once(once, [] {
    try {
      lib = win::LoadResourceLibrary("kxprojectui", reinterpret_cast<const void*>(&UiString));
    } catch (const win::ResourceError&) {
      lib.reset();
    }
  });
  return lib;
}

}  // namespace

std::u16string UiString(unsigned id) {
  const auto& lib = Library();
  if (!lib) return {};
  return lib->String(id).value_or(std::u16string());
}

std::u16string FormatUiString(unsigned id, std::u16string_view arg, std::u16string_view arg2) {
  std::u16string text = UiString(id);
  if (text.empty()) text = u"%s";  // no library: the name or path at least
  std::u16string out;
  int used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u's') {
      // "%s in %s" with a and b gives "a in b"; a third "%s" would repeat the second argument.
      out += used++ == 0 ? arg : arg2;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

HRESULT ReportError(HRESULT hr, unsigned id, std::u16string_view arg, std::u16string_view arg2) {
  com::SetErrorText(u"Kestrix", FormatUiString(id, arg, arg2));
  return hr;
}

}  // namespace kx::project
