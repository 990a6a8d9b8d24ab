/*
 * Checks the path from experiment IDs in messages to logged references. Annotation matching and
 * annotation logging run over tables of cases, whose messages are built from a small description
 * of their IDs. Directives are read from a message with and without a zoom bound. The tile logger
 * runs against a real buffer and a clock that the test sets by hand, so both the IDs and their
 * times can be compared exactly.
 */
#include "metrics/counterfactual/annotation_experiments.h"
#include "metrics/counterfactual/counterfactual_directive.h"
#include "metrics/counterfactual/tile_counterfactual_logger.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The tables fill this by position, in the order for, exclude, counterfactual: Info{{10}, {20},
// {10}} excludes experiment 20.
struct Info {
  std::vector<int32_t> forIDs, excludeIDs, counterfactualIDs;
  bool directive = false;
};

// An annotation with the given experiment information, or none.
ZRCRef<KVTx_LQVCRenderOpAnnotation> Annotation(const std::optional<Info>& info) {
  auto annotation = KVTx_LQVCRenderOpAnnotation::create();
  if (!info) return annotation;
  auto experiment = KVTx_LQVCRenderOpAnnotationExperimentInfo::create();
  for (int32_t id : info->forIDs) experiment->forExperimentIdArray()->addValue(id);
  for (int32_t id : info->excludeIDs) experiment->excludeFromExperimentIdArray()->addValue(id);
  for (int32_t id : info->counterfactualIDs)
    experiment->counterfactualExperimentIdArray()->addValue(id);
  // An empty directive is enough, since the logging code looks only at how many there are.
  if (info->directive) {
    experiment->loggingDirectiveArray()->addObject(
        ZRCMessageRef(KVTx_LQVCRenderOpAnnotationExperimentInfo_LoggingDirective::create()));
  }
  annotation->setExperimentInfo(experiment);
  return annotation;
}

TEST_CASE("annotations match the active experiments") {
  const KVTExperimentIDSet active = {10, 20};
  struct Case {
    const char* name;
    std::optional<Info> info;
    int forStatus, counterfactualStatus;
  };
  // The expected numbers are the status values: 0 unconstrained, 1 in an active experiment, 2
  // excluded. With 10 and 20 active, for-IDs {5, 20} give 1 through the 20, while the
  // counterfactual status stays 2 because that list is empty.
  const Case cases[] = {
      {"no experiment information", std::nullopt, 0, 0},
      {"empty experiment information", Info{}, 0, 0},
      {"an active exclusion wins", Info{{10}, {20}, {10}}, 2, 2},
      {"an inactive exclusion", Info{{10}, {99}, {}}, 1, 2},
      {"only exclusions, none active", Info{{}, {99}, {}}, 0, 0},
      {"active for-ID", Info{{5, 20}, {}, {}}, 1, 2},
      {"active counterfactual ID", Info{{}, {}, {10}}, 2, 1},
      {"both active", Info{{10}, {}, {20}}, 1, 1},
      {"neither active", Info{{1}, {}, {2}}, 2, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    // -1 is not a status value, so an output that is never written fails the checks.
    int forStatus = -1, counterfactualStatus = -1;
    AnnotationMatchesExperiment(*Annotation(c.info), active, &forStatus, &counterfactualStatus);
    CHECK(forStatus == c.forStatus);
    CHECK(counterfactualStatus == c.counterfactualStatus);
  }
}

// Keeps each call as its own list, so a test can check how often the logger was called as well as
// with which IDs.
class Recorder final : public KVTCounterfactualLogging {
 public:
  std::vector<std::vector<int32_t>> calls;
  void logCounterfactualExperimentIDs(const std::vector<int32_t>& ids) override {
    calls.push_back(ids);
  }
};

TEST_CASE(
    "annotation experiments are logged once, only active IDs of annotations with directives") {
  const KVTExperimentIDSet active = {1, 2, 3, 4};
  struct Case {
    const char* name;
    std::vector<Info> applied, counterfactual;
    // Unset means the logger must not be called at all, which is different from a call with an
    // empty list.
    std::optional<std::vector<int32_t>> logged;
  };
  // In the second case 9 is dropped as inactive, and 3, though active, is ignored because applied
  // annotations contribute only their for-IDs; {2, 1} then arrives sorted as {1, 2}. In the last
  // case {1, 4}, {4} and {1, 3} merge into {1, 3, 4}.
  const Case cases[] = {
      {"nothing given", {}, {}, std::nullopt},
      {"for-IDs of applied annotations",
       {Info{{2, 1, 9}, {}, {3}, true}},
       {},
       std::vector<int32_t>{1, 2}},
      {"counterfactual IDs of counterfactual annotations",
       {},
       {Info{{4}, {}, {3, 8}, true}},
       std::vector<int32_t>{3}},
      {"without logging directives",
       {Info{{1}, {}, {}, false}},
       {Info{{}, {}, {2}, false}},
       std::nullopt},
      {"no active IDs named", {Info{{7}, {}, {}, true}}, {Info{{}, {}, {8}, true}}, std::nullopt},
      {"both lists, repeated IDs once",
       {Info{{1, 4}, {}, {}, true}, Info{{4}, {}, {}, true}},
       {Info{{}, {}, {1, 3}, true}},
       std::vector<int32_t>{1, 3, 4}},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    // Owns the messages until the case ends. The raw pointers below refer to the messages and not
    // to the vector's slots, so they stay valid when the vector grows.
    std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>> held;
    std::vector<const KVTx_LQVCRenderOpAnnotation*> applied, counterfactual;
    for (const auto& info : c.applied) applied.push_back(held.emplace_back(Annotation(info)).get());
    for (const auto& info : c.counterfactual) {
      counterfactual.push_back(held.emplace_back(Annotation(info)).get());
    }
    Recorder recorder;
    LogAnnotationExperiments(applied, counterfactual, &recorder, active);
    if (c.logged) {
      REQUIRE(recorder.calls.size() == 1);
      CHECK(recorder.calls[0] == *c.logged);
    } else {
      CHECK(recorder.calls.empty());
    }
  }
}

TEST_CASE("directives read -1 for absent zooms, which leave their side open") {
  CHECK(KVTCounterfactualDirective::counterfactualDirectiveWithProto(nullptr) == nullptr);
  auto proto = KVTx_LQVCCounterfactualLoggingDirective::create();
  proto->setExperimentId(77);
  proto->mapStyleArray()->addValue(3);
  auto open = KVTCounterfactualDirective::counterfactualDirectiveWithProto(proto.get());
  REQUIRE(open);
  CHECK(open->experimentId() == 77);
  CHECK(open->minZoom() == -1);
  CHECK(open->maxZoom() == -1);
  CHECK(open->mapStyles() == std::vector<int32_t>{3});
  CHECK(open->holdsZoom(0.0f));
  CHECK(open->holdsZoom(22.0f));
  // Only the minimum is set, so the directive built next rejects 9.5 but still holds 30 on its
  // open upper side.
  proto->setMinZoom(10);
  auto bounded = KVTCounterfactualDirective::counterfactualDirectiveWithProto(proto.get());
  CHECK(bounded->minZoom() == 10);
  CHECK(bounded->maxZoom() == -1);
  CHECK_FALSE(bounded->holdsZoom(9.5f));
  CHECK(bounded->holdsZoom(30.0f));
}

class Tile final : public KVTCounterfactualTile {
 public:
  std::vector<std::shared_ptr<KVTCounterfactualDirective>> directives;
  const std::vector<std::shared_ptr<KVTCounterfactualDirective>>&
  counterfactualDirectives() const override {
    return directives;
  }
};

TEST_CASE("tiles log the experiments of directives holding the camera zoom, with clock times") {
  auto buffer = std::make_shared<KVTExperimentReferenceBuffer>(3);
  // The clock lambda captures this by reference, so assigning to it later moves the logger's time.
  int64_t now = 1000;
  auto logger =
      KVTTileCounterfactualLogger::initWithExperimentReferenceBuffer(buffer, [&] { return now; });
  REQUIRE(logger);
  auto tile = std::make_shared<Tile>();
  // At zoom 11 the range 10 to 12 holds, the one starting at 14 does not, the unbounded one does,
  // and the null entry must be skipped.
  tile->directives = {
      std::make_shared<KVTCounterfactualDirective>(1, 10, 12, std::vector<int32_t>{}),
      std::make_shared<KVTCounterfactualDirective>(2, 14, -1, std::vector<int32_t>{}),
      std::make_shared<KVTCounterfactualDirective>(3, -1, -1, std::vector<int32_t>{}), nullptr};
  auto other = std::make_shared<Tile>();
  // Shares directive 1 with the first tile, so experiment 1 is met twice in one call and must
  // still be recorded once.
  other->directives = {tile->directives[0]};
  logger->logCounterfactualsFromRenderTiles({tile, other, nullptr}, 11.0f);
  using Ref = KVTExperimentReferenceBuffer::Reference;
  CHECK(buffer->drain() == std::vector<Ref>{{1, 1000}, {3, 1000}});

  // The buffer keeps the newest entries.
  now = 2000;
  // Four IDs go into a buffer of three that the drain above emptied, so 5 is pushed out when 8
  // arrives.
  logger->logCounterfactualExperimentIDs({5, 6, 7, 8});
  CHECK(buffer->drain() == std::vector<Ref>{{6, 2000}, {7, 2000}, {8, 2000}});
  CHECK(buffer->drain().empty());
}

}  // namespace
