/*
 * Runs a Python script as a child process that plays the server, and steers it through files in a
 * temporary directory. Answers go out through answers.json, which is rewritten on each change, and
 * logged requests come back through requests.jsonl. The constructor writes a first answer before
 * it starts the script, then waits for the port; the destructor ends the child and reaps it.
 */
#include "tests/requester/fake_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/test_env.h"

extern char** environ;

namespace kxtest {

FakeRequesterServer::FakeRequesterServer(bool log, bool keepAlive) {
  dir_ = MakeTempDir("fake_requester").string();
  Answer("*", {{"result", nlohmann::json::object()}});
  std::string script = (SourceDir() / "tests/requester/fake_requester_server.py").string();
  std::string answers = dir_ + "/answers.json", logPath = dir_ + "/requests.jsonl";
  // stdout tells the port; stdin stays open while this process lives, so the server
  // ends with it even when a test dies; stderr goes to a file, never to our pipes.
  int out[2], in[2];
  // Close-on-exec keeps the child from inheriting the write end of its own stdin, which would stop
  // it from ever seeing end of file. The copies made by dup2 below do not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::string err = dir_ + "/server.err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {"python3", script, "--answers", answers, "--exit-on-eof"};
  if (log) args.insert(args.end(), {"--log", logPath});
  if (keepAlive) args.push_back("--keep-alive");
  std::vector<char*> argv;
  // These pointers lead into args, so args must be complete by now and stay unchanged until the
  // spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // Without this close, the read loop below would never see end of file if the script died before
  // printing a port.
  close(out[1]);
  close(in[0]);
  stdin_ = in[1];
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start python3");
  }
  // The script prints its port once it listens.
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') port_ += c;
  close(out[0]);
  if (port_.empty()) throw std::runtime_error("fake requester server did not start");
}

FakeRequesterServer::~FakeRequesterServer() {
  if (stdin_ >= 0) close(stdin_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void FakeRequesterServer::Answer(const std::string& method, nlohmann::json answer) {
  answers_[method] = std::move(answer);
  // Replaced whole, so the server never reads half a file.
  std::string tmp = dir_ + "/answers.json.tmp";
  {
    // The inner scope closes and flushes the stream before the rename.
    std::ofstream f(tmp);
    f << answers_.dump();
  }
  std::filesystem::rename(tmp, dir_ + "/answers.json");
}

std::vector<nlohmann::json> FakeRequesterServer::Requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream f(dir_ + "/requests.jsonl");
  std::string line;
  // Without logging there is no file, the first getline fails and the list stays empty.
  while (std::getline(f, line))
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

nlohmann::json FakeRequesterServer::LastRequest() const {
  auto all = Requests();
  return all.empty() ? nlohmann::json() : all.back();
}

std::string UnusedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reports.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return std::to_string(ntohs(a.sin_port));
}

}  // namespace kxtest
