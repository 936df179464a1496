// `kestrix symbols`: a project's symbols as the object browser lists them, read from
// the Python library that the project package registers with the object manager.
#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

#include "apps/kestrix/command.h"
#include "apps/kestrix/project_workspace.h"
#include "common/text.h"
#include "host/shell/object_manager.h"
#include "platform/com/bstr.h"

namespace {

using kx::com::ComPtr;
using nlohmann::json;

// Lists a project's symbols by opening it in a workspace, taking the first library a library
// manager offers and letting ObjectManager::Browse fill trees of BrowseNode. Run then writes the
// trees either indented through Print or as JSON through AppendJson, both recursive and both
// naming kinds through KindOf. Names that failed to browse go to standard error without changing
// the exit code, so a partial listing still ends in kExitOk. Workspace errors end in the catch at
// the bottom of Run.
constexpr char kUsage[] =
    "Usage: kestrix symbols PROJECT.pythonproj [--json]\n"
    "\n"
    "Lists the project's Python files with their classes (and each class's methods)\n"
    "and top-level functions, each with its line (1-based), as the object browser\n"
    "shows them. Files are parsed, never imported or run. A file that cannot be read\n"
    "or parsed is listed without symbols and named on standard error.\n";

const char* KindOf(DWORD list_type) {
  switch (list_type) {
    case LLT_PROJECTS: return "project";
    case LLT_PACKAGE: return "file";
    case LLT_CLASSES: return "class";
    default: return "function";
  }
}

// The tree as JSON, written straight out (a document of a big project's symbols is
// too big to build as values first): objects with their keys in order, two spaces
// per level, each string as the JSON library writes it.
void AppendText(std::string* out, const std::string& text) {
  // Text without quotes, backslashes or control characters is copied as it is. Where char is
  // signed, bytes from 0x80 up are negative and fail this test too, so non-ASCII text goes through
  // the library.
  bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c != '"' && c != '\\'; });
  if (!plain) {
    // Escaped as the JSON library does; bytes that are not UTF-8 are replaced, not thrown.
    *out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  *out += '"';
  *out += text;
  *out += '"';
}

// The caller has already indented the opening brace; depth sets the keys and the closing brace. At
// depth 1 keys get 4 spaces and the brace 2; children open at 6 and are written at depth 3.
void AppendJson(std::string* out, const kx::host::BrowseNode& n, int depth) {
  const std::string pad(static_cast<std::size_t>(depth + 1) * 2, ' ');
  *out += "{\n";
  // A node without children has no "children" key at all, not an empty array.
  if (!n.children.empty()) {
    *out += pad + "\"children\": [\n";
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      if (i) *out += ",\n";
      *out += pad + "  ";
      AppendJson(out, n.children[i], depth + 2);
    }
    *out += "\n" + pad + "],\n";
  }
  *out += pad + "\"kind\": ";
  AppendText(out, KindOf(n.list_type));
  *out += ",\n";
  // Lines are stored from 0 and shown from 1, so 41 is written as 42. Projects and files have no
  // line.
  if (n.list_type != LLT_PROJECTS && n.list_type != LLT_PACKAGE)
    *out += pad + "\"line\": " + std::to_string(n.line + 1) + ",\n";
  *out += pad + "\"name\": ";
  AppendText(out, kx::WideToAnsi(n.name));
  *out += "\n" + std::string(static_cast<std::size_t>(depth) * 2, ' ') + "}";
}

void Print(const kx::host::BrowseNode& n, int depth, bool in_class) {
  std::cout << std::string(depth * 2, ' ');
  std::string kind = KindOf(n.list_type);
  // Only the text listing says "method"; the JSON keeps "function", where the enclosing class
  // tells them apart.
  if (kind == "function" && in_class) kind = "method";
  std::cout << kind << " " << kx::WideToAnsi(n.name);
  if (n.list_type != LLT_PROJECTS && n.list_type != LLT_PACKAGE) std::cout << "  (line " << n.line + 1 << ")";
  std::cout << "\n";
  // The flag looks at the direct parent only, so a function below another function stays a
  // "function".
  for (const auto& c : n.children) Print(c, depth + 1, n.list_type == LLT_CLASSES);
}

int Run(const kestrix::Args& args) {
  std::string path;
  bool as_json = false;
  for (const auto& a : args) {
    if (a == "--json") as_json = true;
    else if (path.empty() && !a.empty() && a[0] != '-') path = a;
    else {
      std::cerr << "kestrix symbols: unexpected argument '" << a << "'; see `kestrix symbols --help`\n";
      return kestrix::kExitUsage;
    }
  }
  if (path.empty()) {
    std::cerr << "kestrix symbols: name the project file; see `kestrix symbols --help`\n";
    return kestrix::kExitUsage;
  }
  try {
    kestrix::ProjectWorkspace ws;
    ws.Open(path);
    // May be null; the loop below then runs over an empty list and the missing library is
    // reported.
    auto* objects = ws.Env().Builtin<kx::host::ObjectManager>();
    ComPtr<IVsLibrary> library;
    // Stops at the first manager that yields a library at index 0; later ones are not asked.
    for (auto& m : objects ? objects->Managers() : std::vector<ComPtr<IVsLibraryMgr>>{})
      if (SUCCEEDED(m->GetLibraryAt(0, library.Put()))) break;
    if (!library) throw kestrix::WorkspaceError("no symbol library is registered with the object manager");
    std::vector<kx::host::BrowseNode> projects;
    std::vector<kx::host::BrowseFailure> failures;
    HRESULT hr = kx::host::ObjectManager::Browse(library.Get(), &projects, &failures);
    if (FAILED(hr)) throw kestrix::WorkspaceError("the library gave no project list: " + kestrix::Why(hr));
    std::u16string last;
    for (const auto& f : failures) {
      // Only neighbouring repeats are dropped: failures for a, a, b print two messages, while a,
      // b, a would print three.
      if (f.name == last) continue;  // a file's classes and functions fail alike
      last = f.name;
      std::cerr << "kestrix symbols: " << kx::WideToAnsi(f.name)
                << ": no symbols: " << (f.text.empty() ? kestrix::Why(f.hr) : kx::WideToAnsi(f.text)) << "\n";
    }
    if (as_json) {
      // An empty list is written as [] on one line; otherwise each project stands at depth 1
      // inside the brackets.
      std::string out = projects.empty() ? "[]" : "[\n";
      for (std::size_t i = 0; i < projects.size(); ++i) {
        if (i) out += ",\n";
        out += "  ";
        AppendJson(&out, projects[i], 1);
      }
      if (!projects.empty()) out += "\n]";
      std::cout << out << "\n";
    } else {
      for (const auto& p : projects) Print(p, 0, false);
    }
    return kestrix::kExitOk;
  } catch (const kestrix::WorkspaceError& e) {
    std::cerr << "kestrix symbols: " << e.what() << "\n";
    return kestrix::kExitFailure;
  }
}

// Registers the command when this object is constructed at program start.
const kestrix::CommandRegistration registration{
    {"symbols", "List a project's classes and functions, as the object browser shows them.", kUsage, &Run}};

}  // namespace
