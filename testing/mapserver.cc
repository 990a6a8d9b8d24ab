/*
 * Runs the Python service as a child process and learns its addresses and token from the first
 * line it prints. After that there are two routes to it: request and control speak plain HTTP to
 * httpPort_, while the kit gets dashURL() on the main listener through a bound configuration
 * object. Start hands out a server only once the whole start line has been read and checked, and
 * destroying a server stops its child.
 */
#include "testing/mapserver.h"

#include "platform/foundation/object.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/network.h"
#include "sdk/testing/scoped_test_registry.h"
#include "testing/mapserver_client.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#ifndef KVT_MAPSERVER_PYTHON
#define KVT_MAPSERVER_PYTHON "python3"
#endif

namespace kvt_testing_mapserver {

constexpr int kStopGraceSeconds = 10;
// Control calls answer at once; a scripted stall lasts at most 120 s.
constexpr int kReplyTimeoutSeconds = 130;

// The connection's server configuration of a test: the URL of one running service.
class KVTLoopbackServerConfiguration final : public platform::foundation::Object,
                                             public KVTDASHConnectionServerConfiguration {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  explicit KVTLoopbackServerConfiguration(std::string url) : url_(std::move(url)) {}
  std::optional<std::string> serverURL() const override { return url_; }

 private:
  const std::string url_;
};

constexpr std::string_view kServerConfigurationProtocols[] = {
    "KVTDASHConnectionServerConfiguration"};
// constinit makes the compiler reject an initializer that would need to run at start-up, so the
// class record is ready before any dynamically initialized static can use it.
constinit const platform::foundation::ObjectClass KVTLoopbackServerConfiguration::kClass{
    "KVTLoopbackServerConfiguration", &platform::foundation::Object::kClass,
    kServerConfigurationProtocols};

}  // namespace kvt_testing_mapserver

namespace kvt_testing {

std::string MapServer::CAFile() {
  return KVT_MAPSERVER_CA_FILE;
}

std::vector<std::string> MapServer::BuildArguments() {
  return kvt_mapserver_client::ReadArgumentsFile(KVT_MAPSERVER_ARGS_FILE);
}

std::unique_ptr<MapServer> MapServer::Start() {
  return Start(Options());
}

// The static's initializer runs once, even with several threads calling. A failed start is
// remembered as null: later calls return null without trying again, and the reason is printed only
// the first time.
MapServer* MapServer::Shared() {
  static const std::unique_ptr<MapServer> server = [] {
    Options options;
    options.maxLifetimeSeconds = 0;
    std::string error;
    std::unique_ptr<MapServer> started = Start(options, &error);
    if (started == nullptr) {
      std::fprintf(stderr, "the local service did not start: %s\n", error.c_str());
    }
    return started;
  }();
  return server.get();
}

std::unique_ptr<MapServer> MapServer::Start(const Options& options, std::string* error) {
  std::string ignored;
  // Gives the failure paths below a string to write to, whether or not the caller passed one.
  std::string& why = error != nullptr ? *error : ignored;
  const std::vector<std::string> build_arguments = BuildArguments();
  if (build_arguments.empty()) {
    why = std::string("no service arguments in ") + KVT_MAPSERVER_ARGS_FILE;
    return nullptr;
  }
  std::vector<std::string> argv = {KVT_MAPSERVER_PYTHON,
                                   KVT_MAPSERVER_SCRIPT,
                                   "--port",
                                   "0",
                                   "--max-lifetime",
                                   std::to_string(options.maxLifetimeSeconds)};
  for (size_t i = 0; i < build_arguments.size(); ++i) {
    // Without TLS the certificate flags (each followed by its file) stay out.
    if (!options.tls && (build_arguments[i] == "--tls-cert" || build_arguments[i] == "--tls-key")) {
      // Steps onto the flag's file name, and the loop's own increment then steps past it. With
      // --tls-cert at index 3, i becomes 4 here and the next argument looked at is 5.
      ++i;
      continue;
    }
    argv.push_back(build_arguments[i]);
  }
  argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());

  // The object owns child_ from before the spawn, so every early return below also ends a child
  // that did start, by way of the destructor. make_unique cannot be used, as the constructor is
  // private.
  std::unique_ptr<MapServer> server(new MapServer());
  if (!SpawnLongRunning(argv, {}, &server->child_, &why)) return nullptr;
  std::string line;
  // A timeout and a first line with other text, such as a Python error, both end here; the line is
  // quoted in the reason. The prefix "mapserver " is 10 characters long.
  if (!ReadLineFromChild(server->child_, options.startTimeoutSeconds, &line) ||
      line.compare(0, 10, "mapserver ") != 0) {
    why = "the service did not start (its first line: \"" + line + "\")";
    return nullptr;
  }
  server->url_ = kvt_mapserver_client::StartLineField(line, "url");
  server->httpURL_ = kvt_mapserver_client::StartLineField(line, "http");
  server->token_ = kvt_mapserver_client::StartLineField(line, "token");
  server->httpPort_ = kvt_mapserver_client::PortOfURL(server->httpURL_);
  // A missing "http" field needs no test of its own: it leaves httpURL_ empty, for which PortOfURL
  // gives 0.
  if (server->url_.empty() || server->token_.empty() || server->httpPort_ == 0) {
    why = "malformed start line: " + line;
    return nullptr;
  }
  // This changes the environment of the whole process and outlasts the server. It replaces any
  // earlier value, and must happen before the kit first reads the setting.
  if (options.tls && options.trustCA) setenv("KVT_EXTRA_CA_FILE", CAFile().c_str(), 1);
  return server;
}

MapServer::~MapServer() {
  stop();
}

bool MapServer::stop() {
  if (child_.pid <= 0) return false;
  const ChildResult result = EndLongRunning(&child_, kvt_testing_mapserver::kStopGraceSeconds);
  return result.exited && result.exit_code == 0;
}

MapServer::Reply MapServer::request(const std::string& method, const std::string& pathAndQuery,
                                    const std::vector<std::string>& headers,
                                    const std::string& body) const {
  // "Connection: close" is essential, since LoopbackExchange reads until the service closes;
  // without it a call could sit until the receive timeout. Content-Length is sent even for an
  // empty body, as 0. The entries of `headers` go out verbatim, so each must be one complete line
  // without its line break.
  std::ostringstream out;
  out << method << " " << pathAndQuery << " HTTP/1.1\r\nHost: 127.0.0.1:" << httpPort_
      << "\r\nConnection: close\r\nContent-Length: " << body.size() << "\r\n";
  for (const std::string& header : headers) out << header << "\r\n";
  out << "\r\n" << body;
  kvt_mapserver_client::HttpReply reply = kvt_mapserver_client::LoopbackExchange(
      httpPort_, out.str(), kvt_testing_mapserver::kReplyTimeoutSeconds);
  return {reply.status, std::move(reply.body)};
}

MapServer::Reply MapServer::control(const std::string& method, const std::string& name,
                                    const std::string& body) const {
  return request(method, "/_control/" + name, {"X-Mapserver-Token: " + token_}, body);
}

// The configuration keeps its own copy of the URL, so it may outlive this server, but it then
// names a service that has stopped.
void MapServer::bindServerConfiguration(SRLScopedTestRegistry& registry) const {
  registry.bindInstance(
      &SRLGenerated_KVTDASHConnectionServerConfiguration_API,
      std::make_shared<kvt_testing_mapserver::KVTLoopbackServerConfiguration>(dashURL()));
}

}  // namespace kvt_testing
