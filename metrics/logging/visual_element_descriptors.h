#pragma once

// Text tokens that name what a logged event showed and touched: visual-element descriptors
// (a click-tracking record behind one leading character) and event identifiers of served pages
// and of client-made events, in the compact text forms the log collection reads.
//
// Tokens come from outside (served pages, earlier logs): every decoder returns null for text it
// does not accept, never a partly filled record. Thread safety: any thread.

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <string>
#include <string_view>

class KVTx_LOGClickTrackingCGI;
class KVTx_EIDEventIdMessage;
class KVTx_EIDClientEventIdMessage;

// "2" when the record has a visual-element offset identifier, else "0", then the serialised
// record in web-safe base64 without its "=" padding; a null record gives "0" alone.
std::string KVTEncodeVED(const KVTx_LOGClickTrackingCGI* record);

// The descriptor of a record holding only `veType`, encoded as KVTEncodeVED does.
std::string KVTMakeVED(int32_t veType);

// "0" and the padded base64 of a record with `veIndex` and `veType`.
std::string KVTOffroadVed(int32_t veIndex, int32_t veType);

// "0" and the padded base64 of a local element's record: page start 0, the element and
// visual-element indexes, the type, and the linker unless it is -1.
std::string KVTLocalVed(int32_t elementIndex, int32_t veIndex, int32_t veType,
                        int32_t kembrelSeLinker);

// The record of a descriptor: "0" or "2" and base64 (padding optional), or "1" and
// comma-separated "<letter>:<decimal>" pairs (e element index, i visual-element index,
// r result index, s page start, t type, y linker; other letters are skipped). Null for an
// empty token, text that does not decode or parse, a pair shorter than three characters, without
// ":" second or with a value that is no decimal 32-bit number; any other leading character is
// reported in the system log.
ZRCRef<KVTx_LOGClickTrackingCGI> KVTDecodeVED(std::string_view token);

// An event identifier in its compact text form (not its wire form): the seconds as 4 bytes,
// then the remaining microseconds, the server address less 10.0.0.0 and the process identifier
// as varints, without tags, in web-safe base64 without padding.
std::string KVTEncodeEventIDMessage(const KVTx_EIDEventIdMessage& message);

// The identifier of a compact text: non-empty, no ":", and bytes the four values use exactly.
ZRCRef<KVTx_EIDEventIdMessage> KVTDecodeEventIdMessage(std::string_view text);

// "<base>:<counter>": the compact text of the base identifier (empty when it has none), a colon
// and the decimal client counter.
std::string KVTEncodeClientEventIdMessage(const KVTx_EIDClientEventIdMessage& message);

// The client identifier of a non-empty text of one or two ":"-separated parts: a non-empty first
// part is the base (which must decode), a non-empty second part the counter (a decimal 64-bit
// number filling the part).
ZRCRef<KVTx_EIDClientEventIdMessage> KVTDecodeClientEventIdMessage(std::string_view text);
