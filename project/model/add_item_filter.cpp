/*
 * Rewrites the machine's extension list as file patterns and splices them into a UI text to get
 * the dialog filter.
 */
#include "project/model/add_item_filter.h"

#include "common/text.h"
#include "platform/win/registry.h"
#include "project/model/ui_strings.h"

namespace kx::project {

std::u16string ExtensionPatterns(std::u16string_view extensions) {
  std::u16string out;
  for (char16_t c : extensions) {
    if (c == u'.') out += out.empty() ? u"*." : u", *.";
    else if (c != u'*' && c != u';') out += c;
  }
  return out;
}

std::u16string BuildAddItemFilter(std::u16string_view text4, std::u16string_view extensions) {
  std::u16string patterns = ExtensionPatterns(extensions);
  std::size_t open = text4.find(u'(');
  if (patterns.empty() || open == std::u16string_view::npos) return {};
  // What follows the "(" in the text is dropped: "Python (x)" with ".py" gives "Python
  // (*.py);*.py".
  return std::u16string(text4.substr(0, open + 1)) + patterns + u");" + patterns;
}

const std::u16string& AddItemFilter() {
  // Built on the first call; a missing registry value gives no patterns and so an empty filter.
  static const std::u16string filter = [] {
    auto ext = win::registry::GetString(win::Hive::LocalMachine, "SOFTWARE\\Mavrel\\Kestrix", "Extensions");
    return BuildAddItemFilter(UiString(4), AnsiToWide(ext.value_or(std::string())));
  }();
  return filter;
}

}  // namespace kx::project
