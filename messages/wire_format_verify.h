#pragma once

// Wire-format verification: checks that a byte range is well-formed wire data for a message
// type without building a message. Syntax, lengths, group nesting and the recursion budget are
// always checked; policies chosen per type add int32 checks of varints (a negative int32 must
// be sign-extended to ten bytes), descents into selected length-delimited fields and groups
// through their eager-verify functions, and required-field tracking.
//
// The unit is the eager-verify function (ParseContext::EagerVerifyFn): it verifies from ptr to
// the context's current limit, or to a terminating tag, and returns the position after what it
// read, or null. Generated types build their policy objects and call one instance of
// WireFormatVerifyBody from their static InternalVerify.
//
// Failures are null results and log nothing. Non-canonical encodings (an over-long tag, a
// five-byte varint in an int32 field) also set the context's verify_failed. Missing required
// fields do not fail verification: they set missing_required. Verification allocates nothing
// except to read a cord that is not flat, or a MessageSet payload that arrives before its type
// id. Stateless: all state is the contexts and the policy objects of one call.

#include "messages/parse_context.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

class DescriptorPool;
class KVTx_MessageLite;
class Message;

namespace internal {

using EagerVerifyFn = ParseContext::EagerVerifyFn;

// ----- Int32 policies: which varint fields are checked as int32.
struct VerifyInt32NoOp {};
struct VerifyInt32Always {};
// Field n in 1-64 is int32 when bit (n mod 64) is set; higher numbers never are.
struct VerifyInt32Bitmask {
  uint64_t mask;
};
// As the bitmask for 1-64; a higher number is int32 when it is in `numbers` (ascending).
struct VerifyInt32FilteredLookup {
  uint64_t mask;
  const uint32_t* numbers;
  size_t number_count;
};

// ----- Length-delimited policies: which length-delimited fields and groups are descended into.
struct VerifyLengthDelimitedNoOp {};
// The field with exactly this tag is verified with `fn`.
struct VerifyLengthDelimitedOneTag {
  uint32_t tag;
  EagerVerifyFn fn;
};
// A table entry: a full tag (for groups the start-group tag) and its function (null: syntax
// only).
struct VerifyLengthDelimitedEntry {
  uint32_t tag;
  EagerVerifyFn fn;
};
static_assert(sizeof(VerifyLengthDelimitedEntry) == 16);
// The fields whose tags are in `entries`, searched in order.
struct VerifyLengthDelimitedSubMessage {
  const VerifyLengthDelimitedEntry* entries;
  size_t entry_count;
};
// Field numbers [start, end).
struct VerifyExtensionRange {
  uint32_t start;
  uint32_t end;
};
// The table (when `kWithTable`), then fields numbered in an extension range, verified with the
// function registered for (extendee, number).
template <bool kWithTable>
struct VerifyLengthDelimitedExtension {
  const VerifyLengthDelimitedEntry* entries;
  size_t entry_count;
  const VerifyExtensionRange* extension_ranges;
  size_t range_count;
  const KVTx_MessageLite* extendee;

  EagerVerifyFn EagerVerifyFunc(uint32_t tag, ParseContext* ctx) const;
};

// ----- Required-field policies.
struct VerifyRequiredNoOp {};
struct VerifyClosedEnumNoOp {};
// Required fields numbered 1-64: `remaining` has bit (n mod 64) set for each, `tags` their full
// tags ascending. The body consumes `remaining` in its own copy.
template <typename ClosedEnumPolicy>
struct VerifyRequiredFilteredLookupImpl {
  ClosedEnumPolicy closed_enum;
  uint64_t remaining;
  const uint32_t* tags;
  size_t tag_count;

  // The bit of a required field still missing, or all ones.
  uint64_t RequiredTagToMask(uint32_t tag) const;
};
// The tags of all required fields, of any number, in a writable array made for the call: seen
// tags are removed from it (its order changes).
template <typename ClosedEnumPolicy>
struct VerifyRequiredAlwaysLookupImpl {
  ClosedEnumPolicy closed_enum;
  uint32_t* begin;
  uint32_t* end;
};

// Verifies from ptr to the end of the current range (a limit or the end of the input) or to a
// terminating tag, which is recorded in end_tag_minus_one. Instances exist for every int32
// policy combined with: NoOp, OneTag and SubMessage each with NoOp, FilteredLookup and
// AlwaysLookup required policies; the two extension policies with NoOp and FilteredLookup.
template <typename Int32Policy, typename LengthDelimitedPolicy, typename RequiredPolicy>
const char* WireFormatVerifyBody(const char* ptr, ParseContext* ctx, Int32Policy int32,
                                 const LengthDelimitedPolicy& length_delimited,
                                 RequiredPolicy required);

// Syntax only; syntax and every varint checked as int32.
const char* VerifySimple(const char* ptr, ParseContext* ctx);
const char* VerifySimpleAlwaysCheckInt32(const char* ptr, ParseContext* ctx);
// The bytes up to the current limit are valid UTF-8.
const char* VerifyUtf8String(const char* ptr, ParseContext* ctx);
// The bytes up to the current limit are a whole number of 4 (8) byte values.
const char* VerifyPackedFixed32(const char* ptr, ParseContext* ctx);
const char* VerifyPackedFixed64(const char* ptr, ParseContext* ctx);
// The bytes up to the current limit are varints of at most ten bytes (checked as int32).
const char* VerifyPackedVarintInt32(const char* ptr, ParseContext* ctx);
const char* VerifyPackedVarintOther(const char* ptr, ParseContext* ctx);

// What WireFormatVerify found.
struct WireFormatVerifyResult {
  bool verified;          // the bytes verified and ended at their end
  bool missing_required;  // required fields are missing
};
static_assert(sizeof(WireFormatVerifyResult) == 2);

// Runs the eager-verify function in ctx's lazy_slot (which must not be null) over `data` in a
// context spawned from ctx, then clears the slot. A missing required field (when the spawned
// context checks them) and a non-canonical encoding are carried into ctx.
WireFormatVerifyResult WireFormatVerify(std::string_view data, ParseContext* ctx);
WireFormatVerifyResult WireFormatVerify(const KVTx_corex::Cord& data, ParseContext* ctx);

// Extensions known only to a descriptor pool are never verified.
inline EagerVerifyFn FindDescriptorPoolExtensionLazyEagerVerifyFn(const DescriptorPool*,
                                                                  const Message*, int) {
  return nullptr;
}

// ----- MessageSet bodies: items (a group of a type id and a payload) and ordinary extension
// fields of `extendee`. A payload is verified with the function registered for (extendee, type
// id); unregistered payloads are only skipped. A payload that arrives before its type id is
// copied (growing only as its bytes arrive) and verified when the type id comes.
const char* WireFormatVerifyMessageSet(const KVTx_MessageLite* extendee, const char* ptr,
                                       ParseContext* ctx);
// The inside of one item, up to and including its end-group tag.
const char* WireFormatVerifyMessageSetItem(const KVTx_MessageLite* extendee, const char* ptr,
                                           ParseContext* ctx);
// The value of one extension field whose tag has been read.
const char* WireFormatVerifyExtendedValue(const KVTx_MessageLite* extendee, uint32_t tag,
                                          const char* ptr, ParseContext* ctx);

}  // namespace internal
}  // namespace KVTx_proto2
