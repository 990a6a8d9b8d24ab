/*
 * Checks when a ModelRendererValue's model copy reaches its renderer copy, using a real
 * EntityRenderer over fake command buffer and time objects. Pushes queue a hand-over, and drawing
 * a frame runs it.
 */
#include "Vector/base/model_renderer_value.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"

#include <doctest/doctest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

struct Frames {
  Frames()
      : renderer(std::make_shared<renderer::testing::FakeCommandBuffer>(&log), &time, false,
                 std::vector<std::unique_ptr<renderer::RenderBin>>()) {}
  void Draw() { renderer.Draw(false, false); }

  // The renderer is given pointers to the log and the time, so both are declared before it and
  // destroyed after it.
  renderer::testing::Log log;
  renderer::testing::FakeTime time;
  renderer::EntityRenderer renderer;
};

TEST_CASE("the renderer copy takes the latest model value at the next frame") {
  using Names = std::set<std::string>;
  Frames frames;
  // A set of strings is not trivially copyable, so this takes the plain, non-atomic slots.
  reffed_ptr<ModelRendererValue<Names>> value(new ModelRendererValue<Names>("names", 51),
                                              kAdoptReference);
  CHECK(value->name() == "ModelRendererValue::names");

  SUBCASE("a value set without a renderer stays on the model side") {
    value->Set({"a"}, nullptr);
    frames.Draw();
    CHECK(value->modelValue() == Names{"a"});
    CHECK(value->rendererValue().empty());
    value->UpdateRendererValue(&frames.renderer);
    frames.Draw();
    CHECK(value->rendererValue() == Names{"a"});
  }

  SUBCASE("two sets before a frame hand over the second, once, then run the block") {
    // The blocks capture this by reference, so it must outlive the draw that runs them.
    int blocks = 0;
    value->Set({"a"}, &frames.renderer, [&](renderer::EntityRenderer*) {
      ++blocks;
      return renderer::RenderUpdateFlags{0};
    });
    // Only the model changes here; the hand-over already queued reads the model when it runs, so
    // it will carry "b" rather than "a".
    value->Set({"b"}, nullptr);
    value->UpdateRendererValue(&frames.renderer, [&](renderer::EntityRenderer*) {
      ++blocks;
      return renderer::RenderUpdateFlags{0};
    });
    // Queuing alone copies nothing; the renderer copy waits for the frame.
    CHECK(value->rendererValue().empty());
    frames.Draw();
    CHECK(value->rendererValue() == Names{"b"});
    // Unique by name: only the first queued hand-over ran.
    CHECK(blocks == 1);
  }
}

}  // namespace
}  // namespace kvtcore::vector
