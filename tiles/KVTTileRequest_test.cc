// Tile requests: the once-only callback contract, duplicate chains, the sweeps of a service,
// and the pairing of a server reply's tiles with a batch of requests.

#include "tiles/KVTTileRequest.h"

#include "platform/oslog/system_log.h"
#include "tiles/KVTTileBatchResponse.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvt_tile_request_test {

// What a target saw: the statuses in order.
struct Receiver {
  std::vector<int32_t> statuses;
};

// The target is cast straight back to Receiver, so every request made with this callback must
// carry a Receiver as its target. The service and tile are ignored, which is why the tests can
// pass nullptr and an empty tile.
KVTTileCallback Recording() {
  return [](const std::shared_ptr<void>& target, KVTTileService*, const KVTTileCoordsPtr&,
            int32_t status, const KVTModelTile&) {
    static_cast<Receiver*>(target.get())->statuses.push_back(status);
  };
}

// The default coordinates are built anew on each call, so requests share a tile position but not a
// coordinates object. The receiver's owner must stay in the test: the request does not keep its
// target alive.
KVTTileRequestPtr Request(const std::shared_ptr<Receiver>& receiver, int32_t fetchType = 1,
                          KVTTileCoordsPtr coords = KVTTileCoords::initWithZoom(10, 3, 4)) {
  return KVTTileRequest::initWithTileCoords(std::move(coords), std::nullopt, nullptr, std::nullopt,
                                            fetchType, receiver, Recording(), false);
}

TEST_CASE("a request reports one progress status at most and its final status exactly once") {
  struct Case {
    std::vector<int32_t> delivered;
    std::vector<int32_t> seen;
  };
  // Statuses 2 and 3 are progress, the others here are final. In {3, 5, 1, 2} the 3 uses up the
  // progress report, 5 ends the request, and 1 and 2 are dropped. In {3, 2} the second progress
  // status is dropped even though it differs from the first.
  const Case cases[] = {
      {{3, 2}, {3}},       {{1, 3}, {1}},          {{4, 4}, {4}},
      {{2, 1}, {2, 1}},    {{3, 5, 1, 2}, {3, 5}}, {{5}, {5}},
  };
  for (const Case& c : cases) {
    auto receiver = std::make_shared<Receiver>();
    auto request = Request(receiver);
    for (int32_t status : c.delivered) request->invokeCallbackWithTileService(nullptr, status, {});
    CHECK(receiver->statuses == c.seen);
  }
}

TEST_CASE("a gone or completed target is never called, and cancelling it then changes nothing") {
  auto receiver = std::make_shared<Receiver>();
  auto gone = Request(receiver);
  auto completed = Request(receiver);
  // A final status makes the request let go of its target, so the cancel below finds nothing to
  // match and the recorded list stays at the single 1.
  completed->invokeCallbackWithTileService(nullptr, KVTTileCallbackStatusSuccess, {});
  CHECK(completed->target() == nullptr);
  KVTCancelRequestsInArray({completed}, receiver.get(), true);
  CHECK(receiver->statuses == std::vector<int32_t>{1});

  // This drops the last strong reference while the request is still pending. Recording would
  // dereference a null target, so getting through the next two calls shows that the callback was
  // not run.
  receiver.reset();
  gone->invokeCallbackWithTileService(nullptr, KVTTileCallbackStatusMakingServerRequest, {});
  gone->invokeCallbackWithTileService(nullptr, KVTTileCallbackStatusSuccess, {});
  CHECK(gone->target() == nullptr);
}

TEST_CASE("duplicates join the chain after the first and lower the aggregate fetch type") {
  auto receiver = std::make_shared<Receiver>();
  auto first = Request(receiver, KVTTileFetchTypePrefetchArea);
  auto second = Request(receiver, KVTTileFetchTypePrefetchOfflineMap);
  auto third = Request(receiver, KVTTileFetchTypePrefetchRoute);
  // Each duplicate is inserted directly behind the head, not at the tail: after second and then
  // third are added, the chain reads first, third, second.
  first->addDuplicate(second);
  CHECK(first->aggregateFetchType() == KVTTileFetchTypePrefetchOfflineMap);
  // The aggregate can only go down, so a route prefetch joining later leaves the offline map value
  // in place. The head's own fetchType stays what it was created with.
  first->addDuplicate(third);
  CHECK(first->aggregateFetchType() == KVTTileFetchTypePrefetchOfflineMap);
  CHECK(first->nextDuplicate() == third);
  CHECK(third->nextDuplicate() == second);
  CHECK(first->fetchType() == KVTTileFetchTypePrefetchArea);

  auto normal = Request(receiver, KVTTileFetchTypeNormal);
  // The head's own type counts towards the aggregate: a normal request keeps Normal when a
  // prefetch joins it.
  normal->addDuplicate(Request(receiver, KVTTileFetchTypePrefetchOfflineMap));
  CHECK(normal->aggregateFetchType() == KVTTileFetchTypeNormal);
}

TEST_CASE("the force-fail sweep answers through the saved callbacks; cancel spares others") {
  for (const int mode : {0, 1, 2}) {  // cancel; force fail first only; force fail the chain
    CAPTURE(mode);
    auto mine = std::make_shared<Receiver>();
    auto other = std::make_shared<Receiver>();
    auto first = Request(mine);
    auto duplicate = Request(other);
    first->addDuplicate(duplicate);
    // The map holds just the head of the chain, so the duplicate can be reached only through the
    // head.
    const KVTTileRequestMap map{{first->tileCoords(), first}};
    if (mode == 0) {
      // Cancelling for one target leaves the chain usable: the later success still reaches the
      // duplicate's receiver, while the head's receiver hears nothing.
      KVTCancelRequestsInMap(map, mine.get(), true);
      first->invokeCallbackWithTileService(nullptr, KVTTileCallbackStatusSuccess, {});
      duplicate->invokeCallbackWithTileService(nullptr, KVTTileCallbackStatusSuccess, {});
      CHECK(mine->statuses.empty());
      CHECK(other->statuses == std::vector<int32_t>{1});
      continue;
    }
    const bool follow = mode == 2;
    std::vector<KVTTileRequestPtr> failed;
    // With follow false the duplicate is neither collected nor failed, so its receiver's list
    // stays empty at the end.
    KVTCollectForceFailRequestsInMap(&failed, map, follow);
    REQUIRE(failed.size() == (follow ? 2u : 1u));
    CHECK(first->forcedToFail());
    CHECK(first->target() == nullptr);
    for (const auto& request : failed) {
      // Once forced to fail, a request has no target and ignores this success. The saved callback
      // is the one way left to answer, and it works once, so the second failure adds nothing to
      // the single 4.
      request->invokeCallbackWithTileService(nullptr, KVTTileCallbackStatusSuccess, {});
      request->invokeSavedCallbackWithTileService(nullptr, KVTTileCallbackStatusFailure, {});
      request->invokeSavedCallbackWithTileService(nullptr, KVTTileCallbackStatusFailure, {});
    }
    CHECK(mine->statuses == std::vector<int32_t>{4});
    CHECK(other->statuses == (follow ? std::vector<int32_t>{4} : std::vector<int32_t>{}));
  }
}

TEST_CASE("wire tiles find their request by shifted zoom and by parameters") {
  auto receiver = std::make_shared<Receiver>();
  const KVTTileRequestParams week{{"seconds_into_week", std::string("3600")}};
  const KVTTileRequestParams level{{"kKVTMapTileServiceCoordsIndoorLevelID", std::string("0x1:0x2")}};
  auto plain = Request(receiver, 1, KVTTileCoords::initWithZoom(10, 3, 4));
  auto timed = Request(receiver, 1, KVTTileCoords::initWithZoom(10, 5, 6, week));
  auto indoor = Request(receiver, 1, KVTTileCoords::initWithZoom(10, 7, 8, level));
  // The second argument is the zoom shift between request and wire: with 1, a request at zoom 10
  // is answered by a wire tile at zoom 11.
  auto batch = KVTTileBatchResponse::initWithTileType(KVTTileTypeBase(), 1, {plain, timed, indoor});

  // Starts at a value that neither outcome produces, so the checks show that both a hit and a miss
  // write the index.
  size_t index = 99;
  CHECK(batch.tileRequestForWireTileCoords(*KVTTileCoords::initWithZoom(11, 3, 4), &index) == plain);
  CHECK(index == 0);
  // The week parameter is missing from the wire coordinates and the request is still found,
  // whereas the indoor level has to match: the same lookup without it, further down, finds
  // nothing.
  CHECK(batch.tileRequestForWireTileCoords(*KVTTileCoords::initWithZoom(11, 5, 6)) == timed);
  CHECK(batch.tileRequestForWireTileCoords(*KVTTileCoords::initWithZoom(11, 7, 8, level)) == indoor);

  platform::oslog::ScopedCapture log;
  CHECK(batch.tileRequestForWireTileCoords(*KVTTileCoords::initWithZoom(11, 7, 8), &index) ==
        nullptr);
  CHECK(index == kKVTTileBatchNotFoundIndex);
  // Unshifted coordinates do not match, even though they equal those of the first request.
  CHECK(batch.tileRequestForWireTileCoords(*KVTTileCoords::initWithZoom(10, 3, 4)) == nullptr);
}

TEST_CASE("a batch's responses fail every slot left empty") {
  auto receiver = std::make_shared<Receiver>();
  auto a = Request(receiver, 1, KVTTileCoords::initWithZoom(10, 1, 1));
  auto b = Request(receiver, 1, KVTTileCoords::initWithZoom(10, 2, 2));
  auto batch = KVTTileBatchResponse::initWithTileType(KVTTileTypeBase(), 0, {a, b});
  const auto ok = KVTTileResponse::responseWithTile(nullptr, std::string("bytes"));

  // Guards the dereference below: the optional holds a list while at least one slot is empty and
  // has no value once all are filled.
  REQUIRE(batch.tileRequestsWithoutResponses().has_value());
  batch.completeWireTileCoords(*KVTTileCoords::initWithZoom(10, 2, 2), ok);
  CHECK(*batch.tileRequestsWithoutResponses() == std::vector<KVTTileRequestPtr>{a});

  // doctest runs the test case again from the top for each subcase, so both start with b answered
  // and a still empty.
  SUBCASE("responses") {
    // Asking for the responses is what fills the empty slot with a failure, so afterwards no
    // request is reported as unanswered.
    const auto& responses = batch.responses();
    CHECK(responses[0] == KVTTileResponse::failure());
    CHECK(responses[1] == ok);
    CHECK_FALSE(batch.tileRequestsWithoutResponses().has_value());
  }
  SUBCASE("failEverything") {
    batch.completeRequest(a.get(), ok);
    // Unlike responses(), this also overwrites slots that already hold a good response.
    batch.failEverything();
    for (const auto& r : batch.responses()) CHECK(r == KVTTileResponse::failure());
  }
}

}  // namespace kvt_tile_request_test
