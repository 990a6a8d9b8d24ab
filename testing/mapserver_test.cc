/*
 * Exercises the service harness from the outside, through real requests against a freshly started
 * service. The first case follows one whole life: start, addresses and CA file, an echoed request,
 * the token-guarded control calls, then stop. Its order matters, since the request log is read
 * after the echo and the last request expects no answer. The second case checks that injected
 * configuration leads to the same service.
 */
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/network.h"
#include "sdk/testing/scoped_test_registry.h"
#include "testing/mapserver.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <string>

namespace kvt_testing_mapserver_test {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_CASE("the harness starts the service, talks to it and stops it by closing its input") {
  std::string error;
  auto server = kvt_testing::MapServer::Start(kvt_testing::MapServer::Options(), &error);
  REQUIRE_MESSAGE(server, error);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  CHECK(server->url().rfind("https://127.0.0.1:", 0) == 0);
  CHECK(server->httpURL().rfind("http://127.0.0.1:", 0) == 0);
  CHECK(server->dashURL() == server->url() + "/glm/mmap");
  const char* ca = std::getenv("KVT_EXTRA_CA_FILE");
  // Must come before the comparison, because building a std::string from a null pointer is
  // undefined.
  REQUIRE(ca != nullptr);
  CHECK(std::string(ca) == kvt_testing::MapServer::CAFile());

  const auto echo = server->request("POST", "/fetch/echo?x=1", {"X-Test: yes"}, "hello");
  CHECK(echo.status == 200);
  CHECK(Contains(echo.body, "\"body\": \"hello\""));
  CHECK(Contains(echo.body, "X-Test"));

  // Control calls need the token; the log lists what arrived, not the control calls.
  CHECK(server->request("GET", "/_control/requests").status == 403);
  const auto requests = server->control("GET", "requests");
  CHECK(requests.status == 200);
  CHECK(Contains(requests.body, "\"/fetch/echo\""));
  CHECK_FALSE(Contains(requests.body, "_control"));
  CHECK(server->control("POST", "faults", R"([{"path": "/x", "stall_s": 999}])").status == 400);

  const std::string port = server->httpURL().substr(server->httpURL().rfind(':'));
  CHECK(server->stop());
  // A second stop reports false, as there is no running service left to end.
  CHECK_FALSE(server->stop());
  // Gone: nothing answers on its port any more.
  CHECK(server->request("GET", "/fetch/echo").status == 0);
}

TEST_CASE("a bound server configuration sends the session's connection to the service") {
  auto server = kvt_testing::MapServer::Start();
  REQUIRE(server);
  SRLScopedTestRegistry registry;
  // The binding has to be in the registry before the configuration is injected on the next line.
  server->bindServerConfiguration(registry);
  auto configuration = InjectKVTDASHConnectionServerConfiguration(KVTMapSessionIDMake());
  REQUIRE(configuration);
  CHECK(configuration->serverURL() == server->dashURL());
}

}  // namespace kvt_testing_mapserver_test
