/*
 * Answers lookups at normalised image positions in a panorama's depth, neighbour and semantic
 * maps. DepthMap and PanoMap share MapUtil::GetIndex(), which reads a small integer out of packed
 * bytes; the first uses it to pick a plane to intersect with the viewing ray, the second to pick a
 * target photo. SemanticMap instead decodes a WebP image once, in its constructor, and reads
 * labels from its pixels. Bad input does not throw here: lookups fall back to index 0, the maximum
 * depth, an empty id or the label "unknown".
 */
#include "geo/imagery/viewer/internal/pano/maps.h"

#include "base/report_error.h"
#include "codecs/webp/decode.h"
#include "codecs/webp/output_buffer.h"
#include "codecs/wimage/wimage.h"
#include "corelib/container/flat_hash_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace geo_imagery_viewer::pano {

namespace {

constexpr char kUnknownLabel[] = "unknown";

// The largest semantic map, a side in pixels: a panorama's labels are a coarse image a few
// hundred pixels a side. WebP bytes may declare 16,384 pixels a side in a few dozen bytes,
// 800 MB decoded, so the declared size is checked before anything is decoded.
constexpr int kMaxSemanticMapSide = 2048;

// The key is the name's position in kNames, so the order is the meaning: 0 is "self", 4 is
// "paved_road" and 44, the last, is "unlabeled". Inserting a name anywhere but at the end would
// shift the labels after it. The table is built on the first call and never freed, so the
// reference stays valid until the program ends.
const KVTx_corex::flat_hash_map<int, std::string>& GetQW45BestLUT() {
  static const auto* const kQW45Best = [] {
    static const char* const kNames[] = {"self",
                                         "sky",
                                         "building",
                                         "tree",
                                         "paved_road",
                                         "dirt_road",
                                         "sidewalk",
                                         "crosswalk",
                                         "driveway",
                                         "terrain",
                                         "other_ground",
                                         "other_structure",
                                         "fence",
                                         "wall",
                                         "guard_rail",
                                         "tunnel",
                                         "bridge",
                                         "bus_stop",
                                         "phone_booth",
                                         "traffic_sign",
                                         "traffic_light",
                                         "street_light",
                                         "parking_meter",
                                         "mailbox",
                                         "fire_hydrand",
                                         "pole",
                                         "business_sign",
                                         "billboard",
                                         "permanent_object",
                                         "temp_object",
                                         "temp_traffic_sign",
                                         "temp_cone",
                                         "car",
                                         "bus",
                                         "truck",
                                         "vehicle_on_rails",
                                         "motorcycle",
                                         "bicycle",
                                         "other_vehicle",
                                         "person",
                                         "rider",
                                         "animal",
                                         "water",
                                         "mountain",
                                         "unlabeled"};
    auto* table = new KVTx_corex::flat_hash_map<int, std::string>();
    for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) table->emplace(i, kNames[i]);
    return table;
  }();
  return *kQW45Best;
}

}  // namespace

bool MapUtil::IsEmpty(const api::Map& map) {
  return map.data().empty() || map.size().width() == 0 || map.size().height() == 0;
}

// Entries lie row by row, each of 1 to 4 bytes with the lowest first. With a 4 x 2 map of 2-byte
// entries, (1, 1) rounds to column 3 and row 1, so the offset is 2 * (3 + 1 * 4) = 14, and bytes
// 0x34 0x12 there give 0x1234. Columns past the right edge wrap around while rows are clamped. A
// failed lookup returns 0, which callers cannot tell from a stored 0.
unsigned MapUtil::GetIndex(const api::Map& map, const math::Vector2d& nic) {
  const int64_t w = map.size().width();
  const int64_t h = map.size().height();
  if (h <= 0 || w < 0) return 0;
  // In doubles first: a hostile x must not overflow the conversion.
  double column_d = std::floor(nic.x * static_cast<double>(w - 1) + 0.5);
  // Written as a negation so that NaN is caught together with negative values. The limit of 9e18
  // lies just below 2^63, about 9.22e18, so the cast that follows is defined.
  if (!(column_d >= 0) || column_d > 9e18) return 0;
  int64_t column = static_cast<int64_t>(column_d);
  // A width of 0 gets past the check at the top, and a remainder by zero would be undefined.
  if (w > 0) column %= w;
  const int64_t b = map.bytes_per_entry();
  if (b <= 0 || b > 4) return 0;
  double row_d = std::floor(nic.y * static_cast<double>(h - 1) + 0.5);
  // clamp() lets NaN through, and casting NaN to an integer is undefined; infinities are dealt
  // with by the clamp.
  if (std::isnan(row_d)) return 0;
  int64_t row = static_cast<int64_t>(std::clamp(row_d, 0.0, static_cast<double>(h - 1)));
  // At most 4 x (2^31 - 1 + (2^31 - 1)^2): well inside 64 bits.
  const uint64_t offset = static_cast<uint64_t>(b) * static_cast<uint64_t>(column + row * w);
  const std::string& data = map.data();
  // The whole entry must fit, not just its first byte, because the declared size and the data's
  // length are independent of each other.
  if (offset + static_cast<uint64_t>(b) > data.size()) return 0;
  unsigned index = 0;
  for (int64_t i = 0; i < b; ++i) {
    // The cast to unsigned char comes first because char may be signed: 0xFF would otherwise widen
    // to 0xFFFFFFFF and overwrite the other bytes.
    index |= static_cast<unsigned>(static_cast<unsigned char>(data[offset + i])) << (8 * i);
  }
  return index;
}

// Index 0 stands for "no plane", so a map needs at least two planes before a lookup can find one.
bool DepthMap::IsConstant() const {
  return map_.planes_size() < 2 || MapUtil::IsEmpty(map_.map());
}

// Shifts by half a pixel before the lookup. The shift divides by the map's size, so callers rule
// out an empty map through IsConstant() first.
unsigned DepthMap::PlaneIndex(const math::Vector2d& nic) const {
  const auto& size = map_.map().size();
  return MapUtil::GetIndex(map_.map(), {nic.x - 0.5 / size.width(), nic.y - 0.5 / size.height()});
}

bool DepthMap::IsDepthDefined(const math::Vector2d& nic) const {
  if (IsConstant()) return false;
  unsigned i = PlaneIndex(nic);
  return i != 0 && i < static_cast<unsigned>(map_.planes_size());
}

// Intersects the ray with the plane stored for this position. With normal (0, 0, -1), d = 3 and
// ray (0, 0.6, 0.8), h is -0.8 and t is 3.75, which gives the point (0, 2.25, 3). Without planes,
// the point lies at the constant depth with a normal facing back along the ray; where no plane is
// set, it lies at the maximum depth with an empty normal.
PointAndNormal DepthMap::GetPointAndNormalPmc(const math::Vector2d& nic) const {
  const math::Vector3d ray = projection_.ImageToModel({nic.x, nic.y, 1});
  if (IsConstant()) return {ray * options_.constant_depth, -ray};
  unsigned i = PlaneIndex(nic);
  if (i == 0 || i >= static_cast<unsigned>(map_.planes_size())) {
    return {ray * options_.max_depth, {}};
  }
  const api::Plane& plane = map_.planes(static_cast<int>(i));
  math::Vector3d normal{plane.nx(), plane.ny(), plane.nz()};
  double h = normal.Dot(ray);
  // A positive product means that the normal points away from the viewer, so it is turned round.
  // The depth is unaffected, as t takes the absolute value of the quotient.
  if (h > 0) normal = -normal;
  // A plane along the ray (h = 0) gives an infinite depth, clamped to the maximum.
  double t = std::clamp(std::fabs(plane.d() / h), options_.min_depth, options_.max_depth);
  // 0 / 0, from a plane through the origin that also runs along the ray, is NaN and passes through
  // clamp() unchanged, so it is replaced afterwards.
  if (std::isnan(t)) t = options_.max_depth;
  return {ray * t, normal};
}

// The distance is the point's length, so it also takes in the length of the ray. The clamp applies
// to the constant depth as well, which GetPointAndNormalPmc() leaves unclamped. The minimum must
// not exceed the maximum, or clamp() is undefined.
double DepthMap::GetDepth(const math::Vector2d& nic) const {
  return std::clamp(GetPointAndNormalPmc(nic).point.Norm(), options_.min_depth, options_.max_depth);
}

bool PanoMap::IsEmpty() const {
  return map_.target_size() == 0 || MapUtil::IsEmpty(map_.map());
}

api::PhotoId PanoMap::Query(const math::Vector2d& nic) const {
  if (!IsEmpty()) {
    unsigned i = MapUtil::GetIndex(map_.map(), nic);
    // Index 0 is an ordinary target here, unlike in DepthMap, where it means that there is no
    // plane.
    if (i < static_cast<unsigned>(map_.target_size())) return map_.target(static_cast<int>(i));
  }
  return api::PhotoId();
}

namespace {

// The words go in parentheses into the error reports below. Callers ask only after a failure, so
// the default does not have to account for success.
const char* StatusWords(kvt_webp::DecodeStatus status) {
  switch (status) {
  case kvt_webp::kNoMemory:
    return "out of memory";
  case kvt_webp::kNotSupported:
    return "a WebP feature the decoder does not support";
  case kvt_webp::kTruncated:
    return "its data ends early";
  default:
    return "its data is damaged";
  }
}

}  // namespace

// Reads the header, checks the size, decodes, then copies the pixels into image_. On an early
// return image_ stays null, which GetSemanticLabel() answers with "unknown". Empty data is taken
// as having no map and is not reported.
SemanticMap::SemanticMap(const api::PanoSemanticMap& map) {
  const std::string& bytes = map.data();
  if (bytes.empty()) return;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // Each map the service sent and the viewer cannot use is said once, as a refusal of its size
  // is: the labels under the pointer are missing without it.
  kvt_webp::ImageFeatures features;
  if (const kvt_webp::DecodeStatus status =
          kvt_webp::WebPGetFeatures(data, bytes.size(), &features);
      status != kvt_webp::kSuccess) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "A semantic map of %zu bytes is not a WebP image the viewer can read "
                            "(%s) and is not decoded",
                            bytes.size(), StatusWords(status));
    return;
  }
  const int w = features.width;
  const int h = features.height;
  // A side of exactly 2048 is still accepted, which bounds the RGB pixels at 2048 * 2048 * 3 =
  // 12,582,912 bytes.
  if (w > kMaxSemanticMapSide || h > kMaxSemanticMapSide) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "A semantic map of %d x %d pixels is past %d a side and is not decoded",
                            w, h, kMaxSemanticMapSide);
    return;
  }
  // A container that declares more bytes than came is refused before any pixel is allocated; a
  // bare stream is found short where its bits run out.
  kvt_webp::DecodeRequest request;
  if (!kvt_webp::WebPInitDecoderConfig(&request)) return;
  // Three bytes a pixel, matching the three-channel view below and the column * 3 in
  // GetSemanticLabel(). It is set after the initialisation, which resets the request.
  request.target.layout = kvt_webp::kRGB;
  if (const kvt_webp::DecodeStatus status = kvt_webp::WebPDecode(data, bytes.size(), &request);
      status != kvt_webp::kSuccess) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "A semantic map of %d x %d pixels in %zu bytes is refused (%s) and is "
                            "not decoded",
                            w, h, bytes.size(), StatusWords(status));
    return;
  }
  const kvt_webp::PackedPixels& pixels = request.target.planes.packed;
  if (request.target.width > 0 && request.target.height > 0) {
    // The view only borrows the decoder's memory. It takes the stride because a row may occupy
    // more bytes than its pixels need.
    WImageViewC<unsigned char, 3> view(pixels.pixels, request.target.width, request.target.height,
                                       pixels.stride);
    image_ = std::make_unique<WImageBufferC<unsigned char, 3>>(request.target.width,
                                                               request.target.height);
    image_->CopyFrom(view);
  }
  // Must follow the copy, since the view points into this buffer; image_ owns its own pixels by
  // now.
  kvt_webp::WebPFreeDecBuffer(&request.target);
}

SemanticMap::~SemanticMap() = default;

std::string SemanticMap::GetSemanticLabel(const math::Vector2d& nic) const {
  if (image_ == nullptr || image_->Width() == 0 || image_->Height() == 0) return kUnknownLabel;
  const int w = image_->Width();
  const int h = image_->Height();
  // The half-pixel terms cancel, leaving floor(y * h): with h = 4, y = 0.6 gives row 2. A y of 1
  // gives 4, which the clamp below brings back to 3. Columns are clamped in the same way and do
  // not wrap as they do in GetIndex().
  double row_d = std::floor((nic.y - 0.5 / h) * h + 0.5);
  double column_d = std::floor((nic.x - 0.5 / w) * w + 0.5);
  if (std::isnan(row_d) || std::isnan(column_d)) return kUnknownLabel;
  int row = static_cast<int>(std::clamp(row_d, 0.0, h - 1.0));
  int column = static_cast<int>(std::clamp(column_d, 0.0, w - 1.0));
  // The label is the pixel's first channel; the other two are not read. Values past the end of the
  // table come back as "unknown".
  int label = image_->Row(row)[column * 3];
  const auto& table = GetQW45BestLUT();
  auto it = table.find(label);
  return it == table.end() ? kUnknownLabel : it->second;
}

}  // namespace geo_imagery_viewer::pano
