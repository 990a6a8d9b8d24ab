#pragma once

// What the parse fuzzer checks on any input: parsing into the runtime's test classes or the
// service schemas' reply classes (with an extension registry of both, MessageSet classes among
// them) ends in a message or an
// error object, never a crash, a hang or an over-read; a message that parsed writes bytes of
// exactly its computed size, which parse again into an equal message that writes the same
// size; its description and its unknown fields can be read without an exception; dropping its
// unknown fields leaves none. A failed check aborts the process.

#include <cstddef>
#include <cstdint>

namespace kvt_fuzz {

// The first byte chooses the class. Answers whether the rest parsed.
bool CheckPlatformParse(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
