#pragma once

// The byte cases of the routing-tile and snapping-tile tests, written by testdata/make_fixtures.py
// with its own varint and zigzag encoders, and the helpers the tests share.

#include "schemas/tile_wire_for_test.h"
#include "testing/hex_cases.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pathfinder_test {

inline const kvt_testing::HexCases& Wire() {
  static const kvt_testing::HexCases cases(std::string(KVT_PATHFINDER_TESTDATA) +
                                           "/wire_cases.txt");
  return cases;
}

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KVT_PATHFINDER_TESTDATA) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes as spaced hex, for failure messages.
using kvt_tile_wire_test::Hex;

// The bytes a message of type T writes once `fill` has set its fields.
template <typename T>
std::string Bytes(const std::function<void(T&)>& fill) {
  T msg;
  fill(msg);
  return msg.SerializeAsString();
}

}  // namespace pathfinder_test
