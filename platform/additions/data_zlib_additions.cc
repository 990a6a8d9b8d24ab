/*
 * Compresses and inflates whole buffers through two worker functions; the remaining public
 * functions just choose a format, a level or limits and forward to them. Each worker checks the
 * input, sets up a zlib stream over it, and loops: make room in the output, let zlib fill it,
 * count what was written. The buffer is longer than its contents during the loop and is cut to the
 * produced count at the end. Once set up, a stream is closed on every way out, and an output that
 * failed is dropped, not returned in part.
 */
#include "platform/additions/data_zlib_additions.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::kLocalizedDescriptionKey;
using platform::foundation::MutableData;
using platform::foundation::SetError;

namespace {

// zlib counts available input in a 32-bit uInt, so this check must come before the casts to uInt,
// which would otherwise drop the high bits.
constexpr size_t kMaxInputLength = UINT32_MAX;
// The smallest step the output grows by, so that tiny inputs do not grow byte by byte.
constexpr size_t kMinGrowth = 1024;

// The error code is the same for all zlib failures; the particular status travels in the info
// dictionary. A null message leaves the description out, because a std::string cannot be built
// from null.
Error ZlibError(int code, const char* message = nullptr) {
  Dictionary info{{kHBXNSDataZlibErrorKey, static_cast<int64_t>(code)}};
  if (message != nullptr) info.emplace(kLocalizedDescriptionKey, std::string(message));
  return Error(kHBXNSDataZlibErrorDomain, kHBXNSDataZlibErrorInternal, std::move(info));
}

// Carries no zlib status, as it is raised before zlib is called.
Error TooLongError() {
  return Error(kHBXNSDataZlibErrorDomain, kHBXNSDataZlibErrorGreaterThan32BitsToCompress);
}

// The output grows in place: zlib writes straight into the buffer's spare room, which grows
// to `target` bytes (at least one more than now) when it runs out.
void Grow(MutableData& out, size_t produced, size_t target) {
  // The extra byte guarantees that the next zlib call has room to write; with none, the loops
  // could not advance. Callers work out next_out again after growing, since the bytes may have
  // moved.
  out.setLength(std::max(target, produced + 1));
}

// zlib encodes the format in this number: 15 is the largest window (32 KB) with a zlib wrapper,
// adding 16 asks for a gzip wrapper, and a negative value means no wrapper at all.
int WindowBits(HBXZlibCompressionMode mode) {
  switch (mode) {
  case HBXZlibCompressionMode::kZlib:
    return 15;
  case HBXZlibCompressionMode::kGzip:
    return 15 + 16;
  case HBXZlibCompressionMode::kRawDeflate:
    return -15;
  }
  return 0;  // not a mode: deflateInit2 refuses it
}

// With LengthOf, turns a null buffer into null bytes of length 0, which the workers treat as empty
// input.
const uint8_t* BytesOf(const std::shared_ptr<Data>& data) {
  return data == nullptr ? nullptr : data->bytes();
}

size_t LengthOf(const std::shared_ptr<Data>& data) {
  return data == nullptr ? 0 : data->length();
}

}  // namespace

// Compresses in one pass with all the input available from the start. The output begins at a guess
// and is enlarged if the data turns out to compress poorly.
std::shared_ptr<Data> KVTx_hbx_dataByCompressingBytes(const void* bytes, size_t length, int level,
                                                      HBXZlibCompressionMode mode,
                                                      std::optional<Error>* error) {
  if (bytes == nullptr || length == 0) return nullptr;
  if (length > kMaxInputLength) {
    SetError(error, TooLongError());
    return nullptr;
  }
  // -1 has to skip the clamp, which would turn it into 1, the fastest level. Otherwise 0 becomes 1
  // and 12 becomes 9.
  if (level != Z_DEFAULT_COMPRESSION) level = std::clamp(level, 1, 9);

  // Zeroing matters: null allocator fields make zlib use its default allocation functions.
  z_stream stream{};
  int status = deflateInit2(&stream, level, Z_DEFLATED, WindowBits(mode), 8, Z_DEFAULT_STRATEGY);
  if (status != Z_OK) {
    SetError(error, ZlibError(status));
    return nullptr;
  }
  // The cast only satisfies zlib's non-const field; deflate does not write to its input.
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
  stream.avail_in = static_cast<uInt>(length);

  auto out = MutableData::create(0);
  // Guesses that data shrinks to a quarter: 10,000 bytes start with 2,500 of output, while 2,000
  // bytes get the minimum of 1,024.
  out->setLength(std::max(length / 4, kMinGrowth));
  size_t produced = 0;
  for (;;) {
    if (produced == out->length()) {
      // Out of the first guess: the bound covers the whole stream, so this happens once.
      Grow(*out, produced, deflateBound(&stream, static_cast<uLong>(length)));
    }
    // avail_out is a uInt as well, so a larger space is offered in portions; the next pass
    // continues in the same buffer without growing it.
    const size_t room = std::min<size_t>(out->length() - produced, UINT_MAX);
    stream.next_out = out->mutableBytes() + produced;
    stream.avail_out = static_cast<uInt>(room);
    // Z_FINISH says no more input will come. Z_OK then means that the output space ran out before
    // the stream was complete, so the loop goes round again.
    status = deflate(&stream, Z_FINISH);
    // zlib lowers avail_out by what it wrote: with room for 1,024 and 24 left over, 1,000 bytes
    // were produced.
    produced += room - stream.avail_out;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) {
      deflateEnd(&stream);
      SetError(error, ZlibError(status));
      return nullptr;
    }
  }
  deflateEnd(&stream);
  // Cuts off the unused tail, which would otherwise be returned as part of the stream.
  out->setLength(produced);
  return out;
}

// Inflates step by step, checking the output against both limits as it grows. The loop only
// records why it stopped; the checks after it turn that into a result, and their order matters.
std::shared_ptr<Data> KVTx_hbx_dataByInflatingBytes(const void* bytes, size_t length,
                                                    bool isRawData, std::optional<Error>* error,
                                                    size_t maxOutputSize,
                                                    HBXInflateRatioBound ratioBound) {
  if (bytes == nullptr || length == 0) return nullptr;
  if (length > kMaxInputLength) {
    // Reported, not silent: callers tell failure by the error alone.
    SetError(error, TooLongError());
    return nullptr;
  }

  z_stream stream{};
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
  stream.avail_in = static_cast<uInt>(length);
  // 15 + 32: the window of a zlib or a gzip stream, whichever header comes.
  int status = inflateInit2(&stream, isRawData ? -15 : 15 + 32);
  if (status != Z_OK) {
    SetError(error, ZlibError(status));
    return nullptr;
  }

  // One byte beyond the maximum tells a stream that would exceed it from one that fills it.
  const size_t limit = maxOutputSize == SIZE_MAX ? SIZE_MAX : maxOutputSize + 1;
  auto out = MutableData::create(0);
  // Starts at four times the input but at least 1,024 bytes, and not beyond the limit: with a
  // maximum of 10 the buffer is 11 bytes.
  out->setLength(std::min(std::max(length * 4, kMinGrowth), limit));
  size_t produced = 0;
  bool pastRatio = false;
  for (;;) {
    if (produced == out->length()) {
      // The status is still Z_OK here; the size check after the loop reports this case.
      if (produced >= limit) break;  // more output than allowed
      // Doubles until the limit is near. With a limit of 5,001 and a start of 1,024, the sizes are
      // 2,048, 4,096, then 5,001. Comparing with half the limit also keeps produced * 2 from
      // overflowing.
      Grow(*out, produced, produced > limit / 2 ? limit : produced * 2);
    }
    size_t room = std::min<size_t>(out->length() - produced, UINT_MAX);
    // Small steps, so the ratio is checked before a bomb has written much.
    if (ratioBound.maxRatio != 0)
      room = std::min(room, std::max(ratioBound.floorBytes, kMinGrowth));
    stream.next_out = out->mutableBytes() + produced;
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    // avail_in counts down as zlib reads, so the difference is the input used so far.
    const size_t consumed = length - stream.avail_in;
    // Dividing avoids an overflow that multiplying consumed by maxRatio could cause. With a ratio
    // of 100, a floor of 1,000 and 50 bytes consumed, 5,099 bytes of output pass (50 is below 51)
    // and 5,100 fail. This comes before the status test, so a stream that ends on this very step
    // is refused too.
    if (ratioBound.maxRatio != 0 && produced > ratioBound.floorBytes &&
        produced / ratioBound.maxRatio >= consumed + 1) {
      pastRatio = true;
      break;
    }
    // With room to write, Z_BUF_ERROR means the input ran out before the stream ended.
    if (status != Z_OK) break;
  }

  // Tested first because the status may be Z_OK or Z_STREAM_END at this point and would not show
  // the reason.
  if (pastRatio) {
    inflateEnd(&stream);
    SetError(error, ZlibError(Z_MEM_ERROR,
                              ("inflated data exceeds " + std::to_string(ratioBound.maxRatio) +
                               " times its compressed size")
                                  .c_str()));
    return nullptr;
  }
  // Must precede the status test, since a stream can end properly on the one extra byte. With a
  // maximum of 1,000, output of 1,000 bytes passes and 1,001 is refused.
  if (produced > maxOutputSize) {
    inflateEnd(&stream);
    SetError(error, ZlibError(Z_MEM_ERROR, ("inflated data exceeds the limit of " +
                                            std::to_string(maxOutputSize) + " bytes")
                                               .c_str()));
    return nullptr;
  }
  // Damaged data, input that stops early and a stream needing a preset dictionary all end up here,
  // with zlib's own status in the error.
  if (status != Z_STREAM_END) {
    const char* message = stream.msg;
    // Built before inflateEnd so that zlib's message, which may be null, is copied while the
    // stream is still open.
    Error failure = ZlibError(status, message);
    inflateEnd(&stream);
    SetError(error, std::move(failure));
    return nullptr;
  }
  const uInt remaining = stream.avail_in;
  inflateEnd(&stream);
  // inflate stops at the end of the first stream, so a second gzip member joined to the first
  // counts as remaining bytes, and the inflated output is discarded.
  if (remaining > 0) {
    SetError(error, Error(kHBXNSDataZlibErrorDomain, kHBXNSDataZlibErrorDataRemaining,
                          {{kHBXNSDataZlibRemainingBytesKey, static_cast<uint64_t>(remaining)}}));
    return nullptr;
  }
  out->setLength(produced);
  return out;
}

// The overloads without a level pass Z_DEFAULT_COMPRESSION, which the worker leaves unclamped.
std::shared_ptr<Data> KVTx_hbx_dataByGzippingBytes(const void* bytes, size_t length,
                                                   std::optional<Error>* error) {
  return KVTx_hbx_dataByCompressingBytes(bytes, length, Z_DEFAULT_COMPRESSION,
                                         HBXZlibCompressionMode::kGzip, error);
}

// The Data overloads unwrap the buffer and forward, so a null pointer gives the same silent null
// as empty input.
std::shared_ptr<Data> KVTx_hbx_dataByGzippingData(const std::shared_ptr<Data>& data,
                                                  std::optional<Error>* error) {
  return KVTx_hbx_dataByGzippingBytes(BytesOf(data), LengthOf(data), error);
}

std::shared_ptr<Data> KVTx_hbx_dataByGzippingBytes(const void* bytes, size_t length, int level,
                                                   std::optional<Error>* error) {
  return KVTx_hbx_dataByCompressingBytes(bytes, length, level, HBXZlibCompressionMode::kGzip,
                                         error);
}

std::shared_ptr<Data> KVTx_hbx_dataByGzippingData(const std::shared_ptr<Data>& data, int level,
                                                  std::optional<Error>* error) {
  return KVTx_hbx_dataByGzippingBytes(BytesOf(data), LengthOf(data), level, error);
}

// Despite the plain name, the result has a zlib header and checksum; the raw functions below leave
// both out.
std::shared_ptr<Data> KVTx_hbx_dataByDeflatingBytes(const void* bytes, size_t length,
                                                    std::optional<Error>* error) {
  return KVTx_hbx_dataByCompressingBytes(bytes, length, Z_DEFAULT_COMPRESSION,
                                         HBXZlibCompressionMode::kZlib, error);
}

std::shared_ptr<Data> KVTx_hbx_dataByDeflatingData(const std::shared_ptr<Data>& data,
                                                   std::optional<Error>* error) {
  return KVTx_hbx_dataByDeflatingBytes(BytesOf(data), LengthOf(data), error);
}

std::shared_ptr<Data> KVTx_hbx_dataByDeflatingBytes(const void* bytes, size_t length, int level,
                                                    std::optional<Error>* error) {
  return KVTx_hbx_dataByCompressingBytes(bytes, length, level, HBXZlibCompressionMode::kZlib,
                                         error);
}

std::shared_ptr<Data> KVTx_hbx_dataByDeflatingData(const std::shared_ptr<Data>& data, int level,
                                                   std::optional<Error>* error) {
  return KVTx_hbx_dataByDeflatingBytes(BytesOf(data), LengthOf(data), level, error);
}

// A raw stream has no header to recognise it by, so it must be read back with the raw inflating
// functions, not the detecting ones.
std::shared_ptr<Data> KVTx_hbx_dataByRawDeflatingBytes(const void* bytes, size_t length,
                                                       std::optional<Error>* error) {
  return KVTx_hbx_dataByCompressingBytes(bytes, length, Z_DEFAULT_COMPRESSION,
                                         HBXZlibCompressionMode::kRawDeflate, error);
}

std::shared_ptr<Data> KVTx_hbx_dataByRawDeflatingData(const std::shared_ptr<Data>& data,
                                                      std::optional<Error>* error) {
  return KVTx_hbx_dataByRawDeflatingBytes(BytesOf(data), LengthOf(data), error);
}

std::shared_ptr<Data> KVTx_hbx_dataByRawDeflatingBytes(const void* bytes, size_t length, int level,
                                                       std::optional<Error>* error) {
  return KVTx_hbx_dataByCompressingBytes(bytes, length, level, HBXZlibCompressionMode::kRawDeflate,
                                         error);
}

std::shared_ptr<Data> KVTx_hbx_dataByRawDeflatingData(const std::shared_ptr<Data>& data, int level,
                                                      std::optional<Error>* error) {
  return KVTx_hbx_dataByRawDeflatingBytes(BytesOf(data), LengthOf(data), level, error);
}

// Leaves the ratio bound at its default, whose maxRatio of 0 turns that check off; only the
// maximum size applies.
std::shared_ptr<Data> KVTx_hbx_dataByInflatingBytes(const void* bytes, size_t length,
                                                    std::optional<Error>* error,
                                                    size_t maxOutputSize) {
  // The added false both selects the worker overload of the same name and asks for header
  // detection.
  return KVTx_hbx_dataByInflatingBytes(bytes, length, false, error, maxOutputSize);
}

std::shared_ptr<Data> KVTx_hbx_dataByInflatingData(const std::shared_ptr<Data>& data,
                                                   std::optional<Error>* error,
                                                   size_t maxOutputSize) {
  return KVTx_hbx_dataByInflatingBytes(BytesOf(data), LengthOf(data), false, error, maxOutputSize);
}

// Passing true makes the worker expect bare deflate data, so a zlib or gzip header would be read
// as compressed data.
std::shared_ptr<Data> KVTx_hbx_dataByRawInflatingBytes(const void* bytes, size_t length,
                                                       std::optional<Error>* error,
                                                       size_t maxOutputSize) {
  return KVTx_hbx_dataByInflatingBytes(bytes, length, true, error, maxOutputSize);
}

// Of the forwarding functions, this one alone lets the caller set a ratio bound; the maximum size
// still applies beside it.
std::shared_ptr<Data> KVTx_hbx_dataByRawInflatingBytes(const void* bytes, size_t length,
                                                       std::optional<Error>* error,
                                                       size_t maxOutputSize,
                                                       HBXInflateRatioBound ratioBound) {
  return KVTx_hbx_dataByInflatingBytes(bytes, length, true, error, maxOutputSize, ratioBound);
}

std::shared_ptr<Data> KVTx_hbx_dataByRawInflatingData(const std::shared_ptr<Data>& data,
                                                      std::optional<Error>* error,
                                                      size_t maxOutputSize) {
  return KVTx_hbx_dataByInflatingBytes(BytesOf(data), LengthOf(data), true, error, maxOutputSize);
}
