#pragma once

// Whole-buffer compression with zlib: gzip, zlib-wrapped and raw deflate streams out; zlib or
// gzip (told apart by their headers) and raw deflate streams in. Every function returns a new
// buffer, or null on failure with the reason in `*error` when `error` is not null. Null or
// empty input returns null without touching `*error`. No state survives a call, so any thread
// may call any function at any time.
//
// Inflation stops at a maximum output size, so that a small hostile stream cannot expand into
// all of memory; it fails with kHBXNSDataZlibErrorInternal and Z_MEM_ERROR under
// kHBXNSDataZlibErrorKey.

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <cstddef>
#include <memory>
#include <optional>

inline constexpr char kHBXNSDataZlibErrorDomain[] = "com.orbano.Maps.HBXNSDataZlibErrorDomain";
// User-info keys: zlib's return value (a signed integer), and the count of input bytes left
// after the end of the compressed stream (an unsigned integer).
inline constexpr char kHBXNSDataZlibErrorKey[] = "HBXNSDataZlibErrorKey";
inline constexpr char kHBXNSDataZlibRemainingBytesKey[] = "HBXNSDataZlibRemainingBytesKey";

enum HBXNSDataZlibError : int {
  // The input is longer than 4,294,967,295 bytes.
  kHBXNSDataZlibErrorGreaterThan32BitsToCompress = 1024,
  // zlib failed, while setting up or while streaming.
  kHBXNSDataZlibErrorInternal = 1025,
  // The compressed stream ended before the input did.
  kHBXNSDataZlibErrorDataRemaining = 1026,
};

enum class HBXZlibCompressionMode : int { kZlib = 0, kGzip = 1, kRawDeflate = 2 };

inline constexpr size_t kHBXDefaultMaxInflatedSize = size_t{256} << 20;

// A bound of inflation by the input: with `maxRatio` non-zero, the output may at no point
// exceed `maxRatio` bytes per input byte read so far, once it is past `floorBytes`; the stream
// fails like one past the maximum size. Deflate reaches about 1,000:1, and zlib inflates such
// runs at only tens of MB a second, so a bomb checked only against the maximum size costs
// seconds; checked as it goes, it is refused after about `floorBytes` of output.
struct HBXInflateRatioBound {
  size_t maxRatio = 0;
  size_t floorBytes = 0;
};

// Compression. `level` is zlib's: -1 is the default level, other values are clamped to 1..9
// (so 0 does not mean "store").
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByGzippingBytes(const void* bytes, size_t length,
                             std::optional<platform::foundation::Error>* error);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByGzippingData(const std::shared_ptr<platform::foundation::Data>& data,
                            std::optional<platform::foundation::Error>* error);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByGzippingBytes(const void* bytes, size_t length, int level,
                             std::optional<platform::foundation::Error>* error);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByGzippingData(const std::shared_ptr<platform::foundation::Data>& data, int level,
                            std::optional<platform::foundation::Error>* error);

std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByDeflatingBytes(const void* bytes, size_t length,
                              std::optional<platform::foundation::Error>* error);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByDeflatingData(const std::shared_ptr<platform::foundation::Data>& data,
                             std::optional<platform::foundation::Error>* error);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByDeflatingBytes(const void* bytes, size_t length, int level,
                              std::optional<platform::foundation::Error>* error);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByDeflatingData(const std::shared_ptr<platform::foundation::Data>& data, int level,
                             std::optional<platform::foundation::Error>* error);

std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByRawDeflatingBytes(const void* bytes, size_t length,
                                 std::optional<platform::foundation::Error>* error);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByRawDeflatingData(const std::shared_ptr<platform::foundation::Data>& data,
                                std::optional<platform::foundation::Error>* error);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByRawDeflatingBytes(const void* bytes, size_t length, int level,
                                 std::optional<platform::foundation::Error>* error);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByRawDeflatingData(const std::shared_ptr<platform::foundation::Data>& data, int level,
                                std::optional<platform::foundation::Error>* error);

// Inflation of a zlib or gzip stream (detected), or of a raw deflate stream. The input must be
// exactly one stream: bytes after its end fail with kHBXNSDataZlibErrorDataRemaining.
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByInflatingBytes(const void* bytes, size_t length,
                              std::optional<platform::foundation::Error>* error,
                              size_t maxOutputSize = kHBXDefaultMaxInflatedSize);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByInflatingData(const std::shared_ptr<platform::foundation::Data>& data,
                             std::optional<platform::foundation::Error>* error,
                             size_t maxOutputSize = kHBXDefaultMaxInflatedSize);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByRawInflatingBytes(const void* bytes, size_t length,
                                 std::optional<platform::foundation::Error>* error,
                                 size_t maxOutputSize = kHBXDefaultMaxInflatedSize);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByRawInflatingBytes(const void* bytes, size_t length,
                                 std::optional<platform::foundation::Error>* error,
                                 size_t maxOutputSize, HBXInflateRatioBound ratioBound);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByRawInflatingData(const std::shared_ptr<platform::foundation::Data>& data,
                                std::optional<platform::foundation::Error>* error,
                                size_t maxOutputSize = kHBXDefaultMaxInflatedSize);

// The two workers behind all of the above.
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByCompressingBytes(const void* bytes, size_t length, int level,
                                HBXZlibCompressionMode mode,
                                std::optional<platform::foundation::Error>* error);
std::shared_ptr<platform::foundation::Data>
KVTx_hbx_dataByInflatingBytes(const void* bytes, size_t length, bool isRawData,
                              std::optional<platform::foundation::Error>* error,
                              size_t maxOutputSize = kHBXDefaultMaxInflatedSize,
                              HBXInflateRatioBound ratioBound = {});
