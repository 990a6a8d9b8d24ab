/*
 * Sends a photo request to the shared local map server in one DASH body, checks the envelope of
 * the reply and returns the bytes behind it. `LoopbackPhotoService` parses those bytes and passes
 * the result on to the handler. The server's own request log can be read afterwards to see what it
 * decoded.
 */
#include "panorama/services/photo_service_loopback_test_util.h"

#include "platform/dispatch/queue.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "testing/mapserver.h"

#include <doctest/doctest.h>

#include <cstring>

namespace panorama_services_testing {

namespace {

kvt_testing::MapServer& Server() {
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  return *server;
}

// Writes only the low `bytes` bytes, highest first: 158 in two bytes gives 00 9e. Higher bits are
// dropped without notice.
void PutBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

std::string AskLocalService(const KVTx_RNVTactilePhotoRequestProto& request) {
  std::string body;
  PutBigEndian(body, 24, 2);
  PutBigEndian(body, 0, 8);
  for (const char* text : {"en", "linux", "1.0", "test"}) {
    PutBigEndian(body, std::strlen(text), 2);
    body += text;
  }
  const ZRCRef<ZRCBytes> payload = request.data();
  PutBigEndian(body, 158, 2);
  PutBigEndian(body, payload->view().size(), 4);
  body += payload->view();
  const auto reply = Server().request("POST", "/glm/mmap", {}, body);
  REQUIRE(reply.status == 200);
  const std::string& data = reply.body;
  // Eight bytes come before the payload; a shorter reply would make the reads and the `substr`
  // below go out of range.
  REQUIRE(data.size() >= 8);
  CHECK((static_cast<uint8_t>(data[2]) << 8 | static_cast<uint8_t>(data[3])) == 158);
  return data.substr(8);
}

nlohmann::json LastLoggedDASHRequest() {
  const auto log = Server().control("GET", "requests");
  REQUIRE(log.status == 200);
  const nlohmann::json requests = nlohmann::json::parse(log.body);
  // Goes from the newest entry back, skipping those without a DASH part.
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    if (it->contains("dash")) return (*it)["dash"][0];
  }
  FAIL("no DASH request logged");
  return {};
}

void LoopbackPhotoService::listEntityPhotosWithRequest(
    ZRCRef<KVTx_RNVTactilePhotoRequestProto> request, ListEntityPhotosHandler handler) {
  std::optional<platform::foundation::Error> error;
  auto reply = KVTx_RNVTactilePhotoResponseProto::parseFromData(AskLocalService(*request), &error);
  platform::dispatch::Queue::main()->async(
      [handler = std::move(handler), reply, error] { handler(reply, error); });
}

}  // namespace panorama_services_testing
