#pragma once

// Text-format names that do not follow from generated accessor names. Generated code hands a
// message (or an enumeration) a compact block listing only those names:
//   a varint count of entries; per entry a varint key (field number, or value index), then
//   either a zero byte and the name verbatim, NUL-terminated, or operation bytes ended by a
//   zero byte. Each operation byte: 0x80 appends "_" first; 0x60 says how the segment is copied
//   (0x00 as is, 0x20 first character lowered, 0x40 first character raised, 0x60 all raised);
//   0x1F is the segment's length in characters of the generated name.
// The block 01 01 04 A1 21 21 00 turns "typeURL" under key 1 into "type_url".
//
// Blocks are static data of generated code; a block whose varint runs past ten bytes raises
// KVTException (internal inconsistency, "Unable to read varint32").

#include <cstdint>
#include <string>
#include <string_view>

// The decoded name for `key`, or the empty string when the block is null or holds no entry for
// the key.
std::string ZRCDecodeTextFormatName(const uint8_t* block, int32_t key,
                                    std::string_view generatedName);
