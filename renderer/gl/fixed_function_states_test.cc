/*
 * Checks which GL calls the fixed-function states issue, and in which order, as entities follow
 * one another. States go through ApplyEntityStates, which takes the set applied so far and the set
 * wanted next, so a test drives a transition by calling it again with the same applied set. A
 * recorder made just before the transition of interest collects the calls to compare with a
 * literal list. The debug strings are checked separately and need no GL context.
 */
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvtcore {
namespace renderer {
namespace {

using gl::Call;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// Returns the base pointer whatever State is, so states of different classes fit in one table.
// State has to be named at the call, while the argument types are deduced.
template <typename State, typename... A>
reffed_ptr<EntityState> Make(A... arguments) {
  // The pointer takes over the new object's initial reference instead of adding one, so the state
  // goes away with its last pointer.
  return reffed_ptr<EntityState>(new State(arguments...), kAdoptReference);
}

// The states of one slot in a row of entities: an empty pointer is an entity without one.
EntityStates Only(const reffed_ptr<EntityState>& state, int slot) {
  EntityStates states;
  // Every other slot stays empty, so the calls recorded later can come from this slot alone. The
  // caller must pair the slot with the state's class, as nothing here checks it.
  states[slot] = state;
  return states;
}

TEST_CASE("states of one slot in a row issue only what differs, and restore defaults when gone") {
  struct Case {
    const char* name;
    int slot;
    reffed_ptr<EntityState> first, second;
    std::vector<std::string> calls;  // of the change from the first state to the second
  };
  // Each row spells out the whole transition. For example, PolygonState(1.0f, 2.0f) culls with
  // counter-clockwise front faces, so a follower with kCullFrontClockwise and no offset needs
  // offset fill off and glFrontFace(GL_CW), but no glEnable(GL_CULL_FACE), since culling is
  // already on.
  const Case cases[] = {
      {"two blend states keep blending on",
       EntityState::kBlendState,
       Make<BlendState>(GL_ONE, GL_ONE_MINUS_SRC_ALPHA),
       Make<BlendState>(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
       {Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)}},
      {"equal blend states issue nothing",
       EntityState::kBlendState,
       Make<BlendState>(),
       Make<BlendState>(),
       {}},
      {"blending ends with its slot",
       EntityState::kBlendState,
       Make<BlendState>(),
       nullptr,
       {Call("glDisable", GL_BLEND)}},
      {"stencil states differing in the pass operation",
       EntityState::kStencilState,
       Make<StencilState>(GL_EQUAL, 1, 0xFFu, 0xFFu, GL_KEEP, GL_KEEP, GL_KEEP),
       Make<StencilState>(GL_EQUAL, 1, 0xFFu, 0xFFu, GL_KEEP, GL_KEEP, GL_REPLACE),
       {Call("glStencilOp", GL_KEEP, GL_KEEP, GL_REPLACE)}},
      {"stencil states differing in reference and write mask",
       EntityState::kStencilState,
       Make<StencilState>(GL_EQUAL, 1, 0xFFu, 0xFFu, GL_KEEP, GL_KEEP, GL_KEEP),
       Make<StencilState>(GL_EQUAL, 2, 0xFFu, 0x0Fu, GL_KEEP, GL_KEEP, GL_KEEP),
       {Call("glStencilFunc", GL_EQUAL, 2, 0xFF), Call("glStencilMask", 0x0F)}},
      {"the stencil test ends with its slot",
       EntityState::kStencilState,
       Make<StencilState>(GL_ALWAYS, 0, 0u, 0u, GL_KEEP, GL_KEEP, GL_KEEP),
       nullptr,
       {Call("glDisable", GL_STENCIL_TEST)}},
      {"depth states with one function",
       EntityState::kDepthState,
       Make<DepthBufferState>(GL_LEQUAL),
       Make<DepthBufferState>(GL_LEQUAL),
       {}},
      {"depth states with two functions",
       EntityState::kDepthState,
       Make<DepthBufferState>(GL_LEQUAL),
       Make<DepthBufferState>(GL_LESS),
       {Call("glDepthFunc", GL_LESS)}},
      {"the depth test ends with its slot",
       EntityState::kDepthState,
       Make<DepthBufferState>(GL_LESS),
       nullptr,
       {Call("glDisable", GL_DEPTH_TEST)}},
      {"an offset followed by none: the follower sets culling",
       EntityState::kPolygonState,
       Make<PolygonState>(1.0f, 2.0f),
       Make<PolygonState>(PolygonState::kCullFrontClockwise),
       {Call("glDisable", GL_POLYGON_OFFSET_FILL), Call("glFrontFace", GL_CW)}},
      {"two offsets keep offset fill on",
       EntityState::kPolygonState,
       Make<PolygonState>(PolygonState::kNoCulling, 1.0f, 2.0f),
       Make<PolygonState>(PolygonState::kNoCulling, 3.0f, 4.0f),
       {Call("glPolygonOffset", 3.0, 4.0)}},
      {"polygon defaults come back with an empty slot",
       EntityState::kPolygonState,
       Make<PolygonState>(PolygonState::kCullFrontClockwise, 1.0f, 2.0f),
       nullptr,
       {Call("glDisable", GL_POLYGON_OFFSET_FILL), Call("glFrontFace", GL_CCW),
        Call("glDisable", GL_CULL_FACE)}},
      {"line width back to 1",
       EntityState::kLineState,
       Make<LineState>(3.0f),
       nullptr,
       {Call("glLineWidth", 1.0)}},
      {"colour writes back on",
       EntityState::kColorMaskState,
       Make<ColorMaskState>(false, false, false, true),
       nullptr,
       {Call("glColorMask", 1, 1, 1, 1)}},
      {"depth writes back on",
       EntityState::kDepthMaskState,
       Make<DepthMaskState>(false),
       nullptr,
       {Call("glDepthMask", 1)}},
  };
  for (const Case& c : cases) {
    // All rows share one CHECK, so the captured name is what tells which row failed.
    CAPTURE(c.name);
    GLTestContext context;  // a fresh cache, so that it hides nothing
    EntityStates applied;
    // Brings the slot from empty to the first state. This happens before the recorder exists, so
    // the enabling calls stay out of the comparison.
    ApplyEntityStates(nullptr, applied, Only(c.first, c.slot));
    gl::RecordingGLApi recorder;
    // Applied now stands for the first state, which makes this the transition under test. An empty
    // second pointer empties the slot and so asks for the defaults.
    ApplyEntityStates(nullptr, applied, Only(c.second, c.slot));
    // The vectors must match in length and order, so a redundant call fails the row just as a
    // missing one does.
    CHECK(recorder.calls() == c.calls);
  }
}

TEST_CASE("a state applied to an empty slot switches its GL feature on") {
  GLTestContext context;
  // Starts with every slot empty, so each state below is applied without a predecessor and can't
  // leave out a call on account of one.
  EntityStates applied;
  EntityStates states;
  states[EntityState::kBlendState] = Make<BlendState>(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  states[EntityState::kStencilState] =
      Make<StencilState>(GL_EQUAL, 1, 0xFFu, 0xFFu, GL_KEEP, GL_KEEP, GL_KEEP);
  // Without culling or an offset this contributes just glDisable(GL_CULL_FACE): neither
  // glFrontFace nor a polygon offset call is expected.
  states[EntityState::kPolygonState] = Make<PolygonState>(PolygonState::kNoCulling);
  states[EntityState::kDepthState] = Make<DepthBufferState>(GL_LESS);
  gl::RecordingGLApi recorder;
  ApplyEntityStates(nullptr, applied, states);
  // The order is part of the check: stencil, polygon, blending, depth, which isn't the order of
  // the assignments above. Within a feature, the enabling call comes before its parameters.
  CHECK(recorder.calls() == std::vector<std::string>{
                                Call("glEnable", GL_STENCIL_TEST),
                                Call("glStencilFunc", GL_EQUAL, 1, 0xFF),
                                Call("glStencilMask", 0xFF),
                                Call("glStencilOp", GL_KEEP, GL_KEEP, GL_KEEP),
                                Call("glDisable", GL_CULL_FACE),
                                Call("glEnable", GL_BLEND),
                                Call("glBlendFunc", GL_ONE, GL_ONE_MINUS_SRC_ALPHA),
                                Call("glEnable", GL_DEPTH_TEST),
                                Call("glDepthFunc", GL_LESS),
                            });
}

// These are exact matches, so a change to a label, the spacing or the number format has to be made
// here too. Enumerants appear as decimal numbers, not as GL names.
TEST_CASE("debug strings name the class, the slot and the values") {
  CHECK(Make<BlendState>(1u, 0u)->StringValue() ==
        "<BlendState: state=Blend blend_src=1 blend_dst=0>");
  // The comparison function is passed in but has no field in the string, so two states that differ
  // only in it print alike.
  CHECK(Make<StencilState>(GL_EQUAL, 1, 255u, 15u, 7680u, 7680u, 7681u)->StringValue() ==
        "<StencilState: state=Stencil ref=1 cmask=255 mask=15 fail=7680 zfail=7680 zpass=7681>");
  // The width is printed with six decimals, so 2.5 becomes 2.500000.
  CHECK(Make<LineState>(2.5f)->StringValue() == "<LineState: state=Line width=2.500000>");
  CHECK(Make<DepthBufferState>(513u)->StringValue() ==
        "<DepthBufferState: state=Depth depthf=513>");
  // One digit per channel in red, green, blue, alpha order: true, false, true, false gives 1010.
  CHECK(Make<ColorMaskState>(true, false, true, false)->StringValue() ==
        "<ColorMaskState: state=ColorMask rgba=1010>");
  // Polygon and depth mask strings hold just the class and the slot, so the arguments here don't
  // show.
  CHECK(Make<PolygonState>(1.0f, 1.0f)->StringValue() == "<PolygonState: state=Polygon>");
  CHECK(Make<DepthMaskState>(true)->StringValue() == "<DepthMaskState: state=DepthMask>");
}

}  // namespace
}  // namespace renderer
}  // namespace kvtcore
