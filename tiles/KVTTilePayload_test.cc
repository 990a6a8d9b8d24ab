#include "platform/additions/data_zlib_additions.h"
#include "platform/foundation/data.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "testing/resource_use.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTMapTileInfo.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileExpirationState.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>
#include <zlib.h>

#include <ctime>

namespace kvt_tile_payload_test {

// Takes a list instead of a C string so that zero bytes inside the data do not end it.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

uint8_t ConstantByte0() {
  const std::string_view hex = KVT_TILE_KEY_CONSTANT;
  return static_cast<uint8_t>(std::stoi(std::string(hex.substr(0, 2)), nullptr, 16));
}

// Loads a key whose working byte 0 is 0xA7, the byte the payload below was XORed with.
void LoadTestKey() {
  uint8_t key[16] = {};
  // Working the key with the constant cancels the constant again: if its first byte were 0x3C, the
  // key byte would be 0x9B, and 0x9B ^ 0x3C = 0xA7. The test thus holds for whatever constant the
  // build uses.
  key[0] = ConstantByte0() ^ 0xA7;
  kvtcore::cachestorage::KVTTileCryptImpl::LoadKey(key, sizeof key);
}

// Made with python3: the client vector tile message
//   coords {zoom 5, x 10, y 12}, tileOptions {vertexResolution 1},
//   labelGroup {field 1000 = 1}, attributes 7
// raw-deflated (zlib, wbits -15) and every byte XORed with 0xA7.
const std::string kWirePayload =
    Bytes({0x44, 0xC5, 0x44, 0xC7, 0xB2, 0x47, 0x35, 0x47, 0xB6, 0xC5, 0xB5,
           0xC7, 0xAB, 0xC5, 0x99, 0xC7, 0x60, 0xFF, 0x67, 0xA9, 0xA7});
// The message without its label group, and the label group's contents.
const std::string kWithoutLabels =
    Bytes({0x0a, 0x06, 0x08, 0x05, 0x10, 0x0a, 0x18, 0x0c, 0x12, 0x02, 0x10, 0x01, 0x70, 0x07});
// 0xC0 0x3E is the varint 8000 = 1000 << 3 | 0, the tag of field 1000 as a varint; 0x01 is its
// value.
const std::string kLabelGroup = Bytes({0xc0, 0x3e, 0x01});

ZRCRef<KVTx_RNVMapTileProto> MapTile(const char* versionId, int32_t paintEpoch) {
  auto mapTile = KVTx_RNVMapTileProto::create();
  auto version = KVTx_RNVMapTileProto_VersionId::create();
  version->setVersionId(versionId);
  mapTile->setVersionId(version);
  mapTile->setPaintEpoch(paintEpoch);
  return mapTile;
}

ZRCRef<KVTx_RNVMapTileResponseHeader> Header(uint32_t edition) {
  auto header = KVTx_RNVMapTileResponseHeader::create();
  header->setTileEdition(edition);
  return header;
}

// Uses the base type, so the record gets vector metadata and KVTInflateTile takes the vector path
// whatever `wire` holds.
ZRCRef<KVTCCachedTile> Record(std::string_view wire) {
  return KVTCacheableTileProto(wire, MapTile("v1", 4).get(), *KVTTileTypeBase(), Header(12).get(),
                               {}, "", 1000);
}

TEST_CASE("a served vector payload decodes into a record with its label group kept apart") {
  LoadTestKey();
  auto record = KVTCacheableTileProto(kWirePayload, MapTile("v7", 42).get(), *KVTTileTypeBase(),
                                      Header(31).get(), {5, 6}, "DE", 123456);
  const KVTCTileMetadata* metadata = record->tileMetadata();
  CHECK(metadata->versionId() == "v7");
  CHECK(metadata->majorEpoch() == 42);
  CHECK(metadata->validationTime() == 123456);
  CHECK(metadata->legalCountry() == "DE");
  CHECK(metadata->experimentIdArray()->count() == 2);
  CHECK(metadata->vectorTileMetadata()->tileEdition() == 31);
  CHECK(metadata->vectorTileMetadata()->perTileEpoch() == -1);
  CHECK(record->wireTile() == kWirePayload);

  // What the cache stores reads back to the same record and decodes the same way.
  auto stored = KVTCCachedTile::create();
  // Goes through the serialised bytes, so a field that is set but not written out would show up
  // here.
  REQUIRE(stored->mergeFromData(record->data()->view(), nullptr, nullptr));
  auto tile = KVTInflateTile(*stored, KVTTileDecodeOptionsForWireData());
  REQUIRE(tile);
  const KVTCVectorTile* vector = tile->vectorTile();
  REQUIRE(vector != nullptr);
  const KVTx_LQVCClientVectorTile* paint = vector->paintTile();
  CHECK(paint->coords()->zoom() == 5);
  CHECK(paint->coords()->x() == 10);
  CHECK(paint->coords()->y() == 12);
  CHECK(paint->tileOptions()->vertexResolution() == 1);
  CHECK(paint->attributes() == 7);
  // The label group was cut out before the parse, so the parsed tile must not know of it.
  CHECK_FALSE(paint->hasLabelGroup());
  // Here wireTile is the inflated message of 14 bytes, without the five of the label field: tag,
  // length and three of content.
  CHECK(vector->wireTile() == kWithoutLabels);
  CHECK(vector->labelGroupData() == kLabelGroup);
  CHECK(tile->tileMetadata()->versionId() == "v7");

  // A key that does not match gives no tile rather than a wrong one.
  kvtcore::cachestorage::KVTTileCryptImpl::ClearKey();
  CHECK_FALSE(KVTInflateTile(*stored, KVTTileDecodeOptionsForWireData()));
  // ClearKey acts on the whole process, so the key is put back for whatever runs next.
  LoadTestKey();
}

TEST_CASE("damaged payloads and records decode to no tile") {
  LoadTestKey();
  struct Case {
    const char* what;
    std::string wire;
  };
  // Each row stops at a different point. Empty bytes are refused before inflation, a cut stream
  // must not pass off its partial output as a tile, and a complete stream is still refused when
  // bytes follow it.
  const Case cases[] = {
      {"empty", ""},
      {"not deflate", std::string(40, '\x55')},
      {"cut short", kWirePayload.substr(0, kWirePayload.size() - 4)},
      {"bytes after the stream", kWirePayload + Bytes({0x00, 0x01})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK_FALSE(KVTInflateTile(*Record(c.wire), KVTTileDecodeOptionsForWireData()));
  }
  // A record without metadata or with no known case.
  auto bare = KVTCCachedTile::create();
  // First no metadata at all, then metadata with no case set, which reaches the default branch of
  // KVTInflateTile. The payload itself is good, so only the metadata can be the cause.
  bare->setWireTile(kWirePayload);
  CHECK_FALSE(KVTInflateTile(*bare, KVTTileDecodeOptionsForWireData()));
  bare->setTileMetadata(KVTCTileMetadata::create());
  CHECK_FALSE(KVTInflateTile(*bare, KVTTileDecodeOptionsForWireData()));
}

// A raw deflate stream of zeros at least `compressedSize` bytes long (zeros deflate about
// 1,000 to 1), XORed with the test key's byte as the service would send it.
std::string Bomb(size_t compressedSize) {
  z_stream stream{};
  // Negative window bits make zlib write a raw stream without header or checksum, the form the
  // decoder expects.
  REQUIRE(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  int flush = Z_NO_FLUSH;
  do {
    // Input goes in by rounds of 1 MiB, each adding about 1 KiB of output, so a 200 KiB stream
    // takes about 200 rounds. The finishing round adds no input and writes out what zlib still
    // holds.
    if (out.size() >= compressedSize) flush = Z_FINISH;
    // The cast is needed because next_in may be declared non-const; deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(zeros.size());
    // A completely filled buffer may mean that more output is waiting, so the loop repeats until
    // deflate leaves room in it. Stopping sooner would lose part of the stream.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  for (char& c : out) c = static_cast<char>(c ^ 0xA7);
  return out;
}

// Processor seconds this thread has used.
static double PayloadTestThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST_CASE("a payload may inflate only to a bounded multiple of its size") {
  struct Case {
    size_t compressed;
    size_t limit;
  };
  const Case cases[] = {
      {20, kKVTTileMinInflatedLimitBytes},                   // tiny tiles: the floor
      {200 << 10, (200 << 10) * kKVTTileMaxInflationRatio},  // by the ratio
      {size_t{1} << 30, kKVTTileMaxInflatedBytes},           // never past the ceiling
  };
  // 20 * 100 = 2,000 is lifted to the floor of 65,536; 204,800 * 100 = 20,480,000 stands as it is;
  // 1 << 30 is over the threshold at which the ceiling is taken without multiplying.
  for (const Case& c : cases) {
    CAPTURE(c.compressed);
    CHECK(KVTTileInflatedSizeLimit(c.compressed) == c.limit);
  }

  LoadTestKey();
  // At about 1,000 to 1 this would inflate to some 200 MB, ten times the limit for its size.
  const std::string bomb = Bomb(200 << 10);
  // This thread's processor time, which a busy machine does not stretch: refusing takes a few
  // milliseconds, inflating up to the ceiling takes most of a second.
  const double began = PayloadTestThreadCpuSeconds();
  CHECK_FALSE(KVTInflateTile(*Record(bomb), KVTTileDecodeOptionsForWireData()));
  // A null tile alone would not show when inflation stopped; the time tells an early stop by ratio
  // from one at the size limit. Sanitizer builds run slower and get more.
  CHECK(PayloadTestThreadCpuSeconds() - began < (kvt_testing::SanitizerBuild() ? 0.3 : 0.1));
}

TEST_CASE("label group bytes stay bytes when split, and are parsed otherwise") {
  // labelGroupBytes (field 21) holding a label group with one unknown field.
  std::string message = kWithoutLabels + Bytes({0xAA, 0x01, 0x03}) + kLabelGroup;
  // Only the split bit is set, so the message is passed in plain. Field 10 is absent and nothing
  // is cut; the label data comes from labelGroupBytes, which stays on the tile.
  auto split = KVTInflateTile(*Record(message), kKVTTileDecodeOptionSplitLabelGroup);
  REQUIRE(split);
  CHECK(split->vectorTile()->labelGroupData() == kLabelGroup);
  CHECK(split->vectorTile()->paintTile()->hasLabelGroupBytes());
  CHECK_FALSE(split->vectorTile()->paintTile()->hasLabelGroup());

  // With no options the bytes are parsed into a label group that takes their place on the tile.
  auto parsed = KVTInflateTile(*Record(message), 0);
  REQUIRE(parsed);
  CHECK(parsed->vectorTile()->paintTile()->hasLabelGroup());
  CHECK_FALSE(parsed->vectorTile()->paintTile()->hasLabelGroupBytes());

  // Label bytes that do not parse leave the tile as it came.
  std::string bad = kWithoutLabels + Bytes({0xAA, 0x01, 0x02, 0xFF, 0xFF});
  auto kept = KVTInflateTile(*Record(bad), 0);
  REQUIRE(kept);
  CHECK(kept->vectorTile()->paintTile()->hasLabelGroupBytes());
  CHECK(kept->vectorTile()->labelGroupData() == Bytes({0xFF, 0xFF}));
}

TEST_CASE("a group is cut out only where the message can be walked to it") {
  struct Case {
    const char* what;
    std::string message;
    bool found;
  };
  // Field 10 has tag 0x52. In the failing rows that contain it, the walk breaks off before it or
  // at its length: 0x0B opens a group, and 0x52 0x09 claims nine bytes where one is left.
  const Case cases[] = {
      {"present", kWithoutLabels + Bytes({0x52, 0x03}) + kLabelGroup, true},
      {"absent", kWithoutLabels, false},
      {"zero tag", Bytes({0x00, 0x52, 0x00}), false},
      {"length past the end", Bytes({0x08, 0x01, 0x52, 0x09, 0x01}), false},
      {"start group first", Bytes({0x0B, 0x52, 0x00}), false},
      {"unterminated varint", Bytes({0x08, 0xFF, 0xFF}), false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    auto cut = KVTExtractGroupFromTileProtoData(c.message, 10);
    // REQUIRE rather than CHECK, as the contents are compared below only when there was a cut.
    REQUIRE(cut.has_value() == c.found);
    if (cut) {
      CHECK(cut->first == kLabelGroup);
      CHECK(cut->second == kWithoutLabels);
    }
  }
}

TEST_CASE("legacy image bytes round-trip and damaged ones give no tile") {
  // Made with python3: struct.pack(">IiiiiI", 0x44524154, 9, 77, 256, 256, 3) + b"abc".
  const std::string legacy =
      Bytes({0x44, 0x52, 0x41, 0x54, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x4D, 0x00, 0x00,
             0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63});
  auto entry = KVTx_RNVMapTileDataProto::create();
  entry->setTileData("abc");
  CHECK(KVTGenerateLegacyData(*entry, *KVTTileTypeSatellite(), 256, Header(77).get()) == legacy);
  const auto coords = KVTTileCoords::initWithZoom(3, 1, 2);
  auto tile = KVTImageTileFromLegacyData(legacy, 0, KVTTileTypeSatellite(), coords);
  REQUIRE(tile);
  CHECK(tile->data() == "abc");
  CHECK(tile->dataVersion() == 77);
  CHECK(tile->tileEdgeLength() == 256);
  // The legacy layout has no word for an epoch, so the tile reports -1.
  CHECK(tile->majorEpoch() == -1);
  CHECK(tile->description().find("majorEpoch:-1") != std::string::npos);

  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string edges = legacy;
  // Bytes 16 to 19 hold the second edge length, which becomes 0x0102 = 258 against 256 in the
  // first.
  edges[19] = 0x02;
  std::string old = legacy;
  // Last byte of the version word, turning 9 into 8.
  old[7] = 0x08;
  std::string negative = legacy;
  // Top byte of the length word: 0xFF000003 is negative when read as a signed number.
  negative[20] = '\xFF';
  std::string oversized = legacy;
  // Claims four data bytes where three follow, the smallest overrun there can be.
  oversized[23] = 0x04;
  const Case bad[] = {
      {"unequal edge lengths", edges},
      {"format too old", old},
      {"wrong magic", "DRAU" + legacy.substr(4)},
      {"negative length", negative},
      {"length past the end", oversized},
      {"ends inside the header", legacy.substr(0, 14)},
      {"empty", ""},
  };
  for (const Case& c : bad) {
    CAPTURE(c.what);
    CHECK_FALSE(KVTImageTileFromLegacyData(c.bytes, 0, KVTTileTypeSatellite(), coords));
  }

  // Legacy vector bytes: the edition and 0xFFFFFFFF, then the bytes as served.
  CHECK(KVTGenerateLegacyData(*entry, *KVTTileTypeBase(), 256, Header(258).get()) ==
        Bytes({0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'}));
}

TEST_CASE("image records decode to image tiles with their copyrights split off") {
  std::string payload;
  KVTMapTileInfoAppendCopyrightData({"Map data A"}, {"Imagery B", "Imagery C"}, 2025, &payload);
  payload += "PNGDATA";
  const auto coords = KVTTileCoords::initWithZoom(4, 3, 2);

  auto record = KVTCacheableTileProto(payload, MapTile("v2", 9).get(), *KVTTileTypeSatellite(),
                                      Header(5).get(), {}, "", 77);
  auto decoded = KVTInflateTile(*record, KVTTileDecodeOptionsForWireData());
  REQUIRE(decoded);
  auto tile = KVTImageTileFromTileProto(*decoded, coords, kKVTTileServiceFlagExtractMapCopyrights,
                                        KVTTileTypeSatellite());
  REQUIRE(tile);
  CHECK(tile->data() == "PNGDATA");
  CHECK(tile->dataVersion() == 5);
  CHECK(tile->majorEpoch() == 9);
  CHECK(tile->versionID() == "v2");
  CHECK(tile->mapDataCopyrights() == std::vector<std::string>{"Map data A"});
  CHECK(tile->imageryCopyrights() == std::vector<std::string>{"Imagery B", "Imagery C"});
  CHECK(tile->copyrightYear() == 2025);
  CHECK(tile->expirationState()->validationTime() == 77);

  // Without the service flag the copyrights stay unread; without an epoch it is -1.
  auto plain =
      KVTCacheableTileProto(payload, nullptr, *KVTTileTypeSatellite(), Header(5).get(), {}, "", 77);
  auto quiet =
      KVTImageTileFromTileProto(*KVTInflateTile(*plain, 0), coords, 0, KVTTileTypeSatellite());
  REQUIRE(quiet);
  CHECK(quiet->majorEpoch() == -1);
  CHECK(quiet->mapDataCopyrights().empty());
  CHECK(quiet->copyrightYear() == 0);
}

TEST_CASE("tile info blocks split off, and blocks that cannot be read leave the bytes whole") {
  std::string written;
  // A year alone is not enough to write a block.
  KVTMapTileInfoAppendCopyrightData({}, {}, 2025, &written);
  CHECK(written.empty());

  // A compressed block (negative length) holding the same message.
  std::string plain;
  KVTMapTileInfoAppendCopyrightData({"M"}, {}, 0, &plain);
  // Drops the five bytes of "LTIP\n" and the four of the length word, leaving the bare message.
  const std::string body = plain.substr(9);
  auto compressed = KVTx_hbx_dataByDeflatingBytes(body.data(), body.size(), nullptr);
  // The sign marks compression and the magnitude is the stored size: 12 compressed bytes would be
  // written as -12, or 0xFFFFFFF4.
  const auto length = static_cast<uint32_t>(-static_cast<int32_t>(compressed->length()));
  std::string zipped =
      "LTIP\n" +
      Bytes({static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
             static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}) +
      std::string(compressed->view()) + "IMG";
  KVTMapTileInfo info;
  CHECK(info.extractMapTileInfoAndImageData(zipped) == "IMG");
  CHECK(info.extractMapDataCopyrights() == std::vector<std::string>{"M"});
  // The block was written with year 0, which reads back as -1, the same as when there is no block.
  CHECK(info.extractCopyrightYear() == -1);

  struct Case {
    const char* what;
    std::string bytes;
  };
  // The rows fail at successive steps: prefix, length word, block bounds, then content. 0x80000000
  // is the one negative length whose negation does not fit in 32 signed bits, and 0xFFFFFFFE
  // announces two compressed bytes that do not inflate.
  const Case whole[] = {
      {"no prefix", "PNG..."},
      {"short length word", "LTIP\n" + Bytes({0, 0})},
      {"block past the end", "LTIP\n" + Bytes({0, 0, 1, 0, 1, 2})},
      {"negative block past the end", "LTIP\n" + Bytes({0x80, 0, 0, 0, 1})},
      {"block does not parse", "LTIP\n" + Bytes({0, 0, 0, 2, 0xFF, 0xFF}) + "IMG"},
      {"block does not inflate", "LTIP\n" + Bytes({0xFF, 0xFF, 0xFF, 0xFE, 1, 2}) + "IMG"},
  };
  for (const Case& c : whole) {
    CAPTURE(c.what);
    // A new object for each row, so nothing read from one row can answer for the next.
    KVTMapTileInfo split;
    CHECK(split.extractMapTileInfoAndImageData(c.bytes) == c.bytes);
    CHECK(split.extractImageryCopyrights().empty());
    CHECK(split.extractCopyrightYear() == -1);
  }
}

}  // namespace kvt_tile_payload_test
