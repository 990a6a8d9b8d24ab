/*
 * Turns fuzzer bytes into an indoor building, once for the engine and once for the public API, and
 * checks what the two promise. The first byte chooses the parser, and one parsed message feeds
 * both readers so that their answers can be compared. A building that was read is checked by
 * itself and against its twin, and is then put through an indoor state. A broken promise aborts
 * the process, and the returned word tells how far the input came.
 */
#include "mapview/indoor/fuzz/indoor_metadata_input_check.h"

#include "mapview/indoor/KVTCoreIndoorBuilding.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "schemas/paint_protocol/indoor.schema.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "sdk/api/values/KVTIndoorBuilding.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace kvt_fuzz {
namespace {

// Aborts instead of returning an error, so that libFuzzer records the input as a crash. Unlike
// assert, it also works in builds with NDEBUG.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "indoor metadata fuzz check failed: %s\n", what);
    std::abort();
  }
}

void CheckBuilding(const KVTCoreIndoorBuilding& building, const KVTIndoorBuilding& twin) {
  const auto& levels = building.levels();
  Require(!levels.empty(), "a building without levels");
  Require(KVTFeatureIDIsValid(building.indoorID()), "a building with an invalid id");
  Require(building.isUnderground() || building.defaultLevelIndex() < levels.size(),
          "an above-ground building whose default level is not one of its levels");
  for (size_t i = 0; i < levels.size(); ++i) {
    Require(KVTFeatureIDIsValid(levels[i]->indoorID()), "a level with an invalid id");
    Require(!levels[i]->enclosingBuildingIDs().empty(), "a level enclosed by no building");
    // Ids may repeat within a building. If levels 0 and 2 share one, looking up level 2 gives 0,
    // so an earlier index is accepted and a later one is not.
    Require(building.levelIndexForIndoorID(levels[i]->indoorID()) <= i,
            "a level not found at or before its own index");
  }
  Require(twin.levels().size() == levels.size(), "the public building lost levels");
  Require(twin.defaultLevelIndex() == building.defaultLevelIndex(),
          "the public building moved its default level");
}

void CheckState(const std::shared_ptr<KVTCoreIndoorBuilding>& building) {
  // Built directly and not through init(), so no memory-warning subscription is made for an input.
  auto state = std::make_shared<KVTIndoorState>();
  // Fixed flags keep the result from depending on the map session, so an input gives the same
  // outcome on every run.
  state->setDefaultLevelFlagsForTesting(KVTIndoorState::DefaultLevelFlags{});
  state->addBuilding(building);
  const KVTFeatureID active = state->activeLevelIDForBuilding(building.get());
  Require(state->visibleLevels().size() <= 1, "one building shows more than one level");
  // An underground building may have no active level, so an invalid id is accepted here.
  if (KVTFeatureIDIsValid(active)) {
    Require(building->levelIndexForIndoorID(active) != kKVTIndoorLevelIndexNotFound,
            "an active level the building does not have");
  }
  state->removeBuilding(building);
  Require(state->visibleBuildingWithID(building->indoorID()) == nullptr,
          "a removed building stays visible");
  Require(state->visibleLevels().empty(), "levels of a removed building stay visible");
}

}  // namespace

std::string CheckIndoorMetadataInput(const uint8_t* data, size_t size) {
  if (size == 0) return "refused";
  // Skips the selector byte. An input of one byte leaves an empty message, which is still parsed.
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::shared_ptr<KVTCoreIndoorBuilding> building;
  std::shared_ptr<KVTIndoorBuilding> twin;
  if (data[0] % 2 == 0) {
    std::optional<platform::foundation::Error> error;
    auto message = ZJINDIndoorBuildingProto::parseFromData(bytes, &error);
    if (message == nullptr) return "refused";
    building = KVTCoreIndoorBuilding::buildingFromProto(message.get());
    twin = KVTIndoorBuilding::buildingFromProto(message.get());
  } else {
    maps::indoor::IndoorBuildingProto message;
    if (!message.ParseFromString(bytes)) return "refused";
    building = KVTCoreIndoorBuilding::buildingFromCppProto(&message);
    twin = KVTIndoorBuilding::buildingFromCppProto(&message);
  }
  // Must come before the null check below, which looks at one pointer and lets both be
  // dereferenced.
  Require((building == nullptr) == (twin == nullptr),
          "the public and internal readers disagree on whether there is a building");
  if (building == nullptr) return "none";
  CheckBuilding(*building, *twin);
  CheckState(building);
  return "building";
}

}  // namespace kvt_fuzz
