#pragma once
// The file filter of the add-item dialog, built from the Python file extensions of
// the machine settings ("Extensions", e.g. ".py;.pyw") and the UI library's text 4.
#include <string>
#include <string_view>

namespace kx::project {

// ".py;.pyw" gives "*.py, *.pyw": each "." starts a pattern "*.", "*" and ";" go.
std::u16string ExtensionPatterns(std::u16string_view extensions);
// Text 4 up to and including its first "(", the patterns, ");", the patterns again.
// Empty when there are no extensions or the text holds no "(".
std::u16string BuildAddItemFilter(std::u16string_view text4, std::u16string_view extensions);
// The filter for this process, built once from the settings and the UI library.
const std::u16string& AddItemFilter();

}  // namespace kx::project
