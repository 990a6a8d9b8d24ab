#include "Vector/markup/sprite_run.h"

#include "Vector/markup/sprite_entity.h"
#include "Vector/markup/sprite_placement.h"
#include "corelib/container/flat_hash_map.h"
#include "model/geometry/packed_matrix3f.h"
#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/entity_state.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/shader_program.h"
#include "renderer/gl/shader_state.h"
#include "renderer/gl/texture_state.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_render_state_controller.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/render_bin.h"
#include "renderer/spare_room.h"
#include "renderer/vector/camera.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// A run's members as the bin hands them, each a sprite (their keys are equal), read in place:
// a copy of the list would cost a pointer a marker.
class Members {
 public:
  explicit Members(renderer::BaseEntity* const* run) : run_(run) {}
  SpriteEntity* operator[](size_t i) const { return static_cast<SpriteEntity*>(run_[i]); }

 private:
  renderer::BaseEntity* const* run_;
};

// One vertex of a run of sprites their owners transform (ClipTexturedVertex of the Metal
// shader library).
struct ClipVertex {
  float position[4];  // clip space: the sprite's matrix product already applied
  float texture_coordinate[2];
  float alpha;
  float unused;
};
static_assert(sizeof(ClipVertex) == 32);

// A world coordinate as two 16-bit halves that hold it exactly: its high half (signed) and its
// low half less 32,768. The vertex stages take the differences of the halves, exact in float,
// scale the high one by 65,536 (exact) and add them, so the sum rounds once, as the CPU's float
// of the integer difference does.
std::array<int16_t, 2> SplitWorld(int32_t v) {
  return {static_cast<int16_t>(v >> 16), static_cast<int16_t>((v & 0xFFFF) - 32768)};
}

// A placed sprite's facing and snapping in one float, as the vertex stages take it apart: a
// flat sprite always snaps at its residue's bearings, one facing the viewer never or whenever
// the camera looks straight down.
float LookOf(const SpritePlacement& placement, PlacementSnapping snapping) {
  if (placement.flat) return static_cast<float>(QuarterTurnResidue(placement.rotation));
  return snapping == PlacementSnapping::kLookingDown ? -2 : -1;
}

// What placed runs take from the camera, as the vertex stages read it (the GL program's
// uPlaced, the Metal function's vertex buffer 1): ten groups of four floats.
struct PlacedUniforms {
  float view_projection[16];
  float target[4];    // high x and y, low x and y, as SplitWorld gives the anchors
  float viewport[4];  // width and height in pixels, 1 when looking straight down, the bearing's
                      // quarter-turn residue
  float units[4];     // one over the eye height, one pixel in eye heights, unused
  float facing[12];   // the turn that makes a sprite face the viewer: three columns of x, y, z
                      // and an unused float
  bool operator==(const PlacedUniforms&) const = default;
};
static_assert(sizeof(PlacedUniforms) == 160);

PlacedUniforms MakePlacedUniforms(const Camera& camera) {
  const PlacementFrame frame(camera);
  PlacedUniforms u{};
  std::memcpy(u.view_projection, camera.view_projection().columns, sizeof u.view_projection);
  const std::array<int16_t, 2> x = SplitWorld(frame.target.x());
  const std::array<int16_t, 2> y = SplitWorld(frame.target.y());
  u.target[0] = x[0];
  u.target[1] = y[0];
  u.target[2] = x[1];
  u.target[3] = y[1];
  u.viewport[0] = static_cast<float>(camera.render_width_px());
  u.viewport[1] = static_cast<float>(camera.render_height_px());
  u.viewport[2] = frame.straight_down ? 1 : 0;
  u.viewport[3] = static_cast<float>(QuarterTurnResidue(frame.bearing));
  u.units[0] = 1 / frame.eye_height;
  u.units[1] = frame.model_px / frame.eye_height;
  math::Matrix4f facing = math::Matrix4f::Identity();
  TurnColumns(facing, 0, 1, frame.bearing_turn);
  TurnColumns(facing, 1, 2, frame.tilt_turn);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) u.facing[c * 4 + r] = facing.columns[c][r];
  }
  return u;
}

// The engine's fixed attribute locations (ShaderProgram).
constexpr unsigned kPositionLocation = 0;
constexpr unsigned kColorLocation = 2;
constexpr unsigned kTextureCoordLocation = 4;

// Where a GL run program finds one of its attributes (`components` floats) in the run's
// vertices.
struct GLAttribute {
  unsigned location;
  int components;
  size_t offset;
};

// Sprites their owners transform: a slot holds the quad through the camera and the sprite's
// matrix, so every slot is written again when the camera moves.
struct TransformedLayout {
  using Vertex = ClipVertex;
  static constexpr bool kFollowsCamera = true;
  static constexpr size_t kVerticesPerSlot = 4;
  static bool Renew(size_t) { return false; }
  static constexpr GLAttribute kGLAttributes[] = {
      {kPositionLocation, 4, offsetof(Vertex, position)},
      {kTextureCoordLocation, 2, offsetof(Vertex, texture_coordinate)},
      {kColorLocation, 1, offsetof(Vertex, alpha)},
  };

  // The sprite's quad through its model-view-projection matrix, summed in the order the
  // sprite programs' matrix product sums.
  static void Write(const SpriteEntity& sprite, const renderer::Camera3D& camera, Vertex* out) {
    const math::Matrix4f model = sprite.Transform();
    const std::array<float, 20>& quad = sprite.run_quad();
    const float alpha = sprite.run_alpha();
    // The columns of the camera's matrix times the sprite's, summed as the matrix product
    // sums them. A quad with no depth (every sprite's) never needs the third: its terms add
    // nothing.
    const bool flat = quad[2] == 0 && quad[7] == 0 && quad[12] == 0 && quad[17] == 0;
    const math::Matrix4f& vp = camera.view_projection();
    float mvp[4][4];
    for (int c = 0; c < 4; ++c) {
      if (c == 2 && flat) continue;
      const float* col = model.columns[c];
      for (int r = 0; r < 4; ++r) {
        mvp[c][r] = vp.columns[0][r] * col[0] + vp.columns[1][r] * col[1] +
                    vp.columns[2][r] * col[2] + vp.columns[3][r] * col[3];
      }
    }
    for (size_t corner = 0; corner < 4; ++corner) {
      const float* in = &quad[corner * 5];
      Vertex& v = out[corner];
      for (int row = 0; row < 4; ++row) {
        float sum = mvp[0][row] * in[0];
        sum += mvp[1][row] * in[1];
        if (!flat) sum += mvp[2][row] * in[2];
        sum += mvp[3][row];
        v.position[row] = sum;
      }
      v.texture_coordinate[0] = in[3];
      v.texture_coordinate[1] = in[4];
      v.alpha = alpha;
      v.unused = 0;
    }
  }
};

// What a placed sprite's four corners share (PlacedSpriteRecord of the Metal shader library),
// read by the vertex stage by the quad's slot: 32 bytes a sprite where four vertices took 128.
struct PlacedRecord {
  // The placement's world point as SplitWorld gives it: x's and y's high halves, then their
  // low halves less 32,768.
  int16_t anchor[4];
  float alpha;
  // How it faces and snaps (LookOf): a flat sprite's turn's quarter-turn residue (0 or more),
  // or for one that faces the viewer -1 (never snaps) or -2 (snaps looking straight down).
  float look;
  // The placement's size in pixels a quad unit (its size times its scale), and the cosine and
  // sine of its own turn (1 and 0 unturned, so that an unturned corner is the shape's, scaled).
  float size;
  float turn[2];
  uint32_t shape;  // the run's shape of the sprite's quad
};
static_assert(sizeof(PlacedRecord) == 32);

// A quad as the placed vertex stages read it: each corner's x, y, u and v (the quad's depth,
// always 0 for a placed sprite, stays out). The sprites of one image share theirs.
using PlacedShape = std::array<uint32_t, 16>;

PlacedShape ShapeOf(const std::array<float, 20>& quad) {
  PlacedShape shape;
  for (size_t corner = 0; corner < 4; ++corner) {
    const float* in = &quad[corner * 5];
    std::memcpy(&shape[corner * 4], &in[0], 2 * sizeof(float));
    std::memcpy(&shape[corner * 4 + 2], &in[3], 2 * sizeof(float));
  }
  return shape;
}

// Placed sprites: a slot holds a record of what the vertex stage applies the camera to, so it
// is written again only when the sprite changes; its corners come from the run's shapes, each
// turned and scaled there as PlacedTransform does (the same operations on the same floats).
class PlacedLayout {
 public:
  using Vertex = PlacedRecord;
  static constexpr bool kFollowsCamera = false;
  static constexpr size_t kVerticesPerSlot = 1;

  void Write(const SpriteEntity& sprite, const renderer::Camera3D&, Vertex* out) {
    const SpritePlacement& placement = *sprite.placement();
    const model::Point2D position = placement.position.wrapXToWorldBounds();
    const std::array<int16_t, 2> x = SplitWorld(position.x());
    const std::array<int16_t, 2> y = SplitWorld(position.y());
    // PlacedTransform's scale and own turn: neither depends on the camera.
    const float rotation = static_cast<float>(-placement.rotation);
    out->anchor[0] = x[0];
    out->anchor[1] = y[0];
    out->anchor[2] = x[1];
    out->anchor[3] = y[1];
    out->alpha = sprite.run_alpha();
    out->look = LookOf(placement, SnappingOf(placement));
    out->size = placement.size_px * placement.scale;
    out->turn[0] = rotation != 0 ? std::cos(rotation) : 1;
    out->turn[1] = rotation != 0 ? std::sin(rotation) : 0;
    out->shape = ShapeIndex(ShapeOf(sprite.run_quad()));
  }

  // Shapes no sprite shows any more pile up only while images change: past twice the run's
  // `slots`, they are made afresh, and true says every slot must be written again.
  bool Renew(size_t slots) {
    if (shapes_.size() <= 2 * slots + 16) return false;
    std::vector<PlacedShape>().swap(shapes_);
    shape_of_ = {};
    last_ = 0;
    ++generation_;
    return true;
  }

  const std::vector<PlacedShape>& shapes() const { return shapes_; }
  // Changes whenever the shapes are made afresh; the shapes of one generation only grow.
  uint64_t generation() const { return generation_; }

 private:
  // The shape's index, a new one when no sprite of the run showed it yet.
  uint32_t ShapeIndex(const PlacedShape& shape) {
    // Neighbours mostly show one image.
    if (last_ < shapes_.size() && shapes_[last_] == shape) return last_;
    const uint64_t key = HashOf(shape);
    const auto found = shape_of_.find(key);
    if (found != shape_of_.end() && shapes_[found->second] == shape) {
      last_ = found->second;
      return last_;
    }
    last_ = static_cast<uint32_t>(shapes_.size());
    shapes_.push_back(shape);
    // Of two shapes of one hash the map names the first; the other is found as the last hit
    // only, or added again (a duplicate draws the same).
    if (found == shape_of_.end()) shape_of_[key] = last_;
    return last_;
  }

  static uint64_t HashOf(const PlacedShape& shape) {
    uint64_t h = 14695981039346656037ull;
    for (const uint32_t word : shape) h = (h ^ word) * 1099511628211ull;
    return h;
  }

  std::vector<PlacedShape> shapes_;
  KVTx_corex::flat_hash_map<uint64_t, uint32_t> shape_of_;
  uint32_t last_ = 0;
  uint64_t generation_ = 0;
};

// The room a run's buffer is made with to hold `needed` (slots or bytes) when it has `room`: no
// more than that at first, since a run's first members are mostly all it will hold (a host adds
// its markers, then draws); half again more when it grows or shrinks after, so that a run whose
// members come and go is made anew seldom.
constexpr size_t RunRoom(size_t needed, size_t room) {
  return room == 0 ? needed : needed + needed / 2;
}

// The two triangles of a quad as each back end's single sprite draws them: GL's index list,
// Metal's four-vertex strip.
constexpr std::array<uint16_t, 6> kGLQuad = {0, 1, 2, 0, 3, 1};
constexpr std::array<uint16_t, 6> kMetalQuad = {0, 1, 2, 2, 1, 3};

// A run's index stream: six indices a quad, 16-bit while every slot's vertices are within their
// reach, else 32-bit. It keeps each quad's slot (the indices follow from it and the quad's
// pattern, and are made only as they are sent: the driver holds the stream), in blocks of
// quads, each stamped when its quads' slots change, so that a change of the run's order sends
// only the blocks it changed.
class RunIndices {
 public:
  static constexpr size_t kBlockQuads = 64;

  // Makes room for `quads` quads over `slots` slots, to be written with Assign and closed with
  // Finish; a change of width rewrites every block.
  void Resize(size_t quads, size_t slots) {
    const bool wide = slots * 4 > size_t{UINT16_MAX} + 1;
    if (wide != wide_) {
      wide_ = wide;
      slots_.clear();
      block_stamps_.clear();
    }
    // A new quad's slot is none yet, so that Assign stamps its block.
    slots_.resize(quads, kNoSlot);
    const size_t blocks = (quads + kBlockQuads - 1) / kBlockQuads;
    // New blocks hold nothing any buffer has been sent.
    if (block_stamps_.size() < blocks) changed_ = true;
    block_stamps_.resize(blocks, stamp_ + 1);
  }

  // Quad `i` lists slot `slots[i]`'s vertices in the order of `quad` (one pattern for every
  // quad), for every quad. Compared and copied a block at a time: a block whose slots stay
  // keeps its stamp.
  void Assign(const uint32_t* slots, const std::array<uint16_t, 6>& quad) {
    quad_ = quad;
    for (size_t b = 0; b < block_stamps_.size(); ++b) {
      const size_t first = b * kBlockQuads;
      const size_t end = std::min(first + kBlockQuads, slots_.size());
      if (std::equal(slots + first, slots + end, slots_.data() + first)) continue;
      std::copy(slots + first, slots + end, slots_.data() + first);
      block_stamps_[b] = stamp_ + 1;
      changed_ = true;
    }
  }
  // Gives back the room of every quad; the next Resize makes blocks that are all new, so that
  // stamps never repeat.
  void ReleaseRoom() {
    std::vector<uint32_t>().swap(slots_);
    std::vector<uint64_t>().swap(block_stamps_);
  }
  // Ends a round of writes: the blocks it changed share a new stamp.
  void Finish() {
    if (changed_) ++stamp_;
    changed_ = false;
  }

  size_t quads() const { return slots_.size(); }
  bool wide() const { return wide_; }
  size_t index_size() const { return wide_ ? 4 : 2; }
  size_t blocks() const { return block_stamps_.size(); }
  // Changes whenever the block's indices do; stamp() whenever any block's.
  uint64_t block_stamp(size_t block) const { return block_stamps_[block]; }
  uint64_t stamp() const { return stamp_; }
  // Where block `block` starts, and the bytes of blocks [first, end), in the stream.
  size_t BlockOffset(size_t block) const { return block * kBlockQuads * 6 * index_size(); }
  size_t BlockBytes(size_t first, size_t end) const {
    return (std::min(end * kBlockQuads, quads()) - first * kBlockQuads) * 6 * index_size();
  }
  // Each quad's slot, in draw order.
  const std::vector<uint32_t>& slots() const { return slots_; }
  // Writes the indices of blocks [first, end) to `out` (BlockBytes of them).
  void WriteBlocks(size_t first, size_t end, uint8_t* out) const {
    if (wide_) {
      WriteQuads<uint32_t>(first, end, out);
    } else {
      WriteQuads<uint16_t>(first, end, out);
    }
  }

 private:
  static constexpr uint32_t kNoSlot = UINT32_MAX;

  template <typename Index>
  void WriteQuads(size_t first, size_t end, uint8_t* out) const {
    const size_t last = std::min(end * kBlockQuads, quads());
    Index quad[6];
    for (size_t i = first * kBlockQuads; i < last; ++i, out += sizeof quad) {
      for (size_t k = 0; k < 6; ++k) quad[k] = static_cast<Index>(slots_[i] * 4 + quad_[k]);
      std::memcpy(out, quad, sizeof quad);
    }
  }

  bool wide_ = false;
  bool changed_ = false;
  std::array<uint16_t, 6> quad_{};
  std::vector<uint32_t> slots_;
  std::vector<uint64_t> block_stamps_;
  uint64_t stamp_ = 0;
};

// Sends the blocks of `indices` whose stamps moved past `sent` (one per block, grown and
// refreshed here) with `send(first, end)`, neighbouring blocks together, at most
// kSendIndexBlocks at once.
constexpr size_t kSendIndexBlocks = 64;
template <typename Send>
void SendChangedIndexBlocks(const RunIndices& indices, std::vector<uint64_t>& sent,
                            const Send& send) {
  sent.resize(indices.blocks(), 0);
  for (size_t b = 0; b < indices.blocks();) {
    if (sent[b] == indices.block_stamp(b)) {
      ++b;
      continue;
    }
    size_t end = b;
    while (end < indices.blocks() && end - b < kSendIndexBlocks &&
           sent[end] != indices.block_stamp(end)) {
      sent[end] = indices.block_stamp(end);
      ++end;
    }
    send(b, end);
    b = end;
  }
}

// The CPU side of a run: slots, the index stream and, when `keeps_vertices`, the slots'
// vertices. A back end that sends slots straight from the sprites (GL: the driver holds the
// vertices) keeps none and writes what the update names with WriteMember.
template <typename Layout>
class SpriteRunMirror {
 public:
  using Vertex = typename Layout::Vertex;

  explicit SpriteRunMirror(bool keeps_vertices) : keeps_vertices_(keeps_vertices) {}

  // Brings the slots, vertices and indices up to date with the run drawn by `camera`;
  // `unchanged`: the run and its members are as at the last update (RunStreams::unchanged);
  // `earlier`, when not null: member i was member earlier[i] of the last update, or is new
  // (RunStreams::members_known).
  void Update(Members sprites, size_t count, const reffed_ptr<renderer::Camera3D>& camera,
              const std::array<uint16_t, 6>& quad, bool unchanged,
              const std::vector<uint32_t>* earlier) {
    all_written_ = (Layout::kFollowsCamera &&
                    (camera != camera_ || camera->matrix_generation() != generation_)) ||
                   layout_.Renew(slots_.size());
    camera_ = camera;
    generation_ = camera->matrix_generation();
    written_.clear();
    written_members_.clear();
    // Most members left (a host cleared its markers): the slots are numbered afresh and the
    // run is written whole, in room for what it holds now.
    if (renderer::MostlySpare(slots_.size(), count)) ReleaseRoom();
    // No sprite needs reading.
    if (unchanged && !all_written_ && members_kept_) return;
    if (earlier != nullptr && !all_written_ && members_kept_ && earlier->size() == count &&
        UpdateKnownMembers(sprites, count, quad, *earlier)) {
      return;
    }
    members_kept_ = true;
    // Members are checked in the same pass that writes them, so that each sprite is read once
    // a frame: a run whose members changed is rebuilt at the first that differs, which keeps
    // the slots of those before it.
    bool same = count == order_slots_.size();
    if (!same) Rebuild(sprites, count, quad);
    for (size_t i = 0; i < count; ++i) {
      const SpriteEntity& sprite = *sprites[i];
      if (same && sprite.run_serial() != slots_[order_slots_[i]].serial) {
        same = false;
        Rebuild(sprites, count, quad);
      }
      const uint32_t j = order_slots_[i];
      if (!all_written_ && slots_[j].version == sprite.run_version()) continue;
      slots_[j].version = sprite.run_version();
      Written(j, i, sprite);
    }
  }

  // Writes `sprite`'s vertices, placed as the last update placed them, into `out`.
  void WriteMember(const SpriteEntity& sprite, Vertex* out) {
    layout_.Write(sprite, *camera_, out);
  }

  // Forgets the members, so that the next update reads them all (a run that drew its members
  // one by one instead).
  void ForgetMembers() {
    order_slots_.clear();
    members_kept_ = false;
  }

  uint32_t slot_count() const { return static_cast<uint32_t>(slots_.size()); }
  // Kept vertices only.
  const Vertex* vertices(uint32_t slot) const { return &vertices_[slot * kPerSlot]; }
  // Kept vertices only: changes whenever the slot's vertices do.
  uint64_t stamp(uint32_t slot) const { return stamps_[slot]; }
  // Whether every slot was written by the last update (the camera moved under a layout that
  // follows it); else ForEachSendGroup sends the slots it wrote.
  bool all_written() const { return all_written_; }
  const RunIndices& indices() const { return indices_; }
  const Layout& layout() const { return layout_; }

  // What a back end that sends slots from the sprites sends after an update: the (slot,
  // member) pairs of every member's slot when `all`, else of the written ones, in slot order,
  // handed to `send(pairs, n)` a group of at most `max_group` neighbouring slots at a time.
  // `pending` is the caller's scratch; a list of a whole run's size is not kept.
  template <typename Send>
  void ForEachSendGroup(bool all, size_t count, size_t max_group,
                        std::vector<std::pair<uint32_t, uint32_t>>* pending, Send&& send) const {
    pending->clear();
    if (all) {
      for (size_t i = 0; i < count; ++i) {
        pending->push_back({order_slots_[i], static_cast<uint32_t>(i)});
      }
    } else {
      for (size_t k = 0; k < written_.size(); ++k) {
        pending->push_back({written_[k], written_members_[k]});
      }
    }
    std::sort(pending->begin(), pending->end());
    for (size_t k = 0; k < pending->size();) {
      size_t end = k + 1;
      while (end < pending->size() && end - k < max_group &&
             (*pending)[end].first == (*pending)[end - 1].first + 1) {
        ++end;
      }
      send(pending->data() + k, end - k);
      k = end;
    }
    if (pending->capacity() > max_group) {
      std::vector<std::pair<uint32_t, uint32_t>>().swap(*pending);
    }
  }

 private:
  struct Slot {
    uint64_t serial = 0;  // 0: free
    uint64_t version = 0;
  };

  void FreeSlot(uint32_t j) {
    slots_[j] = Slot{};
    if (keeps_vertices_) stamps_[j] = 0;
    free_slots_.push_back(j);
  }

  // The members as the bin knows them (RunStreams::members_known): those of the last update
  // keep their slots and vertices, leavers free theirs, newcomers take free slots and are
  // written. False, changing nothing, when `earlier` names no member of the last update.
  bool UpdateKnownMembers(Members sprites, size_t count, const std::array<uint16_t, 6>& quad,
                          const std::vector<uint32_t>& earlier) {
    constexpr uint32_t kNone = UINT32_MAX;
    size_t known = 0;
    for (const uint32_t e : earlier) {
      if (e == renderer::RunStreams::kNewMember) continue;
      if (e >= order_slots_.size()) return false;
      ++known;
    }
    // Each member of the last update once, and no newcomer: the same slots in a new order
    // (a turning map's), none freed or taken.
    if (known == count && count == order_slots_.size()) {
      scratch_slots_.resize(count);
      for (size_t i = 0; i < count; ++i) scratch_slots_[i] = order_slots_[earlier[i]];
      order_slots_.swap(scratch_slots_);
      WriteIndices(quad);
      return true;
    }
    ++visit_;
    visits_.resize(slots_.size(), 0);
    scratch_slots_.resize(count);
    bool newcomers = false;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t e = earlier[i];
      if (e == renderer::RunStreams::kNewMember) {
        scratch_slots_[i] = kNone;
        newcomers = true;
        continue;
      }
      scratch_slots_[i] = order_slots_[e];
      visits_[order_slots_[e]] = visit_;
    }
    if (count != order_slots_.size() || newcomers) {
      for (const uint32_t j : order_slots_) {
        if (visits_[j] == visit_) continue;
        FreeSlot(j);
      }
    }
    order_slots_.swap(scratch_slots_);
    for (size_t i = 0; newcomers && i < count; ++i) {
      if (order_slots_[i] != kNone) continue;
      const SpriteEntity& sprite = *sprites[i];
      const uint32_t j = TakeSlot(sprite.run_serial());
      order_slots_[i] = j;
      slots_[j].version = sprite.run_version();
      Written(j, i, sprite);
    }
    WriteIndices(quad);
    return true;
  }

  // Forgets every slot and gives back their room; stamps go on counting, so that a copy made
  // of a slot before is never taken for one of its new holder.
  void ReleaseRoom() {
    std::vector<Slot>().swap(slots_);
    std::vector<uint32_t>().swap(free_slots_);
    std::vector<uint32_t>().swap(visits_);
    std::vector<uint32_t>().swap(order_slots_);
    std::vector<uint32_t>().swap(scratch_slots_);
    std::vector<Vertex>().swap(vertices_);
    std::vector<uint64_t>().swap(stamps_);
    indices_.ReleaseRoom();
    members_kept_ = false;
  }

  // A free slot for the sprite `serial`, made when none is free; written by the caller.
  uint32_t TakeSlot(uint64_t serial) {
    uint32_t j;
    if (!free_slots_.empty()) {
      j = free_slots_.back();
      free_slots_.pop_back();
    } else {
      j = static_cast<uint32_t>(slots_.size());
      slots_.emplace_back();
      if (keeps_vertices_) {
        vertices_.resize(slots_.size() * kPerSlot);
        stamps_.resize(slots_.size());
      }
    }
    // Version 0 is no sprite's.
    slots_[j] = Slot{serial, 0};
    if (keeps_vertices_) stamps_[j] = 0;
    return j;
  }

  // Keeps the slots of sprites still in the run, frees the others' and gives newcomers free
  // slots; the index stream follows the run's order. The slots are found by serial through a
  // map made here and dropped after: a run keeps no map beside its slots, and its first
  // rebuild (every member new) makes none.
  void Rebuild(Members sprites, size_t count, const std::array<uint16_t, 6>& quad) {
    const size_t held = slots_.size() - free_slots_.size();
    KVTx_corex::flat_hash_map<uint64_t, uint32_t> slot_of;
    if (held > 0) {
      slot_of.reserve(held);
      for (uint32_t j = 0; j < slots_.size(); ++j) {
        if (slots_[j].serial != 0) slot_of[slots_[j].serial] = j;
      }
    }
    ++visit_;
    visits_.resize(slots_.size(), 0);
    order_slots_.resize(count);
    constexpr uint32_t kNone = UINT32_MAX;
    for (size_t i = 0; i < count; ++i) {
      const auto found = held > 0 ? slot_of.find(sprites[i]->run_serial()) : slot_of.end();
      order_slots_[i] = found != slot_of.end() ? found->second : kNone;
      if (order_slots_[i] != kNone) visits_[order_slots_[i]] = visit_;
    }
    for (uint32_t j = 0; j < slots_.size(); ++j) {
      if (slots_[j].serial == 0 || visits_[j] == visit_) continue;
      FreeSlot(j);
    }
    // Room for the newcomers the free slots do not take, no more: a run's first rebuild holds
    // every member it will have for a while.
    size_t newcomers = 0;
    for (size_t i = 0; i < count; ++i) newcomers += order_slots_[i] == kNone;
    if (newcomers > free_slots_.size()) {
      const size_t room = slots_.size() + newcomers - free_slots_.size();
      slots_.reserve(room);
      if (keeps_vertices_) {
        vertices_.reserve(room * kPerSlot);
        stamps_.reserve(room);
      }
    }
    for (size_t i = 0; i < count; ++i) {
      // The update writes a newcomer's slot: its version is none yet.
      if (order_slots_[i] == kNone) order_slots_[i] = TakeSlot(sprites[i]->run_serial());
    }
    WriteIndices(quad);
  }

  // Slot `j` now holds member `i`'s vertices: kept here when the mirror keeps them, named in
  // the written list unless every slot was written.
  void Written(uint32_t j, size_t i, const SpriteEntity& sprite) {
    if (keeps_vertices_) stamps_[j] = ++last_stamp_;
    if (keeps_vertices_) layout_.Write(sprite, *camera_, &vertices_[j * kPerSlot]);
    if (all_written_) return;
    written_.push_back(j);
    written_members_.push_back(static_cast<uint32_t>(i));
  }

  // The index stream lists the members' slots in the run's order.
  void WriteIndices(const std::array<uint16_t, 6>& quad) {
    indices_.Resize(order_slots_.size(), slots_.size());
    indices_.Assign(order_slots_.data(), quad);
    indices_.Finish();
  }

  static constexpr size_t kPerSlot = Layout::kVerticesPerSlot;

  const bool keeps_vertices_;
  Layout layout_;
  reffed_ptr<renderer::Camera3D> camera_;
  int32_t generation_ = 0;
  bool all_written_ = true;
  // Whether order_slots_ holds the members of the run's last draw.
  bool members_kept_ = false;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_slots_;
  std::vector<uint32_t> visits_;
  uint32_t visit_ = 0;
  uint64_t last_stamp_ = 0;
  // The members' slots in the run's order.
  std::vector<uint32_t> order_slots_;
  std::vector<uint32_t> scratch_slots_;
  std::vector<Vertex> vertices_;
  // Each slot's stamp, beside the vertices kept (a mirror that keeps none has no copy to
  // bring up to date).
  std::vector<uint64_t> stamps_;
  RunIndices indices_;
  std::vector<uint32_t> written_;
  std::vector<uint32_t> written_members_;
};

// ----- GL

constexpr char kTransformedVertexSource[] =
    "uniform mat3 uTextureMatrix;\n"
    "attribute vec4 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "attribute float aColor;\n"
    "varying vec2 vTextureCoord;\n"
    "varying lowp float vAlpha;\n"
    "void main() {\n"
    " gl_Position = aPosition;\n"
    " vTextureCoord = (uTextureMatrix * vec3(aTextureCoord, 1.0)).xy;\n"
    " vAlpha = aColor;\n"
    "}\n";

// PlacedTransform on the GPU, as the Metal function placedSpriteVertexShader computes it:
// the anchor's difference from the target (x the short way round, decided on the high halves),
// through the view and
// projection, snapped to the nearest pixel corner (rounding halves away from zero, as the CPU
// does) where the sprite stands square to the grid, then the corner, scaled to eye heights and
// turned to face the viewer unless the sprite lies flat. The vertex's number names its quad
// (six vertices a quad, two triangles as the sprite's own draw makes them) and the corner; the
// quad's slot comes from the order table, the slot's record and its shape from theirs. The
// corner is the shape's, turned and scaled as the CPU once did per vertex: the same operations
// on the same floats.
constexpr char kPlacedVertexSource[] =
    "#version 300 es\n"
    "uniform vec4 uPlaced[10];\n"
    "uniform mat3 uTextureMatrix;\n"
    "uniform highp usampler2D sRecords;\n"
    "uniform highp usampler2D sOrder;\n"
    "uniform highp usampler2D sShapes;\n"
    "out vec2 vTextureCoord;\n"
    "out lowp float vAlpha;\n"
    "vec2 halves(uint word) {\n"
    " return vec2(float(int(word << 16) >> 16), float(int(word) >> 16));\n"
    "}\n"
    "void main() {\n"
    " int quad = gl_VertexID / 6;\n"
    " int k = gl_VertexID - quad * 6;\n"
    " int cornerIndex = k == 0 || k == 3 ? 0 : (k == 1 || k == 5 ? 1 : (k == 2 ? 2 : 3));\n"
    " uint slot = texelFetch(sOrder, ivec2(quad & 1023, quad >> 10), 0).x;\n"
    " ivec2 at = ivec2(int(slot & 511u) * 2, int(slot >> 9));\n"
    " uvec4 r0 = texelFetch(sRecords, at, 0);\n"
    " uvec4 r1 = texelFetch(sRecords, at + ivec2(1, 0), 0);\n"
    " ivec2 shapeAt = ivec2(int(r1.w & 255u) * 4 + cornerIndex, int(r1.w >> 8));\n"
    " uvec4 q = texelFetch(sShapes, shapeAt, 0);\n"
    " vec4 aAnchor = vec4(halves(r0.x), halves(r0.y));\n"
    " vec2 aLook = uintBitsToFloat(r0.zw);\n"
    " vec2 at0 = uintBitsToFloat(q.xy);\n"
    " float size = uintBitsToFloat(r1.x);\n"
    " float c = uintBitsToFloat(r1.y);\n"
    " float s = uintBitsToFloat(r1.z);\n"
    " vec4 aCorner = vec4(vec2(at0.x * c - at0.y * s, at0.x * s + at0.y * c) * size,\n"
    "                     uintBitsToFloat(q.zw));\n"
    " mat4 viewProjection = mat4(uPlaced[0], uPlaced[1], uPlaced[2], uPlaced[3]);\n"
    " float facing = aLook.y < 0.0 ? 1.0 : 0.0;\n"
    " float snapping = aLook.y >= 0.0 ? 2.0 : -1.0 - aLook.y;\n"
    " vec2 d = aAnchor.xy - uPlaced[4].xy;\n"
    " if (d.x >= 8192.0) d.x -= 16384.0;\n"
    " if (d.x < -8192.0) d.x += 16384.0;\n"
    " d = d * 65536.0 + (aAnchor.zw - uPlaced[4].zw);\n"
    " vec4 anchor = viewProjection * vec4(d * uPlaced[6].x, 0.0, 1.0);\n"
    " float apart = abs(uPlaced[5].w - aLook.y);\n"
    " bool square = snapping == 1.0 ||\n"
    "     (snapping == 2.0 && (apart < 1e-6 || apart > 1.5707953));\n"
    " if (uPlaced[5].z > 0.5 && square) {\n"
    "  vec2 mid = uPlaced[5].xy * 0.5;\n"
    "  vec2 px = vec2(anchor.x, -anchor.y) / anchor.w * mid + mid;\n"
    "  px = sign(px) * floor(abs(px) + 0.5);\n"
    "  anchor.xy = vec2(px.x - mid.x, mid.y - px.y) / mid * anchor.w;\n"
    " }\n"
    " vec3 local = vec3(aCorner.xy * uPlaced[6].y, 0.0);\n"
    " if (facing > 0.5) local = mat3(uPlaced[7].xyz, uPlaced[8].xyz, uPlaced[9].xyz) * local;\n"
    " gl_Position = anchor + viewProjection * vec4(local, 0.0);\n"
    " vTextureCoord = (uTextureMatrix * vec3(aCorner.zw, 1.0)).xy;\n"
    " vAlpha = aLook.x;\n"
    "}\n";

constexpr char kFragmentSource[] = "varying mediump vec2 vTextureCoord;\n"
                                   "varying lowp float vAlpha;\n"
                                   "uniform sampler2D sTexture0;\n"
                                   "void main() {\n"
                                   " gl_FragColor = texture2D(sTexture0, vTextureCoord) * vAlpha;\n"
                                   "}\n";

// kFragmentSource in the shading language's third version, which the placed program's vertex
// stage needs.
constexpr char kPlacedFragmentSource[] =
    "#version 300 es\n"
    "in mediump vec2 vTextureCoord;\n"
    "in lowp float vAlpha;\n"
    "uniform lowp sampler2D sTexture0;\n"
    "out mediump vec4 fragColor;\n"
    "void main() {\n"
    " fragColor = texture(sTexture0, vTextureCoord) * vAlpha;\n"
    "}\n";

// The texture units of the placed program's tables (unit 0 holds the sprites' image).
constexpr unsigned kRecordUnit = 1;
constexpr unsigned kOrderUnit = 2;
constexpr unsigned kShapeUnit = 3;

class SpriteRunProgram : public renderer::ShaderProgram {
 public:
  SpriteRunProgram(const char* name, bool placed)
      : ShaderProgram(name, placed ? kPlacedVertexSource : kTransformedVertexSource,
                      placed ? kPlacedFragmentSource : kFragmentSource),
        is_placed_(placed) {}

  void BindUniforms(unsigned program) override {
    ShaderProgram::BindUniforms(program);
    const renderer::gl::GLApi& api = renderer::gl::Api();
    api.Uniform1i(GetUniformLocation(program, "sTexture0"), 0);
    if (is_placed_) {
      api.Uniform1i(GetUniformLocation(program, "sRecords"), kRecordUnit);
      api.Uniform1i(GetUniformLocation(program, "sOrder"), kOrderUnit);
      api.Uniform1i(GetUniformLocation(program, "sShapes"), kShapeUnit);
    }
    texture_matrix_location_ = GetUniformLocation(program, "uTextureMatrix");
    texture_matrix_uploaded_ = false;
    placed_location_ = is_placed_ ? GetUniformLocation(program, "uPlaced") : -1;
    placed_uploaded_ = false;
  }

  void SetTextureMatrix(const math::Matrix3f& matrix) {
    const math::PackedMatrix3f packed = math::PackedMatrix3f::FromMatrix3f(matrix);
    if (texture_matrix_uploaded_ && packed == texture_matrix_) return;
    texture_matrix_ = packed;
    texture_matrix_uploaded_ = true;
    renderer::gl::Api().UniformMatrix3fv(texture_matrix_location_, 1, GL_FALSE,
                                         texture_matrix_.values);
  }

  void SetPlacedUniforms(const PlacedUniforms& uniforms) {
    if (placed_uploaded_ && uniforms == placed_uniforms_) return;
    placed_uniforms_ = uniforms;
    placed_uploaded_ = true;
    renderer::gl::Api().Uniform4fv(placed_location_, sizeof uniforms / 16,
                                   uniforms.view_projection);
  }

 protected:
  ~SpriteRunProgram() override = default;

 private:
  const bool is_placed_;
  int texture_matrix_location_ = -1;
  math::PackedMatrix3f texture_matrix_ = math::PackedMatrix3f::Identity();
  bool texture_matrix_uploaded_ = false;
  int placed_location_ = -1;
  PlacedUniforms placed_uniforms_{};
  bool placed_uploaded_ = false;
};

template <bool kPlaced>
class SpriteRunShaderState : public renderer::ShaderState {
 public:
  static constexpr const char* kName = kPlaced ? "PlacedSpriteRunProgram" : "SpriteRunProgram";

  reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override {
    return reffed_ptr<renderer::ShaderProgram>(new SpriteRunProgram(kName, kPlaced),
                                               kAdoptReference);
  }
  std::string ProgramName() const override { return kName; }

 protected:
  ~SpriteRunShaderState() override = default;
};

// A GL run's use of its program, made on first need and given up with the run.
template <bool kPlaced>
class SpriteRunShaderUse {
 public:
  SpriteRunShaderUse() = default;
  SpriteRunShaderUse(const SpriteRunShaderUse&) = delete;
  SpriteRunShaderUse& operator=(const SpriteRunShaderUse&) = delete;
  ~SpriteRunShaderUse() {
    if (in_use_) state_->UsingUnref();
  }

  // False when the program cannot be built.
  bool Prepare() {
    if (in_use_) return true;
    if (state_ == nullptr) {
      state_ = reffed_ptr<SpriteRunShaderState<kPlaced>>(new SpriteRunShaderState<kPlaced>,
                                                         kAdoptReference);
    }
    in_use_ = state_->UsingRef();
    return in_use_;
  }

  const reffed_ptr<SpriteRunShaderState<kPlaced>>& state() const { return state_; }
  SpriteRunProgram* program() const {
    return static_cast<SpriteRunProgram*>(state_->program().get());
  }

 private:
  reffed_ptr<SpriteRunShaderState<kPlaced>> state_;
  bool in_use_ = false;
};

template <typename Layout>
class GLSpriteRunStreams : public renderer::RunStreams {
 public:
  using Vertex = typename Layout::Vertex;

  ~GLSpriteRunStreams() override {
    // Buffer names go back to the pools, deleted in GL later with a context current; the
    // vertex array belongs to the renderer's context, current where bins are destroyed.
    const unsigned buffers[2] = {vertex_buffer_, index_buffer_};
    if (vertex_buffer_ != 0 || index_buffer_ != 0) renderer::GLState::DeleteBuffers(2, buffers);
    if (vertex_array_ != 0 && renderer::GLState::HasCurrentContext()) {
      renderer::GLState::Current()->DeleteVertexArrays(1, &vertex_array_);
    }
  }

  // False when the program cannot be built.
  bool Prepare() { return shader_.Prepare(); }

  void ForgetMembers() { mirror_.ForgetMembers(); }

  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin, renderer::KVTPassID pass,
            Members sprites, size_t count, const Camera* map_camera) {
    mirror_.Update(sprites, count, bin->camera(), kGLQuad, unchanged(),
                   members_known() ? &earlier_members() : nullptr);
    renderer::GLState* state = renderer::GLState::Current();
    BindVertexArray(state);
    UploadVertices(state, sprites, count);
    UploadIndices(state);

    renderer::TextureState* texture = sprites[0]->gl_texture_state();
    renderer::EntityStates states;
    states[renderer::EntityState::kTexture0State] = reffed_ptr<renderer::EntityState>(texture);
    states[renderer::EntityState::kBlendState] = GLSpriteEntity::blend_state();
    states[renderer::EntityState::kShaderState] = shader_.state();
    renderer->ApplyEntityStates(states, sprites[0], bin);
    auto* program = shader_.program();
    program->SetTextureMatrix(texture->texture_matrix());
    if (map_camera != nullptr) program->SetPlacedUniforms(MakePlacedUniforms(*map_camera));
    state->DrawElements(GL_TRIANGLES, static_cast<int>(count * 6),
                        mirror_.indices().wide() ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
  }

 private:
  // The run's own vertex array, its layout set once: the buffers keep their names when they
  // grow.
  void BindVertexArray(renderer::GLState* state) {
    if (vertex_array_ != 0) {
      state->BindVertexArray(vertex_array_);
      return;
    }
    state->GenVertexArrays(1, &vertex_array_);
    state->BindVertexArray(vertex_array_);
    state->GenBuffers(1, &vertex_buffer_);
    state->GenBuffers(1, &index_buffer_);
    state->BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    state->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    for (const GLAttribute& a : Layout::kGLAttributes) {
      state->EnableVertexAttribArray(a.location);
      state->VertexAttribPointer(a.location, a.components, GL_FLOAT, false, sizeof(Vertex),
                                 reinterpret_cast<const void*>(a.offset));
    }
  }

  // The driver holds the run's vertices: the slots to send are written from their sprites,
  // a group of neighbouring slots at a time.
  void UploadVertices(renderer::GLState* state, Members sprites, size_t count) {
    state->BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    const uint32_t slots = mirror_.slot_count();
    bool all = mirror_.all_written();
    if (slots > vertex_capacity_ || renderer::MostlySpare(vertex_capacity_, slots)) {
      vertex_capacity_ =
          static_cast<uint32_t>(std::max<size_t>(RunRoom(slots, vertex_capacity_), 16));
      state->BufferData(GL_ARRAY_BUFFER,
                        static_cast<intptr_t>(vertex_capacity_ * 4 * sizeof(Vertex)), nullptr,
                        GL_DYNAMIC_DRAW);
      all = true;
    }
    mirror_.ForEachSendGroup(all, count, kSendSlots, &pending_,
                             [&](const std::pair<uint32_t, uint32_t>* group, size_t n) {
                               scratch_.resize(n * 4);
                               for (size_t m = 0; m < n; ++m) {
                                 mirror_.WriteMember(*sprites[group[m].second], &scratch_[m * 4]);
                               }
                               Send(state, group[0].first, group[n - 1].first + 1);
                             });
  }

  // Sends the scratch's vertices as those of slots [first_slot, end_slot).
  void Send(renderer::GLState* state, uint32_t first_slot, uint32_t end_slot) {
    if (end_slot <= first_slot) return;
    const size_t vertices = (end_slot - first_slot) * size_t{4};
    state->BufferSubData(GL_ARRAY_BUFFER, static_cast<intptr_t>(first_slot * 4 * sizeof(Vertex)),
                         static_cast<intptr_t>(vertices * sizeof(Vertex)), scratch_.data());
    renderer::frame_stats::CountUpload(vertices, 0);
  }

  void UploadIndices(renderer::GLState* state) {
    // The element binding is the vertex array's, bound with it.
    const RunIndices& indices = mirror_.indices();
    if (indices.stamp() == index_stamp_) return;
    index_stamp_ = indices.stamp();
    const size_t bytes = indices.quads() * 6 * indices.index_size();
    if (bytes > index_capacity_ || indices.wide() != index_wide_ ||
        renderer::MostlySpare(index_capacity_, bytes)) {
      index_capacity_ = RunRoom(bytes, index_capacity_);
      index_wide_ = indices.wide();
      state->BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<intptr_t>(index_capacity_), nullptr,
                        GL_DYNAMIC_DRAW);
      sent_index_blocks_.clear();
    }
    SendChangedIndexBlocks(indices, sent_index_blocks_, [&](size_t first, size_t end) {
      const size_t size = indices.BlockBytes(first, end);
      index_scratch_.resize(size);
      indices.WriteBlocks(first, end, index_scratch_.data());
      state->BufferSubData(GL_ELEMENT_ARRAY_BUFFER,
                           static_cast<intptr_t>(indices.BlockOffset(first)),
                           static_cast<intptr_t>(size), index_scratch_.data());
    });
  }

  // Slots sent in one call at most, so that the scratch stays small.
  static constexpr size_t kSendSlots = 1024;

  SpriteRunMirror<Layout> mirror_{false};
  std::vector<std::pair<uint32_t, uint32_t>> pending_;
  std::vector<Vertex> scratch_;
  SpriteRunShaderUse<false> shader_;
  unsigned vertex_array_ = 0;
  unsigned vertex_buffer_ = 0;
  unsigned index_buffer_ = 0;
  uint32_t vertex_capacity_ = 0;  // slots
  size_t index_capacity_ = 0;     // bytes
  bool index_wide_ = false;
  uint64_t index_stamp_ = 0;
  // The index blocks' stamps as sent.
  std::vector<uint64_t> sent_index_blocks_;
  // The indices of the blocks sent at once (kSendIndexBlocks at most).
  std::vector<uint8_t> index_scratch_;
};

// A GL run's table of items of `texels` texels of `words` 32-bit words each (4 or 1), in an
// integer texture of rows of kRowTexels texels (GL ES 3.0's vertex stage reads no buffer but its
// attributes): item i is at texel (i % per_row * texels, i / per_row). A table of one row is
// only as wide as its items, so that a small run holds little.
class GLRunTable {
 public:
  static constexpr int kRowTexels = 1024;

  GLRunTable(int words, int texels, unsigned unit)
      : words_(words), texels_(texels), unit_(unit), per_row_(kRowTexels / texels) {}

  ~GLRunTable() {
    if (texture_ != 0) renderer::GLState::DeleteTextures(1, &texture_);
  }

  // Makes room for `items`, more when it grows or shrinks after (RunRoom); true when the
  // texture was made anew (it then holds nothing). `*fits` is false when the items are more
  // than the tallest texture every GL ES 3.0 driver makes holds: nothing is made.
  bool Reserve(renderer::GLState* state, size_t items, bool* fits) {
    *fits = true;
    if (texture_ != 0 && items <= capacity_ && !renderer::MostlySpare(capacity_, items)) {
      return false;
    }
    const size_t room = std::max<size_t>(RunRoom(items, capacity_), 16);
    const size_t rows = (room + per_row_ - 1) / per_row_;
    if (rows > kMostRows) {
      *fits = false;
      return false;
    }
    const int width = rows == 1 ? static_cast<int>(room) * texels_ : kRowTexels;
    capacity_ = rows == 1 ? room : rows * per_row_;
    if (texture_ == 0) state->GenTextures(1, &texture_);
    Select(state);
    state->TexParameteri(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    state->TexParameteri(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    state->TexImage2D(GL_TEXTURE_2D, 0, words_ == 4 ? GL_RGBA32UI : GL_R32UI, width,
                      static_cast<int>(rows), 0, Format(), GL_UNSIGNED_INT, nullptr);
    state->ActiveTexture(GL_TEXTURE0);
    return true;
  }

  // Sends `count` items from `first` on, their words at `data`.
  void Write(renderer::GLState* state, size_t first, size_t count, const uint32_t* data) {
    if (count == 0) return;
    Select(state);
    const size_t item_words = static_cast<size_t>(words_ * texels_);
    while (count > 0) {
      const size_t row = first / per_row_;
      const size_t column = first % per_row_;
      // Whole rows go at once; a partial row alone.
      size_t rows = 1;
      size_t n = std::min(count, per_row_ - column);
      if (column == 0 && count >= per_row_) {
        rows = count / per_row_;
        n = rows * per_row_;
      }
      const int width = static_cast<int>((rows > 1 ? per_row_ : n) * texels_);
      state->TexSubImage2D(GL_TEXTURE_2D, 0, static_cast<int>(column) * texels_,
                           static_cast<int>(row), width, static_cast<int>(rows), Format(),
                           GL_UNSIGNED_INT, data);
      data += n * item_words;
      first += n;
      count -= n;
    }
    state->ActiveTexture(GL_TEXTURE0);
  }

  // Binds the table on its unit, and leaves unit 0 the active one, as the entity states expect.
  void Bind(renderer::GLState* state) const {
    Select(state);
    state->ActiveTexture(GL_TEXTURE0);
  }

 private:
  // The height every GL ES 3.0 driver allows.
  static constexpr size_t kMostRows = 2048;

  unsigned Format() const { return words_ == 4 ? GL_RGBA_INTEGER : GL_RED_INTEGER; }

  // Makes the table's unit the active one, the table bound there.
  void Select(renderer::GLState* state) const {
    state->ActiveTexture(GL_TEXTURE0 + unit_);
    state->BindTexture(texture_);
  }

  const int words_;
  const int texels_;
  const unsigned unit_;
  const size_t per_row_;
  unsigned texture_ = 0;
  size_t capacity_ = 0;
};

// A GL run of placed sprites: a record a slot, each quad's slot in a table in draw order (the
// order the index stream would list), and the run's shapes; the run draws six vertices a quad
// without an index stream, the vertex stage finding its quad, corner, record and shape from the
// vertex's number. A slot's record is sent when its sprite changes, the order's blocks when the
// run's order does, a shape when a sprite first shows it.
class GLPlacedRunStreams : public renderer::RunStreams {
 public:
  ~GLPlacedRunStreams() override {
    if (vertex_array_ != 0 && renderer::GLState::HasCurrentContext()) {
      renderer::GLState::Current()->DeleteVertexArrays(1, &vertex_array_);
    }
  }

  // False when the program cannot be built.
  bool Prepare() { return shader_.Prepare(); }

  void ForgetMembers() { mirror_.ForgetMembers(); }

  // False, drawing nothing, when the run is too large for its tables.
  bool Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin, renderer::KVTPassID pass,
            Members sprites, size_t count, const Camera& map_camera) {
    mirror_.Update(sprites, count, bin->camera(), kGLQuad, unchanged(),
                   members_known() ? &earlier_members() : nullptr);
    renderer::GLState* state = renderer::GLState::Current();
    if (!UploadRecords(state, sprites, count) || !UploadShapes(state) || !UploadOrder(state)) {
      ForgetMembers();
      return false;
    }

    renderer::TextureState* texture = sprites[0]->gl_texture_state();
    renderer::EntityStates states;
    states[renderer::EntityState::kTexture0State] = reffed_ptr<renderer::EntityState>(texture);
    states[renderer::EntityState::kBlendState] = GLSpriteEntity::blend_state();
    states[renderer::EntityState::kShaderState] = shader_.state();
    renderer->ApplyEntityStates(states, sprites[0], bin);
    records_.Bind(state);
    order_.Bind(state);
    shapes_.Bind(state);
    auto* program = shader_.program();
    program->SetTextureMatrix(texture->texture_matrix());
    program->SetPlacedUniforms(MakePlacedUniforms(map_camera));
    // A vertex array of no attributes: the vertex stage reads none.
    if (vertex_array_ == 0) state->GenVertexArrays(1, &vertex_array_);
    state->BindVertexArray(vertex_array_);
    state->DrawArrays(GL_TRIANGLES, 0, static_cast<int>(count * 6));
    return true;
  }

 private:
  // Sends the records of the slots the update wrote (all of them when the table is made
  // anew), a group of neighbouring slots at a time.
  bool UploadRecords(renderer::GLState* state, Members sprites, size_t count) {
    const uint32_t slots = mirror_.slot_count();
    bool all = mirror_.all_written();
    bool fits = true;
    if (records_.Reserve(state, slots, &fits)) all = true;
    if (!fits) return false;
    mirror_.ForEachSendGroup(all, count, kSendSlots, &pending_,
                             [&](const std::pair<uint32_t, uint32_t>* group, size_t n) {
                               scratch_.resize(n);
                               for (size_t m = 0; m < n; ++m) {
                                 mirror_.WriteMember(*sprites[group[m].second], &scratch_[m]);
                               }
                               records_.Write(state, group[0].first, n,
                                              reinterpret_cast<const uint32_t*>(scratch_.data()));
                               // A record stands for its quad's four vertices.
                               renderer::frame_stats::CountUpload(n * 4, 0);
                             });
    return true;
  }

  // Sends the shapes made since the last send (all when the table is made anew).
  bool UploadShapes(renderer::GLState* state) {
    const PlacedLayout& layout = mirror_.layout();
    const std::vector<PlacedShape>& shapes = layout.shapes();
    bool fits = true;
    if (shapes_.Reserve(state, shapes.size(), &fits) || layout.generation() != shapes_generation_) {
      shapes_sent_ = 0;
    }
    if (!fits) return false;
    shapes_generation_ = layout.generation();
    if (shapes_sent_ < shapes.size()) {
      shapes_.Write(state, shapes_sent_, shapes.size() - shapes_sent_, shapes[shapes_sent_].data());
      shapes_sent_ = shapes.size();
    }
    return true;
  }

  // Sends the order's blocks that changed since they were last sent (all when the table is
  // made anew).
  bool UploadOrder(renderer::GLState* state) {
    const RunIndices& indices = mirror_.indices();
    bool fits = true;
    if (order_.Reserve(state, indices.quads(), &fits)) sent_order_blocks_.clear();
    if (!fits) return false;
    if (indices.stamp() == order_stamp_ && !sent_order_blocks_.empty()) return true;
    order_stamp_ = indices.stamp();
    SendChangedIndexBlocks(indices, sent_order_blocks_, [&](size_t first, size_t end) {
      const size_t begin = first * RunIndices::kBlockQuads;
      const size_t last = std::min(end * RunIndices::kBlockQuads, indices.quads());
      order_.Write(state, begin, last - begin, indices.slots().data() + begin);
    });
    return true;
  }

  // Slots sent in one call at most, so that the scratch stays small.
  static constexpr size_t kSendSlots = 1024;

  SpriteRunMirror<PlacedLayout> mirror_{false};
  std::vector<std::pair<uint32_t, uint32_t>> pending_;
  std::vector<PlacedRecord> scratch_;
  SpriteRunShaderUse<true> shader_;
  unsigned vertex_array_ = 0;
  GLRunTable records_{4, 2, kRecordUnit};
  GLRunTable order_{1, 1, kOrderUnit};
  GLRunTable shapes_{4, 4, kShapeUnit};
  // The layout's shapes sent: the first shapes_sent_ of its generation shapes_generation_.
  size_t shapes_sent_ = 0;
  uint64_t shapes_generation_ = 0;
  uint64_t order_stamp_ = 0;
  // The order's blocks' stamps as sent.
  std::vector<uint64_t> sent_order_blocks_;
};

// ----- Metal

template <typename Layout>
class MetalSpriteRunStreams : public renderer::RunStreams {
 public:
  using Vertex = typename Layout::Vertex;
  // A placed run draws six vertices a quad without an index stream, its vertex function reading
  // the quad's slot from the order buffer (2) and the shapes from theirs (3).
  static constexpr bool kPlaced = std::is_same_v<Layout, PlacedLayout>;
  static constexpr size_t kPerSlot = Layout::kVerticesPerSlot;

  ~MetalSpriteRunStreams() override {
    // The device may still read the buffers of frames in flight; it keeps what it reads alive.
  }

  void ForgetMembers() { mirror_.ForgetMembers(); }

  // False when a buffer cannot be had (the sprites then draw one by one).
  bool Draw(const KVTMetalSharedResources& resources, renderer::MetalRenderTarget& target,
            renderer::RenderBin* bin, renderer::KVTPassID pass, Members sprites, size_t count,
            const Camera* map_camera) {
    mirror_.Update(sprites, count, bin->camera(), kMetalQuad, unchanged(),
                   members_known() ? &earlier_members() : nullptr);
    Copy& copy = copies_[turn_];
    turn_ = (turn_ + 1) % kCopies;
    // The copy's last reader must be done before its bytes change.
    if (copy.reader != nullptr) copy.reader->waitUntilCompleted();
    if (!Refresh(target, copy)) return false;

    platform::metal::RenderCommandEncoder* encoder = target.render_command_encoder().get();
    renderer::MetalRenderStateController* controller = target.render_state_controller();
    if (encoder == nullptr || controller == nullptr) return true;
    const renderer::MetalEntity& first = *sprites[0]->metal_entity();
    for (int type = 0; type < renderer::MetalRenderState::kInvalidState; ++type) {
      const auto kind = static_cast<renderer::MetalRenderState::StateType>(type);
      if (kind == renderer::MetalRenderState::kPipeline) {
        Pipeline(resources)->Apply(*controller);
      } else if (kind == renderer::MetalRenderState::kBuffers) {
        controller->SetVertexBuffer(copy.vertices, 0, 0);
        if (kPlaced) {
          controller->SetVertexBuffer(copy.indices, 0, 2);
          controller->SetVertexBuffer(copy.shapes, 0, 3);
        }
        if (map_camera == nullptr) {
          // Every vertex function declares the matrix buffer; the run's function never reads
          // it, and the vertices stand in for it.
          controller->SetVertexBuffer(copy.vertices, 0, 1);
        }
      } else if (const std::shared_ptr<renderer::MetalRenderState> state =
                     first.RenderState(kind, pass)) {
        state->Apply(*controller);
      } else {
        controller->ApplyDefaultStateForType(kind);
      }
    }
    if (map_camera != nullptr) {
      // Uniforms, as the entities' uniform states send theirs.
      const PlacedUniforms uniforms = MakePlacedUniforms(*map_camera);
      encoder->setVertexBytes(&uniforms, sizeof uniforms, 1);
    }
    renderer::frame_stats::CountDraw();
    if (kPlaced) {
      encoder->drawPrimitives(platform::metal::PrimitiveType::kTriangle, 0, count * 6, 1);
    } else {
      encoder->drawIndexedPrimitives(platform::metal::PrimitiveType::kTriangle, count * 6,
                                     mirror_.indices().wide() ? platform::metal::IndexType::kUInt32
                                                              : platform::metal::IndexType::kUInt16,
                                     copy.indices->buffer(), 0, 1);
    }
    if (target.command_buffer() != nullptr) copy.reader = target.command_buffer()->commandBuffer();
    return true;
  }

  static std::shared_ptr<renderer::MetalPipelineRenderState>
  Pipeline(const KVTMetalSharedResources& resources) {
    return std::is_same_v<Layout, PlacedLayout> ? resources.placedSpriteFadePipelineRenderState()
                                                : resources.clipTexturedFadePipelineRenderState();
  }

 private:
  static constexpr unsigned kCopies = 3;

  struct Copy {
    std::shared_ptr<renderer::MetalBuffer> vertices;
    uint32_t vertex_capacity = 0;  // slots
    std::vector<uint64_t> stamps;  // of the mirror's slots, as copied
    // The index stream, or a placed run's order: each quad's slot, 32-bit.
    std::shared_ptr<renderer::MetalBuffer> indices;
    size_t index_capacity = 0;  // bytes
    bool index_wide = false;
    uint64_t index_stamp = 0;
    std::vector<uint64_t> index_blocks;  // the index blocks' stamps, as copied
    // A placed run's shapes: the first shapes_copied of the layout's generation shape_generation.
    std::shared_ptr<renderer::MetalBuffer> shapes;
    size_t shape_capacity = 0;
    size_t shapes_copied = 0;
    uint64_t shape_generation = 0;
    std::shared_ptr<platform::metal::CommandBuffer> reader;
  };

  // Brings the copy's stale slots, index stream or order and shapes up to date.
  bool Refresh(renderer::MetalRenderTarget& target, Copy& copy) {
    if constexpr (kPlaced) {
      if (!RefreshShapes(target, copy)) return false;
    }
    const uint32_t slots = mirror_.slot_count();
    if (slots > copy.vertex_capacity || copy.vertices == nullptr ||
        renderer::MostlySpare(copy.vertex_capacity, slots)) {
      copy.vertex_capacity =
          static_cast<uint32_t>(std::max<size_t>(RunRoom(slots, copy.vertex_capacity), 16));
      copy.vertices = std::make_shared<renderer::MetalBuffer>(
          target.device(), nullptr, copy.vertex_capacity * kPerSlot * sizeof(Vertex), "Sprite Run");
      copy.stamps.assign(copy.vertex_capacity, 0);
      if (copy.vertices->buffer() == nullptr) {
        copy.vertices = nullptr;
        copy.vertex_capacity = 0;
        return false;
      }
    }
    auto* out = static_cast<Vertex*>(copy.vertices->buffer()->contents());
    uint64_t written = 0;
    for (uint32_t j = 0; j < slots; ++j) {
      if (copy.stamps[j] == mirror_.stamp(j)) continue;
      copy.stamps[j] = mirror_.stamp(j);
      std::memcpy(out + j * kPerSlot, mirror_.vertices(j), kPerSlot * sizeof(Vertex));
      ++written;
    }
    // A placed slot's record stands for its quad's four vertices.
    renderer::frame_stats::CountUpload(written * 4, written * kPerSlot * sizeof(Vertex));

    const RunIndices& indices = mirror_.indices();
    if (copy.index_stamp == indices.stamp() && copy.indices != nullptr) return true;
    const size_t bytes = IndexBytes(indices);
    if (bytes > copy.index_capacity || copy.indices == nullptr ||
        copy.index_wide != indices.wide() || renderer::MostlySpare(copy.index_capacity, bytes)) {
      copy.index_capacity = std::max<size_t>(RunRoom(bytes, copy.index_capacity), 16);
      copy.index_wide = indices.wide();
      copy.index_blocks.clear();
      copy.indices = std::make_shared<renderer::MetalBuffer>(
          target.device(), nullptr, copy.index_capacity, "Sprite Run Indices");
      if (copy.indices->buffer() == nullptr) {
        copy.indices = nullptr;
        copy.index_capacity = 0;
        return false;
      }
    }
    auto* contents = static_cast<uint8_t*>(copy.indices->buffer()->contents());
    SendChangedIndexBlocks(indices, copy.index_blocks, [&](size_t first, size_t end) {
      if constexpr (kPlaced) {
        const size_t begin = first * RunIndices::kBlockQuads;
        const size_t last = std::min(end * RunIndices::kBlockQuads, indices.quads());
        std::memcpy(contents + begin * sizeof(uint32_t), indices.slots().data() + begin,
                    (last - begin) * sizeof(uint32_t));
        renderer::frame_stats::CountUpload(0, (last - begin) * sizeof(uint32_t));
      } else {
        indices.WriteBlocks(first, end, contents + indices.BlockOffset(first));
        renderer::frame_stats::CountUpload(0, indices.BlockBytes(first, end));
      }
    });
    copy.index_stamp = indices.stamp();
    return true;
  }

  static size_t IndexBytes(const RunIndices& indices) {
    return kPlaced ? indices.quads() * sizeof(uint32_t)
                   : indices.quads() * 6 * indices.index_size();
  }

  // Copies the shapes made since the copy's last turn (all when its buffer is made anew or the
  // shapes were made afresh).
  bool RefreshShapes(renderer::MetalRenderTarget& target, Copy& copy) {
    const PlacedLayout& layout = mirror_.layout();
    const std::vector<PlacedShape>& shapes = layout.shapes();
    if (shapes.size() > copy.shape_capacity || copy.shapes == nullptr ||
        renderer::MostlySpare(copy.shape_capacity, shapes.size())) {
      copy.shape_capacity = std::max<size_t>(RunRoom(shapes.size(), copy.shape_capacity), 4);
      copy.shapes = std::make_shared<renderer::MetalBuffer>(
          target.device(), nullptr, copy.shape_capacity * sizeof(PlacedShape), "Sprite Run Shapes");
      copy.shapes_copied = 0;
      if (copy.shapes->buffer() == nullptr) {
        copy.shapes = nullptr;
        copy.shape_capacity = 0;
        return false;
      }
    }
    if (copy.shape_generation != layout.generation()) copy.shapes_copied = 0;
    copy.shape_generation = layout.generation();
    if (copy.shapes_copied < shapes.size()) {
      auto* out = static_cast<PlacedShape*>(copy.shapes->buffer()->contents());
      const size_t n = shapes.size() - copy.shapes_copied;
      std::memcpy(out + copy.shapes_copied, shapes.data() + copy.shapes_copied,
                  n * sizeof(PlacedShape));
      renderer::frame_stats::CountUpload(0, n * sizeof(PlacedShape));
      copy.shapes_copied = shapes.size();
    }
    return true;
  }

  SpriteRunMirror<Layout> mirror_{true};
  Copy copies_[kCopies];
  unsigned turn_ = 0;
};

template <typename Streams>
Streams* StreamsOf(std::unique_ptr<renderer::RunStreams>* streams) {
  auto* kept = dynamic_cast<Streams*>(streams->get());
  if (kept != nullptr) return kept;
  *streams = std::make_unique<Streams>();
  return static_cast<Streams*>(streams->get());
}

void DrawOneByOne(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                  renderer::KVTPassID pass, Members sprites, size_t count) {
  for (size_t i = 0; i < count; ++i) sprites[i]->Draw(renderer, bin, pass);
}

void DrawGLPlacedRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                     renderer::KVTPassID pass, Members sprites, size_t count,
                     std::unique_ptr<renderer::RunStreams>* streams, const Camera& map_camera) {
  auto* run = StreamsOf<GLPlacedRunStreams>(streams);
  if (!run->Prepare()) {
    run->ForgetMembers();
    DrawOneByOne(renderer, bin, pass, sprites, count);
  } else if (!run->Draw(renderer, bin, pass, sprites, count, map_camera)) {
    DrawOneByOne(renderer, bin, pass, sprites, count);
  }
}

template <typename Layout>
void DrawGLRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, Members sprites, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams, const Camera* map_camera) {
  auto* run = StreamsOf<GLSpriteRunStreams<Layout>>(streams);
  if (!run->Prepare()) {
    run->ForgetMembers();
    DrawOneByOne(renderer, bin, pass, sprites, count);
    return;
  }
  run->Draw(renderer, bin, pass, sprites, count, map_camera);
}

template <typename Layout>
void DrawMetalRun(const KVTMetalSharedResources& resources, renderer::EntityRenderer* renderer,
                  renderer::RenderBin* bin, renderer::KVTPassID pass, Members sprites, size_t count,
                  std::unique_ptr<renderer::RunStreams>* streams, const Camera* map_camera) {
  auto* target = dynamic_cast<renderer::MetalRenderTarget*>(bin->camera()->render_target().get());
  using Streams = MetalSpriteRunStreams<Layout>;
  Streams* run = StreamsOf<Streams>(streams);
  if (target == nullptr || Streams::Pipeline(resources) == nullptr) {
    run->ForgetMembers();
    DrawOneByOne(renderer, bin, pass, sprites, count);
  } else if (!run->Draw(resources, *target, bin, pass, sprites, count, map_camera)) {
    DrawOneByOne(renderer, bin, pass, sprites, count);
  }
}

}  // namespace

void DrawGLSpriteRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                     renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                     std::unique_ptr<renderer::RunStreams>* streams) {
  const Members sprites(run);
  if (bin->camera() == nullptr) {
    DrawOneByOne(renderer, bin, pass, sprites, count);
  } else if (sprites[0]->placement() == nullptr) {
    DrawGLRun<TransformedLayout>(renderer, bin, pass, sprites, count, streams, nullptr);
  } else if (const auto* camera = dynamic_cast<const Camera*>(bin->camera().get())) {
    DrawGLPlacedRun(renderer, bin, pass, sprites, count, streams, *camera);
  } else {
    DrawOneByOne(renderer, bin, pass, sprites, count);
  }
}

void DrawMetalSpriteRun(const KVTMetalSharedResources& resources,
                        renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                        renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                        std::unique_ptr<renderer::RunStreams>* streams) {
  const Members sprites(run);
  if (bin->camera() == nullptr) {
    DrawOneByOne(renderer, bin, pass, sprites, count);
  } else if (sprites[0]->placement() == nullptr) {
    DrawMetalRun<TransformedLayout>(resources, renderer, bin, pass, sprites, count, streams,
                                    nullptr);
  } else if (const auto* camera = dynamic_cast<const Camera*>(bin->camera().get())) {
    DrawMetalRun<PlacedLayout>(resources, renderer, bin, pass, sprites, count, streams, camera);
  } else {
    DrawOneByOne(renderer, bin, pass, sprites, count);
  }
}

}  // namespace kvtcore::vector
