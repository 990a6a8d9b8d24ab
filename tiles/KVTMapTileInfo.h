#pragma once

// KVTMapTileInfo: the copyright block an image tile may carry in front of its image bytes.
//
//   "LTIP\n", big-endian int32 L, abs(L) bytes of a serialised map tile info message
//   (zlib- or gzip-compressed when L is negative), then the image bytes.
//
// Bytes without the prefix, and bytes whose block cannot be read (a short length word, a block
// running past the end, a block that does not inflate or parse), are image bytes as a whole:
// the tile then simply has no copyrights. The writer never compresses.
//
// Threads: one object is made and read by one image tile initialiser.

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class KVTx_RNVMapTileInfoProto;

// Inflated tile info blocks larger than this are refused (copyrights are a few hundred bytes).
inline constexpr size_t kKVTMapTileInfoMaxInflatedBytes = size_t{1} << 20;

// Appends the block for these copyrights to `output`; nothing when both arrays are empty.
void KVTMapTileInfoAppendCopyrightData(const std::vector<std::string>& mapDataCopyrights,
                                       const std::vector<std::string>& imageryCopyrights,
                                       int32_t year, std::string* output);

class KVTMapTileInfo {
 public:
  KVTMapTileInfo();
  ~KVTMapTileInfo();

  // Keeps the parsed tile info of `bytes` and returns the image bytes (a view into `bytes`).
  std::string_view extractMapTileInfoAndImageData(std::string_view bytes);

  // Empty without tile info.
  std::vector<std::string> extractMapDataCopyrights() const;
  std::vector<std::string> extractImageryCopyrights() const;
  // The year when present and non-zero, else -1.
  int32_t extractCopyrightYear() const;

  KVTx_RNVMapTileInfoProto* tileInfoProto() const { return tileInfoProto_.get(); }
  void setTileInfoProto(ZRCRef<KVTx_RNVMapTileInfoProto> proto);

 private:
  ZRCRef<KVTx_RNVMapTileInfoProto> tileInfoProto_;
};
