#pragma once
// The Requester service's methods, one wire call each: builds the parameter
// struct with the method's format string and reads the members its result holds.
//
// Results the methods read are structs. A member that is present with another
// type fails the call. Missing members:
//   status -> hello flag false; numFrames, breakpointNumber -> -1; source -> empty;
//   data of a frame -> empty nested record.
//   names, propertyInfo, frames, and any of the five members of a property struct
//   (name with its name and fullName, value, type, hasChildren) or of the three of
//   a frame -> the whole call fails: a list with an entry left out or guessed
//   would show the user a wrong picture of the program.
#include <cstdint>
#include <string>
#include <vector>

#include "requester/wire_client.h"

namespace kx::requester {

struct PropertyRecord {
  std::u16string name;
  std::u16string fullName;
  std::u16string value;
  std::u16string type;
  bool hasChildren = false;
  // Beyond the base protocol, when the service sends them: how many children a
  // container has (-1: not told) and whether they are numbered (not a dict).
  std::int32_t childCount = -1;
  bool indexed = false;
};

struct SubFrameRecord {
  std::u16string file;
  std::int32_t lineno = 0;
  std::u16string where;
};

struct FrameRecord {
  std::u16string file;
  std::int32_t lineno = 0;
  std::u16string where;
  SubFrameRecord data;
  std::int32_t index = -1;  // the frame_index a thread's frame is inspected by; -1: none
};

// Beyond the base protocol (irequester_ex.h).
struct StopInfoRecord {
  std::u16string reason;
  std::int32_t threadId = 0;
  std::u16string threadName;
  std::vector<std::int32_t> breakpointNumbers;
  std::u16string exceptionType, exceptionMessage;
  std::u16string conditionError;
  bool allThreadsHeld = false;
  bool hasExitCode = false;
  std::int32_t exitCode = 0;
  // What a resume's answer carried ahead (ResumeExecutionWithInfo's ahead): the
  // stop's frames and their count, and the rows of frame 0's locals.
  bool hasFrames = false;
  std::vector<FrameRecord> frames;
  std::int32_t numFrames = -1;
  bool hasLocals = false;
  std::vector<PropertyRecord> locals;
};

// What ResumeExecutionWithInfo asks to ride along with the stop information.
enum ResumeAhead : unsigned { kAheadNothing = 0, kAheadFrames = 1, kAheadLocals = 2 };

struct PlacementRecord {
  std::int32_t number = -1;
  std::int32_t line = 0;
  bool verified = true;
  std::u16string message;
};

struct ThreadRecord {
  std::int32_t id = 0;
  std::u16string name;
};

class RequesterCalls {
 public:
  RequesterCalls();

  // Records the endpoint "http://machine:port/RPC2" and the cookie; no traffic.
  void Connect(const std::string& machine, const std::string& port, std::u16string cookie);

  // Each returns false when the call failed; error() then tells why.
  bool Hello(bool* alive);
  bool GetContextNamesAsString(std::int32_t frameIndex, std::u16string* names);
  bool GetContext(const std::u16string& context, std::int32_t frameIndex, std::int32_t radix,
                  std::vector<PropertyRecord>* out);
  bool GetChildrenInfos(std::int32_t frameIndex, const std::u16string& parentExpr,
                        std::int32_t radix, std::vector<PropertyRecord>* out);
  // statements (beyond the base protocol): text that is no expression runs as
  // statements in the frame; the answer's value is then empty.
  bool GetDebugPropertyInfo(std::int32_t frameIndex, const std::u16string& expr,
                            std::int32_t radix, PropertyRecord* out, bool statements = false);
  bool SetDebugProperty(std::int32_t frameIndex, const std::u16string& lhs,
                        const std::u16string& rhs, std::int32_t radix);
  bool GetNumFrames(std::int32_t* numFrames);
  bool GetFrames(std::vector<FrameRecord>* out);
  bool ResumeExecution(std::int32_t request);
  bool AddBreakpoint(const std::u16string& file, std::int32_t lineno, bool temporary,
                     const std::u16string& cond, std::int32_t* breakpointNumber);
  bool RemoveBreakpoint(std::int32_t breakpointNumber);
  bool RedirectStderr(std::int32_t port);
  bool RedirectStdout(std::int32_t port);
  bool RedirectStdin(std::int32_t port);
  bool GetSourceCode(const std::u16string& filename, std::u16string* source);

  // Beyond the base protocol.
  bool GetStopInfo(StopInfoRecord* out);
  // resumeExecution, reading the stop information that rides along (an empty reason
  // when the service sends none). ahead (ResumeAhead bits) asks for the frames and
  // the locals of the new stop too; a service that sends none leaves them unset.
  bool ResumeExecutionWithInfo(std::int32_t request, unsigned ahead, StopInfoRecord* out);
  bool AddBreakpointWithOptions(const std::u16string& file, std::int32_t lineno,
                                const std::u16string& cond, const std::u16string& hitCondition,
                                const std::u16string& logMessage, PlacementRecord* out);
  bool Pause();
  bool GetThreads(std::vector<ThreadRecord>* out);
  bool SetExceptionStops(bool uncaught, bool raised);
  // The frames of another thread of the stopped program, as getFrames lists them.
  bool GetThreadFrames(std::int32_t threadId, std::vector<FrameRecord>* out);
  // getChildrenInfos with start and count: one page of the children.
  bool GetChildrenPage(std::int32_t frameIndex, const std::u16string& parentExpr,
                       std::int32_t radix, std::int32_t start, std::int32_t count,
                       std::vector<PropertyRecord>* out);
  // getContext and getChildrenInfos (a page of them when count >= 0) asking for the
  // listing as one rows text (property_rows.h); a service that answers the property
  // structs instead is read as before.
  bool GetContextRows(const std::u16string& context, std::int32_t frameIndex,
                      std::int32_t radix, std::vector<PropertyRecord>* out);
  bool GetChildrenRows(std::int32_t frameIndex, const std::u16string& parentExpr,
                       std::int32_t radix, std::int32_t start, std::int32_t count,
                       std::vector<PropertyRecord>* out);

  const WireError& error() const { return wire_.error(); }
  // Answers from elsewhere than the network (see WireClient::SetTransport).
  void SetTransport(WireClient::Transport transport) { wire_.SetTransport(std::move(transport)); }
  const std::string& url() const { return wire_.url(); }

 private:
  // Builds the params from format (whose first member is the cookie) and calls.
  Value Call(const char* method, const char* format, ...);
  bool Ignored(const char* method, const char* member, std::int32_t n);
  bool ReadPropertyList(Value result, std::vector<PropertyRecord>* out);
  bool ReadRowsOrList(Value result, std::vector<PropertyRecord>* out);
  bool ReadStopInfo(const Value& result, StopInfoRecord* out);
  bool ReadFrameList(Value result, std::vector<FrameRecord>* out);
  bool ReadAhead(xmlrpc_value* result, StopInfoRecord* out);
  // A rows text (property_rows.h), string or base64, in the named member.
  bool ReadRows(xmlrpc_value* rows, std::vector<PropertyRecord>* out, const char* member);

  WireClient wire_;
  std::u16string cookie_;
};

}  // namespace kx::requester
