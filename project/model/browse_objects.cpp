/*
 * Serves the properties of a Python project and of its file items to automation clients, as text,
 * dates, sizes and flags. A call arrives through a dispatch table, checks its out pointer, then
 * checks that the project is open or the item still alive, and reads the answer afresh from the
 * project model, the disk or the registry. Both objects hold a counted reference on the project,
 * so a client may keep them past its close; most members then fail instead of touching closed
 * state. Renames are passed on to the project.
 */
#include "project/model/browse_objects.h"

#include "common/text.h"
#include "platform/com/bstr.h"
#include "platform/win/fileinfo.h"
#include "platform/win/registry.h"
#include "project/launch/config_props.h"
#include "project/model/config_provider.h"
#include "project/model/project.h"
#include "project/model/ui_strings.h"

namespace kx::project {

namespace {

std::filesystem::path Native(std::u16string_view p) { return std::filesystem::path(WideToAnsi(p)); }

// Hands the caller a newly allocated BSTR to free. A failed allocation leaves null in the out
// parameter and becomes E_OUTOFMEMORY.
HRESULT PutText(BSTR* out, std::u16string_view s) {
  if (!out) return E_POINTER;
  *out = com::AllocBstr(s);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Days from 1899-12-30 to a civil date (proleptic Gregorian).
long DaysFromEpoch(int y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the previous year, which puts the leap day
  // at the very end of a counted year.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years too, so the year within
  // the 400-year era stays in 0 to 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March: 1 March gives 0, and 29 February gives (153 * 11 + 2) /
  // 5 + 29 - 1 = 365.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;  // days since 1970-01-01
}

}  // namespace

// Keeps the trailing separator: "C:\proj\a.py" gives "C:\proj\". A path without a separator gives
// an empty string.
std::u16string FolderPart(std::u16string_view path) {
  auto pos = path.find_last_of(u"\\/");
  return pos == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, pos + 1));
}

// Unpacks the packed DOS fields, whose seconds come in steps of two, into whole days plus a
// fraction of a day. Date 0x5A21 is 2025-01-01 and time 0x6000 is 12:00, which together give
// 45658.5.
double DosToAutomationDate(std::uint16_t date, std::uint16_t time) {
  int year = 1980 + (date >> 9);
  unsigned month = (date >> 5) & 15, day = date & 31;
  unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  // Both counts start at 1970-01-01, so that base cancels out; 1899-12-30 itself counts as -25569.
  long days = DaysFromEpoch(year, month, day) - DaysFromEpoch(1899, 12, 30);
  return static_cast<double>(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

// Looks up the extension's class under HKEY_CLASSES_ROOT, then that class's description. The
// generic text built from the extension is the answer when either step finds nothing.
std::u16string FileTypeText(std::u16string_view file_name) {
  auto dot = file_name.rfind(u'.');
  if (dot == std::u16string_view::npos) return UiString(24);
  std::u16string ext(file_name.substr(dot + 1));
  std::u16string text = FormatUiString(25, ext);
  try {
    auto cls = win::registry::GetString(win::Hive::ClassesRoot, "." + WideToAnsi(ext));
    if (!cls || cls->empty() || cls->size() > 260) return text;
    auto type = win::registry::GetString(win::Hive::ClassesRoot, *cls);
    if (type) return AnsiToWide(*type);
  } catch (const std::exception&) {
    // A registry that cannot be read leaves the default text.
  }
  return text;
}

// ---- project browse object -----------------------------------------------------

CProjectBrowseObject::CProjectBrowseObject(CPythonProject* project) : project_(project) { project_->AddRef(); }
CProjectBrowseObject::~CProjectBrowseObject() { project_->Release(); }

const com::DispatchTable<PythonProject>& CProjectBrowseObject::DispatchMembers() const {
  using I = PythonProject;
  // Built once and shared by all instances. The getter and setter of a property carry the same
  // dispatch id, and id 0 makes Name the default member.
  static const com::DispatchTable<I> table{
      com::PropertyGet("Name", 0, &I::get_Name),
      com::PropertyPut("Name", 0, &I::put_Name),
      com::PropertyGet("ProjectPath", 1, &I::get_ProjectPath),
      com::PropertyGet("IsDirty", 2, &I::get_IsDirty, {VT_BOOL}),
      com::PropertyPut("IsDirty", 2, &I::put_IsDirty, {VT_BOOL}),
      com::PropertyGet("ProjectConfig", 3, &I::get_ProjectConfig)};
  return table;
}

HRESULT CProjectBrowseObject::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (!project_->IsOpen()) return E_UNEXPECTED;
  return PutText(name, project_->Root()->Caption());
}

HRESULT CProjectBrowseObject::put_Name(BSTR name) {
  if (!project_->IsOpen()) return E_UNEXPECTED;
  return project_->RenameProject(com::BstrView(name));
}

HRESULT CProjectBrowseObject::get_ProjectPath(BSTR* path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  if (!project_->IsOpen()) return E_UNEXPECTED;
  return PutText(path, project_->Folder());
}

HRESULT CProjectBrowseObject::get_IsDirty(VARIANT_BOOL* dirty) {
  if (!dirty) return E_POINTER;
  *dirty = project_->IsDirty() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CProjectBrowseObject::put_IsDirty(VARIANT_BOOL dirty) {
  project_->SetDirty(dirty == VARIANT_TRUE);
  return S_OK;
}

HRESULT CProjectBrowseObject::get_ProjectConfig(IDispatch** config) {
  if (!config) return E_POINTER;
  *config = nullptr;
  if (!project_->IsOpen() || !project_->Provider()) return E_FAIL;
  // The first configuration that supports IProjectConfigProps wins; Detach passes its reference to
  // the caller, who must release it.
  for (const auto& c : project_->Provider()->Configs()) {
    com::ComPtr<IProjectConfigProps> props;
    if (SUCCEEDED(c->QueryInterface(IProjectConfigProps::iid, reinterpret_cast<void**>(props.Put())))) {
      *config = props.Detach();
      return S_OK;
    }
  }
  return E_FAIL;
}

// ---- file browse object --------------------------------------------------------

ProjectPackageHierItemProps::ProjectPackageHierItemProps(CPythonProject* project, CHierItem* item)
    : project_(project), item_(item) {
  project_->AddRef();
}
ProjectPackageHierItemProps::~ProjectPackageHierItemProps() { project_->Release(); }

// The item is held as a plain pointer without ownership and can be deleted while a client still
// has this object. Members that need it must therefore call this each time and treat null as gone,
// rather than use item_ directly.
CHierItem* ProjectPackageHierItemProps::Item() const {
  return project_->IsOpen() && IsLiveItem(item_) ? item_ : nullptr;
}

const com::DispatchTable<File>& ProjectPackageHierItemProps::DispatchMembers() const {
  using I = File;
  // VARIANT_BOOL is a short and DATE a double in C++, so the explicit variant types are what tell
  // these properties apart from plain numbers.
  static const com::DispatchTable<I> table{
      com::PropertyGet("Name", 0, &I::get_Name),
      com::PropertyPut("Name", 0, &I::put_Name),
      com::PropertyGet("FilePath", 1, &I::get_FilePath),
      com::PropertyGet("IsOutput", 2, &I::get_IsOutput, {VT_BOOL}),
      com::PropertyGet("ModifiedDate", 3, &I::get_ModifiedDate, {VT_DATE}),
      com::PropertyGet("Size", 4, &I::get_Size),
      com::PropertyGet("FileType", 5, &I::get_FileType),
      com::PropertyGet("ReadOnly", 6, &I::get_ReadOnly, {VT_BOOL}),
      com::PropertyPut("ReadOnly", 6, &I::put_ReadOnly, {VT_BOOL})};
  return table;
}

HRESULT ProjectPackageHierItemProps::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  CHierItem* item = Item();
  if (!item) return E_UNEXPECTED;
  return PutText(name, item->FileName());
}

HRESULT ProjectPackageHierItemProps::put_Name(BSTR name) {
  CHierItem* item = Item();
  if (!item) return E_UNEXPECTED;
  return project_->RenameFileItem(item, com::BstrView(name));
}

HRESULT ProjectPackageHierItemProps::get_FilePath(BSTR* path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  CHierItem* item = Item();
  if (!item) return E_UNEXPECTED;
  // Clients get the folder with its trailing separator, not the file's full path.
  return PutText(path, FolderPart(item->FullPath()));
}

HRESULT ProjectPackageHierItemProps::get_IsOutput(VARIANT_BOOL* output) {
  if (!output) return E_POINTER;
  *output = VARIANT_FALSE;
  return S_OK;
}

// The result is preset to 1.0, that is 1899-12-31, and keeps that value when the item is gone or
// the file's time cannot be read.
HRESULT ProjectPackageHierItemProps::get_ModifiedDate(DOUBLE* date) {
  if (!date) return E_POINTER;
  *date = 1.0;
  CHierItem* item = Item();
  if (!item) return E_UNEXPECTED;
  auto dos = win::FileDosDateTime(Native(item->FullPath()));
  if (!dos) return E_FAIL;
  *date = DosToAutomationDate(dos->date, dos->time);
  return S_OK;
}

HRESULT ProjectPackageHierItemProps::get_Size(DOUBLE* size) {
  if (!size) return E_POINTER;
  *size = 0;
  CHierItem* item = Item();
  if (!item) return E_UNEXPECTED;
  auto bytes = win::FileSize(Native(item->FullPath()));
  if (!bytes) return E_FAIL;
  *size = static_cast<double>(static_cast<std::uint32_t>(*bytes));
  return S_OK;
}

HRESULT ProjectPackageHierItemProps::get_FileType(BSTR* type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  CHierItem* item = Item();
  if (!item) return E_UNEXPECTED;
  return PutText(type, FileTypeText(item->FileName()));
}

HRESULT ProjectPackageHierItemProps::get_ReadOnly(VARIANT_BOOL* read_only) {
  if (!read_only) return E_POINTER;
  *read_only = VARIANT_FALSE;
  CHierItem* item = Item();
  if (!item) return E_UNEXPECTED;
  auto path = Native(item->FullPath());
  // Checked first so that a missing file is reported as a failure and not as a writable file.
  if (!win::FileExists(path)) return E_FAIL;
  *read_only = win::IsReadOnly(path) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Changes the attribute of the file on disk; any nonzero value sets it.
HRESULT ProjectPackageHierItemProps::put_ReadOnly(VARIANT_BOOL read_only) {
  CHierItem* item = Item();
  if (!item) return E_UNEXPECTED;
  return win::SetReadOnly(Native(item->FullPath()), read_only != VARIANT_FALSE) ? S_OK : E_FAIL;
}

}  // namespace kx::project
