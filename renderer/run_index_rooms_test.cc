#include "renderer/run_index_rooms.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::renderer {
namespace {

// A stream as a caller keeps it: each index names the member whose triangle it is part of, or
// the member whose degenerate padding it is (negative), and runs of members that join, leave and
// grow, the same in every run.
struct Stream {
  std::vector<int64_t> cells;

  // Applies what the layout asks written, for members named `ids` in order.
  void Write(const std::vector<IndexRoom>& rooms, const std::vector<int64_t>& ids) {
    for (size_t i = 0; i < rooms.size(); ++i) {
      const IndexRoom& room = rooms[i];
      if (cells.size() < room.end) cells.resize(room.end, 0);
      if (cells.size() < room.at + room.own) cells.resize(room.at + room.own, 0);
      if (room.write_own) {
        for (uint64_t k = room.at; k < room.at + room.own; ++k) cells[k] = ids[i];
      }
      for (uint64_t k = room.padding_from; k < room.end; ++k) cells[k] = -ids[i];
    }
  }

  // What a draw of every member shows: each member's own indices in order, and padding of the
  // member it follows.
  std::string Check(const std::vector<IndexRoom>& rooms, const std::vector<int64_t>& ids) const {
    for (size_t i = 0; i < rooms.size(); ++i) {
      const IndexRoom& room = rooms[i];
      for (uint64_t k = room.at; k < room.at + room.own; ++k) {
        if (cells[k] != ids[i])
          return "member " + std::to_string(ids[i]) + " index " + std::to_string(k) + " holds " +
                 std::to_string(cells[k]);
      }
      if (i + 1 == rooms.size()) break;
      if (room.end != rooms[i + 1].at) return "a gap behind member " + std::to_string(ids[i]);
      for (uint64_t k = room.at + room.own; k < room.end; ++k) {
        if (cells[k] != -ids[i])
          return "padding of " + std::to_string(ids[i]) + " at " + std::to_string(k) + " holds " +
                 std::to_string(cells[k]);
      }
    }
    return "";
  }
};

TEST_CASE("index rooms keep each member's triangles in order with only degenerate ones between, "
          "and write only what joined, moved or changed round it") {
  uint64_t seed = 7;
  const auto next = [&seed](uint64_t below) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return (seed >> 33) % below;
  };
  int64_t serial = 1;
  struct Member {
    int64_t id;
    uint64_t own, at, end;
  };
  std::vector<Member> members;
  for (int k = 0; k < 40; ++k)
    members.push_back({serial++, 6 + 6 * next(20), IndexRoom::kUnplaced, 0});
  Stream stream;
  for (int step = 0; step < 300; ++step) {
    CAPTURE(step);
    // Replace a few members by larger or smaller ones in their place, drop one, add one.
    if (step > 0) {
      for (int r = 0; r < 3; ++r) {
        Member& m = members[next(members.size())];
        m = {serial++, 6 + 6 * next(30), IndexRoom::kUnplaced, 0};
      }
      if (step % 7 == 0 && members.size() > 2)
        members.erase(members.begin() + next(members.size()));
      if (step % 3 == 0) {
        const size_t a = next(members.size() - 1);
        std::swap(members[a], members[a + 1]);
      }
      if (step % 5 == 0) {
        members.insert(members.begin() + next(members.size() + 1),
                       {serial++, 6 + 6 * next(20), IndexRoom::kUnplaced, 0});
      }
    }
    std::vector<IndexRoom> rooms;
    std::vector<int64_t> ids;
    for (const Member& m : members) {
      rooms.push_back({m.own, m.at, m.end});
      ids.push_back(m.id);
    }
    const uint64_t length = LayIndexRooms(rooms, step % 97 == 96);
    uint64_t own = 0;
    for (const IndexRoom& room : rooms) own += room.own;
    CHECK(length <= 2 * own + 64 + 2 * own);
    stream.Write(rooms, ids);
    // Every room starts on a whole triangle, so a draw of several reads each member's own.
    for (const IndexRoom& room : rooms) CHECK(room.at % 3 == 0);
    const std::string fault = stream.Check(rooms, ids);
    CHECK_MESSAGE(fault.empty(), fault);
    for (size_t i = 0; i < members.size(); ++i) {
      members[i].at = rooms[i].at;
      members[i].end = rooms[i].end;
    }
  }
}

}  // namespace
}  // namespace kvtcore::renderer
