/*
 * Keeps two on/off options in one process-wide object, backed by numbers in the user's registry.
 * The options page works on its own copy: Load fills it, SetChecked changes it, and only Apply
 * carries it back, saves it and notifies open views.
 */
#include "langsvc/language_options.h"

#include <exception>

#include "langsvc/guids.h"
#include "platform/com/variant.h"
#include "platform/vsip/ui_shell.h"
#include "platform/win/registry.h"

namespace kx::langsvc {
namespace {

// Option 122 is stored as "Value122".
std::string ValueName(unsigned option) { return "Value" + std::to_string(option); }

}  // namespace

LanguageOptions& LanguageOptions::Instance() {
  static LanguageOptions options;
  return options;
}

void LanguageOptions::Load(const std::string& key) {
  // Remembered even if reading fails, since Save writes to the same key.
  key_ = key;
  backgroundCheck_ = outlining_ = true;
  try {
    // A missing value leaves the option on; a present one turns it on only if it is exactly 1.
    if (auto v = win::registry::GetNumber(win::Hive::CurrentUser, key, ValueName(kOptionBackgroundCheck)))
      backgroundCheck_ = *v == 1;
    if (auto v = win::registry::GetNumber(win::Hive::CurrentUser, key, ValueName(kOptionOutlining)))
      outlining_ = *v == 1;
  } catch (const std::exception&) {
    // A failure at the second value also discards the first, so the options are never half loaded.
    backgroundCheck_ = outlining_ = true;
  }
}

bool LanguageOptions::Save() const {
  // Load has to run first; without a key there is nowhere to write.
  if (key_.empty()) return false;
  try {
    win::registry::CreateKey(win::Hive::CurrentUser, key_);
    win::registry::SetValue(win::Hive::CurrentUser, key_, ValueName(kOptionBackgroundCheck),
                            std::uint32_t(backgroundCheck_ ? 1 : 0));
    win::registry::SetValue(win::Hive::CurrentUser, key_, ValueName(kOptionOutlining), std::uint32_t(outlining_ ? 1 : 0));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void LanguageOptions::set(unsigned option, bool on) {
  if (option == kOptionBackgroundCheck) backgroundCheck_ = on;
  if (option == kOptionOutlining) outlining_ = on;
}

bool LanguageOptions::get(unsigned option) const {
  return option == kOptionBackgroundCheck ? backgroundCheck_ : option == kOptionOutlining ? outlining_ : false;
}

void LanguageOptionsPage::Load() {
  const LanguageOptions& o = LanguageOptions::Instance();
  checks_[kOptionBackgroundCheck] = o.backgroundCheck();
  checks_[kOptionOutlining] = o.outlining();
}

bool LanguageOptionsPage::Checked(unsigned control) const {
  auto it = checks_.find(control);
  return it != checks_.end() && it->second;
}

void LanguageOptionsPage::SetChecked(unsigned control, bool on) {
  // The dialog passes on any control's id, so others are kept out of the map here.
  if (control == kOptionBackgroundCheck || control == kOptionOutlining) checks_[control] = on;
}

HRESULT LanguageOptionsPage::Apply() {
  LanguageOptions& o = LanguageOptions::Instance();
  // Load must have filled the page, since a box missing from the map reads as off. The live
  // options change before saving, so they hold for this session even when Save fails.
  o.set(kOptionBackgroundCheck, Checked(kOptionBackgroundCheck));
  o.set(kOptionOutlining, Checked(kOptionOutlining));
  HRESULT hr = o.Save() ? S_OK : E_FAIL;
  kx::com::ComPtr<IVsUIShell> shell;
  // Without a site or shell only the notification is skipped; the result still reports the save
  // alone.
  if (site_ && SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SVsUIShell, shell.Put())) && shell) {
    for (DWORD cmd : {kCmdRefreshOutlining, kCmdRefreshTasks}) {
      VARIANT arg{};
      arg.vt = VT_I4;
      arg.lVal = 1;
      shell->PostExecCommand(&kLanguageGuid, cmd, 0, &arg);
    }
  }
  return hr;
}

}  // namespace kx::langsvc
