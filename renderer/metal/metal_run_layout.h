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
// the members whose quads lie highest down into free room, a few quads' worth a draw, so that
// packing costs no draw more than a few members' bytes.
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
    uint64_t draw = 0;  // the draw that last took it
    bool moved = false;  // moved by Pack since it was last taken
  };

  // Moves members down while the layout is mostly free, a few quads' worth.
  void Pack();

  KVTx_corex::flat_hash_map<const void*, Member> members_;
  Ranges slots_, quads_, words_;
  uint64_t draw_ = 0;
};

}  // namespace kvtcore::renderer
