#pragma once
// A recording stand-in for the Python side's Requester service: it takes the place
// of the requester client in this process (same CLSID and ProgID), writes down every
// call in order and answers from a script the test sets up.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/types.h"

namespace sessiontest {

struct FakeFrame {
  std::string file;  // as the service reports it (a file URL or a path)
  LONG lineno = 1;   // 1-based
  std::string where;
};

struct FakeService {
  // "hello", "connect 127.0.0.1 5555 cookie", "redirectStderr 8001", ...
  std::vector<std::string> calls;

  int helloFailures = 0;  // the first N hello calls fail
  LONG helloFlag = 1;     // what a successful hello says (1: the program lives)
  HRESULT connectResult = S_OK;
  HRESULT redirectStdinResult = S_OK;
  HRESULT resumeResult = S_OK;
  HRESULT addBreakpointResult = S_OK;
  HRESULT frameResult = S_OK;
  SHORT nextBreakpointNumber = 1;
  SHORT stackDepth = 1;

  std::vector<FakeFrame> frames;  // frame 0 is the innermost
  // Runs inside resumeExecution: lets the test move the program on.
  std::function<void(FakeService&, SHORT request)> onResume;

  // The answer to getDebugPropertyInfo.
  std::string propValue = "1", propType = "int";
  bool propHasChildren = false;

  int Count(std::string_view call) const;  // calls equal to `call` or starting with it + " "
  // The calls after the first one equal to `from` (all of them when absent).
  std::vector<std::string> CallsAfter(std::string_view from) const;
};

// Registers the stand-in for this process while it lives: the ProgID goes into the
// test's registry, the class object is registered in-process.
class FakeRequesterRegistration {
 public:
  explicit FakeRequesterRegistration(FakeService& service);
  ~FakeRequesterRegistration();
  FakeRequesterRegistration(const FakeRequesterRegistration&) = delete;
  FakeRequesterRegistration& operator=(const FakeRequesterRegistration&) = delete;

 private:
  DWORD cookie_ = 0;
};

// Writes the requester's ProgID -> CLSID mapping into the registry.
void RegisterRequesterProgId();

}  // namespace sessiontest
