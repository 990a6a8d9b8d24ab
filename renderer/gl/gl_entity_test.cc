#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <cmath>
#include <vector>

namespace kvtcore {
namespace renderer {
namespace kvt_gl_gl_entity_test {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// Counts the starts and stops of its use; refuses to start when asked.
template <typename Base>
class Counting : public Base {
 public:
  using Base::Base;
  // A refused start is counted as well, so a refusing object ends with one more start than stops
  // for each time it was asked.
  bool WillStartUsingResource() override {
    ++starts;
    return !refuse;
  }
  void DidStopUsingResource() override { ++stops; }

  int starts = 0;
  int stops = 0;
  bool refuse = false;
};

// Does nothing when drawn, which leaves the acquisition counts as the only thing to observe.
class NoState : public EntityState {
 public:
  using EntityState::EntityState;
  void PreDraw(EntityRenderer*, const reffed_ptr<EntityState>&) const override {}
  void PostDraw(EntityRenderer*, const reffed_ptr<EntityState>&) const override {}
};

// Records only that Draw was reached, so a test can tell a completed entity draw from one that
// stopped early.
class NoVertices : public VertexData {
 public:
  void PreDraw(EntityRenderer*, RenderBin*) override {}
  void Draw(EntityRenderer*) override { ++draws; }
  void PostDraw(EntityRenderer*) override {}
  int draws = 0;
};

using State = Counting<NoState>;
using Vertices = Counting<NoVertices>;

// The pointer takes over the reference the new object starts with instead of adding one, so the
// object goes away with its last reffed_ptr.
template <typename T, typename... A>
reffed_ptr<T> Make(A... arguments) {
  return reffed_ptr<T>(new T(arguments...), kAdoptReference);
}

TEST_CASE("states are acquired with the entity's use, and swapped one for one while in use") {
  auto entity = Make<GLEntity>();
  auto blend = Make<State>(EntityState::kBlendState);
  auto other_blend = Make<State>(EntityState::kBlendState);
  auto vertices = Make<Vertices>();
  REQUIRE(entity->SetState(blend, 1));
  REQUIRE(entity->SetVertexData(vertices, 1));
  // Setting a state on an entity that is not in use only stores it; the start comes with UsingRef.
  CHECK(blend->starts == 0);

  REQUIRE(entity->UsingRef());
  CHECK(blend->starts == 1);
  CHECK(vertices->starts == 1);
  // While the entity is in use, a swap must start the new state and stop the old one at once, not
  // at the end of the use.
  REQUIRE(entity->SetState(other_blend, 1));
  CHECK(blend->stops == 1);
  CHECK(other_blend->starts == 1);
  CHECK(entity->State(EntityState::kBlendState, 1) == other_blend);

  // A state that refuses leaves its slot empty.
  auto refusing = Make<State>(EntityState::kDepthState);
  // The flag has to be set before SetState, because the entity is in use and asks the state to
  // start right there.
  refusing->refuse = true;
  CHECK_FALSE(entity->SetState(refusing, 1));
  CHECK(entity->State(EntityState::kDepthState, 1) == nullptr);

  // Clearing a slot during use also stops its state immediately.
  entity->ClearState(EntityState::kBlendState, 1);
  CHECK(other_blend->stops == 1);
  entity->UsingUnref();
  CHECK(vertices->stops == 1);
  // Still one stop: blend left its slot at the swap, so the end of the use must not stop it a
  // second time.
  CHECK(blend->stops == 1);

  // Recording starts here, so the count of two covers just the null state and the state of type
  // 17.
  ReportRecorder reports;
  CHECK_FALSE(entity->SetState(nullptr, 1));
  CHECK_FALSE(entity->SetState(Make<State>(17), 1));
  CHECK_MESSAGE(reports.messages().size() == 2, reports.messages());
}

TEST_CASE("a refusal anywhere rolls the entity's acquisition back") {
  // One object of the second pass refuses in each case, while the first pass could be acquired in
  // full.
  struct Case {
    const char* name;
    bool second_vertices_refuse;
    bool second_state_refuses;
  };
  const Case cases[] = {{"vertex data of the second pass", true, false},
                        {"a state of the second pass", false, true}};
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto entity = Make<GLEntity>();
    auto first_vertices = Make<Vertices>(), second_vertices = Make<Vertices>();
    auto first_state = Make<State>(EntityState::kBlendState);
    auto second_shader = Make<State>(EntityState::kShaderState);
    auto second_blend = Make<State>(EntityState::kBlendState);
    second_vertices->refuse = c.second_vertices_refuse;
    second_blend->refuse = c.second_state_refuses;
    entity->SetVertexData(first_vertices, 1);
    entity->SetState(first_state, 1);
    entity->SetVertexData(second_vertices, 2);
    entity->SetState(second_shader, 2);
    entity->SetState(second_blend, 2);

    CHECK_FALSE(entity->UsingRef());
    // A failed UsingRef must not count as a use, so no UsingUnref follows it here.
    CHECK(entity->use_count() == 0);
    // Whatever was taken was given back.
    for (const auto* r :
         std::vector<const Counting<NoVertices>*>{first_vertices.get(), second_vertices.get()}) {
      // The refused start took nothing and is subtracted. A refusing object asked once gives 1 - 1
      // = 0 stops, an accepting one asked once needs 1 stop, and an accepting one that was not
      // reached needs 0. The check therefore does not depend on the order of acquisition.
      CHECK(r->starts - (r->refuse ? 1 : 0) == r->stops);
    }
    for (const auto* r :
         std::vector<const State*>{first_state.get(), second_shader.get(), second_blend.get()}) {
      CHECK(r->starts - (r->refuse ? 1 : 0) == r->stops);
    }
  }
}

// An entity that defers its shader states, as one that mostly draws in runs does.
class Deferring : public GLEntity {
 public:
  // Deferral is switched on at construction, before any state can be set, and the using
  // declaration below lets the test call TakeDeferredShaders directly.
  Deferring() { DeferShaders(); }
  using GLEntity::TakeDeferredShaders;
};

TEST_CASE("deferred shader states are acquired by the first draw alone of each use and released "
          "with it") {
  auto entity = Make<Deferring>();
  auto shader = Make<State>(EntityState::kShaderState);
  auto other_shader = Make<State>(EntityState::kShaderState);
  auto blend = Make<State>(EntityState::kBlendState);
  REQUIRE(entity->SetState(shader, 1));
  REQUIRE(entity->SetState(blend, 1));
  REQUIRE(entity->UsingRef());
  CHECK(blend->starts == 1);
  CHECK(shader->starts == 0);
  // Swapped before it is taken: neither is acquired nor released.
  REQUIRE(entity->SetState(other_shader, 1));
  CHECK(other_shader->starts == 0);
  CHECK(shader->stops == 0);

  REQUIRE(entity->TakeDeferredShaders());
  // The second call in the same use must succeed without starting the shader again, hence the
  // single start expected next.
  REQUIRE(entity->TakeDeferredShaders());
  CHECK(other_shader->starts == 1);
  // Once taken, a swap acquires and releases as for any state.
  REQUIRE(entity->SetState(shader, 1));
  CHECK(other_shader->stops == 1);
  CHECK(shader->starts == 1);
  entity->UsingUnref();
  CHECK(shader->stops == 1);
  CHECK(blend->stops == 1);

  // The next use defers them again; a pass whose program cannot be built leaves none taken.
  REQUIRE(entity->UsingRef());
  // The count stays at 1 from the previous use, which shows that UsingRef alone did not take the
  // shader.
  CHECK(shader->starts == 1);
  auto refusing = Make<State>(EntityState::kShaderState);
  refusing->refuse = true;
  // This succeeds although the state refuses and the entity is in use, since a deferred shader is
  // not asked to start until it is taken.
  REQUIRE(entity->SetState(refusing, 2));
  CHECK_FALSE(entity->TakeDeferredShaders());
  // Pass 1's shader was started and then given back when pass 2 refused: one start and one stop in
  // each of the two uses make 2 and 2.
  CHECK(shader->starts == 2);
  CHECK(shader->stops == 2);
  entity->UsingUnref();
  // No third stop: the rollback already released the shader, so the end of the use has only blend
  // left to release.
  CHECK(shader->stops == 2);
  CHECK(blend->stops == 2);
}

TEST_CASE("matrices are recomputed for a new camera generation or transform only") {
  EntityRenderer renderer;
  reffed_ptr<RenderTarget> target(new RenderTarget(256, 128, 1, 1), kAdoptReference);
  auto camera = Make<Camera3D>(target, std::vector<KVTPassID>{1}, 1.0f, 100.0f, 0.0f);
  OrderedRenderBin bin(1);
  // Draw receives no camera of its own; it reaches it through the bin.
  bin.SetCamera(camera);
  auto entity = Make<GLEntity>();
  auto vertices = Make<Vertices>();
  entity->SetVertexData(vertices, 1);
  math::Matrix4f moved = math::Matrix4f::Identity();
  // Column 3 holds the translation, so this moves the entity by 10 along x.
  moved.columns[3][0] = 10;
  entity->SetTransform(moved);
  REQUIRE(entity->UsingRef());

  entity->Draw(&renderer, &bin, 1);
  CHECK(entity->MVPMatrix(1) == camera->ComputeMVP(moved));
  // No view matrix has been set yet, so model-view is the entity's transform alone.
  CHECK(entity->MVMatrix(1) == moved);
  const uint32_t version = entity->CameraVPVersion(1);
  CHECK(version == static_cast<uint32_t>(camera->matrix_generation()));

  // The transform stays the same, so the new matrix checked below can only come from the camera's
  // raised generation.
  camera->SetViewMatrix(moved);
  entity->Draw(&renderer, &bin, 1);
  CHECK(entity->CameraVPVersion(1) == version + 1);
  CHECK(entity->MVPMatrix(1) == camera->ComputeMVP(moved));
  CHECK(vertices->draws == 2);

  // In the screen plane, (x, -row) lands on pixel column x and row `row`.
  math::Matrix4f origin = math::Matrix4f::Identity();
  entity->SetTransform(origin);
  entity->SetDrawsInScreenPlane(true);
  entity->Draw(&renderer, &bin, 1);
  // Worked through: the point (10, -20) goes through the entity's matrix and then the camera's
  // viewport matrix, and must come out at column 10, row 20.
  const math::Vector4f ndc = entity->MVPMatrix(1) * math::Vector4f{10, -20, 0, 1};
  const math::Vector4f pixel = camera->viewport() * ndc;
  CHECK(pixel.x == doctest::Approx(10));
  CHECK(pixel.y == doctest::Approx(20));
  entity->UsingUnref();
}

TEST_CASE("passes without information or vertex data draw nothing") {
  EntityRenderer renderer;
  OrderedRenderBin bin(1);
  auto entity = Make<GLEntity>();
  entity->SetState(Make<State>(EntityState::kBlendState), 3);
  CHECK(entity->GetPasses() == std::vector<KVTPassID>{3});
  // The blend state gave pass 3 its information, but without vertex data there is nothing to draw.
  CHECK_FALSE(entity->ShouldDraw(3));
  CHECK(entity->IsVisible(3));
  CHECK_FALSE(entity->IsVisible(4));
  // Setting visibility does not create information for a pass, so pass 4 stays out of the list and
  // its matrix reads as identity.
  entity->SetVisible(true, 4);
  CHECK(entity->GetPasses() == std::vector<KVTPassID>{3});
  CHECK(entity->MVPMatrix(4) == math::Matrix4f::Identity());

  ReportRecorder reports;
  // Pass 4 is drawn first, so its report is expected first.
  entity->Draw(&renderer, &bin, 4);
  entity->Draw(&renderer, &bin, 3);
  CHECK(reports.messages() == std::vector<std::string>{"GLEntity has no info about pass 4",
                                                       "GLEntity has no vertex data for pass 3"});
}

TEST_CASE("an entity lists its passes in the order their information was made") {
  auto entity = Make<GLEntity>();
  entity->SetState(Make<State>(EntityState::kBlendState), 7);
  // Clearing a state that was never set still creates the information for pass 2. That puts 2
  // ahead of 5; if only the later SetState created it, the list would be 7, 5, 2.
  entity->ClearState(EntityState::kDepthState, 2);
  entity->SetVertexData(nullptr, 5);
  entity->SetState(Make<State>(EntityState::kDepthState), 2);
  CHECK(entity->GetPasses() == std::vector<KVTPassID>{7, 2, 5});
}

}  // namespace kvt_gl_gl_entity_test
}  // namespace renderer
}  // namespace kvtcore
