/*
 * Holds a set of metadata messages, a string dictionary, zoom extras and grades as one constant
 * object that is compared, hashed and printed by content. Objects come from the factory, which
 * moves its arguments into the constructor. isEqual and hash read the same seven fields and must
 * be changed together, or equal objects could hash differently. The categorical search and transit
 * vehicle metadata are in neither, so objects that differ only there are equal.
 */
#include "tiles/KVTRenderOpInfo.h"

#include "platform_messages/message.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"

#include <cstdio>
#include <functional>

// Initialized at compile time, so a class check works even while other static objects are still
// being constructed.
constinit const platform::foundation::ObjectClass KVTRenderOpInfo::kClass{
    "KVTRenderOpInfo", &platform::foundation::Object::kClass};

namespace kvt_render_op_info {

// Floats hash by value, with +0 and -0 alike since they compare equal.
size_t FloatHash(float v) {
  return v == 0.0f ? 0 : std::hash<float>{}(v);
}

// An absent message gives 0, which leaves the XOR in hash() unchanged.
size_t MessageHash(const KVTx_ZRCMessage* m) {
  return m == nullptr ? 0 : static_cast<size_t>(m->hash());
}

// Multiplying by 31 at each step makes the result depend on iteration order and on which string is
// key and which is value, so equal dictionaries must iterate in the same order. An empty
// dictionary gives 0 just like an absent one; isEqual still tells them apart.
size_t DictionaryHash(const std::optional<KVTMapsAPIMetadata>& d) {
  if (!d.has_value()) return 0;
  size_t h = d->size();
  for (const auto& [key, value] : *d) {
    h = h * 31 + std::hash<std::string>{}(key);
    h = h * 31 + std::hash<std::string>{}(value);
  }
  return h;
}

// A dictionary with the one entry a = 1 prints as three lines: an opening brace, "a = 1;" indented
// by four spaces, and a closing brace.
std::string DictionaryDescription(const KVTMapsAPIMetadata& d) {
  std::string text = "{\n";
  for (const auto& [key, value] : d) text += "    " + key + " = " + value + ";\n";
  return text + "}";
}

}  // namespace kvt_render_op_info

std::shared_ptr<const KVTRenderOpInfo> KVTRenderOpInfo::initWithFeatureMetadata(
    ZRCRef<LQVRoutevoFeatureMetadata> featureMetadata,
    ZRCRef<KVTx_LQVCategoricalSearchMetadata> categoricalSearchMetadata,
    std::optional<KVTMapsAPIMetadata> mapsAPIMetadata, int32_t zGrade, uint32_t zWithinGrade,
    float minZoomExtra, float maxZoomExtra,
    ZRCRef<KVTx_LQVCAnnotationContentExtensions> annotationContentExtensions,
    ZRCRef<KVTx_ZRCMessage> transitVehicleMetadata) {
  // make_shared needs a constructor it can reach, so the Private tag, and not the access level,
  // marks that constructor as meant for this factory.
  return std::make_shared<const KVTRenderOpInfo>(
      Private{}, std::move(featureMetadata), std::move(categoricalSearchMetadata),
      std::move(mapsAPIMetadata), zGrade, zWithinGrade, minZoomExtra, maxZoomExtra,
      std::move(annotationContentExtensions), std::move(transitVehicleMetadata));
}

KVTRenderOpInfo::KVTRenderOpInfo(
    Private, ZRCRef<LQVRoutevoFeatureMetadata> featureMetadata,
    ZRCRef<KVTx_LQVCategoricalSearchMetadata> categoricalSearchMetadata,
    std::optional<KVTMapsAPIMetadata> mapsAPIMetadata, int32_t zGrade, uint32_t zWithinGrade,
    float minZoomExtra, float maxZoomExtra,
    ZRCRef<KVTx_LQVCAnnotationContentExtensions> annotationContentExtensions,
    ZRCRef<KVTx_ZRCMessage> transitVehicleMetadata)
    : featureMetadata_(std::move(featureMetadata)), zGrade_(zGrade), zWithinGrade_(zWithinGrade),
      minZoomExtra_(minZoomExtra), maxZoomExtra_(maxZoomExtra),
      mapsAPIMetadata_(std::move(mapsAPIMetadata)),
      annotationContentExtensions_(std::move(annotationContentExtensions)),
      categoricalSearchMetadata_(std::move(categoricalSearchMetadata)),
      transitVehicleMetadata_(std::move(transitVehicleMetadata)) {}

KVTRenderOpInfo::~KVTRenderOpInfo() = default;

// Without categorical search metadata the answer is false.
bool KVTRenderOpInfo::isPhotoPinResult() const {
  return categoricalSearchMetadata_ && categoricalSearchMetadata_->hasPhotoPinType();
}

bool KVTRenderOpInfo::isEqual(const platform::foundation::Object* other) const {
  // More than a shortcut: floats are compared with == below, so an object holding a NaN equals
  // itself only through this test.
  if (other == this) return true;
  // The class has to be checked before the static_cast, which does no check of its own.
  if (other == nullptr || !other->isKindOfClass(kClass)) return false;
  const auto& o = static_cast<const KVTRenderOpInfo&>(*other);
  return ZRCObjectsEqual(featureMetadata_.get(), o.featureMetadata_.get()) &&
         mapsAPIMetadata_ == o.mapsAPIMetadata_ && maxZoomExtra_ == o.maxZoomExtra_ &&
         minZoomExtra_ == o.minZoomExtra_ && zGrade_ == o.zGrade_ &&
         zWithinGrade_ == o.zWithinGrade_ &&
         ZRCObjectsEqual(annotationContentExtensions_.get(), o.annotationContentExtensions_.get());
}

// XOR ignores order and cancels equal parts: zoom extras of 1.5 and 1.5 add nothing, just as 2 and
// 2 do. Such objects may share a hash, and isEqual then decides.
size_t KVTRenderOpInfo::hash() const {
  using namespace kvt_render_op_info;
  return MessageHash(featureMetadata_.get()) ^ DictionaryHash(mapsAPIMetadata_) ^
         FloatHash(maxZoomExtra_) ^ FloatHash(minZoomExtra_) ^ std::hash<int32_t>{}(zGrade_) ^
         std::hash<uint32_t>{}(zWithinGrade_) ^ MessageHash(annotationContentExtensions_.get());
}

std::string KVTRenderOpInfo::description() const {
  const std::string metadata = featureMetadata_ ? featureMetadata_->description() : "(null)";
  const std::string maps_api = mapsAPIMetadata_
                                   ? kvt_render_op_info::DictionaryDescription(*mapsAPIMetadata_)
                                   : "Empty MapsApiMetada";
  // Only the numbers go through the fixed buffer, where snprintf cuts the text at 159 characters;
  // the two descriptions have no length limit and are joined as strings.
  char numbers[160];
  std::snprintf(numbers, sizeof(numbers),
                " maxZoomExtra %f minZoomExtra %f zGrade %d zWithinGrade %d",
                static_cast<double>(maxZoomExtra_), static_cast<double>(minZoomExtra_), zGrade_,
                static_cast<int>(zWithinGrade_));
  return "Metadata " + metadata + " mapsAPIMetadata " + maps_api + numbers;
}
