#pragma once

// What the DASH reply fuzzer checks for one input, shared with the test that replays its seeds
// and regressions. The first byte sets the size of the chunks the input arrives in (1-64
// bytes); the rest is a reply to a body of four requests, read as the connection reads it: the
// version word, then per request its id and its part (a user cookie, a client-properties
// message block, two message blocks that may be compressed).
//
// Beyond not crashing or hanging (the sanitizers watch), the reader may never consume more
// than arrived, a block may not inflate past the reply limit, and once the reply is complete a
// read that needs more fails instead of waiting. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_dash_fuzz {

// The reply limit the fuzzer reads with; small, so that the limit is reached.
inline constexpr size_t kFuzzReplyLimit = size_t{1} << 20;

// Returns "read" when every part was read, "failed" otherwise.
std::string CheckDASHReplyInput(const uint8_t* data, size_t size);

}  // namespace kvt_dash_fuzz
