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
// free for others (one that comes back before finds its bytes where it left them). Room past the
// most the layout has held is taken only once no member away from this draw can give its room
// up, those away longest first: labels placed again come as new members while the ones they
// follow are away, and a layout that kept both would outgrow its streams' buffers, each of which
// is written whole when it grows. So the room is handed out at the draw's end, once the draw's
// members are all known. While the free room of the vertices is more than what members hold (and
// more than a little), each draw moves the members whose quads lie highest down into free room,
// a few members (and a few quads' worth) a draw, so that packing costs no draw more than a few
// members' bytes.
//
// Members whose quads hold the same bytes, and nothing of the member's own (its slot comes with
// each quad from the run's quads), may share one range of quads (TakeShared): a label placed
// again while its earlier copy still fades, or a text shown twice, writes no vertex, only its
// record. A shared range no member holds stays where it is until a newcomer needs its room
// (those idle longest give it first, before any member's): a label placed again at a zoom it
// showed at long before finds its glyphs written, as a GL text keeps them in a buffer of its own
// for its whole life. It takes no room the layout has not held, so nothing grows for it.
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
  // Places `member` for `quads` quads and `words` table words in this draw. A member is named
  // by a serial of its own (NewRunSerial, renderer/run_ranges.h), not by its address, which a
  // new member may take over from a deleted one and so take its place as though it had been
  // there: which one does depends on the allocator, not on the run. `content` stands for what the
  // member puts there (a count it moves whenever that changes).
  void Take(uint64_t member, uint32_t quads, uint32_t words, uint64_t content);
  // As Take, for a member whose quads' bytes `content` names (a digest of them and their
  // count): members of equal content share the range of their quads, and `changed` says
  // whether that range is to be written in this draw (once, by the first to take it). A
  // layout's members are all taken one way.
  void TakeShared(uint64_t member, uint32_t quads, uint32_t words, uint64_t content);
  // Ends the draw: the members not taken for a few draws leave, and those that need room take
  // it, in the order they were taken. Their places are then found (Find).
  void End();

  // The streams' extents: the slots, quads and table words up to the last one held.
  uint32_t slots() const { return slots_.end; }
  uint32_t quads() const { return quads_.end; }
  uint32_t words() const { return words_.end; }
  // The place of a member placed in this draw, once the draw has ended; null for another.
  const Place* Find(uint64_t member) const;

 private:
  // Ranges of one stream: the end of what was ever held, and the free ranges below it in
  // ascending order, none touching another.
  struct Ranges {
    uint32_t end = 0;
    std::vector<Range> free;
    uint32_t held = 0;
    // The most `end` has been.
    uint32_t peak = 0;
    // The first of `count` units: the first free range that fits, else past the end.
    uint32_t Allocate(uint32_t count);
    // Whether `count` units fit a free range or below the peak.
    bool Fits(uint32_t count) const;
    void Release(Range range);
  };
  struct Member {
    Place place;
    uint64_t content = 0;
    uint64_t draw = 0;    // the draw that last took it
    bool moved = false;   // moved by Pack since it was last taken
    bool shared = false;  // its quads are the range of blocks_[content]
    bool left = false;    // made room for others (MakeRoom): holds nothing
    // What it takes at the draw's end: a slot, and quads or words (their counts; 0: none).
    bool wants_slot = false;
    uint32_t wants_quads = 0;
    uint32_t wants_words = 0;
  };
  // A range of quads that members of one content share.
  struct Block {
    uint32_t first_quad = 0;
    uint32_t quad_room = 0;
    uint32_t holders = 0;   // members, placed or idle, whose content it is
    uint64_t draw = 0;      // the draw that last took it
    bool unwritten = true;  // new or moved since a member last took it
    bool left = false;      // made room for others (MakeRoom): holds no quads
    bool wants = false;     // takes `wants_quads` quads at the draw's end
    uint32_t wants_quads = 0;
  };

  // Moves members down while the layout is mostly free, a few a draw.
  void Pack();
  // Until `count` units of `ranges` fit, the members not taken in this draw (and the shared
  // ranges none holds) give their room up, those away longest first.
  void MakeRoom(Ranges& ranges, uint32_t count);
  // Gives up `member`'s slot and table words, and its quads or, for a shared member, its hold on
  // its content's range, which it answers (null for none).
  Block* ReleaseRoom(const Member& member);
  // Lets `member` (away) give its room up.
  void Leave(Member& member);

  // What may give room up in this draw, away longest first, made on the draw's first need:
  // members (`at` their slot) and shared ranges (`at` their first quad).
  template <typename Key>
  struct Away {
    uint64_t draw;
    uint32_t at;
    Key key;
  };
  // The members and shared ranges of this draw that take room at its end, in the order they
  // were taken; and the shared members of this draw, in that order.
  std::vector<uint64_t> wanting_members_;
  std::vector<uint64_t> wanting_blocks_;
  std::vector<uint64_t> shared_taken_;
  std::vector<Away<uint64_t>> away_members_;
  std::vector<Away<uint64_t>> away_blocks_;
  size_t next_away_member_ = 0;
  size_t next_away_block_ = 0;
  bool away_made_ = false;

  KVTx_corex::flat_hash_map<uint64_t, Member> members_;
  KVTx_corex::flat_hash_map<uint64_t, Block> blocks_;
  Ranges slots_, quads_, words_;
  uint64_t draw_ = 0;
};

}  // namespace kvtcore::renderer
