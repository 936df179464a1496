#pragma once
// Runs fake_requester_server.py (python3) on a loopback port for one test.
#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace kxtest {

class FakeRequesterServer {
 public:
  // log: record every request (the benchmark leaves it off); keepAlive: HTTP/1.1
  // with the connection kept between calls, else HTTP/1.0 closing after each answer.
  explicit FakeRequesterServer(bool log = true, bool keepAlive = false);
  ~FakeRequesterServer();
  FakeRequesterServer(const FakeRequesterServer&) = delete;
  FakeRequesterServer& operator=(const FakeRequesterServer&) = delete;

  const std::string& port() const { return port_; }

  // Sets the answer to one method ("*" for any other); takes effect on the next call.
  void Answer(const std::string& method, nlohmann::json answer);
  void Result(const std::string& method, nlohmann::json result) {
    Answer(method, {{"result", std::move(result)}});
  }

  // Every request received so far, oldest first (see the script for the fields).
  std::vector<nlohmann::json> Requests() const;
  nlohmann::json LastRequest() const;

 private:
  std::string dir_;
  std::string port_;
  nlohmann::json answers_ = nlohmann::json::object();
  pid_t pid_ = -1;
  int stdin_ = -1;
};

// A loopback port that nothing listens on (bound once, then released).
std::string UnusedPort();

}  // namespace kxtest
