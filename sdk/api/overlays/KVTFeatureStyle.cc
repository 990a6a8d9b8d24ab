/*
 * Validates style values, packs them for the tile styler and reports which parts are in use.
 * Immutable styles are built by makeStyle, which fixes the packed form once, so later reads need
 * no lock. The mutable subclass does not pack itself: copy builds an immutable style from its
 * current values and caches it, and internalStyle and sendEventsWithLogger both go through that
 * snapshot. Whatever changes a mutable style's values must therefore also drop the cache, under
 * the same lock.
 */
#include "sdk/api/overlays/KVTFeatureStyle.h"

#include "Vector/base/kvt_color_conversions.h"
#include "platform_messages/scalar_array.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/identity/KVTSDKIdentity.h"
#include "sdk/logging/map_instance_event_logger.h"
#include "sdk/utils/kvtutils.h"

#include <cmath>
#include <utility>

using platform::foundation::MutexLock;
namespace kvtutils = kvtcore::utils::kvtutils;

namespace kvt_feature_style {

constexpr int32_t kStyleUsedEvent = 3704;
// The largest point radius the styler draws, in pixels.
constexpr double kMaxPointRadius = 128;

// Points to eighths of a point, as the styler reads them. Widths are unbounded above, so the
// count saturates at the field's largest value rather than wrapping to a thin line.
uint16_t Eighths(double points) {
  const float eighths = std::round(static_cast<float>(points) * 8.0f);
  // Written as a negated less-than so that NaN also lands here; converting a float outside the
  // uint16_t range would be undefined. For example, 2.5 points give 20, 0.05 rounds down to 0, and
  // 9000 would be 72000 and so gives 65535.
  if (!(eighths < 65535.0f)) return 65535;
  return static_cast<uint16_t>(eighths);
}

}  // namespace kvt_feature_style

constinit const platform::foundation::ObjectClass KVTFeatureStyle::kClass{
    "KVTFeatureStyle", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTMutableFeatureStyle::kClass{
    "KVTMutableFeatureStyle", &KVTFeatureStyle::kClass};

double KVTFeatureStyle::validatedStrokeWidth(double width) {
  // Must come before the sign test, which positive infinity would pass.
  if (!std::isfinite(width)) {
    KVTLogDeveloperMessageImpl(
        kvtutils::StringPrintf("%f is not an accepted value for stroke width", width));
    return -1;
  }
  // −1 passes silently, so copying a style with no width logs nothing. Zero is a real width and is
  // kept, while −0.5 is logged and becomes −1.
  if (width >= 0 || width == -1) return width;
  KVTLogDeveloperMessageImpl(kvtutils::StringPrintf(
      "%g is a negative number value and cannot be used for stroke width", width));
  return -1;
}

double KVTFeatureStyle::validatedPointRadius(double radius) {
  if (!std::isfinite(radius)) {
    KVTLogDeveloperMessageImpl(
        kvtutils::StringPrintf("%f is not an accepted value for point radius", radius));
    return -1;
  }
  // Too large a radius is dropped, not clamped: 128 is kept, 128.5 becomes −1.
  if (radius > kvt_feature_style::kMaxPointRadius) {
    KVTLogDeveloperMessageImpl("The max allowed pointRadius value is 128px");
    return -1;
  }
  if (radius >= 0 || radius == -1) return radius;
  KVTLogDeveloperMessageImpl(kvtutils::StringPrintf(
      "%g is a negative number value and cannot be used for point radius", radius));
  return -1;
}

// Expects validated values. A flag is set for each part present, which is how a colour or size
// that packs to zero differs from one not set: width 0 stores 0 with its flag on, width −1 leaves
// the flag off.
std::shared_ptr<KVTFeatureStyle> KVTFeatureStyle::makeStyle(Values values) {
  auto style = std::make_shared<KVTFeatureStyle>(Private{});
  KVTInternalFeatureStyle& packed = style->internalStyle_;
  if (values.fillColor) {
    packed.fillColor = KVTColorToARGB(values.fillColor.get());
    packed.componentFlags |= kKVTFeatureStyleFillColor;
  }
  if (values.strokeColor) {
    packed.strokeColor = KVTColorToARGB(values.strokeColor.get());
    packed.componentFlags |= kKVTFeatureStyleStrokeColor;
  }
  if (values.strokeWidth >= 0) {
    packed.strokeWidthEighths = kvt_feature_style::Eighths(values.strokeWidth);
    packed.componentFlags |= kKVTFeatureStyleStrokeWidth;
  }
  if (values.pointRadius >= 0) {
    packed.pointRadiusEighths = kvt_feature_style::Eighths(values.pointRadius);
    packed.componentFlags |= kKVTFeatureStylePointRadius;
  }
  // Moved last, because the packing above still reads the values.
  style->values_ = std::move(values);
  return style;
}

std::shared_ptr<KVTFeatureStyle> KVTFeatureStyle::init() {
  return makeStyle({});
}

std::shared_ptr<KVTFeatureStyle>
KVTFeatureStyle::initWithFillColor(std::shared_ptr<platform::uikit::Color> fillColor,
                                   std::shared_ptr<platform::uikit::Color> strokeColor,
                                   double strokeWidth) {
  // This factory takes no point radius, so it stays at −1; a radius gets in through a mutable
  // style or a copy of another style.
  return makeStyle(
      {std::move(fillColor), std::move(strokeColor), validatedStrokeWidth(strokeWidth), -1});
}

std::shared_ptr<KVTFeatureStyle> KVTFeatureStyle::initWithStyle(const KVTFeatureStyle& style) {
  return makeStyle({style.fillColor(), style.strokeColor(),
                    validatedStrokeWidth(style.strokeWidth()),
                    validatedPointRadius(style.pointRadius())});
}

std::shared_ptr<platform::uikit::Color> KVTFeatureStyle::fillColor() const {
  return values_.fillColor;
}
std::shared_ptr<platform::uikit::Color> KVTFeatureStyle::strokeColor() const {
  return values_.strokeColor;
}
double KVTFeatureStyle::strokeWidth() const {
  return values_.strokeWidth;
}
double KVTFeatureStyle::pointRadius() const {
  return values_.pointRadius;
}
KVTInternalFeatureStyle KVTFeatureStyle::internalStyle() const {
  return internalStyle_;
}

std::shared_ptr<KVTFeatureStyle> KVTFeatureStyle::copy() const {
  // Requires the style to be owned by a shared_ptr, as those from makeStyle are. They are created
  // non-const, so casting const away is well defined, and callers need it gone to call
  // sendEventsWithLogger.
  return std::const_pointer_cast<KVTFeatureStyle>(
      std::static_pointer_cast<const KVTFeatureStyle>(shared_from_this()));
}

std::shared_ptr<KVTMutableFeatureStyle> KVTFeatureStyle::mutableCopy() const {
  return KVTMutableFeatureStyle::initWithStyle(*this);
}

void KVTFeatureStyle::sendEventsWithLogger(KVTMapInstanceEventLogger* logger,
                                           const std::string& featureLayerID) {
  // The null test comes first so that a missing logger does not use up the single report. The
  // atomic exchange lets one caller through even if several threads arrive together.
  if (logger == nullptr || logged_.exchange(true)) return;
  auto metadata = WZRPMapEventMetadata::create();
  KVTx_ZRCInt32Array* options = metadata->featureStyle()->styleOptionsArray();
  const uint16_t flags = internalStyle_.componentFlags;
  // A style with a fill colour and a point radius sends 1 and 4; one with nothing set still sends
  // the event, with an empty list.
  if (flags & kKVTFeatureStyleFillColor) options->addValue(1);
  if (flags & kKVTFeatureStyleStrokeColor) options->addValue(2);
  if (flags & kKVTFeatureStyleStrokeWidth) options->addValue(3);
  if (flags & kKVTFeatureStylePointRadius) options->addValue(4);
  logger->reportMapInstanceEvent(kvt_feature_style::kStyleUsedEvent, featureLayerID,
                                 std::move(metadata));
}

// --- KVTMutableFeatureStyle ---

std::shared_ptr<KVTMutableFeatureStyle> KVTMutableFeatureStyle::style() {
  return std::make_shared<KVTMutableFeatureStyle>(Private{});
}

std::shared_ptr<KVTMutableFeatureStyle>
KVTMutableFeatureStyle::initWithStyle(const KVTFeatureStyle& style) {
  auto mutableStyle = KVTMutableFeatureStyle::style();
  mutableStyle->takeValuesOf(*KVTFeatureStyle::initWithStyle(style));
  return mutableStyle;
}

void KVTMutableFeatureStyle::takeValuesOf(const KVTFeatureStyle& style) {
  // Read before locking, so the other style's lock and this one are never held together.
  Values values{style.fillColor(), style.strokeColor(), style.strokeWidth(), style.pointRadius()};
  MutexLock lock(mutex_);
  values_ = std::move(values);
  immutableCopy_.reset();
}

std::shared_ptr<platform::uikit::Color> KVTMutableFeatureStyle::fillColor() const {
  // The pointer is copied under the lock, so a setter on another thread cannot release the colour
  // midway through the read.
  MutexLock lock(mutex_);
  return values_.fillColor;
}
std::shared_ptr<platform::uikit::Color> KVTMutableFeatureStyle::strokeColor() const {
  MutexLock lock(mutex_);
  return values_.strokeColor;
}
double KVTMutableFeatureStyle::strokeWidth() const {
  MutexLock lock(mutex_);
  return values_.strokeWidth;
}
double KVTMutableFeatureStyle::pointRadius() const {
  MutexLock lock(mutex_);
  return values_.pointRadius;
}

// Null clears the colour. Dropping the cached snapshot leaves it intact for handlers that still
// hold it.
void KVTMutableFeatureStyle::setFillColor(std::shared_ptr<platform::uikit::Color> color) {
  MutexLock lock(mutex_);
  values_.fillColor = std::move(color);
  immutableCopy_.reset();
}
void KVTMutableFeatureStyle::setStrokeColor(std::shared_ptr<platform::uikit::Color> color) {
  MutexLock lock(mutex_);
  values_.strokeColor = std::move(color);
  immutableCopy_.reset();
}
void KVTMutableFeatureStyle::setStrokeWidth(double width) {
  // Validated before locking, so a developer message is not logged with the mutex held. A rejected
  // width replaces the old one: setting 3 and then NaN leaves the width not set.
  const double validated = validatedStrokeWidth(width);
  MutexLock lock(mutex_);
  values_.strokeWidth = validated;
  immutableCopy_.reset();
}
void KVTMutableFeatureStyle::setPointRadius(double radius) {
  const double validated = validatedPointRadius(radius);
  MutexLock lock(mutex_);
  values_.pointRadius = validated;
  immutableCopy_.reset();
}

std::shared_ptr<KVTFeatureStyle> KVTMutableFeatureStyle::copy() const {
  // One lock covers reading the four values and filling the cache, so a snapshot shows a single
  // moment. An unchanged style returned for many features yields the same snapshot, packed once
  // and reported once; after a change, the new snapshot can report again.
  MutexLock lock(mutex_);
  // The stored values were validated when set, so packing them again logs nothing.
  if (!immutableCopy_) immutableCopy_ = makeStyle(values_);
  return immutableCopy_;
}

KVTInternalFeatureStyle KVTMutableFeatureStyle::internalStyle() const {
  return copy()->internalStyle();
}

void KVTMutableFeatureStyle::sendEventsWithLogger(KVTMapInstanceEventLogger* logger,
                                                  const std::string& featureLayerID) {
  // The inherited version would read this object's own packed form, which is never filled in.
  copy()->sendEventsWithLogger(logger, featureLayerID);
}
