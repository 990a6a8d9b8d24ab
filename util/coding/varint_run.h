#pragma once

// Runs of 32-bit values as base-128 varints (the message wire format's packed runs): the
// encoded size of a run, and its bytes. Both message runtimes write their packed 32-bit arrays
// through here. Most values in such runs take one or two bytes, so the fast paths take eight or
// sixteen values a step with vector instructions and no branch on any value's length, and fall
// back to one value after another for steps that hold a longer value. The processor's widest
// form is chosen once, when the program loads; the plain forms beside them give the same
// results everywhere.
//
// Contracts: `readable` (at least `count`) values may be read at `values`, e.g. the storage's
// capacity; those past `count` are ignored. The encoders need room for the run's encoded size
// plus 16 bytes at `out` (they store 16 bytes at a time) and return the position after the
// run. Callable from any thread.

#include <cstddef>
#include <cstdint>

namespace util::coding {

// The bytes of the run.
size_t Varint32RunSize(const uint32_t* values, int count, int readable);
// The bytes of the run with each value zig-zag encoded first (small negatives stay short).
size_t ZigZagVarint32RunSize(const int32_t* values, int count, int readable);
uint8_t* EncodeVarint32Run(const uint32_t* values, int count, int readable, uint8_t* out);

// One value after another: the reference the fast forms agree with, and the form for callers
// that cannot give the 16 bytes of room.
size_t Varint32RunSizePlain(const uint32_t* values, size_t count);
uint8_t* EncodeVarint32RunPlain(const uint32_t* values, size_t count, uint8_t* out);

namespace varint_run_internal {
// Each processor form, for tests that hold every form to the plain one. Null where the
// processor lacks the instructions.
struct Forms {
  const char* name;
  size_t (*size)(const uint32_t* values, int count, int readable);
  size_t (*zigzag_size)(const int32_t* values, int count, int readable);
  uint8_t* (*encode)(const uint32_t* values, int count, int readable, uint8_t* out);
};
// From the narrowest to the widest; the first is the plain one.
const Forms* AllForms(int* count);
}  // namespace varint_run_internal

}  // namespace util::coding
