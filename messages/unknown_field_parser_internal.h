#pragma once

// The unknown-field parse loop, shared by the lite runtime (which re-encodes what it reads into a
// string) and the unknown-field set (which keeps records). A helper receives the values:
// AddVarint, AddFixed64 and AddFixed32 take a read value; ParseLengthDelimited and ParseGroup
// read their own bytes and return the position after them, or null.
//
// Only the two sources that define helpers include this file.

#include "messages/check_failure.h"
#include "messages/parse_context.h"

#include <cstdint>

namespace KVTx_proto2 {
namespace internal {

// The value of one field whose tag was just read. Field number 0 and wire types 6 and 7 fail;
// an end-group tag never arrives here, since the loop below stops on it.
template <typename Helper>
const char* FieldParser(uint32_t tag, Helper& helper, const char* ptr, ParseContext* ctx) {
  const uint32_t number = tag >> 3;
  if (number == 0) return nullptr;
  switch (tag & 7) {
  case 0: {
    uint64_t value;
    ptr = VarintParse(ptr, &value);
    if (ptr == nullptr) return nullptr;
    helper.AddVarint(number, value);
    return ptr;
  }
  case 1:
    // The slop region past every buffer makes the load safe; Done() catches an overrun.
    helper.AddFixed64(number, UnalignedLoad<uint64_t>(ptr));
    return ptr + 8;
  case 2:
    return helper.ParseLengthDelimited(number, ptr, ctx);
  case 3:
    return helper.ParseGroup(number, ptr, ctx);
  case 4:
    FatalLog("parse_context", 2028, "Can't happen");
  case 5:
    helper.AddFixed32(number, UnalignedLoad<uint32_t>(ptr));
    return ptr + 4;
  default:
    return nullptr;
  }
}

// Fields of a group or of a whole region, up to its end or a 0 or end-group tag, which the
// context records as its last tag.
template <typename Helper>
const char* WireFormatParser(Helper& helper, const char* ptr, ParseContext* ctx) {
  while (!ctx->Done(&ptr)) {
    uint32_t tag;
    ptr = ReadTag(ptr, &tag);
    if (ptr == nullptr) return nullptr;
    if (tag == 0 || (tag & 7) == 4) {
      ctx->SetLastTag(tag);
      return ptr;
    }
    ptr = FieldParser(tag, helper, ptr, ctx);
    if (ptr == nullptr) return nullptr;
  }
  return ptr;
}

// A group body for `number` through `parse_body(ptr)`, which runs the loop above: one nesting
// level spent, and the body must end on the end-group tag of that very number.
template <typename ParseBody>
const char* ParseGroupBody(uint32_t number, const char* ptr, ParseContext* ctx,
                           const ParseBody& parse_body) {
  const uint32_t start_tag = (number << 3) | 3;
  if (ctx->EnterGroup()) {
    ptr = parse_body(ptr);
  } else {
    ptr = nullptr;
  }
  ctx->LeaveGroup();
  if (ctx->TakeEndTagMinusOne() != start_tag || ptr == nullptr) return nullptr;
  return ptr;
}

}  // namespace internal
}  // namespace KVTx_proto2
