#pragma once
// The two language options (background checking, outlining) and the options
// page that shows them as check boxes 122 and 123 of dialog 121.
#include <map>
#include <string>

#include "platform/com/comptr.h"
#include "platform/vsip/service_provider.h"

namespace kx::langsvc {

inline constexpr unsigned kOptionBackgroundCheck = 122;
inline constexpr unsigned kOptionOutlining = 123;
inline constexpr unsigned kOptionsDialog = 121;
inline constexpr unsigned kIdsOptionsKey = 120;
inline constexpr unsigned kIdsOptionsPageTitle = 119;

class LanguageOptions {
 public:
  // The options under HKCU\<root>\<key>; both on when they cannot be read.
  static LanguageOptions& Instance();
  void Load(const std::string& key);
  // Writes both values; false when the registry cannot be written.
  bool Save() const;

  bool backgroundCheck() const { return backgroundCheck_; }
  bool outlining() const { return outlining_; }
  void set(unsigned option, bool on);
  bool get(unsigned option) const;
  const std::string& key() const { return key_; }

 private:
  std::string key_;
  bool backgroundCheck_ = true;
  bool outlining_ = true;
};

// The page object: the check boxes by control id, filled from the options
// and written back by Apply.
class LanguageOptionsPage {
 public:
  explicit LanguageOptionsPage(IServiceProvider* site) : site_(site) {}
  void Load();
  bool Checked(unsigned control) const;
  void SetChecked(unsigned control, bool on);
  // Writes the options to the registry and the options object, then posts
  // commands 258 and 259 of the language command group (argument 1) so that
  // open views update their outlining and task lists.
  HRESULT Apply();
  // The help topic of the page's F1.
  static constexpr const char16_t* kHelpKeyword = u"MV.Quorvel.Smart Indenting";

 private:
  kx::com::ComPtr<IServiceProvider> site_;
  std::map<unsigned, bool> checks_;
};

}  // namespace kx::langsvc
