/*
 * Out-of-line half of the wire reader: the long varint path, the raising of errors,
 * length-prefixed values, limits and skipping. The functions share one state, whose position moves
 * forward only after a check against the current limit. Unknown data is skipped by two recursive
 * walkers, one that knows which end-group tag it wants and one that stops at whichever comes
 * first, and both leave the deciding tag in lastTag for a check afterwards. Failures leave by
 * exception without undoing the position or depth.
 */
#include "platform_messages/coded_input_stream.h"

#include "util/utf8/internal/unilib.h"

namespace zrc_internal {

// Takes seven bits per byte, lowest group first, until a byte below 0x80: 80 80 01 gives 1 << 14 =
// 16384.
uint64_t ReadRawVarint64Slow(ZRCCodedInputStreamState* state) {
  const uint8_t* p = state->bytes + state->bufferPos;
  if (state->currentLimit - state->bufferPos >= 10) {
    // Ten bytes are there: no size check per byte.
    uint64_t result = 0;
    // The tenth byte is shifted by 63, so only its lowest bit survives; higher bits are dropped
    // without an error.
    for (int i = 0; i < 10; ++i) {
      const uint8_t byte = p[i];
      result |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
      if (byte < 0x80) {
        state->bufferPos += i + 1;
        return result;
      }
    }
    state->bufferPos += 10;
  } else {
    // Fewer than ten bytes remain, so a varint with no final byte ends in CheckSize raising, not
    // in the error below.
    uint64_t result = 0;
    for (int shift = 0; shift <= 63; shift += 7) {
      zrc_internal::CheckSize(state, 1);
      const uint8_t byte = state->bytes[state->bufferPos++];
      result |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return result;
    }
  }
  ZRCRaiseStreamError(ZRCCodedInputStreamErrorInvalidVarInt, "Invalid VarInt64");
}

void FailSizeCheck(ZRCCodedInputStreamState* state, uint64_t size) {
  // The end of the data wins over the limit. With position 10, limit 15 and size 20, asking for 12
  // reports the end, while asking for 7 reports the limit and leaves the position at 15.
  if (size > state->bufferSize - state->bufferPos) {
    ZRCRaiseStreamError(ZRCCodedInputStreamErrorReachedEnd, nullptr);
  }
  state->bufferPos = state->currentLimit;
  ZRCRaiseStreamError(ZRCCodedInputStreamErrorReachedLimit, nullptr);
}

void FailTag(uint32_t tag) {
  // The wire type is tested first, so tag 6, which also has field number 0, is reported as a bad
  // wire format; tag 2 gets the zero-field text.
  if (!ZRCWireFormatIsValidTag(tag)) {
    ZRCRaiseStreamError(ZRCCodedInputStreamErrorInvalidTag, "Invalid wireformat in tag.");
  }
  ZRCRaiseStreamError(ZRCCodedInputStreamErrorInvalidTag,
                      "A zero field number on the wire is invalid.");
}

}  // namespace zrc_internal

namespace {

[[noreturn]] void FailUnexpectedTag() {
  ZRCRaiseStreamError(ZRCCodedInputStreamErrorInvalidTag, "Unexpected tag read");
}

void CheckDepth(const ZRCCodedInputStreamState* state) {
  // Runs before the increment: depth 99 may still enter and becomes 100, and the next level
  // raises.
  if (state->recursionDepth >= kZRCMaxRecursionDepth) {
    ZRCRaiseStreamError(ZRCCodedInputStreamErrorRecursionDepthExceeded, nullptr);
  }
}

void SkipBytes(ZRCCodedInputStreamState* state, uint64_t size) {
  zrc_internal::CheckSize(state, size);
  state->bufferPos += size;
}

// Reads fields, skipping them, until `endTag`; nested groups recurse, one level each.
void SkipToEndGroupInternal(ZRCCodedInputStreamState* state, int32_t endTag) {
  CheckDepth(state);
  ++state->recursionDepth;
  for (;;) {
    const int32_t tag = ZRCCodedInputStreamReadTag(state);
    // Tag 0 means the data or limit ended inside the group; the lastTag check after the loop turns
    // that into an error.
    if (tag == endTag || tag == 0) break;
    switch (ZRCWireFormatGetTagWireType(static_cast<uint32_t>(tag))) {
    case ZRCWireFormatVarint:
      zrc_internal::ReadRawVarint64(state);
      break;
    case ZRCWireFormatFixed64:
      SkipBytes(state, 8);
      break;
    case ZRCWireFormatLengthDelimited:
      // Reading the length first moves the position past the prefix, so the skip covers just the
      // payload.
      SkipBytes(state, ZRCCodedInputStreamReadLength(state));
      break;
    case ZRCWireFormatStartGroup:
      // The inner group must close with its own field number: start tag 27 (field 3) needs end tag
      // 28.
      SkipToEndGroupInternal(state, static_cast<int32_t>(ZRCWireFormatMakeTag(
                                        ZRCWireFormatGetTagFieldNumber(static_cast<uint32_t>(tag)),
                                        ZRCWireFormatEndGroup)));
      break;
    case ZRCWireFormatEndGroup:
      // An end tag for another field; the call does not return, so no break is needed.
      ZRCRaiseStreamError(ZRCCodedInputStreamErrorInvalidTag, "Unmatched end group");
    case ZRCWireFormatFixed32:
      SkipBytes(state, 4);
      break;
    }
  }
  if (state->lastTag != endTag) FailUnexpectedTag();
  --state->recursionDepth;
}

}  // namespace

void ZRCCodedInputStreamCheckLastTagWas(ZRCCodedInputStreamState* state, int32_t tag) {
  if (state->lastTag != tag) FailUnexpectedTag();
}

uint64_t ZRCCodedInputStreamPushLimit(ZRCCodedInputStreamState* state, uint64_t length) {
  // Compared as a distance: a huge length (a negative one widened) must not wrap around.
  if (length > state->currentLimit - state->bufferPos) {
    ZRCRaiseStreamError(ZRCCodedInputStreamErrorInvalidSubsectionLimit, nullptr);
  }
  // The caller hands the old limit back to the pop. At position 10 with limit 50, a length of 20
  // sets the limit to 30 and returns 50.
  const uint64_t oldLimit = state->currentLimit;
  state->currentLimit = state->bufferPos + length;
  return oldLimit;
}

uint64_t ZRCCodedInputStreamReadLength(ZRCCodedInputStreamState* state) {
  const uint64_t length = zrc_internal::ReadRawVarint64(state);
  // An oversized length is reported as the end of the data even if a nested limit is nearer.
  if (length > 2147483647u) ZRCRaiseStreamError(ZRCCodedInputStreamErrorReachedEnd, nullptr);
  // On return the whole payload is known to fit, which lets callers advance by the length without
  // another check.
  zrc_internal::CheckSize(state, length);
  return length;
}

ZRCRef<ZRCString> ZRCCodedInputStreamReadRetainedString(ZRCCodedInputStreamState* state) {
  const uint64_t length = ZRCCodedInputStreamReadLength(state);
  if (length == 0) return ZRCRef<ZRCString>::retain(ZRCString::empty());
  const std::string_view bytes(reinterpret_cast<const char*>(state->bytes + state->bufferPos),
                               length);
  state->bufferPos += length;
  // Checked before the string is created, as createValidUTF8 must only get well-formed bytes. The
  // position is already past the value when this raises.
  if (!UniLib::IsStructurallyValid(bytes)) {
    ZRCRaiseStreamError(ZRCCodedInputStreamErrorInvalidUTF8, nullptr);
  }
  return ZRCString::createValidUTF8(bytes);
}

ZRCRef<ZRCBytes> ZRCCodedInputStreamReadRetainedBytes(ZRCCodedInputStreamState* state) {
  const uint64_t length = ZRCCodedInputStreamReadLength(state);
  const std::string_view bytes(reinterpret_cast<const char*>(state->bytes + state->bufferPos),
                               length);
  state->bufferPos += length;
  return ZRCBytes::create(bytes);
}

ZRCRef<ZRCBytes> ZRCCodedInputStreamReadRetainedBytesNoCopy(ZRCCodedInputStreamState* state) {
  const uint64_t length = ZRCCodedInputStreamReadLength(state);
  const uint8_t* bytes = state->bytes + state->bufferPos;
  state->bufferPos += length;
  return ZRCBytes::createNoCopy(bytes, length);
}

ZRCRef<ZRCBytes>
ZRCCodedInputStreamReadRetainedBytesToEndGroupNoCopy(ZRCCodedInputStreamState* state,
                                                     int32_t fieldNumber) {
  const uint32_t number = static_cast<uint32_t>(fieldNumber);
  ZRCCodedInputStreamCheckLastTagWas(
      state, static_cast<int32_t>(ZRCWireFormatMakeTag(number, ZRCWireFormatStartGroup)));
  // The start tag is already consumed, so the view begins after it. For field 1, the bytes 0B 08
  // 05 0C give the view 08 05 0C.
  const uint64_t start = state->bufferPos;
  SkipToEndGroupInternal(state,
                         static_cast<int32_t>(ZRCWireFormatMakeTag(number, ZRCWireFormatEndGroup)));
  return ZRCBytes::createNoCopy(state->bytes + start, state->bufferPos - start);
}

bool ZRCCodedInputStreamSkipField(ZRCCodedInputStreamState* state, int32_t tag) {
  const uint32_t t = static_cast<uint32_t>(tag);
  switch (ZRCWireFormatGetTagWireType(t)) {
  case ZRCWireFormatVarint:
    zrc_internal::ReadRawVarint64(state);
    return true;
  case ZRCWireFormatFixed64:
    SkipBytes(state, 8);
    return true;
  case ZRCWireFormatLengthDelimited:
    SkipBytes(state, ZRCCodedInputStreamReadLength(state));
    return true;
  case ZRCWireFormatStartGroup:
    // Counted like a nested message, so that crafted groups cannot exhaust the stack.
    CheckDepth(state);
    ++state->recursionDepth;
    // Stops at any end-group tag or at the end of the input, so the check that follows is what
    // proves this group was closed by its own field number.
    ZRCCodedInputStreamSkipMessage(state);
    ZRCCodedInputStreamCheckLastTagWas(
        state, static_cast<int32_t>(
                   ZRCWireFormatMakeTag(ZRCWireFormatGetTagFieldNumber(t), ZRCWireFormatEndGroup)));
    --state->recursionDepth;
    return true;
  case ZRCWireFormatFixed32:
    SkipBytes(state, 4);
    return true;
  default:
    return false;
  }
}

void ZRCCodedInputStreamSkipMessage(ZRCCodedInputStreamState* state) {
  for (;;) {
    const int32_t tag = ZRCCodedInputStreamReadTag(state);
    // Both stops look alike to the caller, who must consult lastTag: 0 for the end, otherwise the
    // end-group tag.
    if (tag == 0 || !ZRCCodedInputStreamSkipField(state, tag)) return;
  }
}

std::shared_ptr<KVTx_ZRCCodedInputStream>
KVTx_ZRCCodedInputStream::streamWithData(ZRCRef<ZRCBytes> data) {
  return std::make_shared<KVTx_ZRCCodedInputStream>(std::move(data));
}

// The state is built from buffer_, not from the moved-from parameter; this relies on buffer_ being
// declared before state_.
KVTx_ZRCCodedInputStream::KVTx_ZRCCodedInputStream(ZRCRef<ZRCBytes> data)
    : buffer_(std::move(data)),
      state_(ZRCCodedInputStreamStateMake(buffer_->bytes(), buffer_->length())) {}

KVTx_ZRCCodedInputStream::KVTx_ZRCCodedInputStream(std::string_view bytes)
    : state_(ZRCCodedInputStreamStateMake(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size())) {}
