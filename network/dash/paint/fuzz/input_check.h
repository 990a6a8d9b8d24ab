#pragma once

// What the paint-response fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. The first byte chooses the batch: bits 0-2 the number of requested
// tiles (0-7), bits 3-4 their type (vector, satellite, road graph). The second byte chooses
// the answers: bits 0-1 their number (1-3), and per answer two bits (from bit 2 on) whether it
// is a body (0, 1), a 404 (2) or a 500 (3). The rest is cut into equal bodies, one per body
// answer, read as painted-region lists.
//
// Beyond not crashing (the sanitizers watch): the response always has tile edition 4294967295;
// a response with tiles has code 0, and its tiles keep the request's order without repeats; a
// failed answer other than 404 leaves code 100 and no tiles. A failed check ends the process.

#include "sdk/testing/scoped_test_registry.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_paint_fuzz {

// Road-graph batches log counters and read the navigation parameters: while this lives they
// go to a recording logger and default parameters instead of the session's real ones.
class FuzzServices {
 public:
  FuzzServices();

 private:
  SRLScopedTestRegistry registry_;
};

// "tiles" when the response holds tiles, "empty" when it holds none.
std::string CheckPaintResponseInput(const uint8_t* data, size_t size);

}  // namespace kvt_paint_fuzz
