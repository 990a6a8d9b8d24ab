#pragma once

// The wire fixtures of schemas/testdata (written by make_fixtures.py), read whole.

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zrc_test {

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KVT_SCHEMAS_TESTDATA) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zrc_test
