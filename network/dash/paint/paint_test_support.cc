/*
 * Builds the paint path's input and records its output for tests. TileRequestBuilder turns one
 * batch of tile requests into a map-tile message and, if enabled, a paint message, while
 * RecordingTileService stores what handleServerResponse receives until a test collects it through
 * WaitForAnswers. The recorder is written by the delivering thread and read by the test thread, so
 * its recorded state is touched only under mutex_. PaintParameters and ServiceSigningKey supply
 * the server address and key. Several helpers use REQUIRE, so they belong inside a running doctest
 * case.
 */
#include "network/dash/paint/paint_test_support.h"

#include "network/fetcher/fetcher_test_support.h"
#include "platform/dispatch/queue.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/layer_description.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "schemas/paint_protocol/tile_coordinate.schema.platform.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace kvt_paint_test {

using platform::foundation::MutexLock;

// The label also identifies the queue: handleServerResponse compares the current queue's label
// with it, so another queue with this label would pass as the work queue.
constexpr char kWorkQueueLabel[] = "paint test work";

ZRCRef<KVTx_RNVMapTileRequestProto> TileRequestBuilder::requestProtoBufForTileService(
    KVTPaintTileServing&, const std::vector<KVTTileRequestPtr>& tileRequests, int32_t) {
  auto request = KVTx_RNVMapTileRequestProto::create();
  for (const KVTTileRequestPtr& tileRequest : tileRequests) {
    auto tile = KVTx_RNVMapTileProto::create();
    tile->setTileType(static_cast<RNVMapTileProto_TileTypeEnum>(tileType));
    tile->setZoomLevel(tileRequest->tileCoords()->zoom());
    tile->setTileIndexX(tileRequest->tileCoords()->x());
    tile->setTileIndexY(tileRequest->tileCoords()->y());
    request->mapTileArray()->addObject(std::move(tile));
  }
  // Overwritten for each batch, not summed: batches of 3 and then 2 tiles leave 2 here.
  builtTileCount = tileRequests.size();
  return request;
}

ZRCRef<KVTx_LQVPaintRequest> TileRequestBuilder::paintRequestProtoBufForTileService(
    KVTPaintTileServing&, const std::vector<KVTTileRequestPtr>& tileRequests, int32_t) {
  // With the flag off the caller gets null, not an empty message.
  if (!buildsPaintRequest) return nullptr;
  auto request = KVTx_LQVPaintRequest::create();
  for (const KVTTileRequestPtr& tileRequest : tileRequests) {
    auto region = KVTx_LQVRegionDescription::create();
    region->tile()->setZoom(tileRequest->tileCoords()->zoom());
    region->tile()->setX(tileRequest->tileCoords()->x());
    region->tile()->setY(tileRequest->tileCoords()->y());
    // Without a version the field stays unset, which differs from sending an empty string.
    if (clientTileVersionId.has_value()) region->setClientTileVersionId(*clientTileVersionId);
    request->regionArray()->addObject(std::move(region));
  }
  auto layer = KVTx_LQVLayerDescription::create();
  // The local variable hides the member of the same name, so this-> is needed to reach the layer's
  // id. One layer serves the whole batch: three tiles give three regions and one layer.
  layer->setId_p(this->layer);
  request->layerArray()->addObject(std::move(layer));
  return request;
}

RecordingTileService::RecordingTileService()
    : workQueue_(platform::dispatch::Queue::createSerial(kWorkQueueLabel)) {}

RecordingTileService::~RecordingTileService() = default;

const ZRCClass* RecordingTileService::dashRequestResponseProtoClass() const {
  return &KVTx_RNVMapTileResponseProto::kZRCClass;
}

void RecordingTileService::stopAddingToRequest(const KVTDASHBatchedTileRequest* request) {
  MutexLock lock(mutex_);
  ++stops_;
  // Kept without ownership, for comparing identity; the batch may be gone by the time a test reads
  // it.
  lastStopped_ = request;
}

void RecordingTileService::handleServerResponse(
    ZRCRef<KVTx_ZRCMessage> response, const std::optional<platform::foundation::Error>& error,
    const std::vector<KVTTileRequestPtr>& tileRequests, int64_t elapsedTime) {
  // Taken while the answer is being delivered; asked later from the test's thread, it would
  // describe the wrong queue.
  const bool onWorkQueue = platform::dispatch::Queue::currentLabel() == kWorkQueueLabel;
  MutexLock lock(mutex_);
  answers_.push_back(Answer{std::move(response), error, tileRequests, elapsedTime, onWorkQueue});
}

// Fails the test if fewer than count answers arrive in time. The result may hold more than count,
// so a test that expects an exact number must check the size itself.
std::vector<Answer> RecordingTileService::WaitForAnswers(size_t count) {
  REQUIRE(kvt_fetcher_test::PumpMainUntil([&] { return answers().size() >= count; }, 60));
  // Anything beyond the expected answers would arrive now.
  kvt_fetcher_test::PumpMainFor(0.05);
  return answers();
}

// Returns a copy made under the lock, so a caller can walk it while further answers are being
// added.
std::vector<Answer> RecordingTileService::answers() const {
  MutexLock lock(mutex_);
  return answers_;
}

int RecordingTileService::stops() const {
  MutexLock lock(mutex_);
  return stops_;
}

const KVTDASHBatchedTileRequest* RecordingTileService::lastStopped() const {
  MutexLock lock(mutex_);
  return lastStopped_;
}

std::shared_ptr<PaintParameters> PaintParameters::make(const std::optional<std::string>& baseURL,
                                                       uint32_t signingKey) {
  auto parameters = makeWithStoragePath<PaintParameters>(std::nullopt);
  // Without a base URL this step is skipped and signingKey is ignored.
  if (baseURL.has_value()) parameters->setPaint(*baseURL, signingKey);
  return parameters;
}

void PaintParameters::setPaint(const std::string& baseURL, uint32_t signingKey) {
  auto resources = KVTx_LQVEpochResources::create();
  resources->setCurrentPaintEpoch(1);
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(static_cast<RNVParameterGroupProto_Type>(37));
  group->paintParameters()->setEpochResources(std::move(resources));
  group->paintParameters()->setPaintServerBaseURL(baseURL);
  group->paintParameters()->setRequestSigningKey(signingKey);
  // A rejected update stops the test here, before it can run on with the previous parameters.
  REQUIRE(updateTypedParamGroup(group.get()));
}

// Finds the first requestSigningKey with a numeric value in the parameters file;
// "requestSigningKey": 42 yields 42. A file that can't be opened leaves the text empty, so the
// search fails and REQUIRE reports it.
uint32_t ServiceSigningKey() {
  std::ifstream file(KVT_MAPSERVER_CLIENT_PARAMETERS);
  std::stringstream text;
  text << file.rdbuf();
  std::smatch match;
  // Needs a name of its own: match holds iterators into this string, which must outlive the read
  // of match[1].
  const std::string json = text.str();
  REQUIRE(std::regex_search(json, match, std::regex("\"requestSigningKey\":\\s*([0-9]+)")));
  return static_cast<uint32_t>(std::stoul(match[1].str()));
}

// Keeps the order of the input; {14, 5, 6} becomes zoom 14, x 5, y 6. An entry with fewer than
// three numbers makes at() throw.
std::vector<KVTTileRequestPtr> TileRequests(const std::vector<std::vector<int32_t>>& tiles) {
  std::vector<KVTTileRequestPtr> requests;
  for (const auto& t : tiles) {
    requests.push_back(KVTTileRequest::initWithTileCoords(
        KVTTileCoords::initWithZoom(t.at(0), t.at(1), t.at(2)), std::nullopt, nullptr, std::nullopt,
        1, {}, nullptr, false));
  }
  return requests;
}

// The reference points into the message held by the answer, so keep the Answer alive while using
// it. An answer that carries only an error fails at the null check.
const KVTx_RNVMapTileResponseProto& MapTileResponse(const Answer& answer) {
  REQUIRE(answer.response != nullptr);
  REQUIRE(answer.response->messageClass() == &KVTx_RNVMapTileResponseProto::kZRCClass);
  return static_cast<const KVTx_RNVMapTileResponseProto&>(*answer.response);
}

}  // namespace kvt_paint_test
