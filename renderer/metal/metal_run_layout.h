#pragma once

// kvtcore::renderer::MetalRunLayout: where each member of a run keeps its bytes in the run's
// streams (metal_run_streams.h) from one draw to the next. A run laid out member after member
// shifts every later member's bytes when one joins or leaves, and each of the streams' copies
// then writes them all again; laid out by this, a member that stays keeps its place, and one
// that joins or leaves writes its own bytes alone. The order in which members draw is the
// run's own affair (its quads, MetalRunStreams::quads).
//
// A member has a slot (its number in the records and placements, which have one fixed size a
// member), a range of quads of the vertices (four vertices a quad) and a range of table words.
// It keeps them as long as what it needs fits them; one that needs more moves to the first free
// range that fits, or past the last. A member not placed for a few draws leaves, and its room is
// free for others (one that comes back before finds its bytes where it left them). While the free
// room of the vertices is more than what members hold (and more than a little), each draw moves
// the members whose quads lie highest down into free room, a few members (and a few quads'
// worth) a draw, so that packing costs no draw more than a few members' bytes.
//
// Members whose quads hold the same bytes, and nothing of the member's own (its slot comes with
// each quad from the run's quads), may share one range of quads (TakeShared): a label placed
// again while its earlier copy still fades, or a text shown twice, writes no vertex, only its
// record. A shared range is kept while a member holds it and a few draws after, for one that
// comes back with the same bytes.
//
// Thread safety: rendering thread only.

#include "corelib/container/flat_hash_map.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kvtcore::renderer {

class MetalRunLayout {
 public:
  struct Place {
    uint32_t slot = 0;
    uint32_t first_quad = 0;
    uint32_t quad_room = 0;
    uint32_t first_word = 0;
    uint32_t word_room = 0;
    // Whether what the member keeps at its slot and ranges of the vertices and table words may
    // differ from the last draw's: it is new there, moved, or its content changed.
    bool changed = false;
  };
  // A range [first, first + count).
  using Range = std::pair<uint32_t, uint32_t>;

  // Starts a draw of the run.
  void Begin();
  // The place of `member` (only compared, never followed) for `quads` quads and `words` table
  // words in this draw. `content` stands for what the member puts there (a count it moves
  // whenever that changes).
  Place Take(const void* member, uint32_t quads, uint32_t words, uint64_t content);
  // As Take, for a member whose quads' bytes `content` names (a digest of them and their
  // count): members of equal content share the range of their quads, and `changed` says
  // whether that range is to be written in this draw (once, by whichever takes it first). A
  // layout's members are all taken one way.
  Place TakeShared(const void* member, uint32_t quads, uint32_t words, uint64_t content);
  // Ends the draw: the members not taken for a few draws leave.
  void End();

  // The streams' extents: the slots, quads and table words up to the last one held.
  uint32_t slots() const { return slots_.end; }
  uint32_t quads() const { return quads_.end; }
  uint32_t words() const { return words_.end; }
  // The place of a member placed in this draw, or null.
  const Place* Find(const void* member) const;

 private:
  // Ranges of one stream: the end of what was ever held, and the free ranges below it in
  // ascending order, none touching another.
  struct Ranges {
    uint32_t end = 0;
    std::vector<Range> free;
    uint32_t held = 0;
    // The first of `count` units: the first free range that fits, else past the end.
    uint32_t Allocate(uint32_t count);
    void Release(Range range);
  };
  struct Member {
    Place place;
    uint64_t content = 0;
    uint64_t draw = 0;    // the draw that last took it
    bool moved = false;   // moved by Pack since it was last taken
    bool shared = false;  // its quads are the range of blocks_[content]
  };
  // A range of quads that members of one content share.
  struct Block {
    uint32_t first_quad = 0;
    uint32_t quad_room = 0;
    uint32_t holders = 0;   // members, placed or idle, whose content it is
    uint64_t draw = 0;      // the draw that last took it
    bool unwritten = true;  // new or moved since a member last took it
  };

  // Moves members down while the layout is mostly free, a few a draw.
  void Pack();

  KVTx_corex::flat_hash_map<const void*, Member> members_;
  KVTx_corex::flat_hash_map<uint64_t, Block> blocks_;
  Ranges slots_, quads_, words_;
  uint64_t draw_ = 0;
};

}  // namespace kvtcore::renderer
