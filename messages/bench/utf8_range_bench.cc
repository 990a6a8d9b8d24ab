// The UTF-8 validator on 64 KiB of ASCII and of mixed two-, three- and four-byte text: the
// vector block check against checking character by character.

#include "util/utf8/internal/utf8_range.h"

#include <catch2/catch.hpp>

#include <string>

namespace {

using KVTx_proto2::utf8_internal::BlockCheck;

std::string Mixed(size_t size) {
  const std::string pieces[] = {"Stra\xC3\x9F"
                                "e ",
                                "\xE6\x9D\xB1\xE4\xBA\xAC ", "\xF0\x9F\x97\xBA ", "Main Street "};
  std::string out;
  for (size_t i = 0; out.size() < size; ++i) out += pieces[i % 4];
  out.resize(size - 8);
  out += "ABCDEFGH";
  return out;
}

TEST_CASE("validating 64 KiB") {
  const std::string ascii(64 * 1024, 'a');
  const std::string mixed = Mixed(64 * 1024);
  REQUIRE(KVTx_utf8_range_IsValid(mixed.data(), mixed.size()) == 1);
  for (const auto& [name, text] : {std::pair{"ASCII", &ascii}, std::pair{"mixed", &mixed}}) {
    const std::string label = name;
    if (KVTx_proto2::utf8_internal::HaveVectorBlockCheck()) {
      BENCHMARK(label + ", vector block check") {
        return KVTx_proto2::utf8_internal::IsValid(text->data(), text->size(), BlockCheck::kVector);
      };
    }
    BENCHMARK(label + ", character by character") {
      return KVTx_proto2::utf8_internal::IsValid(text->data(), text->size(), BlockCheck::kBytewise);
    };
  }
}

}  // namespace
