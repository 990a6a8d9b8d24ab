/*
 * Checks the slot-by-slot state switch, the slot lookups with their error reports, and the use
 * counting and naming that states inherit from Resource. LoggingState writes each call into a
 * vector owned by the test, so one list shows the order across slots. Flaky stands in for a
 * resource whose start can be refused.
 */
#include "renderer/entity_state.h"
#include "renderer/report_recorder_test_util.h"

#include <GLES2/gl2.h>
#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvtcore {
namespace renderer {
namespace kvt_renderer_entity_state_test {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// Logs its PreDraw and PostDraw calls with the neighbour each is told about.
class LoggingState final : public EntityState {
 public:
  // The log is borrowed, so it must outlive the state's last PreDraw or PostDraw.
  LoggingState(int slot, std::string tag, std::vector<std::string>* log)
      : EntityState(slot), tag_(std::move(tag)), log_(log) {}
  void PreDraw(EntityRenderer*, const reffed_ptr<EntityState>& previous) const override {
    log_->push_back("pre " + tag_ + " after " + Tag(previous));
  }
  void PostDraw(EntityRenderer*, const reffed_ptr<EntityState>& next) const override {
    log_->push_back("post " + tag_ + " before " + Tag(next));
  }

 private:
  static std::string Tag(const reffed_ptr<EntityState>& s) {
    // The downcast holds because the tests put only LoggingState objects into the tables; another
    // kind of state in a slot would make it undefined behaviour.
    return s ? static_cast<const LoggingState*>(s.get())->tag_ : "none";
  }
  std::string tag_;
  std::vector<std::string>* log_;
};

TEST_CASE("entity states are applied slot by slot, only where the object changes") {
  std::vector<std::string> log;
  auto make = [&](int slot, const char* tag) {
    return reffed_ptr<EntityState>(new LoggingState(slot, tag, &log), kAdoptReference);
  };
  const auto blend_a = make(EntityState::kBlendState, "blendA");
  const auto blend_b = make(EntityState::kBlendState, "blendB");
  const auto texture = make(EntityState::kTexture0State, "tex");
  const auto depth = make(EntityState::kDepthState, "depth");

  // The second table keeps the same texture object, swaps the blend state and leaves the depth
  // slot empty, which covers the unchanged, replaced and removed cases in one step.
  EntityStates applied, first, second;
  first[EntityState::kTexture0State] = texture;
  first[EntityState::kBlendState] = blend_a;
  first[EntityState::kDepthState] = depth;
  second[EntityState::kTexture0State] = texture;
  second[EntityState::kBlendState] = blend_b;

  ApplyEntityStates(nullptr, applied, first);
  ApplyEntityStates(nullptr, applied, second);
  // An empty table undoes whatever is still applied, in ascending slot order: texture (0) before
  // blend (7).
  ApplyEntityStates(nullptr, applied, EntityStates());
  // The texture appears just twice, at its first use and at the final clearing, as the second call
  // finds the same object in slot 0. In that call blend (7) is switched completely before depth
  // (9) is undone.
  CHECK(log == std::vector<std::string>{"pre tex after none", "pre blendA after none",
                                        "pre depth after none", "post blendA before blendB",
                                        "pre blendB after blendA", "post depth before none",
                                        "post tex before none", "post blendB before none"});
  for (const auto& slot : applied) CHECK(!slot);
}

TEST_CASE("slot names, texture units and the debug string") {
  ReportRecorder recorder;
  CHECK(std::string(EntityState::StateToString(0)) == "Texture0");
  CHECK(std::string(EntityState::StateToString(11)) == "Scissor");
  CHECK(std::string(EntityState::StateToString(12)) == "DepthMask");
  CHECK(std::string(EntityState::StateToString(13)) == "UnknownEntityState");
  // A negative id must be caught as well as one past the end, since both would index outside the
  // name table.
  CHECK(std::string(EntityState::StateToString(-1)) == "UnknownEntityState");
  CHECK(EntityState::GLTextureUnitForEntityState(3) == GL_TEXTURE3);
  CHECK(EntityState::EntityStateForGLTextureUnit(GL_TEXTURE2) == 2);
  // Nothing may be reported for valid input; this also makes sure that the two reports counted
  // below come from the two bad calls that follow.
  CHECK_MESSAGE(recorder.reports().empty(), recorder.messages());
  // Slot 4, the shader, is the first one past the texture slots, and GL_TEXTURE4 the first unit
  // past the supported four.
  CHECK(EntityState::GLTextureUnitForEntityState(4) == GL_TEXTURE0);
  CHECK(EntityState::EntityStateForGLTextureUnit(GL_TEXTURE4) == 0);
  const auto reports = recorder.reports();
  REQUIRE(reports.size() == 2);
  CHECK(reports[0].message == "Unsupported state: 4");
  CHECK(reports[1].message == "Unsupported texture unit: " + std::to_string(GL_TEXTURE4));
  CHECK((reports[0].force && reports[1].force));

  std::vector<std::string> log;
  reffed_ptr<EntityState> blend(new LoggingState(EntityState::kBlendState, "b", &log),
                                kAdoptReference);
  // LoggingState inherits StringValue, so the text names the base class and not LoggingState.
  CHECK(blend->StringValue() == "<EntityState (subclass): state=Blend>");
}

// Refuses to start until told otherwise, and counts its stops.
class Flaky final : public Resource {
 public:
  bool accept = false;
  int stops = 0;
  bool WillStartUsingResource() override { return accept; }
  void DidStopUsingResource() override { ++stops; }
};

TEST_CASE("a resource that refuses to start stays unused and is asked again") {
  reffed_ptr<Flaky> resource(new Flaky, kAdoptReference);
  CHECK(!resource->UsingRef());
  // A refused start must leave the count at zero, or the resource would pass for started and a
  // later UsingRef could not start it.
  CHECK(resource->use_count() == 0);
  resource->accept = true;
  CHECK(resource->UsingRef());
  CHECK(resource->UsingRef());
  resource->UsingUnref();
  // Two uses were taken, so the first release brings the count from 2 to 1 and must not stop the
  // resource; the second reaches 0 and stops it once.
  CHECK(resource->stops == 0);
  resource->UsingUnref();
  CHECK(resource->stops == 1);
  CHECK(resource->use_count() == 0);
}

// Resources share one copy of a name; each still reads back its own.
TEST_CASE("resources named alike share the name, and each reads back the one it was given") {
  reffed_ptr<Flaky> a(new Flaky, kAdoptReference), b(new Flaky, kAdoptReference);
  CHECK(a->name().empty());
  a->set_name("sprite");
  // Joined at run time, so the text equals "sprite" but comes from a different buffer: sharing has
  // to go by content, not by pointer.
  b->set_name(std::string("spr") + "ite");
  CHECK(a->name() == "sprite");
  // Comparing addresses shows that both resources refer to one stored string, which equal text
  // alone would not prove.
  CHECK(&a->name() == &b->name());
  // Renaming one holder must switch it to another string and not edit the shared one, or the other
  // resource's name would change too.
  b->set_name("bubble");
  CHECK(a->name() == "sprite");
  CHECK(b->name() == "bubble");
  // b already moved on to "bubble", so a is the last holder of "sprite" here.
  a.reset();
  // The last holder of a name gone, a new holder makes it anew.
  reffed_ptr<Flaky> c(new Flaky, kAdoptReference);
  c->set_name("sprite");
  CHECK(c->name() == "sprite");
  b->set_name("");
  CHECK(b->name().empty());
}

}  // namespace kvt_renderer_entity_state_test
}  // namespace renderer
}  // namespace kvtcore
