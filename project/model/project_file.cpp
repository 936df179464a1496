// The project file: loading and saving through IPersistFileFormat, stored item
// paths, and the XML layout of a .pythonproj file.
#include <unistd.h>

#include <filesystem>

#include "common/paths.h"
#include "common/text.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/guid.h"
#include "platform/win/fileinfo.h"
#include "platform/win/ui.h"
#include "project/model/config_provider.h"
#include "project/model/project.h"
#include "project/model/ui_strings.h"

namespace kx::project {

namespace {

// Loads a project from disk into the item tree, the path index, the configurations and the startup
// services, and writes them back as XML. Load picks the route: an empty file is a new project, a
// file the XML parser accepts goes to LoadXml, and one it refuses goes to LoadLegacy. Save settles
// the target and a rename, then WriteFile produces the document. LoadXml and WriteFile share one
// layout, so an element or attribute changed in one has to change in the other. Item paths are
// stored against folder_, and root_ must exist before loading or saving.
constexpr HRESULT kFileNotFound = kx_hr(0x80070002);

// Owns a BSTR for the length of a scope, which lets a literal be passed straight to a DOM call.
// Copying is deleted because two owners would free the same string twice; the conversion lends the
// pointer, so a callee must not free it.
class Bstr {
 public:
  explicit Bstr(std::u16string_view s) : b_(com::AllocBstr(s)) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

// A missing map, a missing attribute and an empty attribute all come back as an empty string, so
// callers cannot tell them apart. The test is against S_OK and not FAILED because getNamedItem
// answers a missing name with S_FALSE, which is a success code.
std::u16string Text(IXMLDOMNamedNodeMap* map, BSTR name) {
  com::ComPtr<IXMLDOMNode> attr;
  if (!map || map->getNamedItem(name, attr.Put()) != S_OK || !attr) return {};
  BSTR text = nullptr;
  if (FAILED(attr->get_text(&text))) return {};
  std::u16string out(com::OleStrView(text));
  // The text belongs to the caller of get_text and is freed once out holds its own copy.
  SysFreeString(text);
  return out;
}
std::u16string Text(IXMLDOMNamedNodeMap* map, const char16_t* name) { return Text(map, Bstr(name)); }

// Returns a null list when there is no start node or the query fails; ForEach accepts that as
// nothing to visit.
com::ComPtr<IXMLDOMNodeList> Nodes(IXMLDOMNode* from, const char16_t* path) {
  com::ComPtr<IXMLDOMNodeList> list;
  if (from) from->selectNodes(Bstr(path), list.Put());
  return list;
}

// Calls f for the nodes in list order until f returns false. A node that cannot be fetched is
// skipped and does not end the walk. The node pointer is valid during the call only, since its
// reference is dropped afterwards.
template <class F>
void ForEach(IXMLDOMNodeList* list, F f) {
  LONG n = 0;
  if (!list || FAILED(list->get_length(&n))) return;
  for (LONG i = 0; i < n; ++i) {
    com::ComPtr<IXMLDOMNode> node;
    if (list->get_item(i, node.Put()) != S_OK || !node) continue;
    if (!f(node.Get())) break;
  }
}

com::ComPtr<IXMLDOMNamedNodeMap> Attributes(IXMLDOMNode* node) {
  com::ComPtr<IXMLDOMNamedNodeMap> map;
  node->get_attributes(map.Put());
  return map;
}

void ShowInvalidFormat() { win::MessageBox("Kestrix", "Invalid Project File Format ", win::Buttons::Ok); }

std::filesystem::path Native(std::u16string_view p) { return std::filesystem::path(WideToAnsi(p)); }

}  // namespace

HRESULT CPythonProject::GetClassID(CLSID* id) {
  if (!id) return E_INVALIDARG;
  *id = CLSID_PythonProject;
  return S_OK;
}

// Reports the root item's flag, which LoadXml and Save clear and InitNew sets; documents open in
// editors are not asked.
HRESULT CPythonProject::IsDirty(BOOL* dirty) {
  if (!root_) return E_UNEXPECTED;
  if (!dirty) return E_INVALIDARG;
  *dirty = root_->dirty ? TRUE : FALSE;
  return S_OK;
}

HRESULT CPythonProject::InitNew(DWORD) {
  if (!root_) return E_UNEXPECTED;
  root_->dirty = true;
  return S_OK;
}

HRESULT CPythonProject::SaveCompleted(LPCOLESTR) { return root_ ? S_OK : E_UNEXPECTED; }

// The caller owns the returned name and frees it with CoTaskMemFree. One extra character is
// allocated for the terminator, so an empty file_ still yields a valid empty string.
HRESULT CPythonProject::GetCurFile(LPOLESTR* name, DWORD* format) {
  if (!name || !format) return E_INVALIDARG;
  *name = static_cast<LPOLESTR>(CoTaskMemAlloc((file_.size() + 1) * sizeof(OLECHAR)));
  if (!*name) return E_OUTOFMEMORY;
  std::copy(file_.begin(), file_.end(), *name);
  (*name)[file_.size()] = 0;
  *format = format_index_;
  return S_OK;
}

HRESULT CPythonProject::GetFormatList(LPOLESTR* list) {
  if (!root_) return E_UNEXPECTED;
  if (!list) return E_INVALIDARG;
  *list = nullptr;
  auto sfio = Service<IVsStructuredFileIO>(SID_SVsStructuredFileIO);
  if (!sfio) return E_FAIL;
  return sfio->BuildFormatList(UiString(2).c_str(), kProjectExtension, list);
}

HRESULT CPythonProject::Load(LPCOLESTR pname, DWORD mode, BOOL) {
  if (!root_) return E_UNEXPECTED;
  // Zero is the one open mode accepted; a caller that passes other storage mode flags is refused
  // before the file is touched.
  if (mode != 0) return E_INVALIDARG;
  if (!pname) return E_INVALIDARG;
  std::u16string file(com::OleStrView(pname));
  auto size = win::FileSize(Native(file));
  if (!size) {
    // The error text is set before returning so that the shell can show the file's name beside the
    // bare code.
    com::SetErrorText(u"Kestrix", FormatUiString(44, file) + u" (no such file)");
    return kFileNotFound;
  }
  // An empty file is not XML and would fail to parse, so it is handled before the parser is
  // created. Nothing is read, and the project starts without files or configurations from disk.
  if (*size == 0) {
    version_ = kNewProjectVersion;  // a new project from an empty template
    return S_OK;
  }
  com::ComPtr<IXMLDOMDocument2> doc;
  HRESULT hr = CoCreateInstance(CLSID_XMLDOMDocument, nullptr, CLSCTX_INPROC_SERVER, KX_IID_PPV_ARGS(doc.Put()));
  if (FAILED(hr)) return hr;
  // Loading must be synchronous: otherwise load could return before the tree is complete and
  // LoadXml would read a partial document.
  doc->put_async(VARIANT_FALSE);
  com::Variant source(std::u16string_view{file});
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = doc->load(source, &ok);
  // Both values are tested because a parse error can come back as a success code with ok left
  // false.
  if (FAILED(hr) || ok != VARIANT_TRUE) {
    hr = LoadLegacy(file);
    if (FAILED(hr)) return hr;
  } else {
    hr = LoadXml(file, doc.Get());
    if (FAILED(hr)) return hr;
  }
  // Relative paths the user types in the project resolve against its folder.
  if (!folder_.empty() && chdir(WideToAnsi(folder_).c_str()) != 0) {
    // Not fatal: the project is loaded, only the working folder stays where it was.
  }
  return S_OK;
}

HRESULT CPythonProject::AddStoredFile(const std::u16string& stored, bool relative) {
  // A relative path is taken from the project folder even when its entry is not marked
  // relative: an item's full path is absolute, and the next save marks it relative.
  bool resolved = IsRelativePath(stored);
  // The second argument tells AddExistingFile whether to skip normalizing. A relative entry skips
  // it, so ResolveStoredItemPath has to deliver the spelling that the path index uses; an absolute
  // entry such as one marked F is normalized there.
  return AddExistingFile(ResolveStoredItemPath(folder_, stored, relative || resolved), resolved);
}

// Fills the project from a parsed document. The main element is looked up before any member is
// changed, so a refused document leaves the project's state alone. Damaged file, service and
// configuration entries do not fail the load: they are skipped, or end the reading of their own
// section.
HRESULT CPythonProject::LoadXml(const std::u16string& file, IXMLDOMDocument2* doc) {
  com::ComPtr<IXMLDOMNode> proj;
  if (doc->selectSingleNode(Bstr(u"VisualStudioProject/pythonproj"), proj.Put()) != S_OK || !proj) {
    // Well-formed, but not a project file: refused as one, and left as it is.
    ShowInvalidFormat();
    com::SetErrorText(u"Kestrix", file + u": no VisualStudioProject/pythonproj element");
    return E_FAIL;
  }
  auto files = Nodes(proj.Get(), u"files/file");
  auto configs = Nodes(proj.Get(), u"configurations/configuration");
  auto services = Nodes(proj.Get(), u"ProjStartupServices/ProjStartupService");

  auto attrs = Attributes(proj.Get());
  scc_[0] = Text(attrs.Get(), u"SccProjectName");
  scc_[1] = Text(attrs.Get(), u"SccLocalPath");
  scc_[2] = Text(attrs.Get(), u"SccAuxPath");
  scc_[3] = Text(attrs.Get(), u"SccProvider");
  version_ = Text(attrs.Get(), u"Version");

  LONG count = 0;
  if (files && SUCCEEDED(files->get_length(&count)) && count > 0) {
    // Room is made up front so that a large project does not rehash the index repeatedly while its
    // files are added one by one.
    by_path_.reserve(by_path_.size() + static_cast<std::size_t>(count));
    ReserveLiveItems(static_cast<std::size_t>(count));
  }
  // Built once outside the loop, since the overload taking a literal would allocate a new BSTR for
  // every file.
  const Bstr name_attr(u"name"), rel_attr(u"ProjRelPath");
  ForEach(files.Get(), [&](IXMLDOMNode* node) {
    auto a = Attributes(node);
    std::u16string name = Text(a.Get(), name_attr);
    std::u16string rel = Text(a.Get(), rel_attr);
    // An entry without ProjRelPath is skipped. Otherwise the first letter decides: T means
    // relative to the project folder, anything else does not.
    if (rel.empty()) return true;
    AddStoredFile(name, rel[0] == u'T');  // a duplicate is reported and skipped
    return true;
  });
  ForEach(services.Get(), [&](IXMLDOMNode* node) {
    auto a = Attributes(node);
    auto guid = com::ParseGuid(WideToAnsi(Text(a.Get(), u"ID")));
    // An ID that is missing, unreadable or all zeros adds no service.
    if (guid && *guid != GUID_NULL) AddStartupService(*guid);
    return true;
  });
  ForEach(configs.Get(), [&](IXMLDOMNode* node) {
    auto a = Attributes(node);
    std::u16string name = Text(a.Get(), u"name");
    // The name holds two halves around the first bar: Debug|Any gives Debug and Any.
    auto halves = SplitAtFirst(name, u'|');
    launch::PythonConfig* config =
        provider_->CreateConfig(std::u16string(halves.before), std::u16string(halves.after));
    if (FAILED(config->ReadSettings(node))) {
      // The configuration was already created in the provider, so a failed read has to take it out
      // again, or a half-filled one would be saved later.
      provider_->RemoveConfig(config);
      return false;  // later configurations are not read either
    }
    return true;
  });
  RegisterWithScc();
  // Cleared last, because adding the files above goes through AddExistingFile, which marks the
  // project dirty.
  root_->dirty = false;
  return S_OK;
}

// With no name the project is saved to its own file. With a name and remember set it is a save as,
// which renames the project first; with a name alone a copy is written and the project keeps its
// own file.
HRESULT CPythonProject::Save(LPCOLESTR pname, BOOL remember, DWORD format) {
  if (!root_) return E_UNEXPECTED;
  std::u16string target;
  if (pname) {
    target = com::OleStrView(pname);
    // Item paths are stored relative to folder_, so a project file written to another folder would
    // point at the wrong files.
    if (!PathsEqual(DriveAndDirectory(target), folder_))
      return ReportError(E_FAIL, 43, target);
    if (remember) {
      HRESULT hr = RenameProject(kx::FileName(target));
      if (FAILED(hr)) return hr;
    }
  } else {
    if (file_.empty()) return E_UNEXPECTED;
    target = file_;
  }
  HRESULT hr = WriteFile(target);
  if (FAILED(hr)) return hr;  // the project stays dirty and keeps its name
  if (remember) {
    format_index_ = format;
    if (pname) file_ = target;
  }
  // Writing a copy under another name does not clear the flag, since the project's own file still
  // lacks the changes.
  if (remember || !pname) root_->dirty = false;
  return hr;
}

// Writes the layout that LoadXml reads, using the current version number whatever version was
// loaded. Elements nest by call order, so each StartElement needs its EndElement, and attributes
// come before child elements.
HRESULT CPythonProject::WriteFile(const std::u16string& target) {
  com::ComPtr<IKxXmlWriter> w;
  HRESULT hr = CoCreateInstance(CLSID_KxXmlWriter, nullptr, CLSCTX_INPROC_SERVER, KX_IID_PPV_ARGS(w.Put()));
  if (FAILED(hr)) return hr;
  hr = w->Open(target.c_str());
  if (FAILED(hr)) return hr;
  w->StartDocument();
  w->StartElement(u"VisualStudioProject");
  w->StartElement(u"pythonproj");
  w->Attribute(u"Version", kNewProjectVersion);
  w->Attribute(u"SccProjectName", scc_[0].c_str());
  w->Attribute(u"SccLocalPath", scc_[1].c_str());
  w->Attribute(u"SccAuxPath", scc_[2].c_str());
  w->LastAttribute(u"SccProvider", scc_[3].c_str());
  w->StartElement(u"configurations");
  for (const auto& c : provider_->Configs()) {
    w->StartElement(u"configuration");
    // Written with Attribute and not LastAttribute, because WriteSettings goes on with the same
    // element.
    w->Attribute(u"name", c->CanonicalName().c_str());
    c->WriteSettings(w.Get());
    w->EndElement();
  }
  w->EndElement();
  w->StartElement(u"files");
  // Keeps the latest failure among the file entries while the loop goes on, so that the document
  // is still completed and closed before the error is returned.
  HRESULT files_hr = S_OK;
  for (CHierItem* c = root_->FirstChild(); c; c = c->NextSibling()) {
    // Hidden items and items that are not files stay out of the project file.
    if (!c->IsShown() || !c->IsFile()) continue;
    std::u16string stored = StoredItemPath(folder_, c->FullPath());
    w->StartElement(u"file");
    HRESULT h1 = w->Attribute(u"name", stored.c_str());
    HRESULT h2 = w->LastAttribute(u"ProjRelPath", IsRelativePath(stored) ? u"T" : u"F");
    w->EndElement();
    if (FAILED(h1)) files_hr = h1;
    else if (FAILED(h2)) files_hr = h2;
  }
  w->EndElement();
  w->StartElement(u"ProjStartupServices");
  for (const GUID& g : startup_) {
    w->StartElement(u"ProjStartupService");
    w->LastAttribute(u"ID", AnsiToWide(com::FormatGuid(g)).c_str());
    w->EndElement();
  }
  w->EndElement();
  // This and the next call close pythonproj and VisualStudioProject, opened at the top.
  w->EndElement();
  w->EndElement();
  w->EndDocument();
  // The file exists only once the writer has closed it: a failed close is a failed save.
  hr = w->Close();
  if (FAILED(hr)) return hr;
  return files_hr;
}

}  // namespace kx::project
