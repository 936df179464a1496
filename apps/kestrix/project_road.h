#pragma once
// The front ends' road into a project: the environment with the project package,
// the project opened through the solution, one configuration, and its DebugLaunch.
// What the launch shows (the output pane, message boxes) is collected for the user;
// the Run window's text is taken as it grows.
#include <memory>
#include <string>

#include "host/debugger/project_road.h"
#include "platform/win/process.h"
#include "platform/win/window.h"

namespace kestrix {

class ProjectLaunch : public kx::debugger::ProjectRoad {
 public:
  // Null with the reason in *error.
  static std::unique_ptr<ProjectLaunch> Open(const std::string& project, const std::string& configuration,
                                             std::string* error);
  ~ProjectLaunch() override;

  bool Launch(DWORD flags, std::string* error) override;
  void Pump() override;
  std::string TakeRunText() override;
  std::optional<int> RunEnded() override;
  std::string Input(const std::string& text, bool end) override;
  void EndRun() override;

  // The Run window's edit control (null until the window exists).
  HWND RunEdit();
  // The console run the last launch started, if it took that way.
  win::Process ConsoleRun();
  std::string ConsoleScript();
  bool RunInShell();
  // The configuration's startup script, and whether the project has unsaved changes.
  std::string StartupScript();
  bool ProjectDirty();

  struct State;

 private:
  explicit ProjectLaunch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kestrix
