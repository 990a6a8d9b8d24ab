#include "testing/mapserver.h"

#include "platform/foundation/object.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/network.h"
#include "sdk/testing/scoped_test_registry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#ifndef KVT_MAPSERVER_PYTHON
#define KVT_MAPSERVER_PYTHON "python3"
#endif

namespace kvt_testing_mapserver {

constexpr int kStopGraceSeconds = 10;
// Control calls answer at once; a scripted stall lasts at most 120 s.
constexpr int kReplyTimeoutSeconds = 130;

// The value after "<key>=" in the service's start line, up to the next space.
std::string Field(const std::string& line, const std::string& key) {
  const std::string marker = " " + key + "=";
  const size_t start = line.find(marker);
  if (start == std::string::npos) return "";
  const size_t from = start + marker.size();
  const size_t end = line.find_first_of(" \n", from);
  return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

int PortOf(const std::string& url) {
  const size_t colon = url.rfind(':');
  if (colon == std::string::npos) return 0;
  return std::atoi(url.c_str() + colon + 1);
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// One request on a fresh connection that the service closes after answering.
kvt_testing::MapServer::Reply Exchange(int port, const std::string& request) {
  kvt_testing::MapServer::Reply reply;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return reply;
  timeval timeout{kReplyTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string raw;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      SendAll(fd, request)) {
    char buffer[16384];
    while (true) {
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      raw.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  const size_t head_end = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos) return reply;
  reply.status = std::atoi(raw.c_str() + 9);
  reply.body = raw.substr(head_end + 4);
  // The service announces the length; anything short of it is a broken answer, kept as is.
  const std::string head = raw.substr(0, head_end);
  const size_t length_at = head.find("\r\nContent-Length: ");
  if (length_at != std::string::npos) {
    const size_t length = std::strtoull(head.c_str() + length_at + 18, nullptr, 10);
    if (reply.body.size() > length) reply.body.resize(length);
  }
  return reply;
}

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
constinit const platform::foundation::ObjectClass KVTLoopbackServerConfiguration::kClass{
    "KVTLoopbackServerConfiguration", &platform::foundation::Object::kClass,
    kServerConfigurationProtocols};

}  // namespace kvt_testing_mapserver

namespace kvt_testing {

std::string MapServer::CAFile() {
  return KVT_MAPSERVER_CA_FILE;
}

std::vector<std::string> MapServer::BuildArguments() {
  std::vector<std::string> arguments;
  std::ifstream file(KVT_MAPSERVER_ARGS_FILE);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty()) arguments.push_back(line);
  }
  return arguments;
}

std::unique_ptr<MapServer> MapServer::Start() {
  return Start(Options());
}

MapServer* MapServer::Shared() {
  static const std::unique_ptr<MapServer> server = [] {
    std::string error;
    std::unique_ptr<MapServer> started = Start(Options(), &error);
    if (started == nullptr) {
      std::fprintf(stderr, "the local service did not start: %s\n", error.c_str());
    }
    return started;
  }();
  return server.get();
}

std::unique_ptr<MapServer> MapServer::Start(const Options& options, std::string* error) {
  std::string ignored;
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
      ++i;
      continue;
    }
    argv.push_back(build_arguments[i]);
  }
  argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());

  std::unique_ptr<MapServer> server(new MapServer());
  if (!SpawnLongRunning(argv, {}, &server->child_, &why)) return nullptr;
  std::string line;
  if (!ReadLineFromChild(server->child_, options.startTimeoutSeconds, &line) ||
      line.compare(0, 10, "mapserver ") != 0) {
    why = "the service did not start (its first line: \"" + line + "\")";
    return nullptr;
  }
  server->url_ = kvt_testing_mapserver::Field(line, "url");
  server->httpURL_ = kvt_testing_mapserver::Field(line, "http");
  server->token_ = kvt_testing_mapserver::Field(line, "token");
  server->httpPort_ = kvt_testing_mapserver::PortOf(server->httpURL_);
  if (server->url_.empty() || server->token_.empty() || server->httpPort_ == 0) {
    why = "malformed start line: " + line;
    return nullptr;
  }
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
  std::ostringstream out;
  out << method << " " << pathAndQuery << " HTTP/1.1\r\nHost: 127.0.0.1:" << httpPort_
      << "\r\nConnection: close\r\nContent-Length: " << body.size() << "\r\n";
  for (const std::string& header : headers) out << header << "\r\n";
  out << "\r\n" << body;
  return kvt_testing_mapserver::Exchange(httpPort_, out.str());
}

MapServer::Reply MapServer::control(const std::string& method, const std::string& name,
                                    const std::string& body) const {
  return request(method, "/_control/" + name, {"X-Mapserver-Token: " + token_}, body);
}

void MapServer::bindServerConfiguration(SRLScopedTestRegistry& registry) const {
  registry.bindInstance(
      &SRLGenerated_KVTDASHConnectionServerConfiguration_API,
      std::make_shared<kvt_testing_mapserver::KVTLoopbackServerConfiguration>(dashURL()));
}

}  // namespace kvt_testing
