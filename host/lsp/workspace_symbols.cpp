// workspace/symbol: the classes, methods and functions of the Python projects in the
// workspace folders, read from the object browser's library. The first request opens
// an environment with the project package and every .pythonproj file found in the
// folders (a few levels deep), as the IDE would open them in one solution.
#include <algorithm>
#include <filesystem>

#include "common/fileurl.h"
#include "common/text.h"
#include "host/lsp/protocol.h"
#include "host/lsp/server.h"
#include "host/shell/environment.h"
#include "host/shell/object_manager.h"
#include "platform/vsip/package.h"
#include "platform/vsip/project.h"

namespace kx::lsp {

namespace {

namespace fs = std::filesystem;

// The project package and its project type, as the package registers them.
constexpr GUID kPythonPackage = kx::com::Guid("CE18395E-7E02-442F-9653-321CEF560653");
constexpr GUID kPythonProjectType = kx::com::Guid("6021F4C0-62D6-4BDA-8A89-4D7F5EB4B402");
// Workspace folders are depth 0, so project files are found up to four folders below them. The
// limit also ends a walk through links that lead back up.
constexpr int kMaxDepth = 4;
// Symbol kinds as the protocol numbers them.
constexpr int kSymbolClass = 5, kSymbolMethod = 6, kSymbolFunction = 12;

void FindProjects(const fs::path& dir, int depth, std::vector<fs::path>* out) {
  // The error code overloads keep an unreadable folder from throwing: its own loop ends and the
  // search goes on with its siblings.
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    // Folders whose name starts with a dot, such as .git, are not entered.
    if (it->is_directory(ec) && depth < kMaxDepth && p.filename().string()[0] != '.') FindProjects(p, depth + 1, out);
    else if (p.extension() == ".pythonproj") out->push_back(p);
  }
}

// Finds the query anywhere in the name, ignoring the case of ASCII letters, so "own" finds
// "DropDown". An empty query matches every name.
bool Matches(const std::u16string& name, const std::u16string& query) {
  return query.empty() || kx::AsciiLower(name).find(kx::AsciiLower(query)) != std::u16string::npos;
}

// Walks the whole tree, since a node that does not match may have children that do. The container
// name and the in_class flag describe the parent: "bark" directly under class "Dog" becomes a
// method with container "Dog", while a member under anything but a class becomes a function.
void Collect(const kx::host::BrowseNode& n, const std::u16string& query, const std::string& container, bool in_class,
             Json* out) {
  if (n.list_type == LLT_CLASSES || n.list_type == LLT_MEMBERS) {
    if (Matches(n.name, query)) {
      // The library gives a line but no column, so the range is empty and sits at the start of the
      // line.
      Json range = {{"start", {{"line", n.line}, {"character", 0}}}, {"end", {{"line", n.line}, {"character", 0}}}};
      int kind = n.list_type == LLT_CLASSES ? kSymbolClass : in_class ? kSymbolMethod : kSymbolFunction;
      out->push_back({{"name", kx::WideToAnsi(n.name)},
                      {"kind", kind},
                      {"containerName", container},
                      {"location", {{"uri", kx::PathToFileUrl(kx::WideToAnsi(n.file))}, {"range", range}}}});
    }
  }
  for (const auto& c : n.children) Collect(c, query, kx::WideToAnsi(n.name), n.list_type == LLT_CLASSES, out);
}

// The paths of a list of WorkspaceFolder objects (those with a uri).
std::vector<std::string> FolderPaths(const Json& list) {
  // Anything but an array gives an empty list, and entries without a string uri are skipped.
  std::vector<std::string> out;
  if (list.is_array())
    for (const auto& f : list)
      if (f.is_object() && f.contains("uri") && f["uri"].is_string())
        out.push_back(kx::FileUrlToPath(f["uri"].get<std::string>()));
  return out;
}

}  // namespace

// An environment apart from the server's own host, kept between requests so the projects are
// opened once. The shared pointer in Server lets the type stay incomplete outside this file.
struct Server::SymbolWorkspace {
  kx::host::Environment env;
};

void Server::RememberWorkspaceFolders(const Json& params) {
  if (!params.is_object()) return;
  auto folders = params.find("workspaceFolders");
  // An array wins over rootUri even when it is empty. A null or absent member falls through to
  // rootUri.
  if (folders != params.end() && folders->is_array()) {
    workspaceFolders_ = FolderPaths(*folders);
  } else if (auto root = params.find("rootUri"); root != params.end() && root->is_string()) {
    workspaceFolders_.push_back(kx::FileUrlToPath(root->get<std::string>()));
  }
}

void Server::DidChangeWorkspaceFolders(const Json& params) {
  if (!params.is_object() || !params.contains("event") || !params["event"].is_object()) return;
  const Json& event = params["event"];
  // A member missing from the event counts as an empty list.
  auto paths = [&](const char* member) {
    auto list = event.find(member);
    return list == event.end() ? std::vector<std::string>() : FolderPaths(*list);
  };
  // Removals come first, so a folder named in both lists stays. Paths are compared as exact
  // strings, and the check on adding keeps a folder from being listed and searched twice.
  for (const std::string& gone : paths("removed")) std::erase(workspaceFolders_, gone);
  for (std::string& added : paths("added"))
    if (std::find(workspaceFolders_.begin(), workspaceFolders_.end(), added) == workspaceFolders_.end())
      workspaceFolders_.push_back(std::move(added));
  projects_->set_workspaceFolders(workspaceFolders_);
  // The projects are looked for again, in the new folders, at the next workspace/symbol.
  symbols_.reset();
}

Json Server::WorkspaceSymbol(const Json& params) {
  std::u16string query = kx::AnsiToWide(params.is_object() && params.contains("query") ? StringMember(params, "query") : "");
  if (!symbols_) {
    // Set before the package is loaded, so neither a failed load nor the folder search is repeated
    // on later requests. A change of workspace folders resets it, and until then new project files
    // go unnoticed.
    symbols_ = std::make_shared<SymbolWorkspace>();
    kx::com::ComPtr<IVsPackage> package;
    kx::com::ComPtr<IVsSolution> solution;
    if (SUCCEEDED(symbols_->env.LoadPackage(kPythonPackage, package.Put())) &&
        SUCCEEDED(symbols_->env.QueryService(SID_SVsSolution, solution.Put()))) {
      std::vector<fs::path> projects;
      for (const auto& f : workspaceFolders_) FindProjects(f, 0, &projects);
      for (const auto& p : projects) {
        kx::com::ComPtr<IVsHierarchy> h;
        std::u16string file = kx::AnsiToWide(p.string());
        // A project that cannot be opened is logged and the others still go in, so one bad file
        // does not cost the whole answer.
        if (FAILED(solution->CreateProject(kPythonProjectType, file.c_str(), nullptr, nullptr, CPF_OPENFILE,
                                           IVsHierarchy::iid, reinterpret_cast<void**>(h.Put()))))
          Log("workspace/symbol: cannot open " + p.string());
      }
    } else {
      Log("workspace/symbol: the project package is not registered; run `kestrix register`");
    }
  }
  Json out = Json::array();
  // Without an object manager the loop runs over an empty list and the reply is an empty array,
  // not an error.
  auto* objects = symbols_->env.Builtin<kx::host::ObjectManager>();
  for (auto& m : objects ? objects->Managers() : std::vector<kx::com::ComPtr<IVsLibraryMgr>>{}) {
    kx::com::ComPtr<IVsLibrary> library;
    // Only the first library of each manager is read.
    if (FAILED(m->GetLibraryAt(0, library.Put()))) continue;
    std::vector<kx::host::BrowseNode> tree;
    kx::host::ObjectManager::Browse(library.Get(), &tree);
    // A root has no parent, so its own name is passed as the container for it.
    for (const auto& n : tree) Collect(n, query, kx::WideToAnsi(n.name), false, &out);
  }
  return out;
}

}  // namespace kx::lsp
