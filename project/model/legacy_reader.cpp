// Converting a project file of the older sectioned format: a backup beside it, the
// sections read through the environment's structured-file service, then the
// project saved again as XML.
#include <filesystem>

#include "common/paths.h"
#include "common/text.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/guid.h"
#include "platform/win/ui.h"
#include "project/model/config_provider.h"
#include "project/model/project.h"
#include "project/model/ui_strings.h"

namespace kx::project {

namespace {

struct Entry {
  SectionEntryKind kind{};
  std::u16string name, value;
  com::ComPtr<IVsSectionReader> section;
};

// S_FALSE at the end of the section.
HRESULT Next(IVsSectionReader* r, Entry* e) {
  // The strings are the caller's to free once copied; SysFreeString accepts null.
  BSTR name = nullptr, value = nullptr;
  LONG number = 0;
  e->section.Reset();
  HRESULT hr = r->ReadNext(&e->kind, &name, &value, &number, e->section.Put());
  e->name = com::OleStrView(name);
  e->value = com::OleStrView(value);
  SysFreeString(name);
  SysFreeString(value);
  return hr;
}

}  // namespace

std::u16string LegacyBackupName(const std::u16string& file) {
  // Only the file name changes: a folder named after the extension would otherwise send
  // the backup into a folder that does not exist, and the conversion would run without one.
  std::u16string dir = DriveAndDirectory(file);
  // app.pythonproj becomes app.pythonproj.bak. A name without that text comes out unchanged, and
  // .bak is then appended, so the backup path always differs from the file's.
  std::u16string name = ReplaceAll(kx::FileName(file), u"pythonproj", u"pythonproj.bak");
  std::u16string backup = dir + name;
  return backup == file ? file + u".bak" : backup;
}

// The backup comes before any reading, as the final Save writes XML to the same path. Each known
// section fills the project directly: General the scc_ fields and version, Configurations the
// provider, Files the stored files, ProjStartupServices the services. Apart from a configuration
// whose settings fail to read, nothing is undone on failure, so a failed load can leave the
// project partly filled.
HRESULT CPythonProject::LoadLegacy(const std::u16string& file) {
  std::u16string backup = LegacyBackupName(file);
  std::error_code ec;
  if (std::filesystem::copy_file(WideToAnsi(file), WideToAnsi(backup), std::filesystem::copy_options::overwrite_existing,
                                 ec))
    win::MessageBox("Copying Project File",
                    "Updating project file format. A copy of the original project file has been made in " +
                        WideToAnsi(backup),
                    win::Buttons::Ok);

  auto fail = [&](HRESULT hr) {
    win::MessageBox("Kestrix", "Invalid Project File Format ", win::Buttons::Ok);
    com::SetErrorText(u"Kestrix", file + u": neither a project file nor one of the older format");
    return hr;
  };
  auto sfio = Service<IVsStructuredFileIO>(SID_SVsStructuredFileIO);
  if (!sfio) return fail(E_FAIL);
  com::ComPtr<IVsSectionReader> top;
  DWORD format = 0;
  HRESULT hr = sfio->OpenForRead(file.c_str(), top.Put(), &format);
  if (FAILED(hr)) return fail(hr);

  Entry e;
  // S_FALSE ends a loop normally. The loop of each known section leaves its last code in hr, which
  // must be tested before the outer Next overwrites it. Sections with other names are passed over.
  while ((hr = Next(top.Get(), &e)) == S_OK) {
    if (e.kind != SECTION_ENTRY_SECTION || !e.section) return fail(E_UNEXPECTED);
    // Borrowed from e: the next call of Next on e resets that reference.
    IVsSectionReader* section = e.section.Get();
    Entry inner;
    if (EqualsIgnoreCase(e.name, u"General")) {
      while ((hr = Next(section, &inner)) == S_OK) {
        if (inner.kind != SECTION_ENTRY_TEXT) return fail(E_UNEXPECTED);
        if (EqualsIgnoreCase(inner.name, u"SccProjectName")) scc_[0] = inner.value;
        else if (EqualsIgnoreCase(inner.name, u"SccLocalPath")) scc_[1] = inner.value;
        else if (EqualsIgnoreCase(inner.name, u"SccAuxPath")) scc_[2] = inner.value;
        else if (EqualsIgnoreCase(inner.name, u"SccProvider")) scc_[3] = inner.value;
        else if (EqualsIgnoreCase(inner.name, u"Version")) version_ = inner.value;
      }
    } else if (EqualsIgnoreCase(e.name, u"Configurations")) {
      while ((hr = Next(section, &inner)) == S_OK) {
        if (inner.kind != SECTION_ENTRY_SECTION || !inner.section) continue;
        // The section's name holds both parts: Debug|Win32 gives the name Debug and the platform
        // Win32.
        auto halves = SplitAtFirst(inner.name, u'|');
        auto* config = provider_->CreateConfig(std::u16string(halves.before), std::u16string(halves.after));
        HRESULT r = config->ReadLegacySettings(inner.section.Get());
        // The configuration joined the provider before its settings were read, so a failed read
        // has to take it out again.
        if (FAILED(r)) {
          provider_->RemoveConfig(config);
          return fail(r);
        }
      }
    } else if (EqualsIgnoreCase(e.name, u"Files")) {
      while ((hr = Next(section, &inner)) == S_OK) {
        if (inner.kind != SECTION_ENTRY_SECTION || !inner.section) continue;
        Entry prop;
        std::u16string rel;
        // A file is added only when a non-empty ProjRelPath is found. The path passed on is the
        // section's own name; the property yields just a flag, true when its text starts with a
        // capital T.
        while (Next(inner.section.Get(), &prop) == S_OK)
          if (prop.kind == SECTION_ENTRY_TEXT && prop.name == u"ProjRelPath") rel = prop.value;
        if (!rel.empty()) AddStoredFile(inner.name, rel[0] == u'T');
      }
    } else if (EqualsIgnoreCase(e.name, u"ProjStartupServices")) {
      while ((hr = Next(section, &inner)) == S_OK) {
        // Entries that are not text or not named ID are skipped, as are values that do not parse
        // or are the null GUID; none of them fails the load.
        if (inner.kind != SECTION_ENTRY_TEXT || inner.name != u"ID") continue;
        auto guid = com::ParseGuid(WideToAnsi(inner.value));
        if (guid && *guid != GUID_NULL) AddStartupService(*guid);
      }
    }
    if (FAILED(hr)) return fail(hr);
  }
  if (FAILED(hr)) return fail(hr);

  format_index_ = format;
  RegisterWithScc();
  // Loading is not an edit, so the flag is cleared whatever the steps above did to it.
  root_->dirty = false;
  // From now on the file is XML.
  return Save(file.c_str(), FALSE, 0);
}

}  // namespace kx::project
