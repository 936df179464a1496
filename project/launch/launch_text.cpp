/*
 * Checks the launch values, then writes them as lines whose order the debug host relies on.
 * BuildLaunchText makes its tests before it appends the first line, so a refused input leaves the
 * text empty and only the error set. An unused port still gets a line, a blank one, so that the
 * lines after it keep their places.
 */
#include "project/launch/launch_text.h"

#include <cstdio>

namespace kx::launch {
namespace {

std::u16string Ascii(const char* s) {
  std::u16string out;
  for (; *s; ++s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  return out;
}

std::u16string RedirectLine(const char* label, std::uint16_t port) {
  if (port == 0) return u" \n";
  return Ascii(label) + Ascii(std::to_string(port).c_str()) + u"\n";
}

}  // namespace

std::u16string FormatListenerPort(std::int32_t port) {
  char buf[32];
  // 9000 gives fourteen zeros and then 9000. Eighteen digits, a minus sign and the terminator take
  // 20 characters, so the buffer has room to spare.
  std::snprintf(buf, sizeof buf, "%.18d", port);
  return Ascii(buf);
}

LaunchTextResult BuildLaunchText(const LaunchTextInput& in) {
  LaunchTextResult r;
  if (in.interpreter.empty()) {
    r.error = "Python interpreter location not specified.";
    return r;
  }
  if (in.workingDirectory.empty()) {
    r.error = "the working directory is empty, which would shift the debug host's tokens";
    return r;
  }
  // Only these six values can carry a line feed: the other lines are made from numbers and fixed
  // words.
  const std::pair<const char*, const std::u16string*> fields[] = {
      {"working directory", &in.workingDirectory}, {"interpreter path", &in.interpreter},
      {"interpreter arguments", &in.launchArgs},   {"interpreter switches", &in.switches},
      {"script path", &in.scriptPath},             {"script arguments", &in.scriptArgs}};
  for (const auto& [what, value] : fields) {
    if (value->find(u'\n') != std::u16string::npos) {
      r.error = std::string("the ") + what + " contains a line feed, which the debug host cannot read";
      return r;
    }
  }
  std::u16string& t = r.text;
  t += u"\n";
  t += in.workingDirectory + u"\n";
  t += in.interpreter + u"\n";
  // The switches bring their own leading blank: "-i" and " -u" give "-i -u ".
  t += in.launchArgs + in.switches + u" \n";
  t += u"\"" + in.scriptPath + u"\" \n";
  t += in.scriptArgs + u" \n";
  t += RedirectLine(" Redirectstdout ", in.stdoutPort);
  t += RedirectLine(" Redirectstdin ", in.stdinPort);
  t += RedirectLine(" Redirectstderr ", in.stderrPort);
  t += in.runInShell ? u"shell\n" : u"env\n";
  t += in.debugRemotely ? u"DebugRemote=1\n" : u"DebugRemote=0\n";
  t += FormatListenerPort(in.listenerPort) + u"\n";
  return r;
}

}  // namespace kx::launch
