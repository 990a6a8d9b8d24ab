#pragma once

// The checks the text format fuzzer runs on every input, shared with the test that replays its
// seeds. The first byte picks the message type (bit 7: a run-time type with extensions) and
// parser settings; the rest is text.

#include <cstddef>
#include <cstdint>
#include <string>

namespace KVTx_proto2 {
class Message;
}

namespace kvt_fuzz {

// ext.Host, a type known only at run time: field `id` (1) and `child` (2, an ext.Host); the
// extensions `tag` (100, int32), `names` (101, repeated string), `payload` (102, ext.Payload
// with `text` = 1), `Payload.nested` (103, ext.Payload), `hosts` (104, repeated ext.Host) and
// `linked_value` (2000, int32); single-number extension ranges named by their metadata:
// "meta" (1000, of type ext.Payload), "linked" (2000) and "ghost" (3000, a type the pool lacks).
const KVTx_proto2::Message& TextFormatExtendedPrototype();

// Ends the process (through a trap) when text that parsed does not print as text that parses
// back into a message printing the same. Returns a description of the input.
std::string CheckTextFormatInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
