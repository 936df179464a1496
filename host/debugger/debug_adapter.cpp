#include "host/debugger/debug_adapter.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/session_proof.h"
#include "debughost/dap/wire/connection.h"
#include "debughost/dap/wire/endpoint.h"
#include "debughost/dap/wire/json_text.h"
#include "debughost/dap/wire/requests.h"
#include "host/debugger/child_cleanup.h"
#include "host/debugger/host_link.h"
#include "host/debugger/launch_settings.h"
#include "host/debugger/program_streams.h"
#include "host/debugger/registration_check.h"
#include "host/debugger/script_run.h"
#include "host/debugger/host_start.h"
#include "host/debugger/terminal_launch.h"
#include "host/debugger/vs_debugger.h"
#include "platform/win/child_processes.h"
#include "platform/win/message_queue.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "platform/win/socket.h"

namespace kx::debugger {
namespace {

using kx::dap::Connection;
using kx::dap::Json;
using Clock = std::chrono::steady_clock;

constexpr win::Millis kHostConnectTimeout = 60000;
// The editor's terminal may take a while to open and start the launcher.
constexpr win::Millis kTerminalStartTimeout = 30000;
// The host is asked to end a stopped program; one that does not answer is ended here.
constexpr auto kEndGrace = std::chrono::milliseconds(3000);
// After the program was killed here, the host has this long to report its end.
constexpr auto kKilledGrace = std::chrono::milliseconds(1000);
constexpr win::Millis kOutputDrain = 1000;

// A member that is text, or empty.
std::string TextOf(const Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool IsResume(const std::string& command) {
  return command == "continue" || command == "next" || command == "stepIn" || command == "stepOut" ||
         command == "stepBack" || command == "reverseContinue" || command == "goto";
}

class Adapter {
 public:
  Adapter(const AdapterOptions& options, int in, int out)
      : options_(options),
        client_(in, out == in ? -1 : out),
        streams_([this](const std::string& category, const std::string& text) {
          ToClient(kx::dap::MakeEvent("output", Json{{"category", category}, {"output", text}}));
        }) {
    client_.OnFault([](const std::string& what) {
      std::fprintf(stderr, "kestrix dap: editor connection: %s\n", what.c_str());
    });
  }

  int Run();

 private:
  struct Pending {
    enum Kind { Forwarded, Internal, LaunchAttach } kind = Forwarded;
    Json request;  // the editor's request, for Forwarded and LaunchAttach
  };

  // Editor side.
  void OnClientMessage(const Json& message);
  void OnClientResponse(const Json& response);
  void Launch(const Json& request);
  bool StartHostHere(const LaunchSettings& settings, const std::string& text,
                     const std::vector<std::string>& hostEnv, std::string* error);
  bool StartHostInTerminal(const LaunchSettings& settings, const std::string& text,
                           const std::vector<std::string>& hostEnv, std::string* error);
  // The editor's terminal runs the launcher, which is given `start`; null with *error.
  std::unique_ptr<LauncherLink> StartInTerminal(const LaunchSettings& settings, const HostStart& start,
                                                std::string* error);
  bool ReadClientDuringLaunch();
  void ConnectHost(const Json& request, HostLink& link, bool inTerminal);
  void LaunchProject(const Json& request, const Json& args);
  void PumpProject();
  void DrainProject(win::Millis wait);
  bool AnswerWithoutHost(const Json& request);
  void RunDeferred();
  void EndRequest(const Json& request);
  void Input(const Json& request);
  void ToClient(Json message) { client_.Write(std::move(message)); }
  void Console(const std::string& text) {
    ToClient(kx::dap::MakeEvent("output", Json{{"category", "console"}, {"output", text}}));
  }

  // Host side.
  long long ToHost(Json message);
  void OnHostMessage(Json message);
  bool RelayInspection(const std::string& text);
  void HostGone();
  void ReadHostConsole();
  void NoteThreads(const std::string& event, const Json& body, const std::string& response);
  void EndRunningProgram();
  void StopHost();
  void AnswerEndRequests();
  pid_t HostPid() const { return hostProcess_ ? hostProcess_.pid() : hostPid_; }

  const AdapterOptions& options_;
  Connection client_;
  bool clientOpen_ = true;
  bool finished_ = false;  // the editor disconnected: end when the host is gone
  bool clientRunsTerminals_ = false;  // initialize said supportsRunInTerminalRequest
  bool clientTakesInvalidated_ = false;  // initialize said supportsInvalidatedEvent
  std::map<long long, std::function<void(const Json&)>> reverse_;  // our requests to the editor
  std::vector<Json> deferred_;  // requests that came while a launch was waiting

  std::unique_ptr<Connection> host_;
  win::Process hostProcess_;  // empty when the editor's terminal started the host
  pid_t hostPid_ = 0;
  win::UniqueFd hostConsole_;
  std::string hostConsoleText_;
  std::map<long long, Pending> pending_;
  std::vector<Json> endWaiters_;  // disconnects answered once the program is gone
  bool launched_ = false;
  bool stopOnEntry_ = true;
  bool running_ = false;  // the program runs: the host's engine thread is held by it
  bool exitedSent_ = false, terminatedSent_ = false;
  bool hostReportedEnd_ = false;  // the host told the end itself and closes on its own
  std::optional<Clock::time_point> endDeadline_;
  std::set<long long> threads_;

  ProgramStreams streams_;

  std::unique_ptr<ProjectRoad> project_;  // a launch through a project's configuration, or a script's run
  bool projectRun_ = false;               // ... without the debugger: no host at all
};

long long Adapter::ToHost(Json message) {
  message.erase("seq");
  return host_ ? host_->Write(std::move(message)) : 0;
}

// ---- editor requests ---------------------------------------------------------------

void Adapter::OnClientMessage(const Json& message) {
  const std::string type = TextOf(message, "type");
  if (type == "response") {
    OnClientResponse(message);
    return;
  }
  if (type != "request") {
    std::fprintf(stderr, "kestrix dap: ignored a message of type '%s' from the editor\n", type.c_str());
    return;
  }
  if (std::string wrong = kx::dap::RequestShapeError(message); !wrong.empty()) {
    ToClient(kx::dap::MakeErrorResponse(message, wrong));
    return;
  }
  const std::string command = TextOf(message, "command");
  if (command == "initialize") {
    std::string wrongField;
    if (!kx::dap::FlagArgument(kx::dap::ArgumentsOf(message), "supportsRunInTerminalRequest", false,
                               &clientRunsTerminals_, &wrongField) ||
        !kx::dap::FlagArgument(kx::dap::ArgumentsOf(message), "supportsInvalidatedEvent", false,
                               &clientTakesInvalidated_, &wrongField)) {
      ToClient(kx::dap::MakeErrorResponse(message, wrongField));
      return;
    }
    ToClient(kx::dap::MakeResponse(message, kx::dap::EngineCapabilities()));
    return;
  }
  if (command == "launch") {
    Launch(message);
    return;
  }
  if (command == "attach") {
    ToClient(kx::dap::MakeErrorResponse(
        message, "kestrix dap starts the program itself: use a launch request."));
    return;
  }
  if (command == "disconnect" || command == "terminate") {
    EndRequest(message);
    return;
  }
  if (command == kInputRequest) {
    Input(message);
    return;
  }
  if (!host_ && AnswerWithoutHost(message)) return;
  if (!host_) {
    if (!kx::dap::IsProtocolRequest(command))
      ToClient(kx::dap::MakeErrorResponse(message, "Unknown command '" + command + "'."));
    else
      ToClient(kx::dap::MakeErrorResponse(message, launched_ ? "The program has ended."
                                                             : "No program is running: launch one first."));
    return;
  }
  if (command == "stackTrace") {
    // Only a thread the engine has named has a stack.
    const Json& args = kx::dap::ArgumentsOf(message);
    auto id = args.find("threadId");
    if (id == args.end() || !id->is_number_integer()) {
      ToClient(kx::dap::MakeErrorResponse(message, "stackTrace needs \"threadId\", a thread's number."));
      return;
    }
    if (!threads_.count(id->get<long long>())) {
      ToClient(kx::dap::MakeErrorResponse(message, "Unknown thread " + id->dump() + "."));
      return;
    }
  }
  const long long seq = ToHost(message);
  if (seq == 0) {
    ToClient(kx::dap::MakeErrorResponse(message, "The debug host has ended."));
    return;
  }
  pending_[seq] = {Pending::Forwarded, message};
}

// The threads the engine named: in thread events, stops and threads answers.
void Adapter::NoteThreads(const std::string& event, const Json& body, const std::string& response) {
  if (response == "threads") {
    auto list = body.find("threads");
    if (list == body.end() || !list->is_array()) return;
    threads_.clear();
    for (const Json& t : *list)
      if (t.is_object() && t.value("id", Json()).is_number_integer()) threads_.insert(t["id"].get<long long>());
    return;
  }
  auto id = body.find("threadId");
  if (id == body.end() || !id->is_number_integer()) return;
  if (event == "thread" && body.value("reason", Json()) == "exited")
    threads_.erase(id->get<long long>());
  else if (event == "thread" || event == "stopped" || event == "continued")
    threads_.insert(id->get<long long>());
}

void Adapter::OnClientResponse(const Json& response) {
  auto seq = response.find("request_seq");
  if (seq == response.end() || !seq->is_number_integer()) {
    std::fprintf(stderr, "kestrix dap: ignored a response without a numeric request_seq\n");
    return;
  }
  auto it = reverse_.find(seq->get<long long>());
  if (it == reverse_.end()) return;
  auto handler = std::move(it->second);
  reverse_.erase(it);
  handler(response);
}

void Adapter::Input(const Json& request) {
  const Json& args = kx::dap::ArgumentsOf(request);
  std::string text, error;
  bool end = false;
  if (!kx::dap::TextArgument(args, "text", &text, &error) || !kx::dap::FlagArgument(args, "end", false, &end, &error)) {
    ToClient(kx::dap::MakeErrorResponse(request, error));
    return;
  }
  // A project's program reads what is typed into the Run window.
  if (std::string refused = project_ ? project_->Input(text, end) : streams_.Input(text, end); !refused.empty()) {
    ToClient(kx::dap::MakeErrorResponse(request, refused));
    return;
  }
  ToClient(kx::dap::MakeResponse(request));
}

void Adapter::EndRequest(const Json& request) {
  const std::string command = TextOf(request, "command");
  const bool disconnect = command == "disconnect";
  bool terminate = true;
  std::string wrongField;
  if (!kx::dap::FlagArgument(kx::dap::ArgumentsOf(request), "terminateDebuggee", true, &terminate, &wrongField)) {
    ToClient(kx::dap::MakeErrorResponse(request, wrongField));
    return;
  }
  if (disconnect) finished_ = true;
  if (!host_) {
    // A run without the debugger stops too; its end is reported as usual.
    if (projectRun_ && project_ && !exitedSent_ && terminate) project_->EndRun();
    ToClient(kx::dap::MakeResponse(request));
    return;
  }
  const bool letRun = disconnect && !terminate;
  if (running_ && !letRun) {
    // The running program holds the host's engine thread: the host could not even
    // read this request until the program stops. End the program here; the host
    // sees it go and reports the end.
    EndRunningProgram();
    if (disconnect)
      endWaiters_.push_back(request);  // answered as soon as the program is gone
    else
      ToClient(kx::dap::MakeResponse(request));
    return;
  }
  const long long seq = ToHost(request);
  if (seq == 0) {
    ToClient(kx::dap::MakeResponse(request));
    return;
  }
  pending_[seq] = {Pending::Forwarded, request};
  // A program that runs on without stopping holds the host's engine: past the grace
  // time the host is ended from here.
  if (!endDeadline_ && !letRun) endDeadline_ = Clock::now() + kEndGrace;
}

void Adapter::EndRunningProgram() {
  const pid_t host = HostPid();
  if (host > 0) win::KillChildProcesses(host);
  const auto deadline = Clock::now() + kKilledGrace;
  if (!endDeadline_ || *endDeadline_ > deadline) endDeadline_ = deadline;
}

void Adapter::Launch(const Json& request) {
  auto fail = [&](const std::string& text) { ToClient(kx::dap::MakeErrorResponse(request, text)); };
  if (launched_) {
    fail("A program was launched already; one session serves one program.");
    return;
  }
  const Json& args = kx::dap::ArgumentsOf(request);
  if (args.is_object() && args.contains("project")) {
    LaunchProject(request, args);
    return;
  }
  std::string error;
  std::filesystem::path base = options_.baseDirectory;
  if (base.empty()) base = std::filesystem::current_path();
  std::optional<LaunchSettings> settings = ReadLaunchSettings(args, base, &error);
  if (!settings) {
    fail(error);
    return;
  }
  if (settings->console != Console::Internal && !clientRunsTerminals_) {
    // An editor without terminals gets the program's output in its console instead.
    Console("This editor does not run programs in a terminal (no runInTerminal): the program's "
            "output comes here instead.\n");
    settings->console = Console::Internal;
  }
  bool noDebug = false;
  if (!kx::dap::FlagArgument(args, "noDebug", false, &noDebug, &error)) {
    fail(error);
    return;
  }
  if (noDebug) {
    // Run without debugging: no host; the output and the end come as for a project's run.
    if (settings->console == Console::Internal) {
      project_ = StartScriptRun(*settings, &error);
    } else {
      HostStart start{settings->python.string(), {}, settings->cwd.string(), {}, {settings->program.string()}};
      start.runArguments.insert(start.runArguments.end(), settings->args.begin(), settings->args.end());
      if (std::unique_ptr<LauncherLink> launcher = StartInTerminal(*settings, start, &error))
        project_ = TerminalScriptRun(std::move(launcher));
    }
    if (!project_) {
      fail(error);
      return;
    }
    launched_ = projectRun_ = true;
    ToClient(kx::dap::MakeResponse(request));
    ToClient(kx::dap::MakeEvent("initialized"));
    return;
  }
  if (!EnsureComponentsRegistered(options_.registerProgram, &error)) {
    fail(error);
    return;
  }
  const bool inTerminal = settings->console != Console::Internal;
  std::unique_ptr<HostLink> link;
  // Proves to this side that connections come from the program started here.
  const std::string key = kx::NewSessionKey();
  HostPorts ports;
  try {
    link = std::make_unique<HostLink>();
    if (!inTerminal) {
      streams_.Open(key, settings->redirectInput);
      ports = {streams_.stdoutPort(), streams_.stderrPort(), streams_.stdinPort()};
    }
  } catch (const std::exception& e) {
    fail(std::string("Cannot listen on loopback for the debug host: ") + e.what());
    return;
  }
  const std::string text = BuildHostLaunchText(*settings, ports, inTerminal, &error);
  if (text.empty()) {
    fail(error);
    return;
  }
  // A host started by the editor's terminal has the terminal's environment: it is
  // told this debugger's registry home as well, where the components are registered.
  const std::vector<std::string> hostEnv = {std::string(kx::dap::kEndpointVariable) + "=" + link->EndpointText(),
                                            std::string(kx::kSessionKeyVariable) + "=" + key,
                                            "KESTRIX_HOME=" + win::KestrixHome().string()};
  stopOnEntry_ = settings->stopOnEntry;
  launched_ = true;
  const bool started = inTerminal ? StartHostInTerminal(*settings, text, hostEnv, &error)
                                  : StartHostHere(*settings, text, hostEnv, &error);
  if (!started) {
    launched_ = false;
    fail(error);
    return;
  }
  ConnectHost(request, *link, inTerminal);
}

void Adapter::ConnectHost(const Json& request, HostLink& hostLink, bool inTerminal) {
  auto fail = [&](const std::string& text) { ToClient(kx::dap::MakeErrorResponse(request, text)); };
  HostLink* link = &hostLink;
  const win::Millis wait = inTerminal ? kTerminalStartTimeout : kHostConnectTimeout;
  host_ = link->AcceptHost(wait, [&] {
    ReadHostConsole();
    // Strangers may knock on the stream ports meanwhile: keep sorting them out, so
    // that they cannot fill the queue before the program connects.
    streams_.Accept();
    PumpProject();
    // An editor that went away meanwhile is waited for no longer.
    if (!ReadClientDuringLaunch()) return true;
    return !inTerminal && !hostProcess_.IsRunning();
  });
  if (!host_) {
    if (hostProcess_) hostProcess_.Wait(200);
    ReadHostConsole();
    StopHost();
    std::string why = "The debug host did not start the program.";
    const std::string said(kx::TrimBlanks(hostConsoleText_));
    if (!said.empty()) why += " It said: " + said;
    hostConsoleText_.clear();
    fail(why);
    RunDeferred();
    return;
  }
  hostPid_ = link->hostPid();
  host_->OnFault([](const std::string& what) {
    std::fprintf(stderr, "kestrix dap: debug host connection: %s\n", what.c_str());
  });
  // The program connected its streams before the host connected here.
  streams_.AwaitOutputs(500);
  // The host's own start-up messages, if any, are the editor's to see.
  if (!hostConsoleText_.empty()) Console(hostConsoleText_);
  hostConsoleText_.clear();
  // What the host may send depends on what the editor takes.
  pending_[ToHost(kx::dap::MakeRequest("initialize", Json{{"adapterID", "kestrix"},
                                                          {"supportsInvalidatedEvent",
                                                           clientTakesInvalidated_}}))] = {
      Pending::Internal, {}};
  pending_[ToHost(kx::dap::MakeRequest("attach", Json{{"stopOnEntry", stopOnEntry_}}))] = {
      Pending::LaunchAttach, request};
  RunDeferred();
}

// What the editor asked while the launch waited comes after the launch's answer.
void Adapter::RunDeferred() {
  std::vector<Json> later;
  later.swap(deferred_);
  for (const Json& m : later) OnClientMessage(m);
}

bool Adapter::StartHostHere(const LaunchSettings& settings, const std::string& text,
                            const std::vector<std::string>& hostEnv, std::string* error) {
  try {
    hostProcess_ = StartHostProcess({options_.hostExecutable.string(), text, settings.cwd.string(), hostEnv});
  } catch (const win::ProcessError& e) {
    *error = std::string("Cannot start the debug host: ") + e.what();
    return false;
  }
  hostConsole_ = hostProcess_.TakeStdout();
  return true;
}

bool Adapter::StartHostInTerminal(const LaunchSettings& settings, const std::string& text,
                                  const std::vector<std::string>& hostEnv, std::string* error) {
  return StartInTerminal(settings, {options_.hostExecutable.string(), text, settings.cwd.string(), hostEnv}, error) !=
         nullptr;
}

std::unique_ptr<LauncherLink> Adapter::StartInTerminal(const LaunchSettings& settings, const HostStart& start,
                                                       std::string* error) {
  if (options_.registerProgram.empty()) {
    *error = "This debugger cannot start programs in a terminal: use \"console\": \"internalConsole\".";
    return nullptr;
  }
  std::unique_ptr<LauncherLink> launcher;
  try {
    launcher = std::make_unique<LauncherLink>();
  } catch (const std::exception& e) {
    *error = std::string("Cannot listen on loopback for the launcher: ") + e.what();
    return nullptr;
  }
  Json args{{"kind", settings.console == Console::ExternalTerminal ? "external" : "integrated"},
            {"title", "Kestrix: " + settings.program.filename().string()},
            {"cwd", settings.cwd.string()},
            {"args", Json::array({options_.registerProgram.string(), "debug-launcher", launcher->Address()})},
            {"env", Json{{kLauncherTokenVariable, launcher->token()}}}};
  std::optional<std::string> refused;
  bool answered = false;
  const long long seq = client_.Write(kx::dap::MakeRequest("runInTerminal", std::move(args)));
  reverse_[seq] = [&](const Json& response) {
    answered = true;
    auto ok = response.find("success");
    if (ok == response.end() || !ok->is_boolean() || !ok->get<bool>())
      refused = TextOf(response, "message");
  };
  const auto deadline = Clock::now() + std::chrono::milliseconds(kTerminalStartTimeout);
  bool given = false;
  while (!given && !refused && Clock::now() < deadline && clientOpen_) {
    given = launcher->Step(50, start);
    if (!ReadClientDuringLaunch()) break;
  }
  reverse_.erase(seq);
  if (given) return launcher;
  if (refused)
    *error = "The editor did not run the program in a terminal" + (refused->empty() ? "." : ": " + *refused);
  else
    *error = answered ? "The terminal did not start the Kestrix launcher." : "The editor did not open a terminal.";
  return nullptr;
}

// While a launch waits for the host or the editor's terminal: the editor's messages are read,
// answers to our requests handled, other requests kept for after the launch.
bool Adapter::ReadClientDuringLaunch() {
  if (!clientOpen_) return false;
  pollfd p{client_.readFd(), POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    if (!client_.ReadAvailable()) {
      clientOpen_ = false;
      finished_ = true;
    }
    while (auto m = client_.TakeMessage()) {
      if (TextOf(*m, "type") == "response")
        OnClientResponse(*m);
      else
        deferred_.push_back(std::move(*m));
    }
  }
  return clientOpen_;
}

// ---- launches through a project ----------------------------------------------------

void Adapter::LaunchProject(const Json& request, const Json& args) {
  auto fail = [&](const std::string& text) { ToClient(kx::dap::MakeErrorResponse(request, text)); };
  if (!options_.openProject) {
    fail("This front end cannot open projects.");
    return;
  }
  const Json& projectArg = args["project"];
  const Json configArg = args.value("configuration", Json(""));
  const Json noDebugArg = args.value("noDebug", Json(false));
  const Json stopArg = args.value("stopOnEntry", Json(true));
  if (!projectArg.is_string() || !configArg.is_string() || !noDebugArg.is_boolean() || !stopArg.is_boolean()) {
    fail("launch: \"project\" and \"configuration\" must be strings, \"noDebug\" and \"stopOnEntry\" true or false.");
    return;
  }
  std::string error;
  if (!EnsureComponentsRegistered(options_.registerProgram, &error)) {
    fail(error);
    return;
  }
  std::filesystem::path path = projectArg.get<std::string>();
  std::filesystem::path base = options_.baseDirectory.empty() ? std::filesystem::current_path() : options_.baseDirectory;
  if (path.is_relative()) path = base / path;
  project_ = options_.openProject(path.string(), configArg.get<std::string>(), &error);
  if (!project_) {
    fail(error);
    return;
  }
  const bool noDebug = noDebugArg.get<bool>();
  // The environment's debugger hands the host it started to this session.
  std::optional<StartedHost> started;
  SessionTaker previous = SetSessionTaker([&](StartedHost host, DWORD) { started = std::move(host); });
  const bool ok = project_->Launch(noDebug ? DBGLAUNCH_NoDebug : 0, &error);
  SetSessionTaker(std::move(previous));
  PumpProject();
  if (!ok) {
    fail(error.empty() ? std::string("The project could not be launched.") : error);
    return;
  }
  if (noDebug) {
    launched_ = true;
    projectRun_ = true;
    ToClient(kx::dap::MakeResponse(request));
    ToClient(kx::dap::MakeEvent("initialized"));
    return;
  }
  if (!started) {
    fail("The debugger did not start the debug host.");
    return;
  }
  hostProcess_ = started->process;
  hostConsole_ = std::move(started->console);
  stopOnEntry_ = stopArg.get<bool>();
  launched_ = true;
  ConnectHost(request, *started->link, false);
}

void Adapter::PumpProject() {
  if (!project_) return;
  project_->Pump();
  std::string text = project_->TakeRunText();
  if (!text.empty()) ToClient(kx::dap::MakeEvent("output", Json{{"category", "stdout"}, {"output", text}}));
  if (!projectRun_ || exitedSent_) return;
  if (std::optional<int> code = project_->RunEnded()) {
    text = project_->TakeRunText();
    if (!text.empty()) ToClient(kx::dap::MakeEvent("output", Json{{"category", "stdout"}, {"output", text}}));
    ToClient(kx::dap::MakeEvent("exited", Json{{"exitCode", *code}}));
    ToClient(kx::dap::MakeEvent("terminated"));
    exitedSent_ = terminatedSent_ = true;
  }
}

// The Run window's text comes by the environment's messages: until it goes quiet.
void Adapter::DrainProject(win::Millis wait) {
  if (!project_) return;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
  auto quietSince = Clock::now();
  while (Clock::now() < deadline && Clock::now() - quietSince < std::chrono::milliseconds(150)) {
    project_->Pump();
    std::string text = project_->TakeRunText();
    if (text.empty()) {
      poll(nullptr, 0, 10);
      continue;
    }
    quietSince = Clock::now();
    ToClient(kx::dap::MakeEvent("output", Json{{"category", "stdout"}, {"output", text}}));
  }
}

// A run without the debugger has no host: the requests of a session's set-up get
// empty answers so that an editor can go through its usual steps.
bool Adapter::AnswerWithoutHost(const Json& request) {
  if (!projectRun_) return false;
  const std::string command = request.value("command", std::string());
  if (command == "configurationDone" || command == "setExceptionBreakpoints") {
    ToClient(kx::dap::MakeResponse(request));
  } else if (command == "setBreakpoints") {
    ToClient(kx::dap::MakeResponse(request, Json{{"breakpoints", Json::array()}}));
  } else if (command == "threads") {
    ToClient(kx::dap::MakeResponse(request, Json{{"threads", Json::array()}}));
  } else {
    return false;
  }
  return true;
}

// ---- host messages -----------------------------------------------------------------

void Adapter::OnHostMessage(Json message) {
  // Output that came before a message is shown before it.
  streams_.Flush();
  const std::string type = TextOf(message, "type");
  if (type == "response") {
    auto seq = message.find("request_seq");
    if (seq == message.end() || !seq->is_number_integer()) return;
    auto it = pending_.find(seq->get<long long>());
    if (it == pending_.end()) return;
    Pending p = std::move(it->second);
    pending_.erase(it);
    if (p.kind == Pending::Internal) return;
    const bool success = message.value("success", Json()) == true;
    if (p.kind == Pending::LaunchAttach) {
      if (success)
        ToClient(kx::dap::MakeResponse(p.request));
      else
        ToClient(kx::dap::MakeErrorResponse(p.request, TextOf(message, "message").empty()
                                                           ? "attach failed"
                                                           : TextOf(message, "message")));
      return;
    }
    const std::string command = TextOf(p.request, "command");
    if (success && (IsResume(command) || (command == "configurationDone" && !stopOnEntry_))) running_ = true;
    if (success) NoteThreads("", message.value("body", Json::object()), command);
    message["request_seq"] = p.request["seq"];
    ToClient(std::move(message));
    return;
  }
  if (type != "event") return;
  const std::string event = TextOf(message, "event");
  if (message.value("body", Json()).is_object()) NoteThreads(event, message["body"], "");
  if (event == "stopped") running_ = false;
  if (event == "continued") running_ = true;
  if (event == "exited" || event == "terminated") {
    // The program's last words come before its end.
    streams_.Drain(kOutputDrain);
    DrainProject(kOutputDrain);
    running_ = false;
    (event == "exited" ? exitedSent_ : terminatedSent_) = true;
    if (event == "terminated") hostReportedEnd_ = true;
  }
  ToClient(std::move(message));
  if (event == "terminated") AnswerEndRequests();
}

// The answers to the requests that look at a stopped program go on as the host
// wrote them, with the editor's numbers: only their envelope is read. A listing of a
// frame's values is the largest message of a step, and nothing of it matters here.
// False: the message takes the usual road.
bool Adapter::RelayInspection(const std::string& text) {
  std::vector<kx::dap::JsonMember> members;
  if (!kx::dap::ScanJsonObject(text, &members)) return false;
  const kx::dap::JsonMember* seq = nullptr;
  bool response = false;
  for (const kx::dap::JsonMember& m : members) {
    if (m.name == "type") response = m.value == "\"response\"";
    if (m.name == "request_seq") seq = &m;
  }
  if (!response || !seq) return false;
  long long number = 0;
  auto [end, ec] = std::from_chars(seq->value.data(), seq->value.data() + seq->value.size(), number);
  if (ec != std::errc() || end != seq->value.data() + seq->value.size()) return false;
  auto it = pending_.find(number);
  if (it == pending_.end() || it->second.kind != Pending::Forwarded) return false;
  const std::string command = TextOf(it->second.request, "command");
  if (command != "variables" && command != "stackTrace" && command != "scopes" && command != "evaluate")
    return false;
  // Output that came before the answer is shown before it.
  streams_.Flush();
  std::string out;
  out.reserve(text.size() + 32);
  out += "{\"request_seq\":";
  out += it->second.request["seq"].dump();
  pending_.erase(it);
  for (const kx::dap::JsonMember& m : members) {
    if (m.name == "seq" || m.name == "request_seq") continue;
    out += ",\"";
    out += m.name;
    out += "\":";
    out += m.value;
  }
  out += '}';
  client_.WriteText(out);
  return true;
}

// Disconnect and terminate requests waiting for the program's end are answered.
void Adapter::AnswerEndRequests() {
  for (const Json& r : endWaiters_) ToClient(kx::dap::MakeResponse(r));
  endWaiters_.clear();
  for (auto it = pending_.begin(); it != pending_.end();) {
    const std::string command = TextOf(it->second.request, "command");
    if (it->second.kind == Pending::Forwarded && (command == "disconnect" || command == "terminate")) {
      ToClient(kx::dap::MakeResponse(it->second.request));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

void Adapter::HostGone() {
  host_.reset();
  // A host that reported the end finishes its own shutdown; nobody waits for it.
  // One that vanished without a word is waited for, for its exit code.
  if (!hostReportedEnd_ && hostProcess_ && !hostProcess_.Wait(2000)) hostProcess_.Terminate(1);
  ReadHostConsole();
  streams_.Drain(kOutputDrain);
  if (!hostConsoleText_.empty()) Console(hostConsoleText_);
  hostConsoleText_.clear();
  // Whatever the host left running is ended: it has no debugger any more.
  if (!hostReportedEnd_ && hostPid_ > 0 && !hostProcess_) win::KillChildProcesses(hostPid_);
  EndAdoptedChildren(hostProcess_ ? hostProcess_.pid() : -1, hostReportedEnd_ ? 0 : 500);
  if (!exitedSent_) {
    std::uint32_t code = hostProcess_ ? hostProcess_.ExitCode() : 1;
    ToClient(kx::dap::MakeEvent("exited", Json{{"exitCode", code == win::kStillActive ? 1 : code}}));
    exitedSent_ = true;
  }
  if (!terminatedSent_) {
    ToClient(kx::dap::MakeEvent("terminated"));
    terminatedSent_ = true;
  }
  AnswerEndRequests();
  for (auto& [seq, p] : pending_)
    if (p.kind != Pending::Internal) ToClient(kx::dap::MakeErrorResponse(p.request, "The debug host has ended."));
  pending_.clear();
  running_ = false;
  endDeadline_.reset();
}

void Adapter::ReadHostConsole() {
  if (!hostConsole_) return;
  for (;;) {
    pollfd p{hostConsole_.get(), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    char buffer[4096];
    ssize_t n = read(hostConsole_.get(), buffer, sizeof buffer);
    if (n <= 0) {
      hostConsole_.reset();
      return;
    }
    hostConsoleText_.append(buffer, static_cast<std::size_t>(n));
  }
}

void Adapter::StopHost() {
  host_.reset();
  if (hostProcess_) {
    if (hostProcess_.IsRunning()) hostProcess_.Terminate(1);
    EndAdoptedChildren(hostProcess_.pid(), 200);
  } else if (hostPid_ > 0) {
    // Started by the editor's terminal: not ours to reap, but ours to end.
    win::KillChildProcesses(hostPid_);
    kill(hostPid_, SIGKILL);
  }
}

// ---- the loop ------------------------------------------------------------------------

int Adapter::Run() {
  while (clientOpen_ || host_) {
    if (finished_ && !host_) break;
    std::vector<pollfd> fds;
    enum Source { Client, Host, HostConsole };
    std::vector<Source> sources;
    if (clientOpen_) {
      fds.push_back({client_.readFd(), POLLIN, 0});
      sources.push_back(Client);
    }
    if (host_) {
      fds.push_back({host_->readFd(), POLLIN, 0});
      sources.push_back(Host);
    }
    if (hostConsole_) {
      fds.push_back({hostConsole_.get(), POLLIN, 0});
      sources.push_back(HostConsole);
    }
    const std::size_t streamFds = fds.size();
    for (const pollfd& p : streams_.PollFds()) fds.push_back(p);
    const std::size_t streamCount = fds.size() - streamFds;
    // A run's output comes as calls sent or posted to this thread (a project's Run
    // window, a script's reader): wake for them at once.
    if (project_) fds.push_back({win::MessageQueueWakeFd(), POLLIN, 0});
    poll(fds.data(), fds.size(), streams_.PollTimeout(50));
    if (project_) win::ClearMessageQueueWakeFd();
    PumpProject();

    // Output first, so that it reaches the editor before the stop or end it preceded.
    streams_.Serve(fds.data() + streamFds, streamCount);
    for (std::size_t i = 0; i < streamFds; ++i) {
      if (!fds[i].revents) continue;
      if (sources[i] == HostConsole) {
        ReadHostConsole();
        if (!hostConsoleText_.empty()) Console(hostConsoleText_);
        hostConsoleText_.clear();
      } else if (sources[i] == Host && host_) {
        const bool open = host_->ReadAvailable();
        while (host_) {
          std::optional<std::string> text = host_->TakeMessageText();
          if (!text) break;
          if (RelayInspection(*text)) continue;
          if (auto m = host_->ParseMessage(*text)) OnHostMessage(std::move(*m));
        }
        if (!open) HostGone();
      } else if (sources[i] == Client && clientOpen_) {
        const bool open = client_.ReadAvailable();
        while (auto m = client_.TakeMessage()) OnClientMessage(*m);
        if (!open) {
          clientOpen_ = false;
          finished_ = true;
          if (host_) {
            StopHost();
            HostGone();
          }
        }
      }
    }
    if (endDeadline_ && Clock::now() > *endDeadline_ && host_) {
      StopHost();
      HostGone();
    }
  }
  // A host that reported the end is left to finish by itself.
  if (!hostReportedEnd_ && (hostProcess_ || hostPid_ > 0)) StopHost();
  return 0;
}

}  // namespace

int ServeDebugAdapter(const AdapterOptions& options, int clientIn, int clientOut) {
  AdoptOrphans();
  Adapter adapter(options, clientIn, clientOut);
  return adapter.Run();
}

}  // namespace kx::debugger
