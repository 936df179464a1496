#include "host/debugger/debug_adapter.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/proven_listener.h"
#include "common/session_proof.h"
#include "debughost/dap/wire/connection.h"
#include "debughost/dap/wire/endpoint.h"
#include "host/debugger/child_cleanup.h"
#include "host/debugger/host_link.h"
#include "host/debugger/launch_settings.h"
#include "host/debugger/output_ports.h"
#include "host/debugger/registration_check.h"
#include "platform/win/process.h"
#include "platform/win/socket.h"

namespace kx::debugger {
namespace {

using kx::dap::Connection;
using kx::dap::Json;
using Clock = std::chrono::steady_clock;

constexpr win::Millis kHostConnectTimeout = 60000;
constexpr auto kEndGrace = std::chrono::milliseconds(3000);
constexpr win::Millis kOutputDrain = 1000;

// The longest prefix of complete UTF-8 sequences; the rest waits for more bytes.
std::size_t CompleteUtf8(const std::string& s) {
  std::size_t n = s.size();
  std::size_t back = 0;
  while (back < 4 && back < n && (static_cast<unsigned char>(s[n - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back == n) return n;
  const unsigned char lead = static_cast<unsigned char>(s[n - 1 - back]);
  std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return back + 1 >= need ? n : n - back - 1;
}

// One of the program's two output streams.
struct OutputStream {
  std::string category;
  kx::ProvenListener listener;  // only the program, proving the session key, gets in
  std::optional<win::Socket> socket;
  std::string pending;
  bool ended = false;
};

class Adapter {
 public:
  Adapter(const AdapterOptions& options, int in, int out)
      : options_(options), client_(in, out == in ? -1 : out) {
    outputs_[0].category = "stdout";
    outputs_[1].category = "stderr";
  }

  int Run();

 private:
  struct Pending {
    enum Kind { Forwarded, Internal, LaunchAttach } kind = Forwarded;
    Json request;  // the editor's request, for Forwarded and LaunchAttach
  };

  // Editor side.
  void OnClientMessage(const Json& message);
  void Launch(const Json& request);
  void EndRequest(const Json& request);
  void ToClient(Json message) { client_.Write(std::move(message)); }
  void Console(const std::string& text) {
    ToClient(kx::dap::MakeEvent("output", Json{{"category", "console"}, {"output", text}}));
  }

  // Host side.
  long long ToHost(Json message);
  void OnHostMessage(Json message);
  void HostGone();
  void ReadHostConsole();
  void StopHost();

  // Program output.
  void OpenOutputs(const std::string& key);
  void TakeProven(OutputStream& stream, kx::ProvenConnection connection);
  void ServeOutput(OutputStream& stream, short revents);
  void Emit(OutputStream& stream, bool all);
  void DrainOutputs(win::Millis wait);

  const AdapterOptions& options_;
  Connection client_;
  bool clientOpen_ = true;
  bool finished_ = false;  // the editor disconnected: end when the host is gone

  std::unique_ptr<Connection> host_;
  win::Process hostProcess_;
  win::UniqueFd hostConsole_;
  std::string hostConsoleText_;
  std::map<long long, Pending> pending_;
  bool launched_ = false;
  bool exitedSent_ = false, terminatedSent_ = false;
  std::optional<Clock::time_point> endDeadline_;

  OutputStream outputs_[2];
};

long long Adapter::ToHost(Json message) {
  message.erase("seq");
  return host_ ? host_->Write(std::move(message)) : 0;
}

// ---- editor requests ---------------------------------------------------------------

void Adapter::OnClientMessage(const Json& message) {
  if (message.value("type", std::string()) != "request") return;
  const std::string command = message.value("command", std::string());
  if (command == "initialize") {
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
  if (!host_) {
    ToClient(kx::dap::MakeErrorResponse(message, launched_ ? "The program has ended."
                                                           : "No program is running: launch one first."));
    return;
  }
  const long long seq = ToHost(message);
  if (seq == 0) {
    ToClient(kx::dap::MakeErrorResponse(message, "The debug host has ended."));
    return;
  }
  pending_[seq] = {Pending::Forwarded, message};
}

void Adapter::EndRequest(const Json& request) {
  const bool disconnect = request.value("command", std::string()) == "disconnect";
  if (disconnect) finished_ = true;
  if (!host_) {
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
  if (!endDeadline_) endDeadline_ = Clock::now() + kEndGrace;
}

void Adapter::Launch(const Json& request) {
  auto fail = [&](const std::string& text) { ToClient(kx::dap::MakeErrorResponse(request, text)); };
  if (launched_) {
    fail("A program was launched already; one session serves one program.");
    return;
  }
  const Json args = request.value("arguments", Json::object());
  std::string error;
  std::filesystem::path base = options_.baseDirectory;
  if (base.empty()) base = std::filesystem::current_path();
  std::optional<LaunchSettings> settings = ReadLaunchSettings(args, base, &error);
  if (!settings) {
    fail(error);
    return;
  }
  if (!EnsureComponentsRegistered(options_.registerProgram, &error)) {
    fail(error);
    return;
  }
  std::unique_ptr<HostLink> link;
  // Proves to this side that connections come from the program started here.
  const std::string key = kx::NewSessionKey();
  try {
    OpenOutputs(key);
    link = std::make_unique<HostLink>();
  } catch (const std::exception& e) {
    fail(std::string("Cannot listen on loopback for the debug host: ") + e.what());
    return;
  }
  HostPorts ports{outputs_[0].listener.port(), outputs_[1].listener.port()};
  const std::string text = BuildHostLaunchText(*settings, ports, &error);
  if (text.empty()) {
    fail(error);
    return;
  }
  win::ProcessOptions start;
  start.program = options_.hostExecutable.string();
  start.argv = {options_.hostExecutable.string(), text};
  start.working_directory = settings->cwd;
  std::vector<std::string> env = win::CurrentEnvironment();
  win::SetEnvironmentValue(env, kx::dap::kEndpointVariable, link->EndpointText());
  win::SetEnvironmentValue(env, kx::kSessionKeyVariable, key);
  start.environment = std::move(env);
  start.show_console = false;
  start.new_process_group = true;  // the terminal's interrupt key is the front end's
  start.std_in = win::Stdio::Null;
  start.std_out = win::Stdio::Pipe;
  start.std_err = win::Stdio::Stdout;
  try {
    hostProcess_ = win::Process::Start(start);
  } catch (const win::ProcessError& e) {
    fail(std::string("Cannot start the debug host: ") + e.what());
    return;
  }
  hostConsole_ = hostProcess_.TakeStdout();
  launched_ = true;
  host_ = link->AcceptHost(kHostConnectTimeout, [&] {
    ReadHostConsole();
    // Strangers may knock on the output ports meanwhile: keep sorting them out, so
    // that they cannot fill the queue before the program connects.
    for (OutputStream& s : outputs_)
      if (!s.socket)
        if (auto c = s.listener.Step(0)) TakeProven(s, std::move(*c));
    return !hostProcess_.IsRunning();
  });
  if (!host_) {
    hostProcess_.Wait(200);
    ReadHostConsole();
    StopHost();
    std::string why = "The debug host did not start the program.";
    if (!hostConsoleText_.empty()) why += " It said: " + hostConsoleText_;
    fail(why);
    return;
  }
  // The program connected its output before the host connected here.
  const auto outputDeadline = Clock::now() + std::chrono::milliseconds(500);
  for (OutputStream& s : outputs_) {
    while (!s.socket && Clock::now() < outputDeadline)
      if (auto c = s.listener.Step(20)) TakeProven(s, std::move(*c));
  }
  // The host's own start-up messages, if any, are the editor's to see.
  if (!hostConsoleText_.empty()) Console(hostConsoleText_);
  hostConsoleText_.clear();
  pending_[ToHost(kx::dap::MakeRequest("initialize", Json{{"adapterID", "kestrix"}}))] = {
      Pending::Internal, {}};
  pending_[ToHost(kx::dap::MakeRequest("attach", Json{{"stopOnEntry", settings->stopOnEntry}}))] = {
      Pending::LaunchAttach, request};
}

// ---- host messages -----------------------------------------------------------------

void Adapter::OnHostMessage(Json message) {
  const std::string type = message.value("type", std::string());
  if (type == "response") {
    auto it = pending_.find(message.value("request_seq", 0LL));
    if (it == pending_.end()) return;
    Pending p = std::move(it->second);
    pending_.erase(it);
    if (p.kind == Pending::Internal) return;
    if (p.kind == Pending::LaunchAttach) {
      if (message.value("success", false))
        ToClient(kx::dap::MakeResponse(p.request));
      else
        ToClient(kx::dap::MakeErrorResponse(p.request, message.value("message", std::string("attach failed"))));
      return;
    }
    message["request_seq"] = p.request.value("seq", 0LL);
    ToClient(std::move(message));
    return;
  }
  if (type != "event") return;
  const std::string event = message.value("event", std::string());
  if (event == "exited" || event == "terminated") {
    // The program's last words come before its end.
    DrainOutputs(kOutputDrain);
    (event == "exited" ? exitedSent_ : terminatedSent_) = true;
  }
  ToClient(std::move(message));
}

void Adapter::HostGone() {
  host_.reset();
  if (!hostProcess_.Wait(2000)) hostProcess_.Terminate(1);
  ReadHostConsole();
  DrainOutputs(kOutputDrain);
  if (!hostConsoleText_.empty()) Console(hostConsoleText_);
  hostConsoleText_.clear();
  // Whatever the host left running is ended: it has no debugger any more.
  EndAdoptedChildren(hostProcess_.pid(), 500);
  for (auto& [seq, p] : pending_) {
    if (p.kind == Pending::Internal) continue;
    const std::string command = p.request.value("command", std::string());
    if (command == "disconnect" || command == "terminate")
      ToClient(kx::dap::MakeResponse(p.request));
    else
      ToClient(kx::dap::MakeErrorResponse(p.request, "The debug host has ended."));
  }
  pending_.clear();
  if (!exitedSent_) {
    const std::uint32_t code = hostProcess_.ExitCode();
    ToClient(kx::dap::MakeEvent("exited", Json{{"exitCode", code == win::kStillActive ? 1 : code}}));
    exitedSent_ = true;
  }
  if (!terminatedSent_) {
    ToClient(kx::dap::MakeEvent("terminated"));
    terminatedSent_ = true;
  }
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
  if (hostProcess_ && hostProcess_.IsRunning()) hostProcess_.Terminate(1);
  if (hostProcess_) EndAdoptedChildren(hostProcess_.pid(), 200);
}

// ---- program output ----------------------------------------------------------------

void Adapter::OpenOutputs(const std::string& key) {
  for (OutputStream& s : outputs_) {
    win::TcpListener listener = ListenOnFourDigitPort();
    const std::uint16_t port = listener.port();
    s.listener = kx::ProvenListener(std::move(listener), kx::RedirectCheck(key, s.category, port),
                                    kx::ProvenListener::Limits{});
  }
}

void Adapter::TakeProven(OutputStream& s, kx::ProvenConnection connection) {
  s.socket = std::move(connection.socket);
  s.pending += connection.leftover;
}

void Adapter::Emit(OutputStream& s, bool all) {
  std::size_t n = all ? s.pending.size() : CompleteUtf8(s.pending);
  if (n == 0) return;
  ToClient(kx::dap::MakeEvent("output", Json{{"category", s.category}, {"output", s.pending.substr(0, n)}}));
  s.pending.erase(0, n);
}

void Adapter::ServeOutput(OutputStream& s, short revents) {
  if (!s.socket) {
    // The program's one connection; the listener is done with after it.
    if (auto c = s.listener.Step(0)) {
      TakeProven(s, std::move(*c));
      Emit(s, false);
    }
    return;
  }
  if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
  char buffer[65536];
  ssize_t n = read(s.socket->fd(), buffer, sizeof buffer);
  if (n > 0) {
    s.pending.append(buffer, static_cast<std::size_t>(n));
    Emit(s, false);
  } else {
    Emit(s, true);
    s.socket.reset();
    s.ended = true;
  }
}

void Adapter::DrainOutputs(win::Millis wait) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<OutputStream*> owners;
    for (OutputStream& s : outputs_) {
      if (s.socket) {
        fds.push_back({s.socket->fd(), POLLIN, 0});
        owners.push_back(&s);
      }
    }
    if (fds.empty()) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0) break;
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents) ServeOutput(*owners[i], fds[i].revents);
  }
  for (OutputStream& s : outputs_) Emit(s, true);
}

// ---- the loop ------------------------------------------------------------------------

int Adapter::Run() {
  while (clientOpen_ || host_) {
    if (finished_ && !host_) break;
    std::vector<pollfd> fds;
    enum Source { Client, Host, HostConsole, Output0, Output1 };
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
    for (int i = 0; i < 2; ++i) {
      OutputStream& s = outputs_[i];
      // A stream whose program has not connected yet is looked for on each turn.
      if (!s.socket && s.listener && !s.ended) ServeOutput(s, 0);
      if (!s.socket) continue;
      fds.push_back({s.socket->fd(), POLLIN, 0});
      sources.push_back(i == 0 ? Output0 : Output1);
    }
    poll(fds.data(), fds.size(), 50);

    // Output first, so that it reaches the editor before the stop or end it preceded.
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents && (sources[i] == Output0 || sources[i] == Output1))
        ServeOutput(outputs_[sources[i] == Output0 ? 0 : 1], fds[i].revents);
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      if (sources[i] == HostConsole) {
        ReadHostConsole();
        if (!hostConsoleText_.empty()) Console(hostConsoleText_);
        hostConsoleText_.clear();
      } else if (sources[i] == Host && host_) {
        bool open = true;
        try {
          open = host_->ReadAvailable();
          while (host_)
            if (auto m = host_->TakeMessage()) OnHostMessage(std::move(*m)); else break;
        } catch (const kx::dap::ProtocolError& e) {
          Console(std::string("The debug host sent a broken message: ") + e.what() + "\n");
          open = false;
        }
        if (!open) HostGone();
      } else if (sources[i] == Client) {
        bool open = true;
        try {
          open = client_.ReadAvailable();
          while (auto m = client_.TakeMessage()) OnClientMessage(*m);
        } catch (const kx::dap::ProtocolError&) {
          open = false;
        }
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
  if (hostProcess_) StopHost();
  return 0;
}

}  // namespace

int ServeDebugAdapter(const AdapterOptions& options, int clientIn, int clientOut) {
  AdoptOrphans();
  Adapter adapter(options, clientIn, clientOut);
  return adapter.Run();
}

}  // namespace kx::debugger
