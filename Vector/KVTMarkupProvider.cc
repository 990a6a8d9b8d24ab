/*
 * Puts icons and polylines on the map as markup instances and keeps their tap items registered
 * with the map's UI handler. A setter settles the item's identifier, builds a tap item if one is
 * wanted, wraps both in an instance and hands that to the behaviour, which holds the instances.
 * The behaviour reports changed tap items through a callback that forwards them to the bound
 * handler. Renderer callbacks attach and detach the behaviour, while binding a handler replays the
 * tap items that already exist. Taps go out by identifier to a weakly held target.
 */
#include "Vector/KVTMarkupProvider.h"

#include "Vector/KVTIconDrawStyle.h"
#include "Vector/KVTMarkupTapItem.h"
#include "Vector/KVTPolygon2D.h"
#include "Vector/KVTPolygonDrawStyle.h"
#include "Vector/colored_polyline_instance.h"
#include "Vector/markup_behavior.h"
#include "Vector/markup_ground_overlay_instance.h"
#include "model/geometry/wrapped_rectangle2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "renderer/entity_renderer.h"

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::KVTMarkupBehavior;
using kvtcore::vector::KVTMarkupInstance;

namespace kvt_markup_provider {

// Shared by every provider of the process so that item identifiers never collide between maps;
// main thread only.
uint64_t gNext_id_ = 0;

// The identifier to use: a new one for 0 (restarting any reveal of it), else the given one.
uint64_t TakeItemID(uint64_t itemID, kvtcore::vector::MarkupRevealOptions* options) {
  // A caller's own identifier leaves the options as they are, so updating an item restarts its
  // reveal only if the caller asked for that.
  if (itemID != 0) return itemID;
  if (options != nullptr) options->restart = true;
  // Incrementing first makes the first identifier 1; 0 is not handed out, as it is the callers'
  // request for a new item.
  return ++gNext_id_;
}

}  // namespace kvt_markup_provider

using namespace kvt_markup_provider;

constinit const platform::foundation::ObjectClass KVTMarkupProvider::kClass{
    "KVTMarkupProvider", &platform::foundation::Object::kClass};

std::shared_ptr<KVTMarkupProvider>
KVTMarkupProvider::initWithPassID(int64_t passID,
                                  std::shared_ptr<KVTCoreServerResourceManager> resourceManager) {
  auto provider =
      std::make_shared<KVTMarkupProvider>(Private{}, passID, std::move(resourceManager));
  // The behaviour is made after the provider because its callback needs a weak pointer, which
  // exists only once a shared_ptr owns the provider. A strong capture would form a cycle: the
  // provider holds the behaviour, which holds the callback.
  std::weak_ptr<KVTMarkupProvider> weak = provider;
  provider->behavior_ = reffed_ptr<KVTMarkupBehavior>(
      new KVTMarkupBehavior(
          [weak](KVTMarkupBehavior::TapItemPtr old_item, KVTMarkupBehavior::TapItemPtr new_item) {
            auto strong = weak.lock();
            if (strong == nullptr) return;
            auto handler = strong->entityUIHandler();
            // A change that arrives with no handler bound is dropped here;
            // wasBoundToEntityUIHandler adds the current tap items later.
            if (handler == nullptr) return;
            // The pair selects the action: two items replace, an old one alone is removed, a new
            // one alone is added, and two nulls do nothing.
            if (old_item != nullptr && new_item != nullptr) {
              handler->replaceTappableUIItem(std::move(old_item), std::move(new_item));
            } else if (old_item != nullptr) {
              handler->removeTappableUIItem(std::move(old_item));
            } else if (new_item != nullptr) {
              handler->addTappableUIItem(std::move(new_item));
            }
          }),
      kvtcore::KVTx_base::kAdoptReference);
  return provider;
}

// Leaves behavior_ unset; initWithPassID fills it in before anyone else sees the provider.
KVTMarkupProvider::KVTMarkupProvider(Private, int64_t passID,
                                     std::shared_ptr<KVTCoreServerResourceManager> resourceManager)
    : resource_manager_(std::move(resourceManager)), pass_id_(passID) {}

KVTMarkupProvider::~KVTMarkupProvider() = default;

void KVTMarkupProvider::didCreateRenderer(
    kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
    const reffed_ptr<kvtcore::vector::Camera>& behaviorCamera) {
  if (renderer == nullptr) return;
  // Setup comes before AddBehavior so that the behaviour has its pass, camera and resources by the
  // time the renderer knows it.
  behavior_->SetupRenderer(pass_id_, renderer, behaviorCamera, std::move(resources));
  renderer->AddBehavior(behavior_);
}

void KVTMarkupProvider::willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) {
  // behavior_ itself is kept, so a later didCreateRenderer can set it up and add it again.
  if (renderer != nullptr) renderer->RemoveBehavior(behavior_);
}

void KVTMarkupProvider::wasBoundToEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  entity_ui_handler_ = handler;
  if (handler == nullptr) return;
  // Catches up on items set before the binding, whose callbacks found no handler. Instances that
  // are not tappable carry no tap item and are skipped.
  for (const auto& instance : behavior_->GetInstances()) {
    if (instance->tap_item() != nullptr) handler->addTappableUIItem(instance->tap_item());
  }
}

void KVTMarkupProvider::wasReleasedFromEntityUIHandler(
    const std::shared_ptr<KVTEntityUIHandler>& handler) {
  if (handler != nullptr) {
    // Withdraws the tap items from the handler passed in, not from the stored one.
    for (const auto& instance : behavior_->GetInstances()) {
      if (instance->tap_item() != nullptr) handler->removeTappableUIItem(instance->tap_item());
    }
  }
  entity_ui_handler_.reset();
}

std::weak_ptr<KVTMarkupProvider> KVTMarkupProvider::weakSelf() {
  // Needs a shared_ptr to own the provider already; called from the constructor, shared_from_this
  // would throw. Tap items get this weak pointer, so they do not keep the provider alive.
  return std::static_pointer_cast<KVTMarkupProvider>(shared_from_this());
}

void KVTMarkupProvider::queue(uint64_t requestedID, const reffed_ptr<KVTMarkupInstance>& instance) {
  // This must be the identifier the caller passed, not the one TakeItemID returned: the latter is
  // never 0, so every new item would be treated as a swap.
  if (requestedID != 0) {
    behavior_->SwapInstance(requestedID, instance);
  } else {
    behavior_->AddInstance(instance);
  }
}

// Returns the identifier to use for later updates. If the counter stands at 4, itemID 0 adds an
// item and returns 5; a later call with itemID 5 swaps that item and returns 5 again.
uint64_t KVTMarkupProvider::setIcon(const kvtcore::model::WrappedRectangle2D& bounds,
                                    const std::shared_ptr<const KVTIconDrawStyle>& style,
                                    bool tappable, uint32_t priority, uint64_t itemID,
                                    const std::string& name, KVTEntityTapPriority tapPriority) {
  const uint64_t id = TakeItemID(itemID, nullptr);
  std::shared_ptr<KVTMarkupTapItem> tap_item;
  if (tappable) {
    tap_item =
        std::make_shared<KVTMarkupGroundOverlayTapItem>(id, weakSelf(), tapPriority, bounds, style);
  }
  // A null style is allowed and gives no icon, anchor (0.5, 0.5), bearing 0 and opacity 1.
  reffed_ptr<KVTMarkupInstance> instance(
      new kvtcore::vector::KVTMarkupGroundOverlayInstance(
          bounds, style != nullptr ? style->icon() : nullptr,
          style != nullptr ? style->anchor() : platform::coregraphics::Point{0.5, 0.5},
          style != nullptr ? style->bearing() : 0, style != nullptr ? style->opacity() : 1,
          tap_item, priority, id, name),
      kvtcore::KVTx_base::kAdoptReference);
  queue(itemID, instance);
  return id;
}

// Same steps and defaults as setIcon, with a point in place of bounds; a change to one usually
// belongs in the other.
uint64_t KVTMarkupProvider::setIconAtPoint(const kvtcore::model::Point2D& point,
                                           const std::shared_ptr<const KVTIconDrawStyle>& style,
                                           bool tappable, uint32_t priority, uint64_t itemID,
                                           const std::string& name,
                                           KVTEntityTapPriority tapPriority) {
  const uint64_t id = TakeItemID(itemID, nullptr);
  std::shared_ptr<KVTMarkupTapItem> tap_item;
  if (tappable) {
    tap_item =
        std::make_shared<KVTMarkupGroundOverlayTapItem>(id, weakSelf(), tapPriority, point, style);
  }
  reffed_ptr<KVTMarkupInstance> instance(
      new kvtcore::vector::KVTMarkupGroundOverlayInstance(
          point, style != nullptr ? style->icon() : nullptr,
          style != nullptr ? style->anchor() : platform::coregraphics::Point{0.5, 0.5},
          style != nullptr ? style->bearing() : 0, style != nullptr ? style->opacity() : 1,
          tap_item, priority, id, name),
      kvtcore::KVTx_base::kAdoptReference);
  queue(itemID, instance);
  return id;
}

uint64_t KVTMarkupProvider::setPolyline(const std::shared_ptr<KVTPolyline2D>& polyline,
                                        const std::vector<kvtcore::vector::ColorSpan>& style,
                                        const ImagePtr& textureImage, float width,
                                        kvtcore::vector::MarkupRevealOptions revealOptions,
                                        bool tappable, uint32_t priority, uint64_t itemID,
                                        KVTEntityTapPriority tapPriority) {
  // revealOptions is a by-value copy, so the restart flag set for a new item does not reach the
  // caller's object.
  const uint64_t id = TakeItemID(itemID, &revealOptions);
  std::shared_ptr<KVTMarkupTapItem> tap_item;
  if (tappable) {
    tap_item = std::make_shared<KVTMarkupPolylineTapItem>(id, weakSelf(), tapPriority, polyline);
  }
  // A null polyline becomes an item without points, which still takes an identifier and can be
  // swapped later.
  static const std::vector<kvtcore::model::Point2D> kNoPoints;
  reffed_ptr<KVTMarkupInstance> instance(new kvtcore::vector::ColoredPolylineInstance(
                                             polyline != nullptr ? polyline->vertices() : kNoPoints,
                                             style, textureImage, width, id, tap_item, priority),
                                         kvtcore::KVTx_base::kAdoptReference);
  queue(itemID, instance);
  // The options are addressed by identifier, so the instance is queued first. It takes id, because
  // itemID is 0 for a new item.
  behavior_->SetRevealOptionsForInstance(revealOptions, id);
  return id;
}

void KVTMarkupProvider::removeItemWithID(uint64_t itemID) {
  behavior_->RemoveInstance(itemID);
}

void KVTMarkupProvider::clearItems() {
  behavior_->ClearInstances();
}

void KVTMarkupProvider::setConsumedDistance(double distance, uint64_t itemID) {
  behavior_->SetConsumedDistanceForInstance(distance, itemID);
}

void KVTMarkupProvider::setRevealedDistance(double distance, uint64_t itemID) {
  behavior_->SetRevealedDistanceForInstance(distance, itemID);
}

void KVTMarkupProvider::cancelRevealAnimationForItemWithID(uint64_t itemID) {
  behavior_->CancelRevealAnimationForInstance(itemID);
}

double KVTMarkupProvider::timeBeforeRevealStartsForItemWithID(uint64_t itemID) {
  return behavior_->TimeBeforeRevealStartsForInstance(itemID);
}

double KVTMarkupProvider::timeBeforeRevealCompletesForItemWithID(uint64_t itemID) {
  return behavior_->TimeBeforeRevealCompletesForInstance(itemID);
}

// Replaces the previous handler. The target is held weakly, so registering does not extend its
// life.
void KVTMarkupProvider::setTapHandler(std::weak_ptr<void> target, TapSelector selector) {
  tap_target_ = std::move(target);
  tap_selector_ = std::move(selector);
}

void KVTMarkupProvider::itemTapped(uint64_t itemID) {
  auto target = tap_target_.lock();
  // Taps are ignored once the target is gone or when the selector is empty; otherwise the locked
  // pointer keeps the target alive during the call.
  if (target == nullptr || !tap_selector_) return;
  tap_selector_(target, *this, itemID);
}
