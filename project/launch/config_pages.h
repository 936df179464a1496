#pragma once
// The Launch and Custom property pages as page objects: the controls are kept by
// their ids (edit texts and check states), the way the page's dialog holds them,
// and the page reads and writes the configurations through their automation
// interfaces. The dialog templates themselves live in the UI library.
#include <map>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "project/launch/config_props.h"

namespace kx::launch {

class ConfigPage {
 public:
  virtual ~ConfigPage() = default;
  // The objects the property-page frame hands over, one per selected configuration.
  void SetObjects(std::vector<com::ComPtr<IUnknown>> objects);
  // Fills the controls from the first object; the page is then clean.
  virtual void Show() = 0;
  // Writes the controls into the objects; the page is then clean.
  virtual void Apply() = 0;

  // What the user does: type into an edit control, click a check box.
  void TypeText(int control, std::u16string text);
  void Click(int control);
  std::u16string Text(int control) const;
  bool Checked(int control) const;
  bool IsDirty() const { return dirty_; }

 protected:
  virtual bool IsEdit(int control) const = 0;
  virtual bool IsCheck(int control) const = 0;
  std::vector<com::ComPtr<IUnknown>> objects_;
  std::map<int, std::u16string> texts_;
  std::map<int, bool> checks_;
  bool dirty_ = false;
};

// Controls of the Launch page.
inline constexpr int IDC_STARTUP_SCRIPT = 201;
inline constexpr int IDC_INTERPRETER_ARGS = 202;
inline constexpr int IDC_SCRIPT_ARGS = 209;
inline constexpr int IDC_RUN_IN_SHELL = 214;
inline constexpr int IDC_LISTENER_PORT = 215;
inline constexpr int IDC_DEBUG_REMOTELY = 216;
// Controls of the Custom page.
inline constexpr int IDC_DONT_IMPLY_IMPORT_SITE = 208;
inline constexpr int IDC_UNBUFFERED_BINARY = 210;
inline constexpr int IDC_VERBOSE = 212;

// "RazuroRed.LaunchPPG": applies to every selected configuration.
class LaunchPage : public ConfigPage {
 public:
  void Show() override;
  void Apply() override;

 protected:
  bool IsEdit(int c) const override;
  bool IsCheck(int c) const override;
};

// "RazuroRed.CustomPPG": the interpreter switches, applied to the first object only.
class CustomPage : public ConfigPage {
 public:
  void Show() override;
  void Apply() override;

 protected:
  bool IsEdit(int) const override { return false; }
  bool IsCheck(int c) const override;
};

}  // namespace kx::launch
