/*
 * Stores a layer's values and tree links, runs its implicit actions and animations, and draws the
 * tree into a bitmap. A property setter checks its argument and goes through setValueForKey, which
 * picks an action before it writes the value and adds the animation after. presentationLayer
 * replays the running animations over a copy of the model, and the default action reads its
 * starting value from such a copy. Changes mark the layer dirty with LayerTree, which is handed
 * each marked or animating layer through a flag-guarded list. Sublayer removals may leave empty
 * slots, so code that counts positions closes them first.
 */
#include "platform/quartzcore/layer.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/image.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer_tree.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::quartzcore {
namespace {

// The geometry setters drop NaN and infinite input here, because one such number would spread
// through frame, point conversion and rendering.
bool IsFiniteRect(const coregraphics::Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

bool IsFinitePoint(const coregraphics::Point& p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

// Makes room for one more sublayer. A parent of thousands (the map's overlay layer, one sublayer
// a marker) grows by an eighth rather than doubling, so that little room stays spare and a
// growth step holds little more than the list twice; adding stays amortised constant time.
void ReserveOneMore(std::vector<std::shared_ptr<Layer>>& list) {
  // At 1024 entries in a full list this asks for room for 1152. Below that the vector's own growth
  // applies, since an eighth of a short list is too little to save copies.
  constexpr size_t kGrowByEighthsFrom = 1024;
  if (list.size() == list.capacity() && list.size() >= kGrowByEighthsFrom) {
    list.reserve(list.size() + list.size() / 8);
  }
}

// The keys that get a default action. Other keys animate implicitly only when a delegate or an
// override of actionForKey supplies an animation.
bool IsBuiltInAnimatableKey(std::string_view key) {
  return key == kLayerKeyBounds || key == kLayerKeyPosition || key == kLayerKeyAnchorPoint ||
         key == kLayerKeyOpacity;
}

// Whether `test` holds for one of the key paths a (possibly grouped) animation animates.
template <typename Test>
bool AnyKeyPath(const Animation& animation, const Test& test) {
  // Each kind other than kGroup is cast to PropertyAnimation unchecked, here and in
  // ApplyAnimation, so a new kind that is not one needs its own branch in both.
  if (animation.kind() != Animation::Kind::kGroup) {
    return test(std::string_view(static_cast<const PropertyAnimation&>(animation).keyPath()));
  }
  const auto& members = static_cast<const AnimationGroup&>(animation).animations();
  return std::any_of(members.begin(), members.end(), [&test](const auto& member) {
    return member != nullptr && AnyKeyPath(*member, test);
  });
}

// Applies one animation to `target` at media time `now`; group members run on the group's
// time line and stop at its end.
void ApplyAnimation(const Animation& animation, double now, Layer& target) {
  if (animation.kind() == Animation::Kind::kGroup) {
    const auto& group = static_cast<const AnimationGroup&>(animation);
    // Without progress at this time the whole group adds nothing, whatever its members' own times
    // say.
    if (!group.progressAt(now)) return;
    // Members see the group's local time, held at its end once it ended (a forwards fill).
    const double local = std::clamp(now - group.beginTime(), 0.0, group.duration());
    for (const auto& member : group.animations()) {
      if (member == nullptr) continue;
      // The member's times are rewritten below, so a copy is changed and the animation held by the
      // layer stays as it was for the next evaluation.
      auto copy = member->copy();
      // A member's begin time counts from the group's start. With a group beginning at 10 for 2
      // seconds and a member at 0.5, the copy begins at 10.5; at media time 11 the member is
      // evaluated half a second into its run.
      copy->setBeginTime(group.beginTime() + member->beginTime());
      if (copy->duration() == 0) copy->setDuration(group.duration());
      ApplyAnimation(*copy, group.beginTime() + local, target);
    }
    return;
  }
  const auto& property = static_cast<const PropertyAnimation&>(animation);
  const auto progress = animation.progressAt(now);
  if (!progress) return;
  // Reads from the target, which already carries the results of animations applied earlier, so
  // later ones build on them. The qualified call skips overrides that forward keys to another
  // layer.
  const LayerValue underlying = target.Layer::valueForKey(property.keyPath());
  auto value = property.valueAtProgress(*progress, underlying);
  if (!value) return;
  // An additive value is an offset: with 10 underlying and an animated 5, the target gets 15.
  if (property.isAdditive()) value = Add(underlying, *value);
  target.setValueForKeyWithoutActions(property.keyPath(), *value);
}

}  // namespace

namespace {

// Allocated once and not destroyed, so the list stays usable while other static objects are torn
// down at exit.
std::vector<LayerActionHook>& ActionHooks() {
  static auto* hooks = new std::vector<LayerActionHook>();
  return *hooks;
}

}  // namespace

void PushLayerActionHook(LayerActionHook hook) {
  ActionHooks().push_back(std::move(hook));
}

// Popping with nothing pushed does nothing.
void PopLayerActionHook() {
  if (!ActionHooks().empty()) ActionHooks().pop_back();
}

std::shared_ptr<Layer> Layer::create() {
  return std::make_shared<Layer>();
}

Layer::Layer() = default;

Layer::Extra& Layer::extra() {
  if (extra_ == nullptr) extra_ = std::make_unique<Extra>();
  return *extra_;
}

// Layers without a record read one shared set of defaults, so reading creates nothing. Writers
// must go through mutableAppearance, or a change could reach layers that share a record.
const Layer::Appearance& Layer::appearance() const {
  static const auto* const defaults = new Appearance();
  const std::shared_ptr<Appearance>* record = appearanceRecord();
  return record != nullptr ? **record : *defaults;
}

// Gives a record that this layer alone holds. References taken from appearance() earlier may point
// into the old record after this call.
Layer::Appearance& Layer::mutableAppearance() {
  std::shared_ptr<Appearance>& appearance = extra().appearance;
  // Main thread only, so the count cannot change under the test.
  if (appearance == nullptr) {
    appearance = std::make_shared<Appearance>();
  } else if (appearance.use_count() > 1) {
    // The other holder, such as a presentation copy, keeps the old record and its values; this
    // layer goes on with the clone.
    appearance = std::make_shared<Appearance>(*appearance);
  }
  return *appearance;
}

const Layer::Sublayers& Layer::NoSublayers() {
  static const auto* const none = new Sublayers();
  return *none;
}

// Readers get a list without empty slots. The reference is to the live list: a removal made while
// a caller walks it can leave a null entry or shift later ones, so callers that may change the
// tree take a copy.
const std::vector<std::shared_ptr<Layer>>& Layer::sublayers() const {
  if (extra_ == nullptr) return NoSublayers();
  if (extra_->sublayer_holes != 0) compactSublayers();
  return extra_->sublayers;
}

// Slides the layers down in order and renumbers them. [A, empty, B, C] becomes [A, B, C] with
// indices 0, 1, 2. It can be const because the list lives behind the extra_ pointer, and it needs
// that record to exist.
void Layer::compactSublayers() const {
  Sublayers& list = extra_->sublayers;
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == nullptr) continue;
    // The slot written to is a hole or was already moved from, so no layer is released in the
    // middle of the loop.
    if (kept != i) list[kept] = std::move(list[i]);
    list[kept]->sublayer_index_ = static_cast<uint32_t>(kept);
    ++kept;
  }
  list.resize(kept);
  extra_->sublayer_holes = 0;
  // A parent that held thousands (the map's overlay layer) lets their room go.
  if (list.size() < list.capacity() / 4) list.shrink_to_fit();
}

// Takes the child out of the list but leaves its superlayer link alone: removeFromSuperlayer
// clears the link beforehand, and insertSublayerAtIndex overwrites it afterwards.
void Layer::releaseSublayer(const Layer& child) {
  Sublayers& list = extra_->sublayers;
  size_t i = child.sublayer_index_;
  // The stored index is a hint. It counts only if that slot really holds the child; otherwise a
  // linear search decides.
  if (i >= list.size() || list[i].get() != &child) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&child](const std::shared_ptr<Layer>& l) { return l.get() == &child; });
    if (it == list.end()) return;
    i = static_cast<size_t>(it - list.begin());
  }
  auto keep = std::move(list[i]);  // released once the list is consistent again
  if (i + 1 == list.size()) {
    list.pop_back();
    // Removing from the end leaves no hole, so spare room is checked here; the other path checks
    // it in compactSublayers. The quarter threshold keeps a list near its capacity from
    // reallocating at each removal.
    if (list.size() < list.capacity() / 4) list.shrink_to_fit();
  } else if (++extra_->sublayer_holes * 2 > list.size()) {
    compactSublayers();
  }
}

const Layer::AnimationEntries& Layer::animationEntries() const {
  static const auto* const none = new AnimationEntries();
  return animations_ != nullptr ? *animations_ : *none;
}

Layer::~Layer() {
  if (extra_ != nullptr) {
    // A sublayer moved to another layer while this one was going away names that one now.
    for (const auto& sublayer : extra_->sublayers) {
      // The link is a plain pointer, so a sublayer that outlives this layer would be left with a
      // dangling one.
      if (sublayer != nullptr && sublayer->superlayer_ == this) sublayer->superlayer_ = nullptr;
    }
  }
  // Stop animations without telling the delegates' views, which may be going away too; the
  // completion groups must still learn that these will never finish.
  for (auto& entry : animationEntries()) {
    // Balances the pending count that addAnimation raised for each group.
    for (auto& group : entry.groups) group->release(false);
  }
}

// --- Keys ---

LayerValue Layer::valueForKey(std::string_view key) const {
  // Transform and background colour live in the appearance record rather than the keyed table, so
  // they are answered before any lookup there.
  if (key == kLayerKeyTransform) return LayerValue::transform(transform());
  if (key == kLayerKeyBackgroundColor) return LayerValue::color(backgroundColor());
  // An own key that holds nothing falls through to the table, where a value of another kind may
  // have been stored, and then to the default.
  if (std::optional<LayerValue> own = ownValueForKey(key); own && !own->isNone()) return *own;
  if (const KeyedValues* values = keyedValues()) {
    if (auto it = values->find(key); it != values->end()) return it->second;
  }
  return defaultValueForKey(key);
}

void Layer::setValueForKey(std::string_view key, const LayerValue& value) {
  std::shared_ptr<Animation> action;
  if (!isPresentationCopy() && !Transaction::disableActions()) {
    // A copy: the hook may push or pop hooks itself.
    const auto& hooks = ActionHooks();
    const bool taken = !hooks.empty() && LayerActionHook(hooks.back())(*this, key);
    // The action is chosen before the value is written, because the default action takes the value
    // shown now as its start. Asked afterwards, it would start from the new value.
    if (!taken) action = actionForKey(key);
  }
  setValueInternal(key, value);
  if (action != nullptr) {
    if (auto* property = dynamic_cast<PropertyAnimation*>(action.get());
        property != nullptr && property->keyPath().empty()) {
      // An action without a key path animates the key being changed; one that names a path keeps
      // it.
      property->setKeyPath(std::string(key));
    }
    addAnimation(action, key);
  }
}

void Layer::setValueForKeyWithoutActions(std::string_view key, const LayerValue& value) {
  if (key == kLayerKeyTransform) {
    setTransform(value.toTransform());
    return;
  }
  if (key == kLayerKeyBackgroundColor) {
    // Written directly rather than through setBackgroundColor, which would also call
    // EnsureTransaction.
    mutableAppearance().background = value.toColor();
    return;
  }
  // True means the subclass stored the number in its own field. False leaves the value to the
  // table below, or removes the table's entry when the value has no kind.
  if (setOwnValueForKey(key, value)) {
    // A value of another kind may have gone to the table before.
    if (KeyedValues* values = keyedValues()) {
      if (auto it = values->find(key); it != values->end()) values->erase(it);
    }
    return;
  }
  if (value.isNone()) {
    if (KeyedValues* values = keyedValues()) {
      if (auto it = values->find(key); it != values->end()) values->erase(it);
    }
  } else {
    extra().values.insert_or_assign(std::string(key), value);
  }
}

void Layer::setValueInternal(std::string_view key, const LayerValue& value) {
  // Both the read of the old value and the write below use this layer's own storage, even when a
  // subclass forwards valueForKey elsewhere.
  const LayerValue old = Layer::valueForKey(key);
  setValueForKeyWithoutActions(key, value);
  if (isPresentationCopy()) return;
  EnsureTransaction();
  if (needsDisplayForKey(key)) setNeedsDisplay();
  if (key == kLayerKeyBounds) {
    const auto a = old.toRect().size, b = value.toRect().size;
    // Only a new size asks for layout. Moving the bounds from origin (0, 0) to (0, 20) at the same
    // size lays out nothing, and redraws only if needs_display_on_bounds_change_ is set or the key
    // itself needs display.
    if (!(a == b)) setNeedsLayout();
    const auto oldOrigin = old.toRect().origin, newOrigin = value.toRect().origin;
    if (needs_display_on_bounds_change_ &&
        (!(a == b) || oldOrigin.x != newOrigin.x || oldOrigin.y != newOrigin.y)) {
      setNeedsDisplay();
    }
    // Runs for each write of the bounds key on a model layer, equal bounds included, so overrides
    // must tolerate a call without a change.
    geometryDidChange();
  }
}

bool Layer::needsDisplayForKey(std::string_view) const {
  return false;
}

// A subclass that overrides this should pass unknown keys on to it, or the geometry and opacity
// defaults are lost. A key without a default gets a value of no kind.
LayerValue Layer::defaultValueForKey(std::string_view key) const {
  if (key == kLayerKeyOpacity) return LayerValue::number(1);
  if (key == kLayerKeyAnchorPoint) return LayerValue::point({0.5, 0.5});
  if (key == kLayerKeyBounds) return LayerValue::rect({});
  if (key == kLayerKeyPosition) return LayerValue::point({});
  if (key == kLayerKeyShadowRadius) return LayerValue::number(3);
  if (key == kLayerKeyShadowOffset) return LayerValue::size({0, -3});
  return {};
}

std::shared_ptr<Layer> Layer::presentationLayer() {
  if (isPresentationCopy()) return shared_from_this();
  auto copy = makeLayerOfSameClass();
  Extra& copied = copy->extra();
  // Set first, so that the copy counts as a presentation copy from here on and the marking and
  // action paths skip it.
  copied.model = weak_from_this();
  if (extra_ != nullptr) {
    copied.values = extra_->values;
    // Shared, not cloned: the first animated transform or colour clones it for the copy through
    // mutableAppearance, and the model stays untouched.
    copied.appearance = extra_->appearance;
  }
  copy->copyOwnValuesFrom(*this);
  copy->hidden_ = hidden_;
  copy->masks_to_bounds_ = masks_to_bounds_;
  const double now = CurrentMediaTime();
  // Runs after the model's table and own values are in place, since each animation reads them as
  // its underlying value. Entries apply in the order added, so a later non-additive one on the
  // same key wins.
  for (const auto& entry : animationEntries()) ApplyAnimation(*entry.animation, now, *copy);
  copy->initWithLayer(*this);
  return copy;
}

std::shared_ptr<Layer> Layer::modelLayer() {
  if (extra_ != nullptr) {
    // A copy whose model is gone answers itself, in step with isPresentationCopy, which turns
    // false then.
    if (auto model = extra_->model.lock()) return model;
  }
  return shared_from_this();
}

void Layer::initWithLayer(const Layer&) {}

std::shared_ptr<Layer> Layer::makeLayerOfSameClass() const {
  return create();
}

// --- Geometry ---

coregraphics::Rect Layer::bounds() const {
  return valueForKey(kLayerKeyBounds).toRect();
}

void Layer::setBounds(const coregraphics::Rect& bounds) {
  if (!IsFiniteRect(bounds)) return;
  coregraphics::Rect r = bounds;
  // A negative size only changes sign here; the origin stays put, unlike in setFrame.
  if (r.size.width < 0) r.size.width = -r.size.width;
  if (r.size.height < 0) r.size.height = -r.size.height;
  setValueForKey(kLayerKeyBounds, LayerValue::rect(r));
}

coregraphics::Point Layer::position() const {
  return valueForKey(kLayerKeyPosition).toPoint();
}

void Layer::setPosition(const coregraphics::Point& position) {
  if (!IsFinitePoint(position)) return;
  setValueForKey(kLayerKeyPosition, LayerValue::point(position));
}

coregraphics::Point Layer::anchorPoint() const {
  return valueForKey(kLayerKeyAnchorPoint).toPoint();
}

void Layer::setAnchorPoint(const coregraphics::Point& anchor) {
  if (!IsFinitePoint(anchor)) return;
  setValueForKey(kLayerKeyAnchorPoint, LayerValue::point(anchor));
}

coregraphics::Rect Layer::frame() const {
  const auto b = bounds();
  const auto p = position();
  const auto a = anchorPoint();
  // The bounds origin plays no part. Position (50, 40), anchor (0.5, 0.5) and size 20 by 10 give
  // the origin (40, 35).
  return {{p.x - a.x * b.size.width, p.y - a.y * b.size.height}, b.size};
}

void Layer::setFrame(const coregraphics::Rect& frame) {
  if (!IsFiniteRect(frame)) return;
  coregraphics::Rect f = frame;
  // A frame at x 100 with width -30 covers 70 to 100, so it becomes x 70 with width 30.
  if (f.size.width < 0) f.origin.x += f.size.width, f.size.width = -f.size.width;
  if (f.size.height < 0) f.origin.y += f.size.height, f.size.height = -f.size.height;
  const auto a = anchorPoint();
  auto b = bounds();
  b.size = f.size;
  // The inverse of frame(): x 70, width 30 and anchor 0.5 give position 85. The bounds keep their
  // origin, and position and bounds each go through their setter, so each may start its own
  // action.
  setPosition({f.origin.x + a.x * f.size.width, f.origin.y + a.y * f.size.height});
  setBounds(b);
}

namespace {

// A point of `layer`'s coordinates in its superlayer's, and back.
coregraphics::Point ToSuper(const Layer& layer, coregraphics::Point p) {
  const auto f = layer.frame();
  const auto b = layer.bounds();
  // With frame origin (40, 35) and bounds origin (0, 10), the point (5, 12) lands at (45, 37).
  // FromSuper undoes exactly this.
  return {f.origin.x + p.x - b.origin.x, f.origin.y + p.y - b.origin.y};
}

coregraphics::Point FromSuper(const Layer& layer, coregraphics::Point p) {
  const auto f = layer.frame();
  const auto b = layer.bounds();
  return {p.x - f.origin.x + b.origin.x, p.y - f.origin.y + b.origin.y};
}

coregraphics::Point ToRoot(const Layer* layer, coregraphics::Point p) {
  while (layer != nullptr) {
    auto super = layer->superlayer();
    // The walk stops at the root without applying the root's own frame, so the result is in the
    // root's coordinates. A null layer returns the point unchanged.
    if (super == nullptr) break;
    p = ToSuper(*layer, p);
    layer = super.get();
  }
  return p;
}

coregraphics::Point FromRoot(const Layer* layer, coregraphics::Point p) {
  if (layer == nullptr) return p;
  auto super = layer->superlayer();
  if (super == nullptr) return p;
  // Recursion reaches the root first and then converts downward, the reverse of ToRoot, one call
  // per level of the tree.
  return FromSuper(*layer, FromRoot(super.get(), p));
}

}  // namespace

coregraphics::Point Layer::convertPointToLayer(coregraphics::Point point,
                                               const Layer* other) const {
  return FromRoot(other, ToRoot(this, point));
}

coregraphics::Point Layer::convertPointFromLayer(coregraphics::Point point,
                                                 const Layer* other) const {
  return FromRoot(this, ToRoot(other, point));
}

// --- Appearance ---

double Layer::opacity() const {
  return valueForKey(kLayerKeyOpacity).toNumber();
}

void Layer::setOpacity(double opacity) {
  // Checked first because std::clamp would let NaN through.
  if (std::isnan(opacity)) return;
  setValueForKey(kLayerKeyOpacity, LayerValue::number(std::clamp(opacity, 0.0, 1.0)));
}

void Layer::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  EnsureTransaction();
}

void Layer::setTransform(const Transform3D& transform) {
  // The identity is every layer's default: setting it makes no record.
  if (appearanceRecord() == nullptr && transform.isIdentity()) return;
  mutableAppearance().transform = transform;
}

void Layer::setBackgroundColor(std::shared_ptr<const coregraphics::Color> color) {
  // Null is the default already, so clearing a colour on a layer without a record creates none.
  if (appearanceRecord() != nullptr || color != nullptr) {
    mutableAppearance().background = std::move(color);
  }
  EnsureTransaction();
}

void Layer::setContents(std::shared_ptr<const coregraphics::Image> contents) {
  if (appearanceRecord() != nullptr || contents != nullptr) {
    mutableAppearance().contents = std::move(contents);
  }
  EnsureTransaction();
}

void Layer::setContentsScale(double scale) {
  // Written as a negation so that NaN, for which every comparison is false, is rejected too.
  if (!(scale > 0) || !std::isfinite(scale)) return;
  if (appearanceRecord() != nullptr || scale != 1) mutableAppearance().contents_scale = scale;
  geometryDidChange();
}

// --- Tree ---

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
  // For a layer that is already a sublayer here, the count includes it; insertSublayerAtIndex
  // corrects for that.
  insertSublayerAtIndex(std::move(layer), sublayers().size());
}

void Layer::insertSublayerAtIndex(std::shared_ptr<Layer> layer, size_t index) {
  if (layer == nullptr) return;
  for (const Layer* up = this; up != nullptr; up = up->superlayer_) {
    if (up == layer.get()) return;  // would make a cycle
  }
  // Keep the layer alive while it moves.
  std::shared_ptr<Layer> keep = layer;
  if (auto old = layer->superlayer(); old != nullptr && old->extra_ != nullptr) {
    if (old.get() == this) {
      // A move among this layer's own sublayers: the index counts them as they stand.
      if (extra_->sublayer_holes != 0) compactSublayers();
      const size_t old_index = layer->sublayer_index_;
      // The caller's index counts the moving layer too, so everything after its old slot shifts
      // down by one. In [A, B, C], moving A to index 2 becomes index 1 and gives [B, A, C].
      if (old_index < extra_->sublayers.size() &&
          extra_->sublayers[old_index].get() == layer.get() && old_index < index) {
        --index;
      }
    }
    old->releaseSublayer(*layer);
  }
  Extra& own = extra();
  Sublayers& sublayers = own.sublayers;
  // Size minus holes is the number of layers, so a larger index appends. Appending can leave
  // earlier holes in place, since it does not disturb the order.
  if (index >= sublayers.size() - own.sublayer_holes) {
    keep->sublayer_index_ = static_cast<uint32_t>(sublayers.size());
    ReserveOneMore(sublayers);
    sublayers.push_back(keep);
  } else {
    // The index counts layers while the vector counts slots; with holes left in, the layer could
    // land at the wrong place.
    if (own.sublayer_holes != 0) compactSublayers();
    ReserveOneMore(sublayers);
    sublayers.insert(sublayers.begin() + static_cast<ptrdiff_t>(index), keep);
    // Every layer from the insertion point on has moved one slot, so inserting near the front of a
    // long list costs time in proportion to its length.
    for (size_t i = index; i < sublayers.size(); ++i) {
      sublayers[i]->sublayer_index_ = static_cast<uint32_t>(i);
    }
  }
  keep->superlayer_ = this;
  setNeedsLayout();
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling) {
  const Sublayers& children = sublayers();
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].get() == sibling) {
      // A layer placed next to itself stays where it is.
      if (layer.get() == sibling) return;
      return insertSublayerAtIndex(std::move(layer), i + 1);
    }
  }
  addSublayer(std::move(layer));
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling) {
  const Sublayers& children = sublayers();
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].get() == sibling) {
      if (layer.get() == sibling) return;
      return insertSublayerAtIndex(std::move(layer), i);
    }
  }
  addSublayer(std::move(layer));
}

void Layer::removeFromSuperlayer() {
  // Holds the superlayer alive through the removal. Its list may own the last reference to this
  // layer, so nothing touches this object after releaseSublayer returns.
  auto super = superlayer();
  superlayer_ = nullptr;
  if (super == nullptr || super->extra_ == nullptr) return;
  super->releaseSublayer(*this);
}

// --- Animations ---

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, std::string_view key) {
  if (animation == nullptr || isPresentationCopy()) return;
  EnsureTransaction();
  // The times and timing function are filled in on a copy, so the caller's animation stays
  // unchanged and can be added again elsewhere.
  auto copy = animation->copy();
  if (copy->beginTime() == 0) copy->setBeginTime(CurrentMediaTime());
  if (copy->duration() == 0) copy->setDuration(Transaction::animationDuration());
  if (copy->timingFunction() == nullptr) {
    copy->setTimingFunction(Transaction::animationTimingFunction());
  }
  // Numbered across all layers (main thread only), so a layer's own run of them needs no counter.
  static uint64_t next_animation_key = 0;
  std::string name =
      key.empty() ? "animation-" + std::to_string(next_animation_key++) : std::string(key);
  // The old animation under this name ends, with its delegate and groups told, before the new one
  // is stored. The name is a string of its own, so it stays valid even if key pointed into the
  // removed entry.
  Layer::removeAnimationForKey(name);
  // Innermost first, so that a nested transaction completes before the one around it.
  auto groups = OpenCompletionGroups();
  std::reverse(groups.begin(), groups.end());
  AnimationEntry entry{std::move(name), copy, std::move(groups)};
  entry.display_key = animatesDisplayKey(*copy);
  // Each raise is matched by one release, in removeAnimationForKey or in the destructor.
  for (auto& group : entry.groups) ++group->pending;
  if (animations_ == nullptr) animations_ = std::make_unique<AnimationEntries>();
  // Read out first, because the entry is moved from on the next line.
  const bool display_key = entry.display_key;
  animations_->push_back(std::move(entry));
  if (display_key) setNeedsDisplay();
  // The flag keeps the layer from being listed twice while several animations run.
  if (!in_animating_list_) {
    in_animating_list_ = true;
    LayerTree::addAnimating(*this);
  }
  EnsureFramesForAnimations();
}

std::shared_ptr<Animation> Layer::animationForKey(std::string_view key) const {
  for (const auto& entry : animationEntries()) {
    if (entry.key == key) return entry.animation;
  }
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& entry : animationEntries()) keys.push_back(entry.key);
  return keys;
}

void Layer::removeAnimationForKey(std::string_view key) {
  if (animations_ == nullptr) return;
  auto it = std::find_if(animations_->begin(), animations_->end(),
                         [key](const AnimationEntry& e) { return e.key == key; });
  if (it == animations_->end()) return;
  // Taken out of the list before anyone is told: a delegate or completion group may add or remove
  // animations here, which could invalidate the iterator or drop the whole list.
  AnimationEntry entry = std::move(*it);
  animations_->erase(it);
  // Most layers animate now and then (a marker's redraw hint lasts a millisecond): the room of
  // a finished run goes with it.
  if (animations_->empty()) animations_ = nullptr;
  // Without the animation the key shows its model value again, so the content has to be drawn
  // anew.
  if (entry.display_key) setNeedsDisplay();
  if (!entry.stopped && entry.animation->delegate() != nullptr) {
    entry.animation->delegate()->animationDidStop(*entry.animation, false);
  }
  for (auto& group : entry.groups) group->release(entry.stopped);
}

void Layer::removeAllAnimations() {
  while (animations_ != nullptr) {
    // The key is copied because the entry it belongs to is erased during the call. The loop looks
    // at the list afresh each time, so animations that a delegate adds meanwhile are removed too.
    Layer::removeAnimationForKey(std::string(animations_->front().key));
  }
}

bool Layer::animatesAnyKey(std::span<const std::string_view> keys) const {
  const auto is_one = [keys](std::string_view path) {
    return std::find(keys.begin(), keys.end(), path) != keys.end();
  };
  return std::any_of(
      animationEntries().begin(), animationEntries().end(),
      [&is_one](const AnimationEntry& entry) { return AnyKeyPath(*entry.animation, is_one); });
}

bool Layer::animatesDisplayKey(const Animation& animation) const {
  return AnyKeyPath(animation, [this](std::string_view path) { return needsDisplayForKey(path); });
}

// --- Actions, display, layout ---

std::shared_ptr<Animation> Layer::actionForKey(std::string_view key) {
  if (delegate_ != nullptr) {
    if (auto answer = delegate_->actionForLayer(*this, key)) return *answer;
  }
  return defaultActionForKey(key);
}

std::shared_ptr<Animation> Layer::defaultActionForKey(std::string_view key) {
  if (!IsBuiltInAnimatableKey(key) || superlayer() == nullptr) return nullptr;
  auto animation = BasicAnimation::animationWithKeyPath(std::string(key));
  // Starting from the presented value avoids a jump: if opacity is shown at 0.5 on its way to 0
  // and is set to 1, the new animation starts at 0.5.
  animation->setFromValue(presentationLayer()->valueForKey(key));
  return animation;
}

void Layer::markDirty() {
  EnsureTransaction();
  // Queues the layer once however often it is marked. The flag must be cleared when the layer
  // leaves the list, or later changes would not queue it again.
  if (in_dirty_list_) return;
  in_dirty_list_ = true;
  LayerTree::addDirty(*this);
}

void Layer::setNeedsDisplay() {
  if (isPresentationCopy()) return;
  needs_display_ = true;
  markDirty();
}

void Layer::displayIfNeeded() {
  if (!needs_display_) return;
  // Cleared before display(), so a setNeedsDisplay made during drawing is kept for a later pass.
  needs_display_ = false;
  display();
}

void Layer::display() {
  if (delegate_ != nullptr) delegate_->displayLayer(*this);
}

void Layer::drawInContext(coregraphics::BitmapContext& context) {
  if (delegate_ != nullptr) delegate_->drawLayer(*this, context);
}

void Layer::setNeedsLayout() {
  if (isPresentationCopy()) return;
  needs_layout_ = true;
  markDirty();
}

void Layer::layoutIfNeeded() {
  if (needs_layout_) {
    // Cleared first for the same reason as in displayIfNeeded. The parent lays out before its
    // children, so sizes it gives them are settled in the same pass, and children are visited even
    // when the parent needs no layout.
    needs_layout_ = false;
    layoutSublayers();
  }
  // A copy, as layout may change the tree.
  auto children = sublayers();
  for (auto& child : children) child->layoutIfNeeded();
}

void Layer::layoutSublayers() {
  if (delegate_ != nullptr) delegate_->layoutSublayersOfLayer(*this);
}

void Layer::setZPosition(double z) {
  if (std::isnan(z) || z == zPosition()) return;
  extra().z_position = z;
  markDirty();
}

void Layer::renderInContext(coregraphics::BitmapContext& context) {
  renderTree(context, 1);
}

void Layer::renderTree(coregraphics::BitmapContext& context, double alpha) {
  // Opacity accumulates down the tree: a child at 0.5 inside a parent at 0.5 draws at 0.25. A
  // hidden or fully transparent layer takes its whole subtree with it, and returns before any
  // state is saved.
  alpha *= opacity();
  if (hidden_ || !(alpha > 0)) return;
  const auto b = bounds();
  context.saveGState();
  context.setAlpha(alpha);
  // The mask clip comes before the shadow so that it limits the shadow too. The bounds clip comes
  // after it, since a shadow falls outside the bounds and would be cut away.
  clipToMaskLayer(context);
  renderShadow(context);
  if (masks_to_bounds_) clipToRoundedBounds(context);
  renderBackground(context);
  if (auto image = contentsForRendering()) {
    coregraphics::Rect rect = b;
    if (contentsGravity() == kContentsGravityCenter) {
      const double scale = contentsScale();
      // Pixels become points: an image 200 pixels wide at scale 2 is 100 points, and in bounds 300
      // wide starting at 0 it is placed at x 100.
      const double w = image->width() / scale, h = image->height() / scale;
      rect = {{b.origin.x + (b.size.width - w) / 2, b.origin.y + (b.size.height - h) / 2}, {w, h}};
    }
    context.drawImageInRect(rect, *image);
  }
  drawInContext(context);
  context.setAlpha(1);
  // A copy, so that sorting by z position does not reorder the tree itself. The stable sort keeps
  // sublayer order among equal z positions.
  auto children = sublayers();
  std::stable_sort(children.begin(), children.end(),
                   [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
  for (auto& child : children) {
    context.saveGState();
    if (child->transform().isIdentity()) {
      // The plain move keeps untransformed trees drawing exactly as they always have.
      const auto f = child->frame();
      const auto cb = child->bounds();
      // Puts the child's bounds origin at its frame origin; the saved state around each child
      // keeps this shift from reaching its siblings.
      context.translateCTM(f.origin.x - cb.origin.x, f.origin.y - cb.origin.y);
    } else {
      context.concatCTM(child->transformToSuperlayer());
    }
    child->renderTree(context, alpha);
    context.restoreGState();
  }
  // Set again for the border, which is drawn after the sublayers and so lies over them.
  context.setAlpha(alpha);
  renderBorder(context);
  context.restoreGState();
}

std::shared_ptr<const coregraphics::Image> Layer::contentsForRendering() const {
  return contents();
}

coregraphics::AffineTransform Layer::transformToSuperlayer() const {
  const auto b = bounds();
  const auto a = anchorPoint();
  const auto p = position();
  // The transform turns and scales about the anchor point: move it to the origin, transform,
  // then place it at the position. A transform with depth or perspective is drawn by its
  // affine part, the picture of the layer's plane seen straight on; this flat renderer has no
  // depth to show more.
  const coregraphics::AffineTransform to_anchor{
      1, 0, 0, 1, -(b.origin.x + a.x * b.size.width), -(b.origin.y + a.y * b.size.height)};
  // With bounds 20 by 10 at (0, 0), a centred anchor, position (50, 40) and a scale of 2, the
  // corner (0, 0) goes to (-10, -5), then (-20, -10), then (30, 30). With the identity it lands at
  // (40, 35), the frame's origin.
  return to_anchor.concat(transform().affine()).concat({1, 0, 0, 1, p.x, p.y});
}

}  // namespace platform::quartzcore
