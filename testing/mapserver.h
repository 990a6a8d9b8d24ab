#pragma once

// The local map-data service (tools/mapserver) for C++ tests: starts it on a free loopback
// port with the arguments the build wrote (the kit's tile key and other shared settings, the
// test certificate), reads back its URLs and control token, and stops it by closing its
// standard input. Tests that use it carry the CTest label "loopback".
//
//   auto server = kvt_testing::MapServer::Start();
//   REQUIRE(server);
//   server->bindServerConfiguration(registry);   // the kit's DASH connection posts to it
//   ... exercise the kit ...
//   auto requests = server->control("GET", "requests");
//
// The kit trusts the service's test CA only through the setting KVT_EXTRA_CA_FILE: `Start`
// sets that environment variable (read once per process, at first use) unless told not to.
//
// Threads: start and stop on the test's thread; `control` and `request` may run on any thread.
// A service left running when the test process dies sees its standard input close and exits.

#include "testing/subprocess.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class SRLScopedTestRegistry;

namespace kvt_testing {

class MapServer {
 public:
  struct Options {
    // Serve HTTPS on the main URL (the kit refuses plain HTTP) beside the plain listener.
    bool tls = true;
    // Export KVT_EXTRA_CA_FILE naming the test CA, so the kit trusts the main URL.
    bool trustCA = true;
    // Appended to the build's arguments (later flags win).
    std::vector<std::string> extraArgs;
    // The service exits on its own after this long, whatever happens to the test (0: it lives
    // until its input closes).
    int maxLifetimeSeconds = 900;
    // Python's start can be slow on a loaded machine.
    int startTimeoutSeconds = 120;
  };

  struct Reply {
    int status = 0;  // 0: no answer (connection failed or malformed)
    std::string body;
  };

  // Starts the service; null, with the reason in `error` when given, when it does not come up.
  static std::unique_ptr<MapServer> Start(const Options& options, std::string* error = nullptr);
  static std::unique_ptr<MapServer> Start();
  // One service for the whole test program, started on first use and stopped at exit: the kit
  // reads its extra CA once per process, so a program's tests share it. It has no lifetime of its
  // own, since a program may run longer on a loaded machine; it ends when the program's end closes
  // its input. Null when it does not come up, with the reason on standard error.
  static MapServer* Shared();

  // Stops the service (see `stop`).
  ~MapServer();
  MapServer(const MapServer&) = delete;
  MapServer& operator=(const MapServer&) = delete;

  // Closes the service's standard input and waits (at most 10 s, then kills it). True when it
  // exited by itself with status 0. Later calls do nothing and answer false.
  bool stop();

  // The main listener ("https://127.0.0.1:<port>" with TLS), the plain one beside it, and the
  // token of control calls.
  const std::string& url() const { return url_; }
  const std::string& httpURL() const { return httpURL_; }
  const std::string& token() const { return token_; }
  // Where the kit's DASH connection posts its bodies.
  std::string dashURL() const { return url_ + "/glm/mmap"; }

  // The test CA's certificate file, made by the build.
  static std::string CAFile();
  // The arguments the build wrote for the service (one per line of mapserver.args).
  static std::vector<std::string> BuildArguments();

  // A control call ("GET", "requests"; "POST", "faults", a JSON script; ...) over the plain
  // listener, with the token.
  Reply control(const std::string& method, const std::string& name,
                const std::string& body = "") const;
  // Any request over the plain listener (path with query, extra "Name: value" headers).
  Reply request(const std::string& method, const std::string& pathAndQuery,
                const std::vector<std::string>& headers = {}, const std::string& body = "") const;

  // Binds, in `registry`, a server configuration whose URL is `dashURL()`: the session's DASH
  // connection then talks to this service.
  void bindServerConfiguration(SRLScopedTestRegistry& registry) const;

 private:
  MapServer() = default;

  LongRunningChild child_;
  int httpPort_ = 0;
  std::string url_;
  std::string httpURL_;
  std::string token_;
};

}  // namespace kvt_testing
