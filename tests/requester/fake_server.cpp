#include "tests/requester/fake_server.h"

#include <arpa/inet.h>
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

FakeRequesterServer::FakeRequesterServer() {
  dir_ = MakeTempDir("fake_requester").string();
  Answer("*", {{"result", nlohmann::json::object()}});
  std::string script = (SourceDir() / "tests/requester/fake_requester_server.py").string();
  std::string answers = dir_ + "/answers.json", log = dir_ + "/requests.jsonl";
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, out[1]);
  std::vector<std::string> args = {"python3", script, "--answers", answers, "--log", log};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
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
    std::ofstream f(tmp);
    f << answers_.dump();
  }
  std::filesystem::rename(tmp, dir_ + "/answers.json");
}

std::vector<nlohmann::json> FakeRequesterServer::Requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream f(dir_ + "/requests.jsonl");
  std::string line;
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
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return std::to_string(ntohs(a.sin_port));
}

}  // namespace kxtest
