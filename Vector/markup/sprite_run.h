#pragma once

// Runs of sprites: neighbours in a bin that show images of one atlas texture are drawn with one
// call, on GL and on Metal. Each sprite keeps a slot in the run's streams, with its alpha; a
// list in draw order names each quad's slot, its triangles as the sprite's own draw makes them.
// A sprite that joins takes a free slot, and a change of the run's members or order rewrites
// only that list, and of the list only the quads of the sprites that joined, left or moved in
// the order (RunIndices keeps empty quads between the members for that). A slot a sprite leaves
// keeps what it held until another takes it (the one freed longest ago goes first): a sprite that
// comes back, as markers do that the view's edges or a pinch cull and show again, takes it back
// unwritten. The run's program does per vertex what the sprite's own program does per draw (texture
// matrix, premultiplied fade), so the picture is the one the sprites draw one by one.
//
// Sprites come in two kinds, each drawing in runs of its own:
// - placed sprites (sprite_placement.h) keep in their slot one record of what does not depend
//   on the camera (the world anchor, the sprite's size and own turn, when the anchor snaps to
//   the pixel grid, and which of the run's shapes, a quad's corners and texture coordinates
//   that the sprites of one image share, it shows); the run draws six vertices a quad without
//   indices, its vertex stage finding the quad's slot in the run's order table, and applies
//   the camera, given as uniforms, as PlacedTransform does on the CPU. A record is rewritten
//   only when its sprite moved, faded, turned or changed its image: a camera move uploads
//   nothing, a change of order only the order's changed blocks (4 bytes a quad). They need the
//   map's camera (a vector::Camera) on their bin: under another they draw nothing. On GL the
//   tables are integer textures (the vertex stage of GL ES 3.0 reads buffers only as
//   attributes); a run too large for them draws its sprites one by one.
// - the others keep four vertices a slot, their quad already carried through their
//   model-view-projection matrix on the CPU, and an index stream lists the slots: a slot is
//   rewritten when its sprite changed or the camera moved.
//
// Metal buffers are written only while no command buffer reads them: the run keeps three
// copies, and a draw brings up to date (only its stale slots) the newest that no command buffer
// still reads, so that it sends what changed since the draw before (metal_copy_choice.h); each
// copy marks what it wrote (Buffer::didModifyRange),
// so that the device takes over those slots alone, not the span between the first and the last.
//
// This header holds what both back ends share; GL draws its runs in gl_sprite_run.h, Metal in
// Metal/metal_sprite_run.h.
//
// Thread safety: rendering thread only (with the renderer's GL context current on GL).

#include "Vector/markup/sprite_entity.h"
#include "Vector/markup/sprite_placement.h"
#include "corelib/container/flat_hash_map.h"
#include "renderer/base_entity.h"
#include "renderer/camera3d.h"
#include "renderer/math/matrix4f.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"
#include "renderer/spare_room.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace kvtcore::renderer {
class EntityRenderer;
class RenderBin;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class Camera;

// What the GL and Metal runs share: the sprites' vertices and records, the slots, the index
// stream or order, and how a run picks its kind. Each back end's half instantiates the
// templates itself, so that the loops over a run's sprites stay in one translation unit.
namespace sprite_run {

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
inline std::array<int16_t, 2> SplitWorld(int32_t v) {
  return {static_cast<int16_t>(v >> 16), static_cast<int16_t>((v & 0xFFFF) - 32768)};
}

// A placed sprite's facing and snapping in one float, as the vertex stages take it apart: a
// flat sprite always snaps at its residue's bearings, one facing the viewer never or whenever
// the camera looks straight down.
inline float LookOf(const SpritePlacement& placement, PlacementSnapping snapping) {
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

PlacedUniforms MakePlacedUniforms(const Camera& camera);

// Sprites their owners transform: a slot holds the quad through the camera and the sprite's
// matrix, so every slot is written again when the camera moves.
struct TransformedLayout {
  using Vertex = ClipVertex;
  static constexpr bool kFollowsCamera = true;
  static constexpr size_t kVerticesPerSlot = 4;
  static bool Renew(size_t) { return false; }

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

inline PlacedShape ShapeOf(const std::array<float, 20>& quad) {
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

// The room a run's index stream or order is made with: as RunRoom, but a quarter more at first,
// for the empty quads that its members' comings and goings open between them (RunIndices), so
// that the first few do not make it anew.
constexpr size_t OrderRoom(size_t needed, size_t room) {
  return room == 0 ? needed + needed / 4 : RunRoom(needed, room);
}

// A run's index stream: six indices a quad, 16-bit while every slot's vertices are within their
// reach below the all-ones index (renderer/narrow_indices.h), else 32-bit. It keeps each quad's
// slot (the indices follow from it and the quad's pattern, and are made only as they are sent: the
// driver holds the stream), in blocks of quads, each stamped when its quads' slots change, so that
// a change of the run's order sends only the blocks it changed.
//
// The quads are the run's members in draw order with empty quads between them, which draw
// nothing (an empty quad's six indices are all 0; a placed run's order names no slot,
// kEmptyQuad): a member keeps its quad while it stays in the run and the members around it
// keep their order, so that a marker that enters the view at the front of the order, or leaves
// it, changes its own quad, not the quads of every member behind it. A leaver's quad is left
// empty; a newcomer takes an empty quad between its neighbours in the order. Where there is
// none, the members of the smallest stretch around it that has room enough, about one quad in
// eight to spare, are spread evenly across it (so that inserts cost about as many quads as
// they bring, as an ordered array with gaps does), and the run's quads grow at the end when no
// stretch has room. Of members that changed their order (a turning map re-sorts its markers)
// the most that are still in order keep their quads, the others move as newcomers do. Empty
// quads at the end are kept for the members that left there to come back to; once the empty
// quads are more than twice the members and 64 quads more, which the vertex stage pays for,
// those at the end are dropped, and if that is not enough every member is spread afresh.
class RunIndices {
 public:
  static constexpr size_t kBlockQuads = 8;
  // A quad that draws nothing: in a placed run's order, the slot it names.
  static constexpr uint32_t kEmptyQuad = UINT32_MAX;

  // Quads for the run's members, member i of slot `slots[i]` (below `slot_count`), each listing
  // its slot's vertices in the order of `quad` (one pattern for every quad). A block whose quads
  // stay keeps its stamp; a change of width rewrites every block.
  void Assign(const uint32_t* slots, size_t count, size_t slot_count,
              const std::array<uint16_t, 6>& quad);
  // Gives back the room of every quad; the next Assign makes blocks that are all new, so that
  // stamps never repeat.
  void ReleaseRoom() {
    std::vector<uint32_t>().swap(slots_);
    std::vector<uint32_t>().swap(held_by_);
    std::vector<uint32_t>().swap(last_quad_);
    std::vector<uint32_t>().swap(next_);
    std::vector<uint32_t>().swap(member_of_slot_);
    std::vector<uint32_t>().swap(quad_of_member_);
    std::vector<uint64_t>().swap(block_stamps_);
  }

  // The slot has a new holder: the quad its last holder left is nobody's to take again.
  void ForgetSlot(uint32_t slot);

  // The quads drawn, the members' and the empty ones between them.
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
  // Each quad's slot, in draw order (kEmptyQuad for an empty quad).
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
  template <typename Index>
  void WriteQuads(size_t first, size_t end, uint8_t* out) const {
    const size_t last = std::min(end * kBlockQuads, quads());
    Index quad[6];
    for (size_t i = first * kBlockQuads; i < last; ++i, out += sizeof quad) {
      const uint32_t slot = slots_[i];
      for (size_t k = 0; k < 6; ++k) {
        quad[k] = slot == kEmptyQuad ? 0 : static_cast<Index>(slot * 4 + quad_[k]);
      }
      std::memcpy(out, quad, sizeof quad);
    }
  }

  // Lays next_ out for members [0, count): keeps the quads of the most members whose order
  // holds, and places the others (Place).
  void Lay(const uint32_t* slots, size_t count, size_t slot_count);
  // Gives members [a, b) quads in [from, to), in order, spread evenly: the quads there hold
  // none but theirs.
  void Spread(const uint32_t* slots, size_t a, size_t b, size_t from, size_t to);
  // Gives the newcomers [a, b), between placed members (or the ends), quads: empty ones between
  // their neighbours when there are enough, else a stretch around them spread again. Answers
  // the first member after those it placed.
  size_t Place(const uint32_t* slots, size_t count, size_t a, size_t b);

  bool wide_ = false;
  std::array<uint16_t, 6> quad_{};
  // Each quad's slot, in draw order, as the blocks were last stamped.
  std::vector<uint32_t> slots_;
  // Each quad's slot, or for an empty quad the slot that held it last (kEmptyQuad: none): a
  // marker that left the view and comes back takes its quad again while nobody took it, so
  // that a pinch to and fro changes the quads of the markers it brings and takes alone.
  std::vector<uint32_t> held_by_;
  // Each slot's quad as last laid out (UINT32_MAX: none), for ForgetSlot.
  std::vector<uint32_t> last_quad_;
  // Scratch of Assign: the quads laid out anew, each member's quad, each slot's member.
  std::vector<uint32_t> next_;
  std::vector<uint32_t> quad_of_member_;
  std::vector<uint32_t> member_of_slot_;
  std::vector<uint64_t> block_stamps_;
  uint64_t stamp_ = 0;
};

// Sends the blocks of `indices` whose stamps moved past `sent` (one per block, grown and
// refreshed here) with `send(first, end)`, neighbouring blocks together, at most
// kSendIndexBlocks at once.
inline constexpr size_t kSendIndexBlocks = 512;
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
    // What the free slots hold was placed for another camera or layout.
    if (all_written_) ForgetLeavers();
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
    ForgetLeavers();
  }

  // Forgets what the free slots held, for a back end whose copy of the slots was made anew
  // with the members' alone: a leaver that comes back is written again.
  void ForgetLeavers() { leavers_.clear(); }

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
  // A slot held by the sprite `serial` (0: none ever) at `version`. A free slot keeps its last
  // holder's serial, version and vertices until another sprite takes it: a sprite that leaves
  // the run and comes back (a marker culled as the view moves off it and on again, or as a
  // pinch swings the zoom out and in) takes its slot again, and what the slot holds, here and
  // in the back end's copy, is its own, unwritten.
  struct Slot {
    uint64_t serial = 0;
    uint64_t version = 0;
    bool free = false;
    uint64_t freed = 0;  // when it was freed (free_clock_)
  };

  void FreeSlot(uint32_t j) {
    Slot& slot = slots_[j];
    slot.free = true;
    slot.freed = ++free_clock_;
    free_order_.push_back({j, slot.freed});
    ++free_count_;
    if (slot.serial != 0) leavers_[slot.serial] = j;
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
      if (slots_[j].version == sprite.run_version()) continue;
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
    std::vector<std::pair<uint32_t, uint64_t>>().swap(free_order_);
    free_head_ = 0;
    free_count_ = 0;
    leavers_ = {};
    std::vector<uint32_t>().swap(visits_);
    std::vector<uint32_t>().swap(order_slots_);
    std::vector<uint32_t>().swap(scratch_slots_);
    std::vector<Vertex>().swap(vertices_);
    std::vector<uint64_t>().swap(stamps_);
    indices_.ReleaseRoom();
    members_kept_ = false;
  }

  // A slot for the sprite `serial`: the one it left, holding what it held there, else the free
  // slot freed longest ago (the least likely to be wanted back), else a new one; written by the
  // caller unless the slot holds the sprite's version.
  uint32_t TakeSlot(uint64_t serial) {
    if (const auto left = leavers_.find(serial); left != leavers_.end()) {
      const uint32_t j = left->second;
      leavers_.erase(left);
      slots_[j].free = false;
      --free_count_;
      return j;
    }
    uint32_t j = UINT32_MAX;
    while (free_count_ > 0 && free_head_ < free_order_.size()) {
      const auto [k, freed] = free_order_[free_head_++];
      // Entries of slots taken back since, or freed again later, are passed over.
      if (slots_[k].free && slots_[k].freed == freed) {
        j = k;
        break;
      }
    }
    CompactFreeOrder();
    if (j != UINT32_MAX) {
      // The slot's last holder, if it is still remembered here, comes back to another slot.
      if (const auto left = leavers_.find(slots_[j].serial);
          left != leavers_.end() && left->second == j) {
        leavers_.erase(left);
      }
      --free_count_;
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
    indices_.ForgetSlot(j);
    if (keeps_vertices_) stamps_[j] = 0;
    return j;
  }

  // Drops the entries of the free order that were passed over or outlived, so that a run whose
  // sprites leave and come back again and again keeps an order about as long as its slots.
  void CompactFreeOrder() {
    if (free_head_ * 2 >= free_order_.size() && free_head_ > 0) {
      free_order_.erase(free_order_.begin(), free_order_.begin() + free_head_);
      free_head_ = 0;
    }
    if (free_order_.size() <= 2 * slots_.size() + 64) return;
    std::erase_if(free_order_, [&](const std::pair<uint32_t, uint64_t>& entry) {
      return !slots_[entry.first].free || slots_[entry.first].freed != entry.second;
    });
    free_head_ = 0;
  }

  // Keeps the slots of sprites still in the run, frees the others' and gives newcomers free
  // slots; the index stream follows the run's order. The slots are found by serial through a
  // map made here and dropped after: a run keeps no map beside its slots, and its first
  // rebuild (every member new) makes none.
  void Rebuild(Members sprites, size_t count, const std::array<uint16_t, 6>& quad) {
    const size_t held = slots_.size() - free_count_;
    KVTx_corex::flat_hash_map<uint64_t, uint32_t> slot_of;
    if (held > 0) {
      slot_of.reserve(held);
      for (uint32_t j = 0; j < slots_.size(); ++j) {
        if (slots_[j].serial != 0 && !slots_[j].free) slot_of[slots_[j].serial] = j;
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
      if (slots_[j].serial == 0 || slots_[j].free || visits_[j] == visit_) continue;
      FreeSlot(j);
    }
    // Room for the newcomers the free slots do not take, no more: a run's first rebuild holds
    // every member it will have for a while.
    size_t newcomers = 0;
    for (size_t i = 0; i < count; ++i) newcomers += order_slots_[i] == kNone;
    if (newcomers > free_count_) {
      const size_t room = slots_.size() + newcomers - free_count_;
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
    indices_.Assign(order_slots_.data(), order_slots_.size(), slots_.size(), quad);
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
  // The free slots in the order they were freed (slot, when), from free_head_ on; an entry
  // whose slot was taken or freed again since is stale.
  std::vector<std::pair<uint32_t, uint64_t>> free_order_;
  size_t free_head_ = 0;
  size_t free_count_ = 0;
  uint64_t free_clock_ = 0;
  // The free slots that keep their last holder, by its serial.
  KVTx_corex::flat_hash_map<uint64_t, uint32_t> leavers_;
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

template <typename Streams>
Streams* StreamsOf(std::unique_ptr<renderer::RunStreams>* streams) {
  auto* kept = dynamic_cast<Streams*>(streams->get());
  if (kept != nullptr) return kept;
  *streams = std::make_unique<Streams>();
  return static_cast<Streams*>(streams->get());
}

// Draws the run's sprites one by one, each as it draws alone.
void DrawOneByOne(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                  renderer::KVTPassID pass, Members sprites, size_t count);

// How a run draws under its bin's camera: as sprites their owners transform, as placed sprites
// under the map's camera (then `*map_camera`), or one by one (no camera, or placed sprites
// under another than the map's).
enum class RunKind { kOneByOne, kTransformed, kPlaced };
RunKind KindOf(renderer::RenderBin* bin, Members sprites, const Camera** map_camera);

}  // namespace sprite_run

}  // namespace kvtcore::vector
