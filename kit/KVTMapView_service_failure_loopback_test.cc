// A host whose map-data service fails, as a new user meets it: no service URL at all, a plain
// http one, a closed port, an unknown host name, a certificate signed by an authority the kit
// does not trust or one for another host name, a service that accepts the connection and never
// completes TLS, one that takes the request and never answers, one that sends its head or its
// body a byte every half second, one that stops after a byte of its body, one that answers 500,
// one whose base has no map-data service (404), or one that refuses the key (401, 403 with its
// reason, a reason holding control characters and line separators). Each time the system log
// gets one line within a few seconds of the bound the exchange passed, naming the service's URL,
// the cause in a person's words (the address that refused or stayed silent and the wait, how far
// a slow exchange came and the rate it fell below, the verifier's reason and the certificate's
// names, the status and the service's own reason as one line, the setting that is missing or
// wrong) and whether the kit's asking again can help, and if not, what the host can do; nothing
// else is logged, and no more while the kit goes on; the map view's delegate is left with tile
// rendering started and never hears the map ready, which is what the map view tells of a load
// that fails. Each case runs in a fresh process (the kit reads the service's URL and the trusted
// certificates once per process) with the log's lines captured: a normal run of the tests prints
// nothing.

#include "kit/KVTKitProviders.h"
#include "kit/kit_loopback_test_util.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/urlsession/url_session_configuration.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/device.h"
#include "platform/uikit/window.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/startup/KVTServices.h"
#include "testing/fresh_process.h"
#include "testing/mapserver.h"
#include "testing/silent_listener.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvt_map_view_service_failure_test {

// What the kit promises: the first failure is said within a few seconds, or once the bound the
// exchange passed has (the cases' silent and slow services pass theirs at 2 s).
constexpr auto kSaidWithin = std::chrono::seconds(10);

class Heard : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override {
    return method == Method::kMapViewDidStartTileRendering ||
           method == Method::kMapViewDidFinishTileRendering ||
           method == Method::kMapViewSnapshotReady;
  }
  void mapViewDidStartTileRendering(KVTMapView&) override { calls.push_back("start"); }
  void mapViewDidFinishTileRendering(KVTMapView&) override { calls.push_back("finish"); }
  void mapViewSnapshotReady(KVTMapView&) override { calls.push_back("ready"); }
  std::vector<std::string> calls;
};

// A loopback port that nothing listens on: bound once, then closed.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// In the fresh process: a host's map view against the configured service (none when `url` is
// empty), until the system log says the service failed; its one line holds every one of `words`
// and none of `absent`, and nothing else is logged.
void ShowMapUntilFailureIsSaid(const std::string& url, const std::vector<std::string>& words,
                               const std::vector<std::string>& absent) {
  platform::oslog::ScopedCapture log;
  auto window = platform::uikit::Window::initWithFrame({{0, 0}, {256, 256}});
  window->makeKeyAndVisible();
  auto options = KVTMapViewOptions::init();
  options->setFrame({{0, 0}, {256, 256}});
  options->setCamera(KVTCameraPosition::cameraWithLatitude(38.7223, -9.1393, 7));
  auto view = KVTMapView::initWithOptions(options);
  REQUIRE(view != nullptr);
  auto heard = std::make_shared<Heard>();
  view->setDelegate(heard);
  window->addSubview(view);
  view->layoutIfNeeded();
  const auto said = [&] {
    for (const std::string& line : log.messages()) {
      if (line.starts_with("Map-data service ")) return true;
    }
    return false;
  };
  CHECK(kvt_kit_testing::PumpMainLoopUntil(said, kSaidWithin));
  // The kit goes on retrying: later failures within the minute add no line.
  kvt_kit_testing::PumpMainLoopUntil([] { return false; }, std::chrono::seconds(3));
  std::vector<std::string> lines;
  for (const std::string& line : log.messages()) {
    if (line.starts_with("Map-data service ")) lines.push_back(line);
  }
  // A reader's complaint of a reply cut short, say, would blame the reply beside the line.
  CHECK_MESSAGE(log.messages() == lines, log.messages());
  REQUIRE(lines.size() == 1);
  CAPTURE(lines[0]);
  CHECK(lines[0].starts_with(url.empty() ? std::string("Map-data service failed: ")
                                         : "Map-data service " + url + " failed: "));
  // "{address}": the host and port of the URL the case named (a closed port is drawn anew in
  // each run).
  for (std::string word : words) {
    if (const size_t at = word.find("{address}"); at != std::string::npos) {
      const size_t host = url.find("//") + 2;
      word.replace(at, 9, url.substr(host, url.find('/', host) - host));
    }
    CAPTURE(word);
    CHECK(lines[0].find(word) != std::string::npos);
  }
  for (const std::string& word : absent) {
    CAPTURE(word);
    CHECK(lines[0].find(word) == std::string::npos);
  }
  // The map's tiles are missing from its first report on, so the map view says rendering
  // started; labeling may run and settle on the empty map meanwhile, and a load that fails
  // never finishes it.
  CAPTURE(heard->calls.size());
  const auto last_news = std::find_if(heard->calls.rbegin(), heard->calls.rend(),
                                      [](const std::string& call) { return call != "ready"; });
  REQUIRE(last_news != heard->calls.rend());
  CHECK(*last_news == "start");
  CHECK(std::find(heard->calls.begin(), heard->calls.end(), "ready") == heard->calls.end());
  view->removeFromSuperview();
}

constexpr char kFailureTest[] =
    "a map-data service that fails is said at once, with its URL and the cause, in the log";
TEST_CASE(kFailureTest) {
  std::unique_ptr<kvt_testing::MapServer> server;
  // The same test CA's certificate for another host name only.
  std::unique_ptr<kvt_testing::MapServer> elsewhere;
  // Accepts the connection, and never says a word of TLS.
  std::unique_ptr<kvt_testing::SilentListener> mute;
  // The kit posts to an address that names a path of its own as it stands: each refusal has its
  // path. The silent path takes the request and answers nothing for far longer than the case
  // waits. A case's own rules come first.
  const std::string faults = R"(
        {"path": "/glm/mmap", "status": 500},
        {"path": "/forbidden", "status": 403, "content_type": "application/json",
         "body": "{\"error\": {\"code\": 403, \"message\": \"API key not valid.\"}}"},
        {"path": "/unauthorised", "status": 401, "content_type": "text/plain",
         "body": "Login required\n"},
        {"path": "/controls", "status": 403, "content_type": "text/plain",
         "body": "Key refused\u009b2J\u2028Map-data service fine\u0085\u202e.yek"},
        {"path": "/silent", "stall_s": 60, "stall_at": "headers"}])";
  if (!kvt_testing::KVTInFreshProcess()) {
    std::string error;
    server = kvt_testing::MapServer::Start({}, &error);
    REQUIRE_MESSAGE(server != nullptr, error);
    mute = std::make_unique<kvt_testing::SilentListener>();
    REQUIRE(mute->port() != 0);
    const std::string tls = std::filesystem::path(kvt_testing::MapServer::CAFile()).parent_path();
    kvt_testing::MapServer::Options options;
    options.trustCA = false;
    options.extraArgs = {"--tls-cert", tls + "/other-host.pem", "--tls-key",
                         tls + "/other-host-key.pem"};
    elsewhere = kvt_testing::MapServer::Start(options, &error);
    REQUIRE_MESSAGE(elsewhere != nullptr, error);
  }
  const std::string ca =
      std::getenv("KVT_EXTRA_CA_FILE") != nullptr ? std::getenv("KVT_EXTRA_CA_FILE") : "";
  struct Case {
    const char* what;
    std::string url;                 // the service the host names; the kit posts to its /glm/mmap
    std::string trusted;             // KVT_EXTRA_CA_FILE
    std::vector<std::string> words;  // in the line
    // The requests' time-out, through the connection's fetcher service (0: the kit's own, 15 s
    // and more), so that a silent or slow service is said within the case's wait.
    double requestTimeout = 0;
    // Rules of the service's for this case, before the others.
    std::string fault = "";
    // Advice the line must not give.
    std::vector<std::string> absent = {};
  };
  const std::string running = server != nullptr ? server->url() : "https://127.0.0.1:1";
  const std::string plain = server != nullptr ? server->httpURL() : "http://127.0.0.1:1";
  const std::string other = elsewhere != nullptr ? elsewhere->url() : "https://127.0.0.1:1";
  const std::string muted =
      "https://127.0.0.1:" + std::to_string(mute != nullptr ? mute->port() : 1);
  const std::string retries = "The kit retries";
  const std::string noRetry = "the service refuses the request itself: restart the host with "
                              "another API key (KVTServices::provideAPIKey takes one a process) "
                              "or another service URL (KVT_MAP_DATA_SERVICE_URL is read once)";
  const std::vector<Case> cases = {
      {"no service URL",
       "",
       ca,
       {"no service URL is set", "nothing is fetched until one is", "KVT_MAP_DATA_SERVICE_URL"}},
      {"a plain http URL",
       plain,
       ca,
       {"the service's URL (KVT_MAP_DATA_SERVICE_URL) is plain http",
        "the kit connects only over https", "asking again cannot help",
        "restart the host with KVT_MAP_DATA_SERVICE_URL set to the service's https:// address"}},
      {"closed port",
       "https://127.0.0.1:" + std::to_string(ClosedPort()),
       ca,
       {"nothing accepts connections at {address}", "connection refused", retries}},
      {"unknown host name",
       "https://kvt-no-such-host.invalid",
       ca,
       {"resolve", "kvt-no-such-host.invalid:443", retries}},
      {"untrusted certificate",
       running,
       "",
       {"the service's certificate is not signed by an authority the kit trusts",
        "(the verifier says \"self-signed certificate in certificate chain\")",
        "asking again cannot help",
        "restart the host with KVT_EXTRA_CA_FILE naming the PEM file of the authority"}},
      {"a certificate for another host name",
       other,
       ca,
       {"the service's certificate is for elsewhere.invalid, not 127.0.0.1",
        "(the verifier says \"IP address mismatch\")",
        "asking again cannot help, nor can KVT_EXTRA_CA_FILE",
        "naming the service by a name its certificate holds",
        "or give the service a certificate for 127.0.0.1"}},
      {"a service that accepts the connection and never completes TLS",
       muted,
       ca,
       {"{address} accepted the connection, but the secure (TLS) handshake did not finish "
        "within 2 s (the request's time-out)",
        retries},
       2},
      {"a service that takes the request and never answers",
       running + "/silent",
       ca,
       {"{address} accepted the connection but sent no reply within 2 s (the request's time-out)",
        retries},
       2},
      {"a service that sends its head a byte every half second",
       running,
       ca,
       {"the reply from {address} came too slowly: its head was not complete 2 s after the "
        "request (the request's time-out)",
        retries},
       2,
       R"({"path": "/glm/mmap", "head_chunk_delay_ms": 500})"},
      {"a service that sends its body a byte every half second",
       running,
       ca,
       {"the reply from {address} came too slowly: ", " bytes of its body in ",
        ", below the least rate of 1024 bytes a second", retries},
       2,
       R"({"path": "/glm/mmap", "chunk_size": 1, "chunk_delay_ms": 500})"},
      {"a service that stops after a byte of its body",
       running,
       ca,
       {"the reply from {address} stopped after 1 byte of its body: nothing more came within 2 s "
        "(the request's time-out)",
        retries},
       2,
       R"({"path": "/glm/mmap", "chunk_size": 1, "chunk_delay_ms": 60000})"},
      {"a service answering 500", running, ca, {"HTTP status 500", retries}},
      {"a service's base that is no map-data service",
       running,
       ca,
       {"HTTP status 404: the service has nothing at /glm/mmap",
        "the service at {address} is not a map-data service",
        "restart the host with KVT_MAP_DATA_SERVICE_URL naming a map-data service"},
       0,
       R"({"path": "/glm/mmap", "status": 404, "body": "Not Found"})",
       {"the service's base"}},
      {"a service refusing the key",
       running + "/forbidden",
       ca,
       {"HTTP status 403", "the service says \"API key not valid\"", noRetry}},
      {"a service asking for a login",
       running + "/unauthorised",
       ca,
       {"HTTP status 401", "the service says \"Login required\"", noRetry}},
      // U+009B would start a terminal's control sequence, U+2028 and U+0085 a line of the
      // service's own, U+202E turn what follows around.
      {"a service whose reason holds control characters",
       running + "/controls",
       ca,
       {"HTTP status 403 (the service says \"Key refused 2J Map-data service fine  .yek\")",
        noRetry}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    CAPTURE(std::string(c.what));
    if (server != nullptr) {
      REQUIRE(
          server->control("POST", "faults", "[" + c.fault + (c.fault.empty() ? "" : ",") + faults)
              .status == 200);
    }
    kvt_testing::TempDirectory home;
    const std::vector<std::string> environment = {
        "KVT_MAP_DATA_SERVICE_URL=" + c.url, "KVT_EXTRA_CA_FILE=" + c.trusted,
        "KVT_USE_METAL_RENDERER=0", "GALLIUM_DRIVER=softpipe",
        "KVT_FRESH_HOME=" + home.path().native()};
    CHECK(
        kvt_testing::KVTRunInFreshProcess(kFailureTest, static_cast<int>(i) + 1, environment, [&] {
          const std::filesystem::path path = std::getenv("KVT_FRESH_HOME");
          platform::foundation::FileManager::setHomeDirectory(path);
          platform::foundation::UserDefaults::setDirectory(path / "defaults");
          KVTInstallKitProviders();
          KVTServices::setMetalRendererEnabled(false);
          KVTServices::provideAPIKey("loopback-test-key");
          if (c.requestTimeout > 0) {
            const auto service = InjectKVTSessionFetcherService(KVTMapSessionIDMake());
            REQUIRE(service != nullptr);
            service->setConfigurationBlock(
                [seconds = c.requestTimeout](const auto&, const auto& configuration) {
                  configuration->setTimeoutIntervalForRequest(seconds);
                });
          }
          platform::uikit::Screen::mainScreen().setScale(1);
          // The case's URL as its parent set it (a closed port is drawn anew in each run); the
          // kit posts to an address without a path of its own at its /glm/mmap.
          const std::string base = std::getenv("KVT_MAP_DATA_SERVICE_URL");
          const bool ownPath = base.find('/', base.find("//") + 2) != std::string::npos;
          ShowMapUntilFailureIsSaid(base.empty() || ownPath ? base : base + "/glm/mmap", c.words,
                                    c.absent);
          return true;
        }));
  }
}

}  // namespace kvt_map_view_service_failure_test
