/*
 * Turns arbitrary bytes into a tile request and one to three paint answers, runs the conversion on
 * them and checks the result. The first two bytes choose the shape of the batch and the rest fills
 * the bodies, so the same input always builds the same case. Requested tiles are numbered by
 * position, which lets the checks at the end see their order in the response.
 */
#include "network/dash/paint/fuzz/input_check.h"

#include "network/dash/paint/KVTPaintRPCService.h"
#include "network/dash/paint/paint_response_conversion.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/parameters/KVTParameterGroups.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace kvt_paint_fuzz {

FuzzServices::FuzzServices() {
  registry_.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API,
                         std::make_shared<RecordingAnalyticsLogger>());
  registry_.bindInstance(&SRLGenerated_KVTNavigation2Parameters_API,
                         KVTNavigation2Parameters::init());
}

// Aborts by itself rather than through assert, so the checks also hold in builds that define
// NDEBUG.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "paint response check failed: %s\n", what);
  std::abort();
}

std::string CheckPaintResponseInput(const uint8_t* data, size_t size) {
  if (size < 2) return "empty";
  const size_t tileCount = data[0] & 7;
  // A first byte of 0x0B (binary 01 011) asks for 3 tiles with table entry 1, type 3. The table
  // has four entries because two bits can select index 3.
  constexpr int32_t kTileTypes[] = {0, 3, 33, 0};
  const int32_t tileType = kTileTypes[(data[0] >> 3) & 3];
  // The remainder folds the fourth value back: 0, 1, 2, 3 give 1, 2, 3, 1 answers.
  const size_t answerCount = (data[1] & 3) % 3 + 1;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  auto request = KVTx_RNVMapTileRequestProto::create();
  for (size_t i = 0; i < tileCount; ++i) {
    auto tile = KVTx_RNVMapTileProto::create();
    tile->setTileType(static_cast<RNVMapTileProto_TileTypeEnum>(tileType));
    tile->setTileIndexX(static_cast<int32_t>(i));
    request->mapTileArray()->addObject(std::move(tile));
  }

  size_t bodies = 0;
  // For a second byte of 0x25 there are 2 answers: bits 2-3 hold 1, a body, and bits 4-5 hold 2, a
  // 404. That makes one body.
  for (size_t i = 0; i < answerCount; ++i) bodies += ((data[1] >> (2 + 2 * i)) & 3) < 2;
  // Guards the division when no answer is a body. Leftover bytes go unread: 7 bytes for 2 bodies
  // give 3 each and drop the last.
  const size_t share = bodies == 0 ? 0 : rest.size() / bodies;
  std::vector<std::shared_ptr<KVTPaintRPCServiceResponse>> answers;
  bool failedOtherThan404 = false;
  size_t offset = 0;
  for (size_t i = 0; i < answerCount; ++i) {
    const int kind = (data[1] >> (2 + 2 * i)) & 3;
    if (kind >= 2) {
      const int64_t status = kind == 2 ? 404 : 500;
      failedOtherThan404 |= status != 404;
      answers.push_back(std::make_shared<KVTPaintRPCServiceResponse>(
          nullptr, platform::foundation::Error("com.orbano.HTTPStatus", status)));
      continue;
    }
    answers.push_back(std::make_shared<KVTPaintRPCServiceResponse>(
        platform::foundation::Data::create(std::string(rest.substr(offset, share))), std::nullopt));
    offset += share;
  }

  const auto response = KVTMapTileResponseFromPaintResponses(request, answers);
  Require(response != nullptr, "a response");
  Require(response->header()->tileEdition() == 0xFFFFFFFFu, "tile edition all ones");
  const uint64_t tiles = response->mapTileArray_Count();
  const int32_t code = static_cast<int32_t>(response->header()->responseCode());
  if (tiles > 0) Require(code == 0, "tiles only with code 0");
  Require(tiles <= tileCount, "no more tiles than requested");
  // Starts below the first index, 0; the strict comparison then rejects repeats as well as a wrong
  // order.
  int32_t previous = -1;
  for (uint64_t i = 0; i < tiles; ++i) {
    const int32_t x = response->mapTileArray()
                          ->objectAtIndexAs<KVTx_RNVMapTileDataProto>(i)
                          ->mapTile()
                          ->tileIndexX();
    Require(x > previous, "tiles in request order");
    previous = x;
  }
  // A failure other than 404 ends the conversion unless an earlier answer ended it first.
  if (failedOtherThan404) Require(code != 0 && tiles == 0, "a failed answer gives no tiles");
  return tiles > 0 ? "tiles" : "empty";
}

}  // namespace kvt_paint_fuzz
