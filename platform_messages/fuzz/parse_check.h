#pragma once

// What the parse fuzzer checks on any input: parsing into the runtime's test classes ends in a
// message or an error object, never a crash, a hang or an over-read; and a message that parsed
// writes bytes of exactly its computed size, which parse again into an equal message that
// writes the same bytes. A failed check aborts the process.

#include <cstddef>
#include <cstdint>

namespace kvt_fuzz {

// The first byte chooses the class. Answers whether the rest parsed.
bool CheckPlatformParse(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
