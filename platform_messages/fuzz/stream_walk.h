#pragma once

// What the stream fuzzer checks on any input: the wire readers, skipping and nested limits of
// the platform message runtime end every input with a value or a stream error, never a crash,
// an over-read or a hang, and two independent walks of the same bytes agree on where and how
// they end. A failed check aborts the process.

#include <cstddef>
#include <cstdint>

namespace kvt_fuzz {

// The first byte chooses how the rest is read; answers the stream error code the walks ended
// with (0 when the bytes were well-formed).
int32_t WalkPlatformStream(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
