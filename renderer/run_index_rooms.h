#pragma once

// kvtcore::renderer::LayIndexRooms: where a run's index stream holds each member's triangles,
// so that a member that joins, leaves or is replaced by one of another size (a line simplified
// anew) rewrites its own stretch of the stream, not every member's after it. Members keep run
// order; each has a room from its first index to the next member's first, its own indices
// followed by padding that the caller fills with degenerate triangles (a vertex of the member's
// own, three times: no pixel is drawn, and a draw that covers the room keeps the members'
// order). Members' own indices are whole triangles (a multiple of three), and so every room
// starts on a triangle: a draw that covers several rooms reads each member's triangles as its
// own. A stream laid out anew leaves room to grow behind each member, half its own indices
// again; a member that outgrows its room moves the members after it, each right behind the one
// before, only as far as their rooms run out.
//
// Thread safety: none; each run's streams own theirs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kvtcore::renderer {

struct IndexRoom {
  static constexpr uint64_t kUnplaced = UINT64_MAX;

  // In: its indices, and where the stream held them (kUnplaced: not in it, a newcomer) and where
  // its room ended. Out: where they are now and where its room ends.
  uint64_t own = 0;
  uint64_t at = kUnplaced;
  uint64_t end = 0;
  // Out: its indices must be written at `at`; its padding from `padding_from` to `end` must be
  // written (none when not below `end`). A member's padding is always written before it is
  // drawn, with the same index while its vertices stay: what its room held as padding before
  // is not written again. The last member's room ends with its own indices: no draw reaches
  // past them.
  bool write_own = false;
  uint64_t padding_from = 0;
};

// The room left behind each member of a stream laid out anew for it to grow into: whole
// triangles, so that every room starts on one (members' own indices are whole triangles).
inline uint64_t IndexRoomToGrow(uint64_t own) {
  return own / 6 * 3 + 6;
}

namespace internal {
inline uint64_t LayIndexRoomsOnce(std::span<IndexRoom> rooms, bool fresh) {
  // Newcomers between two members that held rooms take the room the leavers there left, at its
  // end: what the leavers' rooms held is written over once, as the padding of the member before
  // them, and no room is moved to the newcomers' side but the one the leavers had. `block_end`:
  // where the next member that held a room held it (kUnplaced: none); `block_own`: the indices
  // of the newcomers up to it.
  uint64_t block_end = IndexRoom::kUnplaced, block_own = 0;
  uint64_t least = 0;   // the first index the next member may take
  uint64_t wanted = 0;  // that, with room to grow behind the member before
  IndexRoom* previous = nullptr;
  bool previous_placed = false;
  // Where the member before held its padding: still written there, but in a stream laid out
  // anew (its vertices moved).
  uint64_t held_from = 0, held_end = 0;
  for (size_t i = 0; i < rooms.size(); ++i) {
    IndexRoom& room = rooms[i];
    const bool placed = !fresh && room.at != IndexRoom::kUnplaced;
    if (!fresh && !placed && (i == 0 || previous_placed)) {
      block_own = 0;
      block_end = IndexRoom::kUnplaced;
      for (size_t k = i; k < rooms.size(); ++k) {
        if (rooms[k].at != IndexRoom::kUnplaced) {
          block_end = rooms[k].at;
          break;
        }
        block_own += rooms[k].own;
      }
    }
    const bool stays = placed && room.at >= least;
    uint64_t at = least;
    if (stays) {
      at = room.at;
    } else if (fresh) {
      at = wanted;
    } else if (!placed && (i == 0 || previous_placed) && block_end != IndexRoom::kUnplaced &&
               block_end >= least + block_own) {
      at = block_end - block_own;
    }
    // Otherwise a member goes right behind the one before: room to grow left behind each would
    // push every member after it.
    if (previous != nullptr) {
      const uint64_t padding = previous->at + previous->own;
      previous->padding_from = held_from <= padding && padding < held_end ? held_end : padding;
      previous->end = at;
    }
    held_from = placed ? room.at + room.own : 0;
    held_end = placed ? room.end : 0;
    room.write_own = !stays;
    room.at = at;
    least = at + room.own;
    wanted = least + IndexRoomToGrow(room.own);
    previous = &room;
    previous_placed = placed;
  }
  if (previous == nullptr) return 0;
  previous->end = least;
  previous->padding_from = least;
  return least;
}
}  // namespace internal

// Lays out `rooms` in run order and answers the stream's length. Members stay where they are
// while those before them leave them room; `fresh` places every one anew (a buffer made
// again holds nothing). A stream that members leaving made more than twice as long as what it
// holds (and a little) is laid out anew too, so that its room stays a multiple of its
// members' indices.
inline uint64_t LayIndexRooms(std::span<IndexRoom> rooms, bool fresh) {
  uint64_t own = 0;
  for (const IndexRoom& room : rooms) own += room.own;
  const uint64_t length = internal::LayIndexRoomsOnce(rooms, fresh);
  if (fresh || length <= 2 * own + 64) return length;
  return internal::LayIndexRoomsOnce(rooms, true);
}

}  // namespace kvtcore::renderer
