// Makes N calls of one method against the Python stand-in and exits: a fixed
// amount of work for instruction counting, e.g.
//   valgrind --tool=callgrind requester_repeat hello 200 keep-alive
// (the difference between two counts divided by the difference in N is the cost
// of one call, free of start-up and of the load on the machine).
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "requester/requester_calls.h"
#include "tests/requester/fake_server.h"

namespace kxtest {
void InitHome();
void RemoveHome();
}  // namespace kxtest

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s hello|getContext N [keep-alive|close] [localhost|127.0.0.1]\n",
                 argv[0]);
    return 2;
  }
  std::string method = argv[1];
  long n = std::strtol(argv[2], nullptr, 10);
  bool keepAlive = argc > 3 && std::strcmp(argv[3], "keep-alive") == 0;
  std::string machine = argc > 4 ? argv[4] : "localhost";
  kxtest::InitHome();
  int rc = 0;
  {
    kxtest::FakeRequesterServer server(/*log=*/false, keepAlive);
    server.Result("Requester.hello", {{"status", "hello"}});
    nlohmann::json props = nlohmann::json::array();
    for (int i = 0; i < 200; ++i)
      props.push_back({{"name", {{"name", "v" + std::to_string(i)}, {"fullName", "v" + std::to_string(i)}}},
                       {"value", "'some value of moderate length " + std::to_string(i) + "'"},
                       {"type", "str"},
                       {"hasChildren", i % 3 == 0}});
    server.Result("Requester.getContext", {{"propertyInfo", props}});
    kx::requester::RequesterCalls calls;
    calls.Connect(machine, server.port(), u"cookie");
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n && rc == 0; ++i) {
      bool ok;
      if (method == "hello") {
        bool alive = false;
        ok = calls.Hello(&alive) && alive;
      } else {
        std::vector<kx::requester::PropertyRecord> props;
        ok = calls.GetContext(u"Locals", 0, 10, &props) && props.size() == 200;
      }
      if (!ok) {
        std::fprintf(stderr, "call %ld failed: %d %s\n", i, calls.error().code,
                     calls.error().text.c_str());
        rc = 1;
      }
    }
    auto t1 = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &r1);
    auto us = [](const timeval& a, const timeval& b) {
      return (b.tv_sec - a.tv_sec) * 1e6 + (b.tv_usec - a.tv_usec);
    };
    double user = us(r0.ru_utime, r1.ru_utime) / n, sys = us(r0.ru_stime, r1.ru_stime) / n;
    std::printf("%s x%ld (%s, %s): %.1f us wall, client cpu %.1f us (user %.1f, sys %.1f) per call\n",
                method.c_str(), n, keepAlive ? "keep-alive" : "close", machine.c_str(),
                std::chrono::duration<double, std::micro>(t1 - t0).count() / n, user + sys, user,
                sys);
  }
  kxtest::RemoveHome();
  return rc;
}
