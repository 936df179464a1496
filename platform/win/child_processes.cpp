/*
 * Lists children by walking the numeric directories of /proc and comparing the parent id in each
 * stat line. The killing function signals the pids that one such scan returned.
 */
#include "platform/win/child_processes.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace win {

std::vector<pid_t> ChildProcesses(pid_t parent) {
  std::vector<pid_t> list;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // pid (comm) state ppid ...: comm may hold blanks and parentheses.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    // For the line "42 (a) b) S 7", the text after the last parenthesis is " S 7", giving state S
    // and parent 7.
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (ppid == parent) list.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return list;
}

int KillChildProcesses(pid_t parent) {
  const std::vector<pid_t> children = ChildProcesses(parent);
  for (pid_t pid : children) {
    // A group id equal to the pid marks a group leader; the negative pid then signals its whole
    // group.
    if (getpgid(pid) == pid) kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  return static_cast<int>(children.size());
}

}  // namespace win
