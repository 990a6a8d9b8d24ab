/*
 * Exercises the glyph batching classes without a renderer: labels are plain structs whose fields
 * each case sets directly, and vertices go into ordinary vectors that can be read back. The first
 * case checks how groups are shared out among sub-batches and dropped again, the second what
 * position and alpha a written vertex gets, and the third how LabelVersion ranks changes.
 * MakeGroup supplies the quads for them all.
 */
#include "Vector/base/texture_atlas_glyph.h"
#include "Vector/labeling/feature_labeler/label_text_batch.h"
#include "renderer/gl/texture_state.h"

#include <doctest/doctest.h>

#include <vector>

namespace label_text_batch_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::ColoredTexturedVertex;
using kvtcore::renderer::TextureState;
using kvtcore::vector::BatchedTextLabel;
using kvtcore::vector::LabelVersion;
using kvtcore::vector::SameTextureGlyphBatch;
using kvtcore::vector::SubbatchManager;
using kvtcore::vector::TextureAtlasRegion;
using kvtcore::vector::text::GlyphQuad;
using kvtcore::vector::text::RenderableGlyphGroup;
using kvtcore::vector::text::TextureAtlasGlyph;

using Group = reffed_ptr<RenderableGlyphGroup>;

reffed_ptr<TextureState> Texture() {
  return reffed_ptr<TextureState>(new TextureState(0u), kAdoptReference);
}

// `quads` copies of one glyph quad: corners at x 0..10, y 0..12, colour (10, 20, 30, 200).
Group MakeGroup(const reffed_ptr<TextureState>& texture, size_t quads) {
  reffed_ptr<TextureAtlasGlyph> glyph(
      new TextureAtlasGlyph(texture, TextureAtlasRegion{}, {{0, 0}, {10, 12}}), kAdoptReference);
  Group group(new RenderableGlyphGroup(*glyph), kAdoptReference);
  GlyphQuad quad;
  const float xy[4][2] = {{0, 0}, {10, 12}, {0, 12}, {10, 0}};
  for (int i = 0; i < 4; ++i) {
    quad.vertices[i].x = xy[i][0];
    quad.vertices[i].y = xy[i][1];
    // Alpha runs 200, 199, 198, 197 over corners 0 to 3, so a vertex read back can be traced to
    // its corner.
    const uint8_t rgba[4] = {10, 20, 30, uint8_t(200 - i)};
    std::copy(rgba, rgba + 4, quad.vertices[i].rgba);
  }
  group->quads().assign(quads, quad);
  return group;
}

struct Label final : BatchedTextLabel {
  int32_t GetTextVertexDataVersion() const override { return vertex_version; }
  const std::vector<Text>& GetTexts() const override { return texts; }
  float current_alpha() const override { return alpha; }
  bool is_point_label() const override { return point; }
  kvtcore::math::Vector2f LabelCenter() const override { return center; }

  int32_t vertex_version = 0;
  std::vector<Text> texts;
  float alpha = 1;
  bool point = false;
  kvtcore::math::Vector2f center;
};

TEST_CASE("glyph groups fill 300-quad sub-batches per texture; a larger one stands alone") {
  const auto t = Texture(), u = Texture();
  // The batches keep bare label pointers, so the labels are declared before the manager and
  // outlive it.
  Label a, b;
  SubbatchManager manager(false);
  struct Step {
    const Label* label;
    reffed_ptr<TextureState> texture;
    size_t quads;
    size_t subbatches;
  };
  const Step steps[] = {
      {&a, t, 200, 1}, {&b, t, 100, 1},  // exactly 300 quads: one buffer
      {&b, t, 1, 2},                     // no room left
      {&a, u, 301, 3},                   // another texture, too large: its own
      {&b, u, 1, 4},                     // the oversized one takes nothing more
  };
  for (const Step& step : steps) {
    manager.AddGlyphGroup(step.label, MakeGroup(step.texture, step.quads));
    CHECK(manager.subbatches().size() == step.subbatches);
  }
  // 4,000 vertices are more than the 1,806 that 301 quads would need, so a count of 1,800 comes
  // from the sub-batch's own limit and not from the size of this buffer.
  std::vector<ColoredTexturedVertex> buffer(4000);
  size_t largest_written = 0;
  for (const auto& [texture, batch] : manager.subbatches()) {
    largest_written = std::max(largest_written, batch->WriteGLVertices(buffer));
    CHECK_FALSE(batch->dirty());
  }
  // The 301-quad group draws its first 300 quads, never past the sub-batch's buffer.
  CHECK(largest_written == 1800);

  // Label b is alone in the second and fourth sub-batches, so those two go; the first still holds
  // 200 quads of a and the third a's 301.
  manager.RemoveGlyphGroupsForLabel(&b);
  CHECK(manager.Cleanup() == 2);
  CHECK(manager.subbatches().size() == 2);
}

TEST_CASE("quads follow point labels and take a fading label's alpha") {
  const auto t = Texture();
  struct Case {
    bool fade, point;
    float alpha;
    float x0, y0;
    uint8_t a0, a1;
  };
  // Corner 2 is written first: (0, 12), then corner 0.
  const Case cases[] = {
      {false, false, 0.5f, 0, 12, 198, 200},
      {true, false, 0.5f, 0, 12, 100, 100},
      {true, true, 1.0f, 100, -38, 198, 200},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fade);
    CAPTURE(c.point);
    Label label;
    label.alpha = c.alpha;
    label.point = c.point;
    // A point label's corner (0, 12) lands at x = 0 + 100 and y = 12 - 50 = -38, as the centre's y
    // is subtracted. Without fading, the label's alpha of 0.5 is ignored and the corners keep 198
    // and 200; with fading both become 100, not the 99 that halving corner 2's own 198 would give.
    label.center = {100, 50};
    SameTextureGlyphBatch batch(t.get(), SameTextureGlyphBatch::kCapacityInVertices, c.fade);
    batch.AddGlyphGroup(&label, MakeGroup(t, 1));
    std::vector<ColoredTexturedVertex> out(6);
    REQUIRE(batch.WriteGLVertices(out) == 6);
    CHECK(out[0].x == c.x0);
    CHECK(out[0].y == c.y0);
    CHECK(out[0].rgba[3] == c.a0);
    CHECK(out[1].rgba[3] == c.a1);
  }
}

TEST_CASE("a text change re-adds the label; a glyph group change rewrites its quads") {
  const auto t = Texture();
  Label label;
  const Group group = MakeGroup(t, 2);
  label.texts = {{1, {group}, {}}};
  const LabelVersion version(label);
  CHECK(version.Compare(label) == LabelVersion::kUnchanged);
  group->increment_quads_revision();
  CHECK(version.Compare(label) == LabelVersion::kRewrite);
  // The group's raised revision still stands here, so this also checks that a re-add outranks a
  // rewrite.
  label.texts.push_back({1, {}, {}});
  CHECK(version.Compare(label) == LabelVersion::kReAdd);
  label.texts.pop_back();
  // The number of texts is back to what was recorded; the text's version alone must now be
  // noticed.
  label.texts[0].version = 2;
  CHECK(version.Compare(label) == LabelVersion::kReAdd);
}

}  // namespace label_text_batch_test
