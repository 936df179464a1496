/*
 * Answers with the text a Python child process prints for a word, starting at most one process for
 * each word. Text rejects what is not a plain word, then tries the cache, and only then runs the
 * script. A standard exception while running it ends as no text.
 */
#include "host/lsp/python_help.h"

#include <cctype>
#include <exception>

#include "platform/win/pipe.h"
#include "platform/win/process.h"

namespace kx::lsp {
namespace {

// Isolated mode: neither the current directory nor the user's site packages
// are on the path. Only keywords, symbols, topics and builtins are answered.
constexpr const char* kScript = R"(import builtins, pydoc, sys
w = sys.argv[1]
h = pydoc.Helper
if w in h.keywords or w in h.symbols or w in h.topics:
    pydoc.help(w)
elif w.isidentifier() and hasattr(builtins, w):
    sys.stdout.write(pydoc.render_doc(getattr(builtins, w), "%s", renderer=pydoc.plaintext))
)";

bool IsWord(const std::string& w) {
  if (w.empty() || w.size() > 64) return false;
  for (char c : w)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

}  // namespace

std::optional<std::string> PythonHelp::Text(const std::string& word) {
  if (!IsWord(word)) return std::nullopt;
  if (auto it = cache_.find(word); it != cache_.end()) return it->second;
  std::optional<std::string> text;
  try {
    win::ProcessOptions o;
    o.argv = {interpreter_, "-I", "-c", kScript, word};
    o.std_in = win::Stdio::Null;
    o.std_out = win::Stdio::Pipe;
    o.std_err = win::Stdio::Null;
    o.show_console = false;
    auto p = win::Process::Start(o);
    auto out = p.TakeStdout();
    // Read to the end before waiting: a child facing a full pipe would never exit.
    std::string s = win::ReadAll(out.get());
    p.Wait();
    if (p.ExitCode() == 0 && !s.empty()) text = std::move(s);
  } catch (const std::exception&) {
  }
  // Failures are stored as well, so a word without help is not tried again.
  cache_[word] = text;
  return text;
}

}  // namespace kx::lsp
