#pragma once

// What the session identifier fuzzer checks for one input, shared with the test that replays
// its seeds and regressions. The input is the text after "com.orbano.HBXSessionFetcher" of a
// stored background-session identifier (which comes back from the user defaults file): a
// fetcher is re-created from it and its metadata, user info and restored settings are read.
//
// Beyond not crashing or hanging (the sanitizers watch), metadata that parses must write back
// to text that parses to the same text again, and the fetcher's user info may hold only
// string pairs without reserved keys. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_identifier_fuzz {

// Returns "metadata" when the identifier carried metadata that parsed, "none" otherwise.
std::string CheckSessionIdentifierInput(const uint8_t* data, size_t size);

}  // namespace kvt_identifier_fuzz
