#pragma once

// When arrays sized for a renderer's entities give their room back: once they have room for
// many entities (a thousand and more) and hold a quarter of that or less, as after a host
// cleared most of its markers. Arrays that only ever held a few keep their room, and arrays
// that shrink and grow with a camera's pan stay well above a quarter, so that a steady frame
// never pays for it.
//
// Scratch that lives within one step (a sort, a merge, a draw) is given back at the step's end
// once it has room for a thousand entities or more: the next step makes it again, one
// allocation, rather than every large bin holding it between frames. Small scratch stays.

#include <cstddef>
#include <vector>

namespace kvtcore::renderer {

inline constexpr size_t kSpareRoomFloor = 1024;

constexpr bool MostlySpare(size_t room, size_t held) {
  return room >= kSpareRoomFloor && held * 4 <= room;
}

template <typename T>
void ReleaseLargeScratch(std::vector<T>& scratch) {
  if (scratch.capacity() >= kSpareRoomFloor) std::vector<T>().swap(scratch);
}

}  // namespace kvtcore::renderer
