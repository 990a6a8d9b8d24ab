#pragma once

// Varints and prefix varints (util/coding/varint.h) read from a cord reader positioned
// anywhere in a cord, across chunk boundaries, and appended to cords.
//
// A read returns true with the value and the reader moved past it. It returns false, leaving
// `*value` untouched, when the cord ends first or the bytes are not a valid varint (a 32-bit
// varint has at most 5 bytes, the fifth at most 15; a 64-bit one at most 10). A value inside
// one chunk is decoded in place; bytes are gathered one at a time only at a chunk boundary,
// and the bytes read on the way to a failure stay consumed.

#include "corelib/strings/cord.h"
#include "corelib/strings/cord_reader.h"

#include <cstdint>

namespace strings {

bool CordReaderReadVarint(KVTx_CordReader* reader, uint32_t* value);
bool CordReaderReadVarint(KVTx_CordReader* reader, uint64_t* value);

// Prefix varints fail only when the cord ends first: every first byte is valid.
bool CordReaderReadPrefixVarint(KVTx_CordReader* reader, uint32_t* value);
bool CordReaderReadPrefixVarint(KVTx_CordReader* reader, uint64_t* value);

// Append the 1-10 byte varint, or the 1-5 and 1-9 byte prefix varints, of `value`.
void KVTx_CordAppendVarint(uint64_t value, KVTx_corex::Cord* cord);
void CordAppendPrefixVarint32(uint32_t value, KVTx_corex::Cord* cord);
void CordAppendPrefixVarint64(uint64_t value, KVTx_corex::Cord* cord);

}  // namespace strings
