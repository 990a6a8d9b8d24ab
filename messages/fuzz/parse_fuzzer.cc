// libFuzzer target over the parse entry points of the test schemas' messages: both parse paths
// must agree, and whatever parses must survive a serialise-and-parse round trip.

#include "messages/fuzz/parse_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckParseInput(data, size);
  return 0;
}
