/*
 * Holds the location dot's state on the provider and turns each change into work for the renderer.
 * The setters for the fix, the dot mode, reduced accuracy, dark mode and the indicators store the
 * value first, then queue a one-shot block that carries its own copy to the live behaviour.
 * Enabling and renderer creation may come in either order, and the later of the two builds the
 * behaviour. The tap item follows a separate track: it depends on the UI handler and the two
 * flags, not on the renderer, and two "has added" flags keep both registrations from being
 * doubled.
 */
#include "Vector/my_location/KVTMyLocationEntityProviderImpl.h"

#include "renderer/block_based_behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"

#include <algorithm>
#include <cmath>

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::RenderUpdateFlags;

namespace {

// Both passes go side by side into the behaviour's constructor and share a type, so swapping them
// there would still compile.
constexpr kvtcore::renderer::KVTPassID kSpritePass = 38;
constexpr kvtcore::renderer::KVTPassID kUnderlayPass = 34;
constexpr uint16_t kMyLocationTapClass = 36000;

// Behaviour names compare by address, so each is one static text.
constexpr char kSetMyLocationLocation[] = "SetMyLocationLocation";
// Shared by dot mode changes and by blocks sent through runBehaviorUpdateBlock, so several updates
// with this name can be queued at once.
constexpr char kBehaviorUpdate[] = "BehaviorUpdate";
constexpr char kSetReducedAccuracyEnabled[] = "SetReducedAccuracyEnabled";
constexpr char kSetDarkMode[] = "SetDarkMode";

}  // namespace

// constinit insists on constant initialisation, so this object is ready before any dynamic
// initialiser runs.
constinit const platform::foundation::ObjectClass KVTMyLocationEntityProviderImpl::kClass{
    "KVTMyLocationEntityProviderImpl", &platform::foundation::Object::kClass};

// ----- Tap item

KVTMyLocationTappableUIItem::KVTMyLocationTappableUIItem(
    std::weak_ptr<KVTMyLocationEntityProviderImpl> provider)
    : provider_(std::move(provider)) {
  tapOrdering_.tapPriority.tapClass = kMyLocationTapClass;
}

// The hit area is a square: with a radius of 10, a tap 9 to the right and 9 below hits, though it
// lies about 12.7 away. A radius of 0 leaves only a tap exactly on the dot's point.
bool KVTMyLocationTappableUIItem::isHitByTap(const kvtcore::model::WrappedFrustum2D&,
                                             const platform::coregraphics::Rect&,
                                             platform::coregraphics::Point coords,
                                             const kvtcore::vector::Camera& camera) {
  // The provider owns this item, so the item points back weakly, as two strong pointers would keep
  // each other alive. The locked pointer holds the provider for the rest of the call.
  auto provider = provider_.lock();
  if (provider == nullptr || !provider->enabled() || !provider->tapEnabled()) return false;
  bool visible = false;
  const auto screen = camera.GetScreenCoordinatesPt(provider->location(), &visible);
  if (!visible) return false;
  const double r = provider->tapRadiusPt();
  return std::abs(coords.x - screen.x) <= r && std::abs(coords.y - screen.y) <= r;
}

void KVTMyLocationTappableUIItem::wasTapped() {
  auto provider = provider_.lock();
  if (provider == nullptr) return;
  // The delegate is locked for the length of the call, and the local provider pointer keeps the
  // provider alive even if the delegate lets go of it meanwhile.
  if (auto delegate = provider->delegate()) delegate->myLocationEntityProviderWasTapped(*provider);
}

// ----- Provider

std::shared_ptr<KVTMyLocationEntityProviderImpl>
KVTMyLocationEntityProviderImpl::initWithNavMapColors2Enabled(bool navMapColors2Enabled) {
  auto provider =
      std::make_shared<KVTMyLocationEntityProviderImpl>(Private{}, navMapColors2Enabled);
  // The item needs a weak pointer to the provider, which can be had only once make_shared has
  // returned, so the constructor can't create it.
  provider->tappableItem_ = std::make_shared<KVTMyLocationTappableUIItem>(provider);
  return provider;
}

KVTMyLocationEntityProviderImpl::KVTMyLocationEntityProviderImpl(Private, bool navMapColors2Enabled)
    : navMapColors2Enabled_(navMapColors2Enabled) {}

// The renderer may be gone already: only willDestroyRenderer takes the behaviour out of it.
KVTMyLocationEntityProviderImpl::~KVTMyLocationEntityProviderImpl() = default;

void KVTMyLocationEntityProviderImpl::setLocation(const kvtcore::model::Point2D& location,
                                                  double locationAccuracy, double bearing,
                                                  double bearingAccuracy, bool bearingCalibrated) {
  // The comparison is exact: the smallest difference counts as a change, and so does a NaN, which
  // never equals itself.
  if (location == location_ && locationAccuracy == accuracy_ && bearing == bearing_ &&
      bearingAccuracy == bearingAccuracy_ && bearingCalibrated == bearingCalibrated_) {
    return;
  }
  location_ = location;
  accuracy_ = locationAccuracy;
  bearing_ = bearing;
  bearingAccuracy_ = bearingAccuracy;
  bearingCalibrated_ = bearingCalibrated;
  if (!hasAddedBehaviorToRenderer_ || renderer_ == nullptr) return;
  // The accuracy comes last in a Fix but second in this method's arguments. The neighbouring
  // values are doubles too, so a mix-up would compile.
  const Behavior::Fix fix{location, bearing, bearingAccuracy, bearingCalibrated, locationAccuracy};
  // The block owns a reference of its own, so the behaviour outlives a removal that happens before
  // the block runs. The fix then goes to the old behaviour, not to its successor.
  reffed_ptr<Behavior> behavior = behavior_;
  // Priority 2 runs it before the dot's own behaviour in the same frame.
  reffed_ptr<kvtcore::renderer::ios::BlockBasedBehavior> update(
      new kvtcore::renderer::ios::BlockBasedBehavior(
          kSetMyLocationLocation, 2, kvtcore::renderer::kBehaviorFlagOneShot,
          [behavior, fix](kvtcore::renderer::EntityRenderer*) -> RenderUpdateFlags {
            behavior->SetFix(fix);
            return 0;
          }),
      kAdoptReference);
  update->set_supports_metal(true);
  renderer_->AddBehavior(update);
}

// The flag is written before anything else because the tap step at the end reads it. That step
// runs without a renderer too.
void KVTMyLocationEntityProviderImpl::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (renderer_ != nullptr) {
    if (enabled) {
      addBehaviorToRenderer();
    } else {
      removeBehaviorFromRenderer();
    }
  }
  addOrRemoveTapEntitiesIfNeeded();
}

void KVTMyLocationEntityProviderImpl::setTapEnabled(bool enabled) {
  if (enabled == tapEnabled_) return;
  tapEnabled_ = enabled;
  addOrRemoveTapEntitiesIfNeeded();
}

void KVTMyLocationEntityProviderImpl::setLocationDotMode(int mode) {
  // A negative mode wraps to a huge value: -1 becomes 2^64 - 1, which lands in the default case of
  // tapRadiusPt and still reads back as -1 from locationDotMode.
  const uint64_t value = static_cast<uint64_t>(mode);
  if (value == locationDotMode_) return;
  locationDotMode_ = value;
  // The value is captured by copy because the block runs later: two changes queued before a frame
  // each carry their own value.
  runBehaviorUpdateWithIdentifier(kBehaviorUpdate, [value](auto*, Behavior& behavior) {
    behavior.SetDotMode(value);
    return RenderUpdateFlags{1};
  });
}

void KVTMyLocationEntityProviderImpl::setReducedAccuracyEnabled(bool enabled) {
  if (enabled == reducedAccuracyEnabled_) return;
  reducedAccuracyEnabled_ = enabled;
  runBehaviorUpdateWithIdentifier(kSetReducedAccuracyEnabled, [enabled](auto*, Behavior& behavior) {
    behavior.SetReducedAccuracy(enabled);
    return RenderUpdateFlags{1};
  });
}

void KVTMyLocationEntityProviderImpl::setDarkMode(bool dark) {
  if (dark == darkMode_) return;
  darkMode_ = dark;
  runBehaviorUpdateWithIdentifier(kSetDarkMode, [dark](auto*, Behavior& behavior) {
    behavior.SetDarkMode(dark);
    return RenderUpdateFlags{1};
  });
}

void KVTMyLocationEntityProviderImpl::pushLocationIndicator(
    const reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator) {
  if (indicator == nullptr) return;
  locationIndicators_.push_back(indicator);
  runBehaviorUpdateBlock([indicator](auto*, Behavior& behavior) {
    behavior.PushIndicator(indicator);
    return RenderUpdateFlags{1};
  });
}

void KVTMyLocationEntityProviderImpl::removeLocationIndicator(
    const reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator) {
  if (indicator == nullptr) return;
  // Takes out every equal entry, so an indicator pushed twice leaves this list at once.
  std::erase(locationIndicators_, indicator);
  runBehaviorUpdateBlock(
      [indicator](kvtcore::renderer::EntityRenderer* renderer, Behavior& behavior) {
        // The block's captured reference keeps the indicator alive for this raw pointer, even when
        // the list held the last other one.
        behavior.RemoveIndicator(renderer, indicator.get());
        return RenderUpdateFlags{1};
      });
}

void KVTMyLocationEntityProviderImpl::runBehaviorUpdateBlock(UpdateBlock block) {
  runBehaviorUpdateWithIdentifier(kBehaviorUpdate, std::move(block));
}

void KVTMyLocationEntityProviderImpl::runBehaviorUpdateWithIdentifier(const char* identifier,
                                                                      UpdateBlock block) {
  // An empty block is dropped here, since calling an empty std::function on the rendering thread
  // would throw.
  if (!hasAddedBehaviorToRenderer_ || renderer_ == nullptr || !block) return;
  reffed_ptr<Behavior> behavior = behavior_;
  // One-shot but not unique: several updates queued in one frame must all run.
  reffed_ptr<kvtcore::renderer::ios::BlockBasedBehavior> update(
      new kvtcore::renderer::ios::BlockBasedBehavior(
          identifier, 0, kvtcore::renderer::kBehaviorFlagOneShot,
          [behavior, block = std::move(block)](kvtcore::renderer::EntityRenderer* renderer) {
            return block(renderer, *behavior);
          }),
      kAdoptReference);
  update->set_supports_metal(true);
  renderer_->AddBehavior(update);
}

// An active indicator answers for itself, before the dot mode is looked at. Otherwise the radius
// is half a texture width, brought from pixels to points by the render scale.
double KVTMyLocationEntityProviderImpl::tapRadiusPt() const {
  if (!hasAddedBehaviorToRenderer_ || behavior_ == nullptr) return 0;
  const float scale = behaviorCamera_ != nullptr ? behaviorCamera_->render_scale() : 1;
  if (const auto& indicator = behavior_->active_indicator()) {
    return indicator->TapRadiusForScale(scale);
  }
  const int dotWidth = behavior_->dot_texture_width();
  // Without a dot texture width, or with a scale too small to divide by, every mode gets 10
  // points, the chevron modes included.
  if (scale < 1 || dotWidth == 0) return 10;
  double width;
  switch (locationDotMode_) {
  case 0:
  case 1:
    width = behavior_->chevron_texture_width();
    break;
  case 2:
  case 3:
  case 5:
    width = reducedAccuracyEnabled_ ? 0 : dotWidth;
    break;
  case 4:
    width = reducedAccuracyEnabled_ ? 0 : 20;
    break;
  default:
    width = 20;
    break;
  }
  // A dot 60 wide at scale 3 gives 60 / (2 * 3) = 10 points; mode 4 at scale 2 gives 20 / 4 = 5.
  return width / (2 * scale);
}

void KVTMyLocationEntityProviderImpl::didCreateRenderer(
    kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
    reffed_ptr<kvtcore::vector::Camera> behaviorCamera) {
  // All three are stored before the behaviour is added, as addBehaviorToRenderer gives up if one
  // is null.
  renderer_ = renderer;
  resources_ = std::move(resources);
  behaviorCamera_ = std::move(behaviorCamera);
  if (enabled_) addBehaviorToRenderer();
}

void KVTMyLocationEntityProviderImpl::willDestroyRenderer(kvtcore::renderer::EntityRenderer*) {
  // Must come before the pointers are cleared: with renderer_ already null, the behaviour would be
  // released here but not taken out of the renderer.
  removeBehaviorFromRenderer();
  renderer_ = nullptr;
  resources_ = nullptr;
  behaviorCamera_ = nullptr;
}

void KVTMyLocationEntityProviderImpl::addBehaviorToRenderer() {
  if (hasAddedBehaviorToRenderer_ || renderer_ == nullptr || resources_ == nullptr ||
      behaviorCamera_ == nullptr) {
    return;
  }
  // The behaviour starts from the stored fix, settings and indicators, so changes made while none
  // was live need no replay.
  const Behavior::Fix fix{location_, bearing_, bearingAccuracy_, bearingCalibrated_, accuracy_};
  behavior_ = reffed_ptr<Behavior>(
      new Behavior(
          resources_, behaviorCamera_,
          std::make_unique<kvtcore::vector::MutableStateTracker>(behaviorCamera_->mutable_state()),
          kSpritePass, kUnderlayPass, {28, 39, 48, 51}, {15, 55, 93, 115}, fix, locationDotMode_,
          reducedAccuracyEnabled_, navMapColors2Enabled_, darkMode_, locationIndicators_),
      kAdoptReference);
  // The first frame draws whatever the camera does.
  behavior_->SetDirty();
  renderer_->AddBehavior(behavior_);
  // From here on, setters queue blocks; until this flag is set they only store.
  hasAddedBehaviorToRenderer_ = true;
}

void KVTMyLocationEntityProviderImpl::removeBehaviorFromRenderer() {
  if (!hasAddedBehaviorToRenderer_) return;
  if (renderer_ != nullptr) renderer_->RemoveBehavior(behavior_);
  behavior_ = nullptr;
  hasAddedBehaviorToRenderer_ = false;
}

// Compares the wanted state with the registered one and acts only on a difference. With both flags
// on the item is added once; setEnabled(false) removes it, and a setTapEnabled(false) after that
// finds nothing to do.
void KVTMyLocationEntityProviderImpl::addOrRemoveTapEntitiesIfNeeded() {
  auto handler = uiHandler_.lock();
  if (handler == nullptr) return;
  if (enabled_ && tapEnabled_) {
    if (!hasAddedTapEntities_) {
      handler->addTappableUIItem(tappableItem_);
      hasAddedTapEntities_ = true;
    }
  } else if (hasAddedTapEntities_) {
    handler->removeTappableUIItem(tappableItem_);
    hasAddedTapEntities_ = false;
  }
}

void KVTMyLocationEntityProviderImpl::wasBoundToEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  uiHandler_ = handler;
  addOrRemoveTapEntitiesIfNeeded();
}

void KVTMyLocationEntityProviderImpl::wasReleasedFromEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  // Removes the item from the handler passed in, whatever the enabled and tappable flags say. The
  // added flag is cleared even for a null handler, so the next binding registers the item afresh.
  if (hasAddedTapEntities_ && handler != nullptr) handler->removeTappableUIItem(tappableItem_);
  hasAddedTapEntities_ = false;
  uiHandler_.reset();
}
