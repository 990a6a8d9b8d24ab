// Parameter group sources, their registrars and the updater, as the registry wires them for a map
// session.

#include "schemas/client_parameters/map_content_parameters.schema.platform.h"
#include "schemas/client_parameters/map_core_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTMergedParameterGroups.h"
#include "sdk/parameters/KVTParameterGroupRegistrar.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using platform::foundation::Object;

// Sets the type alone and leaves the one-of empty. The tests fill a member afterwards through its
// accessor, which lets them pair a type with the wrong member on purpose.
ZRCRef<KVTx_RNVParameterGroupProto> Group(RNVParameterGroupProto_Type type) {
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(type);
  return group;
}

// A source of any type that records what it was offered.
class FakeSource final : public Object, public KVTParameterGroupSource {
 public:
  // The answer is fixed at construction, so when two sources share a type the result shows which
  // of them was asked.
  FakeSource(int32_t type, bool accepts) : type_(type), accepts_(accepts) {}
  int32_t groupType() const override { return type_; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override {
    // Keeps the bare pointer without owning the group. The tests only count the entries, so a
    // recorded group need not outlive its test step.
    offered.push_back(proto);
    return accepts_;
  }
  std::vector<KVTx_RNVParameterGroupProto*> offered;

 private:
  const int32_t type_;
  const bool accepts_;
};

// Records each call as one inner vector, so the outer size is the number of calls and the inner
// values are the batch that came with them.
class FakeRelatedSource final : public Object, public KVTRelatedParameterGroupSource {
 public:
  explicit FakeRelatedSource(std::vector<int32_t> types) : types_(std::move(types)) {}
  std::vector<int32_t> groupTypes() const override { return types_; }
  void didUpdateParameterGroupDataForGroupTypes(const std::vector<int32_t>& types) override {
    told.push_back(types);
  }
  std::vector<std::vector<int32_t>> told;

 private:
  const std::vector<int32_t> types_;
};

TEST_CASE("the session's registrar holds the thirteen groups, each the instance its readers "
          "inject") {
  // Declared first, so it is destroyed after the registrar and updater locals that were injected
  // under it.
  SRLScopedTestRegistry test;
  const auto& session = KVTMapSessionIDMake();
  const auto registrar = InjectKVTParameterGroupRegistrar(session);
  REQUIRE(registrar != nullptr);
  // The comparison is exact: a group added to or dropped from the session fails here until this
  // list and the same() calls below are changed with it.
  CHECK(registrar->groupTypes() ==
        std::set<int32_t>{1, 2, 16, 40, 45, 60, 73, 104, 172, 207, 237, 247, 266});
  const auto& sources = registrar->parameterGroupSources();
  // Compares addresses, not contents. A registrar with its own copy of a source would still list
  // the right type, but updates would land in an object that no reader sees. The REQUIRE comes
  // before at(), which throws for a missing key, and CAPTURE names the type on failure.
  auto same = [&](int32_t type, const KVTParameterGroupSource* reader) {
    CAPTURE(type);
    REQUIRE(sources.contains(type));
    CHECK(sources.at(type).get() == reader);
  };
  same(1, InjectKVTNavigationParameters().get());
  same(2, InjectKVTEnableFeatureParameters(session).get());
  same(16, InjectKVTLoggingParameters().get());
  same(40, InjectKVTNetworkParameters().get());
  same(45, InjectKVTPavoraParameters().get());
  same(60, InjectKVTSatelliteParameters().get());
  same(73, InjectKVTDExperimentsParameters(session).get());
  same(104, InjectKVTTriggerExperimentIdParameters().get());
  same(172, InjectAZMapContentParameters().get());
  same(207, InjectKVTIndoorParameters(session).get());
  same(237, InjectKVTVuvIzarParameters(session).get());
  same(247, InjectKVTNavigation2Parameters(session).get());
  same(266, InjectKVTMapsApiExperimentParameters(session).get());
  CHECK(InjectKVTRelatedParameterGroupRegistrar(session)->relatedParameterGroupSources().empty());

  // The updater of the session reaches the injected groups.
  const auto updater = InjectKVTClientParametersUpdater();
  REQUIRE(updater != nullptr);
  // Null before the first update, which shows that the message read below comes from this update.
  CHECK(InjectKVTVuvIzarParameters(session)->vuvIzarParameters() == nullptr);
  auto group = Group(RNVParameterGroupProto_Type_VuvIzar);
  group->vuvIzarParameters()->setEnableEcef(true);
  CHECK(updater->updateWithTypedParameterGroupProto(group.get()));
  // Injected anew instead of kept from before, so the check covers the path a reader takes.
  const auto stored = InjectKVTVuvIzarParameters(session)->vuvIzarParameters();
  REQUIRE(stored != nullptr);
  CHECK(stored->enableEcef());
  // The group never set this limit, so 16 is the default read from the stored message.
  CHECK(stored->irnvConcurrentPaintTileRequestMaxLimit() == 16);
}

TEST_CASE("the registrar keeps the later of two sources of one type and the updater asks it") {
  auto first = std::make_shared<FakeSource>(237, true);
  auto second = std::make_shared<FakeSource>(237, false);
  auto other = std::make_shared<FakeSource>(1, true);
  // Type 237 comes first and last with another type between, so the replacement does not depend on
  // the two being neighbours. The set of types still lists 237 once.
  auto registrar = KVTParameterGroupRegistrar::initWithSessionID(nullptr, {first, other, second});
  CHECK(registrar->groupTypes() == std::set<int32_t>{1, 237});
  auto updater = KVTClientParametersUpdater::initWithParameterGroupRegistrar(
      registrar, KVTRelatedParameterGroupRegistrar::initWithSessionID(nullptr, registrar, {}));

  auto group = Group(RNVParameterGroupProto_Type_VuvIzar);
  // The later source answers, and its answer is the updater's.
  CHECK_FALSE(updater->updateWithTypedParameterGroupProto(group.get()));
  // The replaced source is not asked even though it would have accepted, so a refusal by the later
  // source does not fall back to the earlier one.
  CHECK(first->offered.empty());
  CHECK(second->offered.size() == 1);
  // No source for the type: refused, nobody asked.
  auto unhandled = Group(RNVParameterGroupProto_Type_Promo);
  CHECK_FALSE(updater->updateWithTypedParameterGroupProto(unhandled.get()));
  CHECK(other->offered.empty());
  // A null group is refused with false, as a type without a source is.
  CHECK_FALSE(updater->updateWithTypedParameterGroupProto(nullptr));
}

TEST_CASE("a related source is told once per batch, with every updated type") {
  auto both = std::make_shared<FakeRelatedSource>(std::vector<int32_t>{237, 1});
  auto navigation = std::make_shared<FakeRelatedSource>(std::vector<int32_t>{1});
  auto unrelated = std::make_shared<FakeRelatedSource>(std::vector<int32_t>{40});
  auto none = std::make_shared<FakeRelatedSource>(std::vector<int32_t>{});
  // The four sources cover a source with two types, one sharing type 1 with it, one whose type 40
  // is not in the batch, and one without types.
  auto related = KVTRelatedParameterGroupRegistrar::initWithSessionID(
      nullptr, nullptr, {both, navigation, unrelated, none});
  CHECK(related->relatedParameterGroupSources().size() == 3);  // the empty list registers nothing
  // No direct sources are registered here, so telling the related sources does not depend on a
  // direct source for the same type.
  auto updater = KVTClientParametersUpdater::initWithParameterGroupRegistrar(
      KVTParameterGroupRegistrar::initWithSessionID(nullptr, {}), related);

  updater->updateRelatedParameterGroupsWithUpdatedGroupTypes({1, 237});
  // Both of its types, 237 and 1, are in the batch, yet there is a single entry: one call per
  // source, not one per matching type.
  CHECK(both->told == std::vector<std::vector<int32_t>>{{1, 237}});
  // It registered for type 1 only but receives the whole batch, so a related source must expect
  // types it did not ask for.
  CHECK(navigation->told == std::vector<std::vector<int32_t>>{{1, 237}});
  CHECK(unrelated->told.empty());
  CHECK(none->told.empty());
}

TEST_CASE("a group source stores the member of its kind, or an empty message reading defaults") {
  auto vuvIzar = KVTVuvIzarParameters::init();
  CHECK(vuvIzar->vuvIzarParameters() == nullptr);

  // The one-of holds the navigation member: an empty map-core message is stored.
  auto misfiled = Group(RNVParameterGroupProto_Type_VuvIzar);
  misfiled->navigation()->setLaneChangeCostMeters(5);
  // The update is accepted although the group's type and its filled member disagree.
  CHECK(vuvIzar->updateParameterGroupWithProto(misfiled.get()));
  REQUIRE(vuvIzar->vuvIzarParameters() != nullptr);
  CHECK(vuvIzar->vuvIzarParameters()->irnvConcurrentPaintTileRequestMaxLimit() == 16);
  // The value 16 read above is a default: the stored message exists, but the field was never set
  // in it.
  CHECK_FALSE(vuvIzar->vuvIzarParameters()->hasIrnvConcurrentPaintTileRequestMaxLimit());
  // Keeping the member never writes back into the group.
  CHECK(misfiled->groupOneOfCase() == 3);

  // Two groups of one type in a row: the last one wins.
  for (int32_t limit : {4, 9}) {
    auto group = Group(RNVParameterGroupProto_Type_VuvIzar);
    // The limits 4 and then 9 arrive in separate groups, so reading 9 afterwards shows that the
    // first one does not stick.
    group->vuvIzarParameters()->setIrnvConcurrentPaintTileRequestMaxLimit(limit);
    vuvIzar->updateParameterGroupWithProto(group.get());
  }
  CHECK(vuvIzar->vuvIzarParameters()->irnvConcurrentPaintTileRequestMaxLimit() == 9);
}

TEST_CASE("the logging group keeps its message when the group holds another member") {
  auto logging = KVTLoggingParameters::init();
  auto group = Group(RNVParameterGroupProto_Type_Logging);
  group->logging()->setMaxEventsSavedPerProto(4);
  CHECK(logging->updateParameterGroupWithProto(group.get()));
  auto misfiled = Group(RNVParameterGroupProto_Type_Logging);
  misfiled->navigation()->setLaneChangeCostMeters(5);
  // Accepted like the mismatched group of the map-core source, but with another effect: here the
  // earlier message stays, so the limit still reads 4 rather than being reset to an empty message.
  CHECK(logging->updateParameterGroupWithProto(misfiled.get()));
  REQUIRE(logging->loggingParameters() != nullptr);
  CHECK(logging->loggingParameters()->maxEventsSavedPerProto() == 4);
}

TEST_CASE("the trigger-experiment group hands its identifiers to the session's connection") {
  SRLScopedTestRegistry test;
  auto connection = std::make_shared<KVTTestDASHConnection>();
  // Bound before the trigger group is injected and updated, so the identifiers arrive at this
  // connection, where the test can read them back.
  test.bindInstance(&SRLGenerated_KVTDASHConnection_API, connection);
  auto trigger = InjectKVTTriggerExperimentIdParameters();

  auto three = Group(RNVParameterGroupProto_Type_TriggerExperimentId);
  // Deliberately unsorted: a list that was sorted on the way would arrive as 10, 20, 30 and fail
  // the comparison below.
  for (int32_t id : {30, 10, 20})
    three->triggerExperimentId()->triggerExperimentIdArray()->addValue(id);
  CHECK(trigger->updateParameterGroupWithProto(three.get()));
  CHECK(connection->triggerExperimentIDs() == std::vector<int32_t>{30, 10, 20});
  CHECK(trigger->triggerExperimentIdParameters()->triggerExperimentIdArray_Count() == 3);

  auto empty = Group(RNVParameterGroupProto_Type_TriggerExperimentId);
  CHECK(trigger->updateParameterGroupWithProto(empty.get()));
  // A group without identifiers clears the connection's value altogether. The earlier three do not
  // linger, and the result is no value rather than an empty list.
  CHECK_FALSE(connection->triggerExperimentIDs().has_value());
}

}  // namespace
