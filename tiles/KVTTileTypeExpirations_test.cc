/*
 * Checks the expiration table, the tile states that consult it, and a few decode option and
 * experiment list helpers. Small builders assemble the server messages; the first case feeds them
 * through the copy methods and reads the periods back. The merge case builds its tables directly
 * so that each field can be compared. The state case moves a test clock across the expiry
 * boundary, so its steps depend on their order.
 */
#include "tiles/KVTTileTypeExpirationsImpl.h"

#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "sdk/testing/virtual_time.h"
#include "sdk/utils/int32_array.h"
#include "tiles/KVTPaintExperiments.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileExpirationState.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

namespace kvt_tile_type_expirations_test {

// Stores each type's tileFlags, the value the table resolves back to the registry's instance.
ZRCRef<KVTx_ZRCEnumArray> Types(std::initializer_list<const KVTTileType*> types) {
  auto array = KVTx_ZRCEnumArray::arrayWithValidationFunction(nullptr);
  for (const KVTTileType* t : types) array->addRawValue(static_cast<int32_t>(t->tileFlags()));
  return array;
}

// One message for three outcomes: Satellite never expires, Base has its own 60 seconds, and the
// rest take the hour. Terrain sits in a group of 0 seconds, which the table must skip.
ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> ExpirationMessage() {
  auto proto = KVTx_RNVTileTypeExpirationParametersProto::create();
  proto->setDefaultExpirationSeconds(3600);
  proto->setNonExpiringTileTypeArray(Types({KVTTileTypeSatellite()}));
  auto groups = ZRCObjectArray::array();
  auto base = KVTx_RNVCustomTileTypeExpirationGroupProto::create();
  base->setExpirationSeconds(60);
  base->setTileTypeArray(Types({KVTTileTypeBase()}));
  groups->addObject(ZRCMessageRef(base));
  auto zero = KVTx_RNVCustomTileTypeExpirationGroupProto::create();
  zero->setExpirationSeconds(0);
  zero->setTileTypeArray(Types({KVTTileTypeTerrain()}));
  groups->addObject(ZRCMessageRef(zero));
  proto->setCustomExpireArray(groups);
  return proto;
}

// A 0 for expire or refresh leaves that field unset, so the table makes no entry for it.
ZRCRef<ZRCObjectArray> PaintTemplates(uint32_t paintType, int32_t expire, int32_t refresh) {
  auto t = KVTx_LQVPaintRequestTemplate::create();
  t->setTileType(static_cast<LQVPaintRequestTemplateTileType>(paintType));
  if (expire != 0) t->setExpireSeconds(expire);
  if (refresh != 0) t->setRefreshSeconds(refresh);
  auto templates = ZRCObjectArray::array();
  templates->addObject(ZRCMessageRef(t));
  return templates;
}

TEST_CASE("periods per type from the three server messages") {
  const auto none = KVTTileTypeExpirationsImpl::expirationsWithNoExpiry();
  for (const KVTTileType* type : KVTTileType::allTileTypes()) {
    CHECK(none->expirationPeriodMSForTileType(*type) == -1);
  }
  const auto table = none->copyWithExpirationsProto(ExpirationMessage());
  // Terrain gets the default, 3600 * 1000, which shows that its group of 0 seconds was ignored and
  // not stored as a period of 0.
  CHECK(table->expirationPeriodMSForTileType(*KVTTileTypeTerrain()) == 3600000);
  CHECK(table->expirationPeriodMSForTileType(*KVTTileTypeSatellite()) == -1);
  CHECK(table->expirationPeriodMSForTileType(*KVTTileTypeBase()) == 60000);

  // A paint template's expiry wins over every other rule for its type.
  auto withPaint =
      table->copyWithPaintRequestTemplates(PaintTemplates(KVTTileTypeBase()->paintTileType(), 10, 0));
  // 10 seconds from the template replace the 60000 ms of Base's custom group.
  CHECK(withPaint->expirationPeriodMSForTileType(*KVTTileTypeBase()) == 10000);
  // With nothing set, the schema's own default applies: 2592000 seconds, or 30 days. In
  // milliseconds it exceeds 32 bits, so this also guards the widening.
  auto unset = KVTx_RNVTileTypeExpirationParametersProto::create();
  CHECK(none->copyWithExpirationsProto(unset)->expirationPeriodMSForTileType(*KVTTileTypeBase()) ==
        2592000000);

  // Per tile: vector kinds use the per-tile period; rasters only a paint refresh period.
  auto vectorMaps = KVTx_RNVVectorMapsParametersProto::create();
  // 5 * 60000 gives 300000 ms for Base, whose data kind takes the shared period. Satellite does
  // not, and stays at -1.
  vectorMaps->setPertileDurationInMinutes(5);
  const auto perTile = none->copyWithVectorMapsParametersProto(vectorMaps);
  CHECK(perTile->perTileExpirationPeriodMSForTileType(*KVTTileTypeBase()) == 300000);
  CHECK(perTile->perTileExpirationPeriodMSForTileType(*KVTTileTypeSatellite()) == -1);
  // The refresh entry is looked up before the data kind, so even a raster type gets a per-tile
  // period: 7 seconds become 7000 ms.
  const auto rasterRefresh = perTile->copyWithPaintRequestTemplates(
      PaintTemplates(KVTTileTypeSatellite()->paintTileType(), 0, 7));
  CHECK(rasterRefresh->perTileExpirationPeriodMSForTileType(*KVTTileTypeSatellite()) == 7000);
}

TEST_CASE("merging keeps the shorter period and the union of non-expiring types") {
  using Impl = KVTTileTypeExpirationsImpl;
  // The tables overlap only at Base (100 against 300). Terrain's period and the refresh map exist
  // only in b, the expire map only in a, so the merge must also carry over one-sided entries.
  const auto a = Impl::initWithExpirationDict(Impl::TypeDict{{KVTTileTypeBase(), 100}},
                                              Impl::TypeSet{KVTTileTypeSatellite()}, 5000, 900,
                                              Impl::PaintDict{{1, 50}}, std::nullopt);
  const auto b = Impl::initWithExpirationDict(
      Impl::TypeDict{{KVTTileTypeBase(), 300}, {KVTTileTypeTerrain(), 7}},
      Impl::TypeSet{KVTTileTypeTransit()}, -1, 2000, std::nullopt, Impl::PaintDict{{2, 9}});
  // Merging a table with itself returns the same object, not an equal copy.
  CHECK(a->expirationsMergingExpirations(a) == a);
  const auto merged = std::static_pointer_cast<Impl>(a->expirationsMergingExpirations(b));
  // The minimum of 5000 and -1 is -1, so a side that never expires by default decides the merged
  // default.
  CHECK(merged->defaultExpirationMS() == -1);
  CHECK(merged->perTileExpirationMS() == 900);
  CHECK(merged->expirationDict()->at(KVTTileTypeBase()) == 100);
  CHECK(merged->expirationDict()->at(KVTTileTypeTerrain()) == 7);
  // Satellite from a and Transit from b.
  CHECK(merged->nonExpiringTileTypes()->size() == 2);
  CHECK(merged->paintExpireDict()->at(1) == 50);
  CHECK(merged->paintRefreshDict()->at(2) == 9);
}

TEST_CASE("a state expires once validation + period lies before now") {
  KVTTestTimingClock clock;
  // Validation at 1000 plus a period of 500 ends at 1500. The comparison is strict: at 1500 the
  // state is still valid, at 1501 it has expired.
  clock.setCurrentTimeMillis(1500);
  using Impl = KVTTileTypeExpirationsImpl;
  const auto table = Impl::initWithExpirationDict(std::nullopt, std::nullopt, 500, 500,
                                                  std::nullopt, std::nullopt);
  // The third argument is true here and left out for the plain state below, which has the same
  // type and time but does not expire per tile.
  const auto state = KVTTileExpirationState::stateWithValidationTime(1000, KVTTileTypeBase(), true);
  CHECK_FALSE(state->hasExpiredForClock(clock, table.get()));
  CHECK_FALSE(state->hasPerTileExpiredForClock(clock, table.get()));
  clock.setCurrentTimeMillis(1501);
  CHECK(state->hasExpiredForClock(clock, table.get()));
  CHECK(state->hasPerTileExpiredForClock(clock, table.get()));
  // A raster type never expires per tile without a paint refresh period; a plain state never.
  state->setTileType(KVTTileTypeSatellite());
  // The clock still reads 1501; only the type changed, and for a raster this table answers -1.
  CHECK_FALSE(state->hasPerTileExpiredForClock(clock, table.get()));
  const auto plain = KVTTileExpirationState::stateWithValidationTime(1000, KVTTileTypeBase());
  CHECK_FALSE(plain->hasPerTileExpiredForClock(clock, table.get()));
  // Without expirations the period is 0; a negative period never expires; no overflow.
  CHECK(plain->hasExpiredForClock(clock, nullptr));
  CHECK_FALSE(plain->hasExpiredForClock(clock, Impl::expirationsWithNoExpiry().get()));
  // Adding the period of 500 to this time would overflow a signed 64-bit integer; the state must
  // count as not expired.
  plain->setValidationTime(INT64_MAX);
  CHECK_FALSE(plain->hasExpiredForClock(clock, table.get()));
}

TEST_CASE("decode option sets and experiment list comparison") {
  // Pins the exact option values, so a change to either set shows up here.
  CHECK(KVTTileDecodeOptionsForWireData() == 23);
  CHECK(KVTTileDecodeOptionsForOfflineData() == 25);
  struct Case {
    std::vector<int32_t> a, b;
    bool same;
  };
  // Order within a list does not matter, but length does. The order of the arguments matters when
  // values repeat: {1, 2} against {1, 1} is the same, {1, 1} against {1, 2} is not.
  const Case cases[] = {
      {{1, 2}, {2, 1}, true}, {{1, 2}, {1, 1}, true}, {{1, 1}, {1, 2}, false},
      {{}, {1}, false},       {{}, {}, true},         {{1}, {1, 2}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.a.size());
    const auto a = KVTInt32Array::arrayWithBuffer(c.a.data(), c.a.size());
    const auto b = KVTInt32Array::arrayWithBuffer(c.b.data(), c.b.size());
    CHECK(KVTPaintExperimentListsAreTheSame(a.get(), b.get()) == c.same);
  }
  // A null list equals an empty one.
  CHECK(KVTPaintExperimentListsAreTheSame(nullptr, KVTInt32Array::init().get()));
  // The template's ids come as 2, 1 and the cached ones as 1, 2; they must match despite the
  // order.
  auto ids = KVTx_ZRCInt32Array::arrayWithCapacity(2);
  ids->addValue(2);
  ids->addValue(1);
  const int32_t cached[] = {1, 2};
  CHECK(KVTPaintTemplateExperimentsMatchCache(KVTInt32Array::arrayWithBuffer(cached, 2).get(),
                                              ids.get()));
}

}  // namespace kvt_tile_type_expirations_test
