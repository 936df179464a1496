#pragma once
// A launch of a project's configuration, as the environment makes it: the front end
// opens the environment with the project package and the project, and the launch
// goes through the configuration's DebugLaunch. A debug launch reaches the
// environment's debugger service, whose started host the adapter then drives; the
// Run window's text is what the user sees of the program.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/com/types.h"

namespace kx::debugger {

class ProjectRoad {
 public:
  virtual ~ProjectRoad() = default;
  // DebugLaunch of the configuration with these launch flags. False, with what the
  // launch told the user in *error, when nothing was started.
  virtual bool Launch(DWORD flags, std::string* error) = 0;
  // Runs what the environment has queued; the caller's thread is its UI thread.
  virtual void Pump() = 0;
  // Text the Run window has shown since the last call (UTF-8).
  virtual std::string TakeRunText() = 0;
  // A captured run: its exit code once it has ended and its output has been shown.
  virtual std::optional<int> RunEnded() = 0;
  // Text for the program's standard input, as if typed into the Run window (the
  // front end has shown it already); `end` closes that input afterwards. Empty, or
  // why the text cannot be given.
  virtual std::string Input(const std::string& text, bool end) = 0;
  // Ends a captured run's program (the editor's Stop); its end is then reported by
  // RunEnded as any other.
  virtual void EndRun() = 0;
};

// Opens PROJECT (a .pythonproj path) with the configuration of that name (empty:
// the first) on the calling thread; null with the reason in *error.
using ProjectRoadFactory = std::function<std::unique_ptr<ProjectRoad>(
    const std::string& project, const std::string& configuration, std::string* error)>;

}  // namespace kx::debugger
