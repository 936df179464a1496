#pragma once
// The interpreter's own help text for a Python keyword, symbol, topic or
// builtin, as pydoc prints it. Nothing else is looked up, so no module of the
// user's is ever imported to answer.
#include <map>
#include <optional>
#include <string>

namespace kx::lsp {

class PythonHelp {
 public:
  explicit PythonHelp(std::string interpreter = "python3") : interpreter_(std::move(interpreter)) {}
  // The text, or nothing when the word has no such help (or Python cannot run).
  std::optional<std::string> Text(const std::string& word);

 private:
  std::string interpreter_;
  std::map<std::string, std::optional<std::string>> cache_;
};

}  // namespace kx::lsp
