/*
 * Turns the places associated with a photo into icons in the scene and keeps those icons in step
 * with feature lists, taps and per-frame sizing. The manager works from a map keyed by serialised
 * feature id, and AnnotationKey decides which features may enter it, which is why later code reads
 * featurePoint() without a check. An annotation holds its own feature, state, size and opacity,
 * and its setters push the result to the icon through updateIconState, which asks the text styler
 * for labels while the annotation is selected. Selection goes through setSelectedAnnotation, so
 * the old icon, the new icon and the delegate change together.
 */
#include "panorama/services/annotations.h"

#include "geo/imagery/viewer/internal/math/math.h"
#include "panorama/services/associated_feature.h"
#include "panorama/services/font_cache.h"
#include "panorama/services/icon_manager.h"
#include "panorama/services/word_wrap.h"
#include "platform/foundation/url_components.h"
#include "schemas/paint_protocol/feature_id.schema.platform.h"
#include "schemas/paint_protocol/panorama_viewer.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "sdk/device/KVTDASHClientConfiguration.h"

#include <cmath>

namespace {

// Features of another type are left out even when they carry an id and a point.
constexpr int32_t kFeatureTypeWithPoint = 1;
constexpr int32_t kOpeningStatusTemporarilyClosed = 3;
constexpr int32_t kOpeningStatusPermanentlyClosed = 4;
// A feature of this origin gives way to a differing one with the same id, and can stay selected
// near the camera after a list drops it.
constexpr int64_t kOriginFoundByService = 2;
constexpr int64_t kStateSelected = 1;
constexpr char kDefaultSpritePath[] = "/mapfiles/annotations/icons/generic_2x.2.png";

// The feature id's bytes, or nothing for a feature that cannot be an annotation.
std::optional<std::string> AnnotationKey(const IVAssociatedFeature& feature) {
  // Passing this test guarantees a non-null point, which annotationWithIconManager and the
  // distance check in updateAnnotationsForFeatures dereference directly.
  if (feature.featureType() != kFeatureTypeWithPoint || feature.featureID() == nullptr ||
      feature.featurePoint() == nullptr) {
    return std::nullopt;
  }
  const ZRCRef<ZRCBytes> bytes = feature.featureID()->data();
  // An id without bytes still yields a key, the empty string, which callers must not confuse with
  // nullopt.
  return bytes != nullptr ? std::string(bytes->view()) : std::string();
}

// The feature must have a point. An empty icon URL counts as a missing one and gives the default
// sprite.
std::string SpriteURLOf(const IVAssociatedFeature& feature) {
  const std::optional<std::string>& url = feature.featurePoint()->categoryIconURL();
  return url.has_value() && !url->empty() ? *url : IVDefaultAnnotationSpriteURL();
}

}  // namespace

// ----- Styling

std::shared_ptr<IVAnnotationBasicTextStyling>
IVAnnotationBasicTextStyling::initWithTemplate(const QWIconOptions_Label& labelTemplate) {
  return std::make_shared<IVAnnotationBasicTextStyling>(labelTemplate);
}

IVAnnotationBasicTextStyling::IVAnnotationBasicTextStyling(const QWIconOptions_Label& labelTemplate)
    : labelTemplate_(labelTemplate.copy()) {}

namespace {

// The font size set here is only a starting value: styled() overwrites it with the label or
// sublabel size. The outline, colours, anchor and scale do reach the finished label.
ZRCRef<QWIconOptions_Label> DefaultTemplate(float outlineWidth) {
  auto label = QWIconOptions_Label::create();
  QWText* text = label->text();
  text->setNumLines(1);
  text->setFontSize(16.0f);
  text->setOutlineWidth(outlineWidth);
  text->setBold(true);
  text->setEraseColor(0);
  text->setStrokeColor(0xFF000000u);
  text->setFillColor(0xFFFFFFFFu);
  label->setAnchorTextX(0.5f);
  label->setAnchorTextY(0.75f);
  label->setScale(1.0f);
  return label;
}

}  // namespace

std::shared_ptr<IVAnnotationBasicTextStyling> IVAnnotationBasicTextStyling::jetloDefaultStyling() {
  return initWithTemplate(*DefaultTemplate(1.5f));
}

std::shared_ptr<IVAnnotationBasicTextStyling>
IVAnnotationBasicTextStyling::vizeduvDefaultStyling() {
  return initWithTemplate(*DefaultTemplate(4.0f));
}

// Fills a copy of the template with the text and, when asked, breaks it into lines measured with
// the font the label will request. Each way out after the copy returns a usable label, so a failed
// font lookup costs the wrapping and not the text.
ZRCRef<QWIconOptions_Label> IVAnnotationBasicTextStyling::styled(std::string_view text,
                                                                 double fontSize, bool wrap) {
  if (text.empty()) return nullptr;
  // The shared template must stay untouched, or one label's text and size would leak into the
  // next.
  ZRCRef<QWIconOptions_Label> label = labelTemplate_->copy();
  QWText* message = label->text();
  message->setText(text);
  // Has to come before the font lookup below, because the lookup reads the message and the
  // wrapping must be measured at the final size.
  message->setFontSize(static_cast<float>(fontSize));
  // Text that already has a line break keeps its own lines and is not wrapped, even when wrapping
  // was requested.
  if (!wrap || text.find('\n') != std::string_view::npos) return label;
  std::shared_ptr<IVFontCache> fonts =
      fontCache_ != nullptr ? fontCache_ : IVFontCache::fontCache();
  std::shared_ptr<const platform::coretext::Font> font =
      fonts != nullptr ? fonts->fontForObjCTextRequest(*message) : nullptr;
  if (font == nullptr) return label;
  std::string joined;
  // The break goes in before every line but the first, so two lines "A" and "B" become "A\nB" with
  // nothing trailing.
  for (const std::string& line : IVWrapStringToBounds(text, 2, font, true, kWrapWidth)) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  message->setText(joined);
  return label;
}

ZRCRef<QWIconOptions_Label>
IVAnnotationBasicTextStyling::resolveStyleForLabelText(std::string_view text,
                                                       bool forceWordWrapping) {
  return styled(text, kLabelFontSize, forceWordWrapping);
}

// There is no wrapping flag here: the note is wrapped unless it has its own line breaks or no font
// is found.
ZRCRef<QWIconOptions_Label>
IVAnnotationBasicTextStyling::resolveStyleForSublabelText(std::string_view text) {
  return styled(text, kSublabelFontSize, true);
}

// Builds a new styler on each call, so it uses the shared font cache and not one set on another
// styler. An empty text gives null.
ZRCRef<QWIconOptions_Label> IVAnnotationBuildHeadlineLabelProto(std::string_view text,
                                                                bool forceWordWrapping) {
  return IVAnnotationBasicTextStyling::jetloDefaultStyling()->resolveStyleForLabelText(
      text, forceWordWrapping);
}

std::string IVDefaultAnnotationSpriteURL() {
  // Worked out on the first call and kept for the life of the process, including an empty result,
  // so a service configured later is not picked up.
  static const std::string url = [] {
    auto configuration = KVTDASHConnectionServerConfigurationSDK::initWithSessionID(nullptr);
    std::optional<std::string> service =
        configuration != nullptr ? configuration->serverURL() : std::nullopt;
    if (!service.has_value()) return std::string();
    std::optional<platform::foundation::URLComponents> parsed =
        platform::foundation::URLComponents::create(*service);
    if (!parsed.has_value() || !parsed->percentEncodedHost().has_value() ||
        parsed->percentEncodedHost()->empty()) {
      return std::string();
    }
    // Only the host of the service URL is used: its scheme, port and path are dropped, and the
    // sprite is requested over https.
    return "https://" + *parsed->percentEncodedHost() + kDefaultSpritePath;
  }();
  return url;
}

std::array<double, 4> IVAnnotationSpriteBounds(int64_t state) {
  // Each variant's box sits 7/72 below the top of its third of the sprite, 10/72 high, and
  // across the middle 10/24 of its width.
  const int64_t row = state >= 0 && state <= 2 ? state : 0;
  // State 1 gives a top of 31/72 and a bottom of 41/72; state 2 gives 55/72 and 65/72. State 7
  // falls back to row 0, with 7/72 and 17/72.
  const double top = (7.0 + 24.0 * row) / 72.0;
  return {top, 7.0 / 24.0, top + 10.0 / 72.0, 17.0 / 24.0};
}

// The box is the part of the sprite left visible by IVAnnotationSpriteBounds. The factors must
// match those fractions: 10/24 of a width of 2.4 boxes and 10/72 of a height of 7.2 boxes are both
// one box.
IVAnnotationSpriteSize IVAnnotationSpriteSizeFor(double distanceMeters, double nativeScale,
                                                 double sizeMultiplier) {
  double base;
  if (distanceMeters < 5) {
    base = 64;
  } else if (distanceMeters > 30) {
    base = 48;
  } else {
    // Meets both fixed sizes without a jump: 64 at 5 m, 57.6 at 15 m and 64 - 0.64 * 25 = 48 at 30
    // m.
    base = 64 - 0.64 * (distanceMeters - 5);
  }
  // Fractions are cut off, not rounded. At 3 m with scale 2 and multiplier 1 the box is 128, the
  // width 307 (from 307.2) and the height 921 (from 921.6). The height comes from the box and not
  // from the cut width, so it need not be exactly three widths.
  const auto box = static_cast<int32_t>(base * nativeScale * sizeMultiplier);
  return {box, static_cast<int32_t>(box * 2.4), static_cast<int32_t>(3 * box * 2.4)};
}

// ----- One annotation

std::shared_ptr<IVAnnotation>
IVAnnotation::annotationWithIconManager(const std::shared_ptr<IVIconManager>& iconManager,
                                        std::shared_ptr<IVStringsProvider> stringsProvider,
                                        std::shared_ptr<IVAnnotationTextStyler> textStyler,
                                        double nativeScale, const IVAssociatedFeature& feature,
                                        int64_t initialState, double sizeMultiplier) {
  auto annotation =
      std::make_shared<IVAnnotation>(Private{}, std::move(stringsProvider), std::move(textStyler),
                                     nativeScale, feature.copy(), initialState, sizeMultiplier);
  // The feature must have a point; the manager ensures this by checking AnnotationKey before it
  // creates an annotation.
  const IVAssociatedFeaturePoint& point = *annotation->feature_->featurePoint();
  if (iconManager != nullptr) {
    annotation->iconHandle_ = iconManager->addIconWithLatitude(
        point.latitude(), point.longitude(), point.altitude(), SpriteURLOf(feature));
  }
  if (annotation->iconHandle_ != nullptr)
    annotation->iconHandle_->setGeoidOffset(point.geoidOffset());
  // Must follow the assignment of the handle, since it returns at once without one. It gives the
  // new icon its bounds, size, labels, type and opacity.
  annotation->updateIconState();
  return annotation;
}

IVAnnotation::IVAnnotation(Private, std::shared_ptr<IVStringsProvider> stringsProvider,
                           std::shared_ptr<IVAnnotationTextStyler> textStyler, double nativeScale,
                           std::shared_ptr<IVAssociatedFeature> feature, int64_t state,
                           double sizeMultiplier)
    : stringsProvider_(std::move(stringsProvider)), textStyler_(std::move(textStyler)),
      nativeScale_(nativeScale), feature_(std::move(feature)), state_(state),
      sizeMultiplier_(sizeMultiplier) {}

// The icon lives as long as the last reference to the annotation, so erasing it from the manager's
// map does not remove the icon while someone else still holds the annotation.
IVAnnotation::~IVAnnotation() {
  if (iconHandle_ != nullptr) iconHandle_->discard();
}

void IVAnnotation::setFeature(const IVAssociatedFeature& feature) {
  // Replaced first because the three updates below read feature_. The state is left alone, so a
  // selected annotation stays selected and its label is rebuilt from the new name and opening
  // status.
  feature_ = feature.copy();
  updateLocation();
  updateSprite();
  updateIconState();
}

// Changes the look alone. The manager's record of the selection and the call to the delegate
// belong to IVAnnotationsManager::setSelectedAnnotation.
void IVAnnotation::setState(int64_t state) {
  state_ = state;
  updateIconState();
}

void IVAnnotation::setSizeMultiplier(double multiplier) {
  sizeMultiplier_ = multiplier;
  updateIconState();
}

void IVAnnotation::setOpacity(double opacity) {
  opacity_ = opacity;
  updateIconState();
}

void IVAnnotation::setRenderLabelWhenSelected(bool render) {
  renderLabelWhenSelected_ = render;
  updateIconState();
}

void IVAnnotation::updateLocation() {
  if (iconHandle_ == nullptr || feature_->featurePoint() == nullptr) return;
  const IVAssociatedFeaturePoint& point = *feature_->featurePoint();
  iconHandle_->setLatitude(point.latitude(), point.longitude(), point.altitude());
  iconHandle_->setGeoidOffset(point.geoidOffset());
}

void IVAnnotation::updateSprite() {
  if (iconHandle_ == nullptr || feature_->featurePoint() == nullptr) return;
  iconHandle_->setSpriteURL(SpriteURLOf(*feature_));
}

// Recomputes everything that depends on state, distance, size or opacity and sends it all to the
// icon, so setters may run in any order. Position and sprite URL are not covered; updateLocation
// and updateSprite handle those.
void IVAnnotation::updateIconState() {
  if (iconHandle_ == nullptr) return;
  const std::array<double, 4> bounds = IVAnnotationSpriteBounds(state_);
  iconHandle_->setBoundsTop(bounds[0], bounds[1], bounds[2], bounds[3]);
  // Without a point the distance counts as 0, which selects the largest base size.
  const double distance =
      feature_->featurePoint() != nullptr ? feature_->featurePoint()->distanceFromCamera() : 0;
  const IVAnnotationSpriteSize size =
      IVAnnotationSpriteSizeFor(distance, nativeScale_, sizeMultiplier_);
  iconHandle_->setSpriteWidth(size.width, size.height);
  ZRCRef<QWIconOptions_Label> label;
  ZRCRef<QWIconOptions_Label> sublabel;
  if (state_ == kStateSelected && renderLabelWhenSelected_ && textStyler_ != nullptr) {
    // A missing name is passed as empty text and so gives no label, but a closed place can still
    // get its sublabel.
    label = textStyler_->resolveStyleForLabelText(feature_->name().value_or(""), true);
    std::optional<std::string> closed;
    if (stringsProvider_ != nullptr) {
      if (feature_->openingStatus() == kOpeningStatusPermanentlyClosed) {
        closed = stringsProvider_->permanentlyClosed();
      } else if (feature_->openingStatus() == kOpeningStatusTemporarilyClosed) {
        closed = stringsProvider_->temporarilyClosed();
      }
    }
    if (closed.has_value()) sublabel = textStyler_->resolveStyleForSublabelText(*closed);
  }
  // Both are passed on even when null, as after a deselection, so that the selected state's text
  // is not left as the last value set.
  iconHandle_->setLabel(label.get());
  iconHandle_->setSublabel(sublabel.get());
  iconHandle_->setType(feature_->iconType());
  iconHandle_->setOpacity(static_cast<float>(opacity_));
}

// ----- The manager

std::shared_ptr<IVAnnotationsManager> IVAnnotationsManager::initWithIconManager(
    std::shared_ptr<IVIconManager> iconManager, std::shared_ptr<IVStringsProvider> stringsProvider,
    std::shared_ptr<IVAnnotationTextStyler> textStyler, double nativeScale,
    std::weak_ptr<IVCoordinateUtils> coordinateUtils) {
  return std::make_shared<IVAnnotationsManager>(std::move(iconManager), std::move(stringsProvider),
                                                std::move(textStyler), nativeScale,
                                                std::move(coordinateUtils));
}

IVAnnotationsManager::IVAnnotationsManager(std::shared_ptr<IVIconManager> iconManager,
                                           std::shared_ptr<IVStringsProvider> stringsProvider,
                                           std::shared_ptr<IVAnnotationTextStyler> textStyler,
                                           double nativeScale,
                                           std::weak_ptr<IVCoordinateUtils> coordinateUtils)
    : iconManager_(std::move(iconManager)), stringsProvider_(std::move(stringsProvider)),
      textStyler_(std::move(textStyler)), nativeScale_(nativeScale),
      coordinateUtils_(std::move(coordinateUtils)) {}

IVAnnotationsManager::~IVAnnotationsManager() = default;

// Starts in the normal state with the manager's current size multiplier. Opacity and label
// rendering keep their defaults until the next setSizeMultiplier call. The caller must store the
// result in the map.
std::shared_ptr<IVAnnotation>
IVAnnotationsManager::makeAnnotation(const IVAssociatedFeature& feature) {
  return IVAnnotation::annotationWithIconManager(iconManager_, stringsProvider_, textStyler_,
                                                 nativeScale_, feature, 0, currentSizeMultiplier_);
}

std::shared_ptr<IVAnnotation>
IVAnnotationsManager::annotationForFeature(const IVAssociatedFeature& feature) const {
  // Matches on id bytes, so any feature object with the same id finds the annotation; a feature
  // that cannot be an annotation finds none.
  const std::optional<std::string> key = AnnotationKey(feature);
  if (!key.has_value()) return nullptr;
  auto it = featureToAnnotationMap_.find(*key);
  return it != featureToAnnotationMap_.end() ? it->second : nullptr;
}

namespace {

// Both at altitude 0, in Earth-centred metres.
double GroundDistance(const maps_shared::geom::Location& camera,
                      const IVAssociatedFeaturePoint& point) {
  namespace m = geo_imagery_viewer::math;
  // The result is the straight line between the two points, and the height of camera or place does
  // not count. Longitude comes before latitude in these triples.
  const m::Vector3d a = m::GlobeFromLngLatAlt({camera.longitude(), camera.latitude(), 0});
  const m::Vector3d b = m::GlobeFromLngLatAlt({point.longitude(), point.latitude(), 0});
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

}  // namespace

// Works in two passes: the first updates or creates an annotation for each usable feature and
// notes its key, the second removes those whose key was not noted. A null list acts like an empty
// one.
void IVAnnotationsManager::updateAnnotationsForFeatures(
    const std::vector<std::shared_ptr<IVAssociatedFeature>>* features,
    const maps_shared::geom::Camera& camera, bool enableClosedAnnotations) {
  std::map<std::string, bool> kept;
  if (features != nullptr) {
    for (const std::shared_ptr<IVAssociatedFeature>& feature : *features) {
      if (feature == nullptr) continue;
      const std::optional<std::string> key = AnnotationKey(*feature);
      if (!key.has_value()) continue;
      const int32_t status = feature->openingStatus();
      // Skipping before the key is noted also means that an existing annotation whose place is now
      // closed is up for removal in the second pass.
      if (!enableClosedAnnotations && (status == kOpeningStatusTemporarilyClosed ||
                                       status == kOpeningStatusPermanentlyClosed)) {
        continue;
      }
      // If a list holds the same id twice, the second feature updates the annotation made for the
      // first, so the later one wins.
      kept[*key] = true;
      if (auto it = featureToAnnotationMap_.find(*key); it != featureToAnnotationMap_.end()) {
        it->second->setFeature(*feature);
      } else {
        featureToAnnotationMap_[*key] = makeAnnotation(*feature);
      }
    }
  }
  for (auto it = featureToAnnotationMap_.begin(); it != featureToAnnotationMap_.end();) {
    if (kept.contains(it->first)) {
      ++it;
      continue;
    }
    // A selected place missing from the list survives only if the service found it, the camera has
    // both coordinates and the place lies within the limit: at 40 m it stays, at 60 m it goes.
    if (it->second == currentlySelected_) {
      const IVAssociatedFeature& feature = *it->second->feature();
      const bool nearby =
          feature.featureOrigin() == kOriginFoundByService && camera.has_location() &&
          camera.location().has_longitude() && camera.location().has_latitude() &&
          GroundDistance(camera.location(), *feature.featurePoint()) <= kKeepSelectedWithinMeters;
      if (nearby) {
        ++it;
        continue;
      }
      // Deselecting comes before the erase; otherwise currentlySelected_ would keep the removed
      // annotation and its icon alive, and the delegate would not hear that the selection ended.
      setSelectedAnnotation(nullptr, false);
    }
    it = featureToAnnotationMap_.erase(it);
  }
  // Sent after every update, even one that changed nothing.
  notifyDelegateOfCurrentAnnotations();
}

void IVAnnotationsManager::addOrMergeAnnotationForFeature(const IVAssociatedFeature& feature,
                                                          bool select, bool animated) {
  const std::optional<std::string> key = AnnotationKey(feature);
  if (!key.has_value()) return;
  std::shared_ptr<IVAnnotation> annotation;
  if (auto it = featureToAnnotationMap_.find(*key); it != featureToAnnotationMap_.end()) {
    annotation = it->second;
    const IVAssociatedFeature& old = *annotation->feature();
    // A differing feature replaces the old one if the old origin is 2, whatever the new one is, or
    // if both origins are 0. With old origin 0 and new origin 2 the old feature stays, though the
    // annotation can still be selected.
    if (!old.isEqual(&feature) && (old.featureOrigin() == kOriginFoundByService ||
                                   (old.featureOrigin() == 0 && feature.featureOrigin() == 0))) {
      annotation->setFeature(feature);
    }
  } else {
    annotation = makeAnnotation(feature);
    featureToAnnotationMap_[*key] = annotation;
    // Sent for a new annotation but not for a merge, and before the selection below, so the
    // delegate knows the feature by the time it is selected.
    notifyDelegateOfCurrentAnnotations();
  }
  if (select) setSelectedAnnotation(annotation, animated);
}

bool IVAnnotationsManager::pickAnnotationAtTapPoint(platform::coregraphics::Point point,
                                                    const maps_shared::geom::Camera&,
                                                    bool animated) {
  if (iconManager_ == nullptr) return false;
  std::shared_ptr<IVIconHandle> icon = iconManager_->pickIconAtPoint(point, kMinTouchSize);
  if (icon != nullptr) {
    // Finds the owner by comparing handles. The picked icon is not null here, so annotations
    // without an icon cannot match.
    for (const auto& [key, annotation] : featureToAnnotationMap_) {
      if (annotation->iconHandle() == icon) {
        setSelectedAnnotation(annotation, animated);
        return true;
      }
    }
  }
  // Reached when the tap hit no icon, or one that belongs to none of these annotations.
  if (currentlySelected_ == nullptr) return false;
  clearSelectedAnnotationWithAnimation(animated);
  // A tap on empty space that cleared the selection counts as consumed. A tap on a foreign icon
  // clears it too but returns false, leaving the tap to the caller.
  return icon == nullptr;
}

void IVAnnotationsManager::setSelectedAnnotation(const std::shared_ptr<IVAnnotation>& annotation,
                                                 bool animated) {
  // Selecting the current annotation again, or clearing when nothing is selected, does not call
  // the delegate.
  if (iconManager_ == nullptr || annotation == currentlySelected_) return;
  if (currentlySelected_ != nullptr) currentlySelected_->setState(0);
  // Set before the delegate is called, so a delegate that asks the manager for the selection gets
  // the new one.
  currentlySelected_ = annotation;
  if (annotation != nullptr) annotation->setState(kStateSelected);
  if (auto delegate = delegate_.lock()) {
    delegate->annotationsManagerDidSelectFeature(
        *this, annotation != nullptr ? annotation->feature() : nullptr, animated);
  }
}

void IVAnnotationsManager::setSizeMultiplier(double multiplier, double opacity,
                                             double selectedOpacity, bool renderLabelWhenSelected) {
  // Remembered for annotations made later; the opacities and the label flag are applied only to
  // those present now.
  currentSizeMultiplier_ = multiplier;
  for (const auto& [key, annotation] : featureToAnnotationMap_) {
    annotation->setSizeMultiplier(multiplier);
    annotation->setOpacity(annotation == currentlySelected_ ? selectedOpacity : opacity);
    annotation->setRenderLabelWhenSelected(renderLabelWhenSelected);
  }
}

void IVAnnotationsManager::notifyDelegateOfCurrentAnnotations() {
  auto delegate = delegate_.lock();
  if (delegate == nullptr) return;
  // The delegate gets a separate list in key order, whose entries are the annotations' own feature
  // objects.
  std::vector<std::shared_ptr<IVAssociatedFeature>> features;
  features.reserve(featureToAnnotationMap_.size());
  for (const auto& [key, annotation] : featureToAnnotationMap_) features.push_back(annotation->feature());
  delegate->annotationsManagerLoadedFeatures(*this, features);
}
