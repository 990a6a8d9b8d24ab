/*
 * Holds a marker's position, rotation and opacity in a layer, where they can be animated, and its
 * other properties in the marker itself. Setters drop the cached draw style when an input of it
 * changes and then tell the map; once the layer is in a layer tree, changes to its values arrive
 * through displayLayer() and redrawFromLayer() instead. That path compares the layer's present
 * values with those captured at the last map update and redraws on a difference. Rarely used
 * properties sit in a separate record allocated on first need. Style, tap test and screen frame
 * all read the layer through effectiveMarkerLayer().
 */
#include "sdk/api/overlays/KVTMarker.h"

#include "Vector/map_entities/KVTBubbleEntityProvider.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "Vector/strokes/kit_bundle_image.h"
#include "mapview/KVTCoreAnimationExtensions.h"
#include "mapview/KVTVectorMapLayer.h"
#include "model/geometry/kvt_point2d.h"
#include "model/geometry/point2d.h"
#include "model/geometry/scalar_math.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/foundation/string_format.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "sdk/api/overlays/KVTMapViewOverlay.h"
#include "sdk/api/overlays/marker_panorama_link.h"
#include "sdk/errors/main_thread.h"
#include "sdk/interfaces/mapview.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

namespace kvt_marker {

using platform::coregraphics::Rect;
using platform::quartzcore::LayerValue;

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Usage events.
constexpr int32_t kDraggableSetEvent = 207;
constexpr int32_t kFlatSetEvent = 210;
constexpr int32_t kRotationSetEvent = 211;
constexpr int32_t kOpacitySetEvent = 213;

// A plain marker competes for taps in this class, behind the map's own items of lower class.
constexpr uint16_t kMarkerTapClass = 32000;
constexpr uint16_t kMarkerRelativeTapPriority = 2;

const KVTOverlayLayer::KeySet& DisplayKeys() {
  // These four keys both request a redraw when changed and accept actions, as needsDisplayForKey()
  // and shouldAddActionForKey() consult the same set.
  static const KVTOverlayLayer::KeySet keys = {
      KVTMarkerLayer::kLatitudeKey, KVTMarkerLayer::kLongitudeKey, KVTMarkerLayer::kRotationKey,
      KVTMarkerLayer::kOpacityKey};
  return keys;
}

// Markers are numbered on the main thread only, so the counter needs no lock.
uint64_t NextPlaceholderId() {
  static uint64_t last = 0;
  return ++last;
}

// The index of a key the marker layer keeps itself, in the order of its numbers; -1 for others.
int OwnKeyIndex(std::string_view key) {
  // The result serves twice, as the slot in own_numbers_ and as the bit number in subclass_flags_.
  // The getters pass the same numbers to number() as literals, so a change of order has to be made
  // there too.
  if (key == KVTMarkerLayer::kLatitudeKey) return 0;
  if (key == KVTMarkerLayer::kLongitudeKey) return 1;
  if (key == KVTMarkerLayer::kRotationKey) return 2;
  if (key == KVTMarkerLayer::kOpacityKey) return 3;
  return -1;
}

// What an icon style is made of, bit for bit (so that NaNs find their own).
struct IconStyleKey {
  // Compared by address, so two images with equal pixels get separate styles. The key does not own
  // the image.
  const platform::uikit::Image* icon;
  uint64_t anchor_x, anchor_y, bubble_x, bubble_y, rotation;
  uint64_t animation;
  int32_t z_index;
  uint32_t opacity;
  bool flat, bubble_updating;

  bool operator==(const IconStyleKey&) const = default;
};

struct IconStyleKeyHash {
  size_t operator()(const IconStyleKey& k) const {
    // Folds the fields in one at a time, so their order matters. The z index passes through
    // uint32_t to avoid sign extension, and the two flags share one word: flat alone gives 2,
    // bubble_updating alone gives 1.
    size_t h = std::hash<const void*>()(k.icon);
    for (uint64_t v :
         {k.anchor_x, k.anchor_y, k.bubble_x, k.bubble_y, k.rotation, k.animation,
          static_cast<uint64_t>(static_cast<uint32_t>(k.z_index)), static_cast<uint64_t>(k.opacity),
          static_cast<uint64_t>(k.flat) << 1 | static_cast<uint64_t>(k.bubble_updating)}) {
      h = (h ^ std::hash<uint64_t>()(v)) * 0x100000001b3ull;
    }
    return h;
  }
};

// Markers made alike draw alike: equal icon styles are one object, which their markers and
// stickers share (styles never change). Held weakly, so a style goes with its last user; gone
// entries are swept whenever the table has doubled since the last sweep. Main thread only.
std::shared_ptr<const KVTStickerDrawStyle>
SharedIconStyle(KVTMarker::ImagePtr icon, platform::coregraphics::Point anchor,
                platform::coregraphics::Point bubbleAnchor, uint64_t animation, bool flat,
                bool bubbleUpdating, double rotation, int32_t zIndex, float opacity) {
  using Table =
      std::unordered_map<IconStyleKey, std::weak_ptr<const KVTStickerDrawStyle>, IconStyleKeyHash>;
  // Allocated once and never destroyed, so markers released during program exit do not meet a dead
  // table.
  static auto* const table = new Table();
  static size_t sweep_at = 64;
  const IconStyleKey key{icon.get(),
                         std::bit_cast<uint64_t>(anchor.x),
                         std::bit_cast<uint64_t>(anchor.y),
                         std::bit_cast<uint64_t>(bubbleAnchor.x),
                         std::bit_cast<uint64_t>(bubbleAnchor.y),
                         std::bit_cast<uint64_t>(rotation),
                         animation,
                         zIndex,
                         std::bit_cast<uint32_t>(opacity),
                         flat,
                         bubbleUpdating};
  // A new key gets an empty weak pointer here, which fails to lock just like one whose style has
  // gone. The reference stays valid until it is assigned, because nothing is erased before then.
  std::weak_ptr<const KVTStickerDrawStyle>& slot = (*table)[key];
  if (std::shared_ptr<const KVTStickerDrawStyle> style = slot.lock()) return style;
  std::shared_ptr<const KVTStickerDrawStyle> style =
      KVTStickerDrawStyle::styleWithIcon(std::move(icon), anchor, bubbleAnchor, animation, flat,
                                         bubbleUpdating, rotation, zIndex, opacity);
  slot = style;
  // The local pointer keeps the new style alive, so the sweep cannot remove its entry. If 40 of 64
  // entries survive, the next sweep waits for 80; if 10 survive, it waits for 64. The cost of
  // sweeping is thus spread over many insertions.
  if (table->size() >= sweep_at) {
    std::erase_if(*table, [](const auto& entry) { return entry.second.expired(); });
    sweep_at = std::max<size_t>(64, 2 * table->size());
  }
  return style;
}

std::shared_ptr<KVTMarkerLayer> CreateMarkerLayer(platform::quartzcore::LayerDelegate* delegate) {
  auto layer = KVTMarkerLayer::create();
  // A fresh marker starts opaque, and bypassing actions keeps this first write from being
  // animated. The delegate is attached afterwards, so the marker, which is still being
  // constructed, is not the delegate during the write.
  layer->setValueForKeyWithoutActions(KVTMarkerLayer::kOpacityKey, LayerValue::number(1));
  layer->setDelegate(delegate);
  return layer;
}

bool SameCoordinate(platform::corelocation::LocationCoordinate2D a,
                    platform::corelocation::LocationCoordinate2D b) {
  return a.latitude == b.latitude && a.longitude == b.longitude;
}

// The bounding box size of a w x h rectangle turned by `angle`.
platform::coregraphics::Size RotatedBoundingSize(double w, double h, double angle) {
  // Absolute values make the formula hold in all four quadrants. A 40 x 20 rectangle turned by 90
  // degrees has c = 0 and s = 1 and gives 20 x 40.
  const double c = std::abs(std::cos(angle)), s = std::abs(std::sin(angle));
  return {w * c + h * s, w * s + h * c};
}

std::atomic<KVTPanoramaViewMarkerUpdate> panorama_view_marker_update{nullptr};

}  // namespace kvt_marker

// --- The panorama view's link ---

void KVTSetPanoramaViewMarkerUpdate(KVTPanoramaViewMarkerUpdate update) {
  kvt_marker::panorama_view_marker_update.store(update, std::memory_order_release);
}

void KVTPanoramaViewUpdateMarker(KVTPanoramaView& view, const std::shared_ptr<KVTMarker>& marker) {
  // Does nothing until an update function has been installed. The acquire load pairs with the
  // release store in the setter, so whatever was written before installing the function is visible
  // to the caller here.
  if (KVTPanoramaViewMarkerUpdate update =
          kvt_marker::panorama_view_marker_update.load(std::memory_order_acquire)) {
    update(view, marker);
  }
}

// --- KVTMarkerLayer ---

using platform::quartzcore::LayerValue;

std::shared_ptr<KVTMarkerLayer> KVTMarkerLayer::create() {
  return std::make_shared<KVTMarkerLayer>();
}

std::shared_ptr<platform::quartzcore::Layer> KVTMarkerLayer::makeLayerOfSameClass() const {
  // Layers made this way keep the marker's class, which matters because effectiveMarkerLayer()
  // casts the presentation layer to KVTMarkerLayer and yields null for another class.
  return create();
}

void KVTMarkerLayer::setDisplayValue(std::string_view key, double value) {
  setValueForKey(key, platform::quartzcore::LayerValue::number(value));
  kvt_hintDidChangeValueForDisplayKey(*this);
}

std::optional<LayerValue> KVTMarkerLayer::ownValueForKey(std::string_view key) const {
  const int index = kvt_marker::OwnKeyIndex(key);
  // Three answers are possible: nullopt for a key that is not kept here, an empty value for one of
  // the four keys while unset, and otherwise the stored number.
  if (index < 0) return std::nullopt;
  if (!ownSet(index)) return LayerValue();
  return LayerValue::number(own_numbers_[index]);
}

bool KVTMarkerLayer::setOwnValueForKey(std::string_view key, const LayerValue& value) {
  const int index = kvt_marker::OwnKeyIndex(key);
  if (index < 0) return false;
  // Must happen before the number is overwritten, since the marker saves the old values by reading
  // them from this layer. Clearing the mark first makes this run once per capture: when a move
  // writes latitude and then longitude, the second write does not snapshot a half-moved position.
  if (valuesShown()) {
    setValuesShown(false);
    if (auto* marker = dynamic_cast<KVTMarker*>(delegate())) marker->layerValuesWillChange();
  }
  // A value that is not a number marks the slot as unset and returns false, the same answer as for
  // a foreign key. The old number stays in the array but is no longer read as set.
  if (value.kind() != LayerValue::Kind::kNumber) {
    subclass_flags_ &= static_cast<uint8_t>(~(1u << index));
    return false;
  }
  own_numbers_[index] = value.toNumber();
  subclass_flags_ |= static_cast<uint8_t>(1u << index);
  return true;
}

void KVTMarkerLayer::setValuesShown(bool shown) {
  // The shown mark shares its byte with the four set bits, so it is switched by mask and leaves
  // them alone.
  subclass_flags_ = static_cast<uint8_t>(shown ? subclass_flags_ | kValuesShownFlag
                                               : subclass_flags_ & ~kValuesShownFlag);
}

void KVTMarkerLayer::copyOwnValuesFrom(const platform::quartzcore::Layer& model) {
  if (const auto* source = dynamic_cast<const KVTMarkerLayer*>(&model)) {
    // All four slots are copied, set or not; the bits copied below decide which of them count. A
    // model of another class leaves this layer unchanged.
    std::copy(std::begin(source->own_numbers_), std::end(source->own_numbers_), own_numbers_);
    // Only the model's own numbers: the shown mark is the model's.
    subclass_flags_ = static_cast<uint8_t>((subclass_flags_ & ~kOwnSetFlags) |
                                           (source->subclass_flags_ & kOwnSetFlags));
  }
}

double KVTMarkerLayer::number(int index, std::string_view key) const {
  // Reads the slot directly when it is set and goes through the general key lookup otherwise.
  if (ownSet(index)) return own_numbers_[index];
  return valueForKey(key).toNumber();
}

double KVTMarkerLayer::latitude() const {
  return number(0, kLatitudeKey);
}
void KVTMarkerLayer::setLatitude(double latitude) {
  setDisplayValue(kLatitudeKey, latitude);
}
double KVTMarkerLayer::longitude() const {
  return number(1, kLongitudeKey);
}
void KVTMarkerLayer::setLongitude(double longitude) {
  setDisplayValue(kLongitudeKey, longitude);
}
double KVTMarkerLayer::rotation() const {
  return number(2, kRotationKey);
}
void KVTMarkerLayer::setRotation(double rotation) {
  setDisplayValue(kRotationKey, rotation);
}
float KVTMarkerLayer::markerOpacity() const {
  // The key may hold any double; beyond the float range the conversion would be undefined.
  constexpr double kMax = std::numeric_limits<float>::max();
  // An opacity of 1e300 becomes the largest float. NaN passes through the clamp unchanged, and
  // drawnOpacity() deals with it before drawing.
  return static_cast<float>(std::clamp(number(3, kOpacityKey), -kMax, kMax));
}
void KVTMarkerLayer::setMarkerOpacity(float opacity) {
  setDisplayValue(kOpacityKey, opacity);
}

platform::corelocation::LocationCoordinate2D KVTMarkerLayer::coord() const {
  const double longitude = this->longitude();
  // Longitudes already in range stay exact; only others pay for the reduction.
  return {latitude(),
          longitude >= -180 && longitude < 180 ? longitude : KVTWrapLongitude(longitude)};
}

bool KVTMarkerLayer::needsDisplayForKey(std::string_view key) const {
  if (kvt_marker::DisplayKeys().contains(key)) return true;
  return kvt_needsDisplayForKey(key, KVTOverlayLayer::needsDisplayForKey(key));
}

bool KVTMarkerLayer::isEqualToLayer(const KVTOverlayLayer& other) const {
  const auto* layer = dynamic_cast<const KVTMarkerLayer*>(&other);
  if (layer == nullptr) return false;
  // Compares longitudes as stored, not reduced, so layers at 190 and -170 differ although they
  // mark the same place. A NaN in any of the values makes two layers unequal.
  return latitude() == layer->latitude() && longitude() == layer->longitude() &&
         rotation() == layer->rotation() && markerOpacity() == layer->markerOpacity();
}

bool KVTMarkerLayer::isEqual(const platform::quartzcore::Layer& other) const {
  // Identity is tested first so that a layer holding NaN still equals itself.
  if (&other == this) return true;
  const auto* layer = dynamic_cast<const KVTMarkerLayer*>(&other);
  return layer != nullptr && isEqualToLayer(*layer);
}

size_t KVTMarkerLayer::hash() const {
  // Built from the same four values that isEqualToLayer() compares, so equal layers hash alike. A
  // value added to one has to be added to the other.
  size_t h = std::hash<double>()(latitude());
  h = h * 31 + std::hash<double>()(longitude());
  h = h * 31 + std::hash<double>()(rotation());
  return h * 31 + std::hash<float>()(markerOpacity());
}

void KVTMarkerLayer::executeAnimation(platform::quartzcore::BasicAnimation& animation) {
  // Both ends are needed to adjust an animation, so one lacking either is left as it is. Rotation
  // and longitude are handled because they are cyclic: 359 and 1 lie 2 degrees apart, not 358.
  // Latitude and opacity run between their plain numbers.
  if (!animation.fromValue().has_value() || !animation.toValue().has_value()) return;
  const double from = animation.fromValue()->toNumber();
  const double to = animation.toValue()->toNumber();
  if (animation.keyPath() == kRotationKey) {
    KVTSetBearingAnimationAnglesForAngles(animation, from, to);
  } else if (animation.keyPath() == kLongitudeKey) {
    KVTSetLongitudeAnimationAnglesForAngles(animation, from, to);
  }
}

const KVTOverlayLayer::KeySet& KVTMarkerLayer::hintBrokenAnimationKeys() const {
  static const KeySet keys = {kOpacityKey};
  return keys;
}

bool KVTMarkerLayer::shouldAddActionForKey(std::string_view key) const {
  return kvt_marker::DisplayKeys().contains(key);
}

// --- KVTMarker ---

constinit const platform::foundation::ObjectClass KVTMarker::kClass{"KVTMarker",
                                                                    &KVTOverlay::kClass};

KVTMarker::KVTMarker(Private)
    : layer_(kvt_marker::CreateMarkerLayer(this)),
      placeholder_id_(kvt_marker::NextPlaceholderId()) {}

KVTMarker::~KVTMarker() {
  // The side table is keyed by the marker's address, so the entry must go before that address can
  // be used again. The layer can outlive the marker, hence its delegate is cleared too, but not if
  // it has been given another one meanwhile.
  dropShownValues();
  if (layer_ != nullptr && layer_->delegate() == this) layer_->setDelegate(nullptr);
}

KVTMarker::Rare::Rare()
    : ground_anchor(kKVTMarkerDefaultGroundAnchor),
      info_window_anchor(kKVTMarkerDefaultInfoWindowAnchor), tap_padding(kKVTStickerTapPadding),
      tap_priority{kvt_marker::kMarkerTapClass, kvt_marker::kMarkerRelativeTapPriority} {}

const KVTMarker::Rare& KVTMarker::rare() const {
  // Markers without a record of their own read this shared one, which holds the defaults. Reading
  // a rare property therefore never allocates for the marker. References obtained here do not
  // follow a record that mutableRare() creates later.
  static const auto* const none = new Rare();
  return rare_ != nullptr ? *rare_ : *none;
}

KVTMarker::Rare& KVTMarker::mutableRare() {
  if (rare_ == nullptr) rare_ = std::make_unique<Rare>();
  return *rare_;
}

void KVTMarker::storeIconView(ViewPtr view) {
  // Clearing the view on a marker without a record has nothing to store. Once a record exists,
  // null has to be written as well, or the old view would stay.
  if (rare_ != nullptr || view != nullptr) mutableRare().icon_view = std::move(view);
}

std::shared_ptr<KVTMarker> KVTMarker::init() {
  KVTRequireMainThread();
  auto marker = std::make_shared<KVTMarker>(Private{});
  // Starting from an explicitly invalid coordinate lets setPosition() recognise the first real
  // position and place the marker without animation.
  marker->setPosition(kLocationCoordinate2DInvalid);
  marker->setTappable(true);
  return marker;
}

std::shared_ptr<KVTMarker> KVTMarker::markerWithPosition(Coordinate position) {
  KVTRequireMainThread();
  auto marker = init();
  marker->setPosition(position);
  return marker;
}

KVTMarker::ImagePtr KVTMarker::defaultMarker() {
  KVTRequireMainThread();
  // A host image of the same name wins; else the kit's own, beside its other built-in images.
  // Kept once found: a marker drawn before the kit's resources are reachable asks again later.
  static ImagePtr image;
  if (image == nullptr) image = kvtcore::vector::LoadImageForName("default_marker");
  return image;
}

KVTMarker::ImagePtr
KVTMarker::markerImageWithColor(const std::shared_ptr<const platform::uikit::Color>& color) {
  KVTRequireMainThread();
  ImagePtr base = defaultMarker();
  if (color == nullptr || base == nullptr) return base;
  // Not opaque, so the background stays transparent, and at the image's own scale, so that the
  // tinted copy keeps its pixel density. If no context can be made, the caller gets the untinted
  // image.
  auto context = platform::uikit::GraphicsImageContext::begin(base->size(), false, base->scale());
  if (context == nullptr) return base;
  platform::coregraphics::BitmapContext& cg = context->context();
  const platform::coregraphics::Rect rect{{0, 0}, base->size()};
  cg.drawImageInRect(rect, *base->CGImage());
  // The colour blend mode takes hue and saturation from the fill and keeps the luminosity of what
  // is already drawn, so the image's shading survives the tint.
  cg.setBlendMode(platform::coregraphics::BlendMode::kColor);
  cg.fillRect(rect, *color->CGColor());
  // The fill covered the transparent areas too; the image's own alpha cuts them out again.
  cg.setBlendMode(platform::coregraphics::BlendMode::kDestinationIn);
  cg.setAlpha(1);
  cg.drawImageInRect(rect, *base->CGImage());
  return context->imageFromCurrentImageContext();
}

KVTMarker::Coordinate KVTMarker::position() const {
  KVTRequireMainThread();
  return layer_->coord();
}

void KVTMarker::setPosition(Coordinate position) {
  KVTRequireMainThread();
  using platform::quartzcore::Transaction;
  Transaction::begin();
  // Judged by the old position, before it is overwritten: a marker that had no valid place appears
  // at the new one instead of gliding there. The transaction keeps the two coordinate writes
  // together and limits the disabled actions to them.
  if (!KVTLocationCoordinate2DIsValid(this->position())) Transaction::setDisableActions(true);
  layer_->setLatitude(position.latitude);
  layer_->setLongitude(position.longitude);
  Transaction::commit();
  // A layer outside any layer tree gets no display pass, so the map is told directly. Otherwise
  // the change arrives through displayLayer(). The style is kept in both cases, because position
  // is not one of its inputs.
  if (layer_->superlayer() == nullptr) {
    preUpdateOnMap(true);
    updateOnMap();
  }
}

void KVTMarker::setSnippet(std::optional<std::string> snippet) {
  KVTRequireMainThread();
  if (rare_ != nullptr || snippet.has_value()) mutableRare().snippet = std::move(snippet);
  updateOnMap();
}

void KVTMarker::setIcon(ImagePtr icon) {
  KVTRequireMainThread();
  // Both sizes are read before the move, which replaces the old icon and empties the parameter.
  // The style is dropped ahead of the update so that a map asking for it gets one with the new
  // icon.
  const platform::coregraphics::Size old_size =
      icon_ ? icon_->size() : platform::coregraphics::kSizeZero;
  const platform::coregraphics::Size new_size =
      icon ? icon->size() : platform::coregraphics::kSizeZero;
  icon_ = std::move(icon);
  resetStyle();
  preUpdateOnMap(!(old_size == new_size));
  updateOnMap();
}

void KVTMarker::setIconView(ViewPtr view) {
  KVTRequireMainThread();
  // This reference points into the record that storeIconView() writes to, so the old size has to
  // be taken before the call.
  const ViewPtr& old_view = rare().icon_view;
  const platform::coregraphics::Size old_size =
      old_view ? old_view->bounds().size : platform::coregraphics::kSizeZero;
  const platform::coregraphics::Size new_size =
      view ? view->bounds().size : platform::coregraphics::kSizeZero;
  storeIconView(std::move(view));
  resetStyle();
  preUpdateOnMap(!(old_size == new_size));
  updateOnMap();
}

void KVTMarker::setGroundAnchor(platform::coregraphics::Point anchor) {
  KVTRequireMainThread();
  // The old anchor is copied, not referenced, because the record is about to change. With a record
  // present even the default is written; otherwise going from (0, 0) back to the default would
  // leave (0, 0) in place.
  const platform::coregraphics::Point old = groundAnchor();
  const bool changed = anchor.x != old.x || anchor.y != old.y;
  // Nearly every marker keeps the default, which the empty record answers.
  if (rare_ != nullptr || anchor.x != kKVTMarkerDefaultGroundAnchor.x ||
      anchor.y != kKVTMarkerDefaultGroundAnchor.y) {
    mutableRare().ground_anchor = anchor;
  }
  resetStyle();
  preUpdateOnMap(changed);
  updateOnMap();
}

void KVTMarker::setInfoWindowAnchor(platform::coregraphics::Point anchor) {
  KVTRequireMainThread();
  if (rare_ != nullptr || anchor.x != kKVTMarkerDefaultInfoWindowAnchor.x ||
      anchor.y != kKVTMarkerDefaultInfoWindowAnchor.y) {
    mutableRare().info_window_anchor = anchor;
  }
  resetStyle();
  updateOnMap();
}

void KVTMarker::setFlat(bool flat) {
  KVTRequireMainThread();
  reportEvent(kvt_marker::kFlatSetEvent);
  const bool changed = flat != flat_;
  flat_ = flat;
  resetStyle();
  preUpdateOnMap(changed);
  updateOnMap();
}

double KVTMarker::rotation() const {
  KVTRequireMainThread();
  const double rotation = layer_->rotation();
  // The layer keeps the rotation as it was set, for instance 450, and the reduction is applied on
  // reading. Values already in range skip it and stay exact.
  return rotation >= 0 && rotation < 360 ? rotation : KVTWrapHeading(rotation);
}

void KVTMarker::setRotation(double rotation) {
  KVTRequireMainThread();
  reportEvent(kvt_marker::kRotationSetEvent);
  layer_->setRotation(rotation);
  // Inside a layer tree, the redraw started by the layer compares old and new rotation and drops
  // the style itself.
  if (layer_->superlayer() == nullptr) {
    // The update below captures the new rotation, so the layer's own redraw would see nothing
    // new and keep a style drawn at the old one.
    resetStyle();
    preUpdateOnMap(true);
    updateOnMap();
  }
}

float KVTMarker::opacity() const {
  KVTRequireMainThread();
  return layer_->markerOpacity();
}

void KVTMarker::setOpacity(float opacity) {
  KVTRequireMainThread();
  reportEvent(kvt_marker::kOpacitySetEvent);
  // The layer's redraw tells the map.
  layer_->setMarkerOpacity(opacity);
}

void KVTMarker::setTracksViewChanges(bool tracks) {
  KVTRequireMainThread();
  tracks_view_changes_ = tracks;
  resetStyle();
  preUpdateOnMap(true);
  updateOnMap();
}

void KVTMarker::setTracksInfoWindowChanges(bool tracks) {
  KVTRequireMainThread();
  tracks_info_window_changes_ = tracks;
  resetStyle();
  updateOnMap();
}

void KVTMarker::setAppearAnimation(uint32_t animation) {
  KVTRequireMainThread();
  // Small values fit the marker's own field. Larger ones go to the record, and the field then
  // holds kAppearAnimationInRare as a sign to look there. The map is not told; the change shows
  // with the next style that is built.
  if (animation < kAppearAnimationInRare) {
    appear_animation_ = animation;
  } else {
    appear_animation_ = kAppearAnimationInRare;
    mutableRare().appear_animation = animation;
  }
  resetStyle();
}

void KVTMarker::setDraggable(bool draggable) {
  KVTRequireMainThread();
  reportEvent(kvt_marker::kDraggableSetEvent);
  draggable_ = draggable;
  updateOnMap();
}

void KVTMarker::setZIndex(int32_t zIndex) {
  // Dropped before the base class stores the new index, since the style carries the z index and
  // the old one must not be served during an update.
  resetStyle();
  KVTOverlay::setZIndex(zIndex);
  // The index used for tap ordering is held apart from the overlay's own, so that it can change at
  // the one moment when the map has let go of the marker.
  if (tap_z_index_ == zIndex) return;
  if (isTappable()) {
    // Taps find an item by its ordering, so the map must let go of it under the old one.
    setTappable(false);
    tap_z_index_ = zIndex;
    setTappable(true);
  } else {
    tap_z_index_ = zIndex;
  }
}

void KVTMarker::setTappable(bool tappable) {
  KVTOverlay::setTappable(tappable);
  // From here on the traits follow the tappability, and traits set explicitly before this call are
  // discarded. Until the first call tappableTraits() answers 0, but init() makes that call.
  traits_from_tappable_ = true;
  accessibility_traits_set_ = false;
}

uint64_t KVTMarker::tappableTraits() const {
  if (!traits_from_tappable_) return 0;
  return isTappable() ? kKVTAccessibilityTraitButton : kKVTAccessibilityTraitImage;
}

uint64_t KVTMarker::accessibilityTraits() const {
  return accessibility_traits_set_ ? rare().accessibility_traits : tappableTraits();
}

void KVTMarker::setAccessibilityTraits(uint64_t traits) {
  // Traits equal to those the tappability gives need no record.
  accessibility_traits_set_ = traits != tappableTraits();
  // Traits that differ from the derived ones stay in force until the next setTappable(). Equal
  // ones only clear the flag, and an older value left in the record is then ignored.
  if (accessibility_traits_set_) mutableRare().accessibility_traits = traits;
}

void KVTMarker::setTapPadding(platform::coregraphics::Size padding) {
  if (rare_ != nullptr || !(padding == kKVTStickerTapPadding)) mutableRare().tap_padding = padding;
}

void KVTMarker::setPanoramaView(const std::shared_ptr<KVTPanoramaView>& view) {
  KVTRequireMainThread();
  std::shared_ptr<KVTPanoramaView> previous = panoramaView();
  // Setting the same view again, or null when there is none, notifies nobody.
  if (previous == view) return;
  auto me = std::static_pointer_cast<KVTMarker>(self());
  // Forgotten first, so the old view reads a marker that names no view and drops it.
  if (rare_ != nullptr) rare_->panorama_view.reset();
  if (previous != nullptr) KVTPanoramaViewUpdateMarker(*previous, me);
  // Stored before the new view is told, so that it finds itself named when it reads the marker.
  // Clearing the view creates no record.
  if (view != nullptr) mutableRare().panorama_view = view;
  if (view != nullptr) KVTPanoramaViewUpdateMarker(*view, me);
}

// Does nothing in this class. Callers pass true when the size or placement of what is drawn may
// have changed, and call it ahead of updateOnMap().
void KVTMarker::preUpdateOnMap(bool /*sizeMayHaveChanged*/) {}

void KVTMarker::updateOnMap() {
  KVTOverlay::updateOnMap();
  if (std::shared_ptr<KVTPanoramaView> view = panoramaView()) {
    KVTPanoramaViewUpdateMarker(*view, std::static_pointer_cast<KVTMarker>(self()));
  }
  // Comes last: the values recorded are those the map and the panorama view have just been told
  // about, and redrawFromLayer() measures later changes against them.
  captureLayerValues();
}

std::shared_ptr<platform::quartzcore::Layer> KVTMarker::effectiveLayer() const {
  // Prefers what is on screen during an animation. Null means that animations exist but no
  // presentation layer does yet, so the values shown are unknown; the callers then fall back to
  // the model layer or skip the comparison.
  if (std::shared_ptr<platform::quartzcore::Layer> presented = layer_->presentationLayer()) {
    return presented;
  }
  return layer_->hasAnimations() ? nullptr : layer_;
}

const KVTMarkerLayer*
KVTMarker::effectiveMarkerLayer(std::shared_ptr<platform::quartzcore::Layer>& keep) const {
  // While no animation moves the four values (a redraw hint animates none of them), the model
  // layer presents its own: reading them needs no presentation copy, which every redraw would
  // otherwise make, twice.
  static constexpr std::string_view kShownKeys[] = {
      KVTMarkerLayer::kLatitudeKey, KVTMarkerLayer::kLongitudeKey, KVTMarkerLayer::kRotationKey,
      KVTMarkerLayer::kOpacityKey};
  // The caller passes in the owning pointer because a presentation layer may have no other owner.
  // The returned raw pointer is valid for as long as that one is held.
  if (!layer_->animatesAnyKey(kShownKeys)) {
    keep = layer_;
    return layer_.get();
  }
  keep = effectiveLayer();
  return dynamic_cast<const KVTMarkerLayer*>(keep.get());
}

KVTMarker::ShownValuesTable& KVTMarker::shownValuesTable() {
  // Side storage for the few markers whose shown values differ from their model layer, which
  // spares the others the space. It is never destroyed, so marker destructors can use it at any
  // time.
  static auto* const table = new ShownValuesTable();
  return *table;
}

KVTMarker::ShownValues* KVTMarker::shownValues() const {
  // The flag and the table must agree: at() throws if the flag is set without an entry. For that
  // reason both are changed together in makeShownValues() and dropShownValues().
  return has_shown_values_ ? &shownValuesTable().at(this) : nullptr;
}

KVTMarker::ShownValues& KVTMarker::makeShownValues() {
  has_shown_values_ = true;
  return shownValuesTable()[this];
}

void KVTMarker::dropShownValues() {
  if (!has_shown_values_) return;
  shownValuesTable().erase(this);
  has_shown_values_ = false;
}

void KVTMarker::captureLayerValues() {
  std::shared_ptr<platform::quartzcore::Layer> keep;
  const KVTMarkerLayer* layer = effectiveMarkerLayer(keep);
  // Remembers whether there was anything to capture. If not, the next redrawFromLayer() skips its
  // comparison and redraws.
  last_layer_captured_ = layer != nullptr;
  // Without animations the effective values are the model layer's own: the layer keeps them.
  const bool model_values = layer != nullptr && !layer_->hasAnimations();
  // Marking the model layer replaces a copy of its values. The mark is cleared by the first later
  // write to one of them, which saves the values through layerValuesWillChange().
  layer_->setValuesShown(model_values);
  if (layer == nullptr || model_values) {
    dropShownValues();
    return;
  }
  // With animations attached, the values on screen can differ from the model layer's, so they are
  // copied aside.
  makeShownValues() = {layer->coord(), layer->rotation(), layer->markerOpacity()};
}

void KVTMarker::layerValuesWillChange() {
  // Called by the layer just before one of its numbers changes, so the values read below are still
  // the ones last shown. An existing copy is older and already right, so it is not overwritten.
  if (!last_layer_captured_ || has_shown_values_) return;
  makeShownValues() = {layer_->coord(), layer_->rotation(), layer_->markerOpacity()};
}

void KVTMarker::redrawFromLayer() {
  std::shared_ptr<platform::quartzcore::Layer> keep;
  const KVTMarkerLayer* layer = effectiveMarkerLayer(keep);
  if (last_layer_captured_ && layer != nullptr) {
    // The model layer's own values when it still holds those it showed; else none to compare
    // (a layer whose mark was cleared behind the marker's back always redraws).
    std::optional<ShownValues> shown;
    if (const ShownValues* kept = shownValues()) {
      shown = *kept;
    } else if (layer_->valuesShown()) {
      shown = ShownValues{layer_->coord(), layer_->rotation(), layer_->markerOpacity()};
    }
    // Nothing is sent when all values match, which also ends the chain of redraws once an
    // animation stands still. NaN equals nothing, so a NaN among the values always leads to a
    // redraw.
    if (shown.has_value() && kvt_marker::SameCoordinate(layer->coord(), shown->position) &&
        layer->rotation() == shown->rotation && layer->markerOpacity() == shown->opacity) {
      // Once the animations are over, the model layer holds the shown values again.
      if (has_shown_values_ && !layer_->hasAnimations()) {
        dropShownValues();
        layer_->setValuesShown(true);
      }
      return;
    }
  }
  resetStyle();
  preUpdateOnMap(true);
  updateOnMap();
}

bool KVTMarker::displayLayer(platform::quartzcore::Layer& /*layer*/) {
  // The layer handed in is ignored; redrawFromLayer() picks the effective one itself when it runs
  // on the main thread. The result is true even when that finds nothing to redraw.
  performOnMainThread([](KVTOverlay& self) { static_cast<KVTMarker&>(self).redrawFromLayer(); });
  return true;
}

void KVTMarker::setClientVectorOps(ZRCRef<KVTx_LQVCClientVectorOps> ops) {
  if (rare_ != nullptr || ops != nullptr) mutableRare().client_vector_ops = std::move(ops);
}

std::shared_ptr<const KVTStickerDrawStyle> KVTMarker::style() {
  // Built on first use and kept until resetStyle(), which is why setters that change an input of
  // the style have to call it.
  if (style_ != nullptr) return style_;
  std::shared_ptr<platform::quartzcore::Layer> keep;
  const KVTMarkerLayer* layer = effectiveMarkerLayer(keep);
  // While an animation has no presentation layer yet, the model layer's values, the animation's
  // destination, stand in.
  style_ = calculateStyleWithLayer(layer != nullptr ? *layer : *layer_);
  return style_;
}

float KVTMarker::drawnOpacity(const KVTMarkerLayer& layer) {
  // NaN fails both comparisons of clamp and would pass through.
  const float opacity = layer.markerOpacity();
  // A NaN opacity draws fully opaque, 1.5 draws as 1 and -0.2 as 0.
  return std::isnan(opacity) ? 1.0f : std::clamp(opacity, 0.0f, 1.0f);
}

std::shared_ptr<const KVTStickerDrawStyle>
KVTMarker::calculateStyleWithLayer(const KVTMarkerLayer& layer) {
  // Values other than fade-in and pop keep this default, so an unknown animation number draws
  // without an animation.
  uint64_t animation = KVTStickerDrawStyle::kAppearAnimationNone;
  if (appear_animation_ == kKVTMarkerAnimationFadeIn) {
    animation = KVTStickerDrawStyle::kAppearAnimationFadeIn;
  } else if (appear_animation_ == kKVTMarkerAnimationPop) {
    animation = KVTStickerDrawStyle::kAppearAnimationPop;
  }
  const double rotation = layer.rotation() * kvt_marker::kDegreesToRadians;
  const float opacity = drawnOpacity(layer);
  // A view takes precedence over an icon. Styles with views are made separately for each marker
  // and not looked up in the shared table, and they alone receive tracks_view_changes_.
  if (const ViewPtr& view = rare().icon_view; view != nullptr) {
    return KVTStickerDrawStyle::styleWithView(
        view, groundAnchor(), infoWindowAnchor(), animation, flat_, tracks_view_changes_,
        tracks_info_window_changes_, rotation, zIndex(), opacity);
  }
  return kvt_marker::SharedIconStyle(icon_ != nullptr ? icon_ : defaultMarker(), groundAnchor(),
                                     infoWindowAnchor(), animation, flat_,
                                     tracks_info_window_changes_, rotation, zIndex(), opacity);
}

platform::coregraphics::Rect KVTMarker::frameForCamera(const kvtcore::vector::Camera& camera) {
  std::shared_ptr<platform::quartzcore::Layer> keep;
  const KVTMarkerLayer* layer = effectiveMarkerLayer(keep);
  if (layer == nullptr) layer = layer_.get();
  const Coordinate coord = layer->coord();
  // An empty rectangle is the common answer for a marker that cannot be placed on screen.
  // isHitByTapAt() treats it as a miss.
  if (!KVTLocationCoordinate2DIsValid(coord)) return {};
  const kvtcore::model::Point2D point = kvtcore::model::Point2D::MakeWithCLCoordinate(coord);
  // Wrapping the difference measures the short way round the world, so a marker just across the
  // 180th meridian from the camera's target counts as near.
  const KVTPoint2D d =
      kvtcore::model::Point2D(KVTPoint2DSubtract(camera.look_at_target().point(), point.point()))
          .wrapXToWorldBounds()
          .point();
  // Markers far off screen are culled before any projection, which would be meaningless
  // behind the camera.
  const float radius =
      camera.GetModelSize(1, camera.target_distance()) * 2 *
      static_cast<float>(std::max(camera.render_width_px(), camera.render_height_px()));
  // The radius is twice the longer side of the viewport, converted to world size at the target's
  // distance. Comparing squares avoids the root.
  if (KVTPoint2DNormSquared(d) > radius * radius) return {};

  const std::shared_ptr<const KVTStickerDrawStyle> style = this->style();
  if (style == nullptr) return {};
  // Asks for the image's centre rather than its ground anchor, because the rectangle is built
  // symmetrically about this point at the end.
  const kvtcore::math::Vector2f anchor_px = style->projectAnchor({0.5, 0.5}, point, camera);
  // Projection works in render pixels while the frame is in view points: at scale 2, pixel 300 is
  // point 150.
  const double scale = camera.render_scale();
  const platform::coregraphics::Point anchor = {anchor_px.x / scale, anchor_px.y / scale};
  platform::coregraphics::Size size = style->insetSize();
  const kvtcore::vector::CameraPosition& position = camera.GetCameraPosition();
  // With a tilted camera, size depends on depth. A marker twice as deep as the target gets half
  // its size, and one nearer than the target grows. Looking straight down needs no correction, and
  // a depth of zero or less leaves the size alone.
  if (position.viewing_angle != 0) {
    const float depth = camera.GetSceneDepth(point, true);
    if (depth > 0) {
      const double shrink = camera.target_distance() / depth;
      size = {size.width * shrink, size.height * shrink};
    }
  }
  // A flat marker lies on the map and turns with its bearing, while an upright one has just its
  // own rotation.
  double angle = style->flat() ? style->rotation() + position.bearing : -style->rotation();
  // A rectangle turned by half a circle has the same bounding box, so the angle is reduced to that
  // range. std::fmod keeps the sign of its argument, so -0.5 comes out negative and is raised to
  // about 2.64.
  angle = std::fmod(angle, kvt_marker::kPi);
  if (angle < 0) angle += kvt_marker::kPi;
  if (angle != 0) size = kvt_marker::RotatedBoundingSize(size.width, size.height, angle);
  if (!std::isfinite(anchor.x) || !std::isfinite(anchor.y) || !std::isfinite(size.width) ||
      !std::isfinite(size.height)) {
    return {};
  }
  return {{anchor.x - size.width / 2, anchor.y - size.height / 2}, size};
}

bool KVTMarker::isHitByTapAt(platform::coregraphics::Point point,
                             const kvtcore::vector::Camera& camera) {
  const platform::coregraphics::Rect frame = frameForCamera(camera);
  if (frame.size.width <= 0 && frame.size.height <= 0) return false;
  // Rectangles that only touch do not meet.
  const platform::coregraphics::Size padding = tapPadding();
  const double half_w = padding.width / 2, half_h = padding.height / 2;
  // Tests whether a padding-sized box centred on the tap overlaps the frame. With a frame from x
  // 100 to 140 and padding 20 wide, a tap at 91 reaches 101 and hits, while one at 90 only touches
  // the edge and misses.
  return point.x + half_w > frame.origin.x &&
         point.x - half_w < frame.origin.x + frame.size.width &&
         point.y + half_h > frame.origin.y && point.y - half_h < frame.origin.y + frame.size.height;
}

bool KVTMarker::isHitByTap(const kvtcore::model::WrappedFrustum2D& /*region*/,
                           const platform::coregraphics::Rect& /*rectanglePx*/,
                           platform::coregraphics::Point coords,
                           const kvtcore::vector::Camera& camera) {
  return isHitByTapAt(coords, camera);
}

void KVTMarker::updateZOrderForCamera(const kvtcore::vector::Camera& camera) {
  std::shared_ptr<platform::quartzcore::Layer> keep;
  const KVTMarkerLayer* layer = effectiveMarkerLayer(keep);
  if (layer == nullptr) layer = layer_.get();
  const Coordinate coord = layer->coord();
  if (!KVTLocationCoordinate2DIsValid(coord)) return;
  const kvtcore::model::Point2D point = kvtcore::model::Point2D::MakeWithCLCoordinate(coord);
  const KVTPoint2D d =
      kvtcore::model::Point2D(KVTPoint2DSubtract(camera.look_at_target().point(), point.point()))
          .wrapXToWorldBounds()
          .point();
  double theta = std::fmod(camera.GetCameraPosition().bearing, kvt_marker::kTwoPi);
  if (theta < 0) theta += kvt_marker::kTwoPi;
  // Projects the offset from marker to camera target onto the direction of the bearing. At bearing
  // 0 only the y difference counts: a marker 100 units south of the target gives 100, one 100
  // units north gives -100.
  const float v = static_cast<float>(std::sin(theta)) * static_cast<float>(d.x) +
                  static_cast<float>(std::cos(theta)) * static_cast<float>(d.y);
  uint32_t bits = std::bit_cast<uint32_t>(v);
  // Negative floats order backwards as integers; flipping all but the sign bit fixes that.
  if (v < 0) bits ^= 0x7fffffffu;
  // Read as signed integers, the stored bits keep the order of the floats: -2 becomes 0xbfffffff,
  // -1 becomes 0xc07fffff, and both lie below 1, which is 0x3f800000.
  tap_depth_ = bits;
}

void KVTMarker::setTapOrdering(const KVTEntityTapOrdering& ordering) {
  tap_z_index_ = ordering.zOrder.first;
  tap_depth_ = ordering.zOrder.second;
  const Rare& rare = this->rare();
  // Z index and depth live in the marker itself, so an ordering with unchanged priority and rank
  // creates no record.
  if (ordering.tapPriority == rare.tap_priority && ordering.rank == rare.tap_rank) return;
  Rare& kept = mutableRare();
  kept.tap_priority = ordering.tapPriority;
  kept.tap_rank = ordering.rank;
}

KVTEntityTapOrdering KVTMarker::tapOrdering() const {
  const Rare& rare = this->rare();
  return {rare.tap_priority, {tap_z_index_, tap_depth_}, rare.tap_rank};
}

void KVTMarker::wasTapped() {
  if (std::shared_ptr<KVTMapViewOverlay> map = this->map()) map->didTapMarker(self());
}

bool KVTMarker::matchesTappableUIItem(const KVTEntityTappableUIItem& other) const {
  return &other == static_cast<const KVTEntityTappableUIItem*>(this);
}

platform::coregraphics::Rect KVTMarker::accessibilityFrame() const {
  auto support = std::dynamic_pointer_cast<KVTMarkerMapViewSupport>(map());
  if (support == nullptr) return {};
  EngineCameraRef camera = support->viewCameraCopy();
  if (camera == nullptr) return {};
  // The cast is needed because computing the frame may build and cache the style. The result is
  // converted from map view to window coordinates.
  return support->convertRectFromMapViewToWindow(
      const_cast<KVTMarker*>(this)->frameForCamera(*camera));
}

std::string KVTMarker::description() const {
  std::vector<std::string> items;
  const Coordinate c = position();
  items.push_back(platform::foundation::StringWithFormat("(%.6f, %.6f)", c.latitude, c.longitude));
  // View and icon are listed independently, so a marker that has both shows both, although only
  // the view is drawn.
  if (const ViewPtr& view = rare().icon_view; view != nullptr) {
    items.push_back("<View: " + platform::foundation::PointerString(view.get()) + ">");
  }
  if (icon_ != nullptr) {
    items.push_back("<Image: " + platform::foundation::PointerString(icon_.get()) + ">");
  }
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += item;
  }
  return KVTOverlay::description() + " " + joined;
}

void KVTMarker::copyMarkerPropertiesTo(KVTMarker& copy) const {
  copyOverlayPropertiesTo(copy);
  copy.setPosition(position());
  copy.setSnippet(snippet());
  copy.setIcon(icon_);
  copy.setIconView(iconView());
  copy.setGroundAnchor(groundAnchor());
  copy.setInfoWindowAnchor(infoWindowAnchor());
  copy.setTracksViewChanges(tracks_view_changes_);
  copy.setTracksInfoWindowChanges(tracks_info_window_changes_);
  copy.setAppearAnimation(appearAnimation());
  copy.setDraggable(draggable_);
  copy.setFlat(flat_);
  // Takes the rotation as stored in the layer, not the reduced value rotation() returns, so a
  // marker set to 450 is copied as 450.
  copy.setRotation(layer_->rotation());
  copy.setOpacity(opacity());
  copy.setTapPadding(tapPadding());
  // Comes after the other setters and overwrites the z index and depth used for taps directly, so
  // the copy starts with the same place in the tap order.
  copy.setTapOrdering(tapOrdering());
}

std::shared_ptr<KVTOverlay> KVTMarker::copy() const {
  // The copy starts from init() and so has a layer and a placeholder id of its own; icon and icon
  // view are shared with the original.
  auto copy = init();
  copyMarkerPropertiesTo(*copy);
  return copy;
}
