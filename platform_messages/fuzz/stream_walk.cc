/*
 * Reads the same bytes four times, each time from a new stream state, and aborts when a bound, an
 * error code or an agreement between passes is broken. The first pass skips and the second decodes
 * field by field; they must end with the same code and, without an error, at the same position.
 * The third may also push limits, and the fourth calls readers without regard to the tags; the
 * results of these two are dropped. Run owns the state and turns a stream exception into its code,
 * while the first input byte is the mode handed to the walks.
 */
#include "platform_messages/fuzz/stream_walk.h"

#include "platform_messages/coded_input_stream.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kvt_fuzz {
namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "stream walk check failed: %s\n", what);
    std::abort();
  }
}

// Position <= limit <= size is what keeps the readers inside the data, so it is tested between
// reads and once more after a walk has ended, even by an exception.
void CheckState(const ZRCCodedInputStreamState* s) {
  Check(s->bufferPos <= s->currentLimit, "position within the limit");
  Check(s->currentLimit <= s->bufferSize, "limit within the data");
  Check(s->recursionDepth <= kZRCMaxRecursionDepth, "depth within 100");
}

// Decodes every field by its wire type: length-delimited runs skipped through a pushed limit
// (mode bit 2), viewed in place (bit 4) or copied; groups as views of their bytes. Stops at the end
// or an end-group tag.
void Decode(ZRCCodedInputStreamState* s, uint8_t mode) {
  for (;;) {
    CheckState(s);
    const int32_t tag = ZRCCodedInputStreamReadTag(s);
    if (tag == 0) return;
    // The number matters for groups only, whose end tag must carry it too: tag 0x0B is field 1
    // with wire type 3, and 0x0C closes it.
    const uint32_t number = ZRCWireFormatGetTagFieldNumber(static_cast<uint32_t>(tag));
    switch (ZRCWireFormatGetTagWireType(static_cast<uint32_t>(tag))) {
    case ZRCWireFormatVarint:
      (mode & 1) ? (void)ZRCCodedInputStreamReadSInt64(s) : (void)ZRCCodedInputStreamReadBool(s);
      break;
    case ZRCWireFormatFixed64:
      ZRCCodedInputStreamReadDouble(s);
      break;
    case ZRCWireFormatFixed32:
      ZRCCodedInputStreamReadSFixed32(s);
      break;
    case ZRCWireFormatLengthDelimited:
      if (mode & 2) {
        // Through a pushed limit, as sub-messages are read.
        const uint64_t length = ZRCCodedInputStreamReadLength(s);
        // The former limit must be kept and restored after the run, or the fields behind it would
        // stay cut off.
        const uint64_t old = ZRCCodedInputStreamPushLimit(s, length);
        ZRCCodedInputStreamSkipMessage(s);
        Check(s->lastTag == 0 || ZRCWireFormatGetTagWireType(static_cast<uint32_t>(s->lastTag)) ==
                                     ZRCWireFormatEndGroup,
              "a skipped message ends at its limit or an end-group tag");
        // Skipping may stop early at an end-group tag. Moving to the limit passes over what is
        // left of the run: one spanning 10 to 15 that stopped at 12 resumes at 15.
        s->bufferPos = s->currentLimit;
        ZRCCodedInputStreamPopLimit(s, old);
      } else if (mode & 4) {
        ZRCRef<ZRCBytes> view = ZRCCodedInputStreamReadRetainedBytesNoCopy(s);
        // An empty view may point anywhere, so only its length is tested. Any other must end
        // exactly at the read position, which a copy would not.
        Check(view->length() == 0 || (view->bytes() >= s->bytes &&
                                      view->bytes() + view->length() == s->bytes + s->bufferPos),
              "a view of the bytes just read");
      } else {
        ZRCCodedInputStreamReadRetainedBytes(s);
      }
      break;
    case ZRCWireFormatStartGroup: {
      // Taken behind the start tag, so the view must cover exactly the bytes consumed from here
      // on.
      const uint64_t start = s->bufferPos;
      ZRCRef<ZRCBytes> contents =
          ZRCCodedInputStreamReadRetainedBytesToEndGroupNoCopy(s, static_cast<int32_t>(number));
      Check(contents->length() == s->bufferPos - start, "group bytes end at its end tag");
      break;
    }
    // Ends without an error, as skipping does at such a tag; raising here would break the
    // agreement of the first two passes.
    case ZRCWireFormatEndGroup:
      return;
    }
  }
}

int32_t Run(std::string_view bytes, void (*walk)(ZRCCodedInputStreamState*, uint8_t), uint8_t mode,
            uint64_t* endPosition) {
  ZRCCodedInputStreamState s =
      ZRCCodedInputStreamStateMake(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Stream errors are negative, so 0 is free to mean that the walk ended without one.
  int32_t code = 0;
  try {
    walk(&s, mode);
  } catch (const ZRCStreamException& e) {
    code = e.code();
    Check(code <= -100 && code >= -106, "a known error code");
  }
  CheckState(&s);
  *endPosition = s.bufferPos;
  return code;
}

}  // namespace

int32_t WalkPlatformStream(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // Skipping and decoding see the same fields; as long as decoding reads no string and no
  // sub-message they must end at the same place with the same verdict.
  uint64_t skippedTo = 0, decodedTo = 0;
  const int32_t skipped = Run(
      bytes, [](ZRCCodedInputStreamState* s, uint8_t) { ZRCCodedInputStreamSkipMessage(s); }, mode,
      &skippedTo);
  // Clears bit 2, so mode 7 becomes 5. A pushed limit would read a string's bytes as fields and
  // could fail where skipping just steps over them.
  const int32_t decoded = Run(
      bytes,
      [](ZRCCodedInputStreamState* s, uint8_t m) { Decode(s, static_cast<uint8_t>(m & ~2)); }, mode,
      &decodedTo);
  Check(skipped == decoded, "skipping and decoding agree on the error");
  // After an error the positions may differ, so they are compared only for walks that succeeded.
  if (skipped == 0) Check(skippedTo == decodedTo, "skipping and decoding end at the same place");

  // Strings, nested limits and every scalar reader, for faults only.
  uint64_t ignored = 0;
  Run(bytes, [](ZRCCodedInputStreamState* s, uint8_t m) { Decode(s, m); }, mode, &ignored);
  Run(
      bytes,
      [](ZRCCodedInputStreamState* s, uint8_t m) {
        while (!ZRCCodedInputStreamIsAtEnd(s)) {
          // The mode sets where the rotation starts: 4 gives a sint32, then a skipped field, then
          // a string. The counter is one byte wide and wraps from 255 to 0, which merely jumps
          // from case 3 to case 0.
          switch (m++ % 6) {
          case 0:
            ZRCCodedInputStreamReadRetainedString(s);
            break;
          case 1:
            ZRCCodedInputStreamReadUInt32(s);
            break;
          case 2:
            ZRCCodedInputStreamReadFloat(s);
            break;
          case 3:
            // This limit is not popped, so it bounds the remaining reads of the loop.
            ZRCCodedInputStreamPushLimit(s, ZRCCodedInputStreamReadUInt32(s));
            break;
          case 4:
            ZRCCodedInputStreamReadSInt32(s);
            break;
          default:
            ZRCCodedInputStreamSkipField(s, static_cast<int32_t>(ZRCCodedInputStreamReadUInt32(s)));
            break;
          }
          CheckState(s);
        }
      },
      mode, &ignored);
  return skipped;
}

}  // namespace kvt_fuzz
