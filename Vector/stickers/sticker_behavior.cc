/*
 * Turns queued marker requests into sprites and keeps the visible ones in the renderer, in draw
 * order. PushOp queues requests under the mutex, and Commit applies them in order once a frame,
 * replacing a sticker instead of editing it. all_stickers_ holds the stickers by id, while four
 * parallel vectors hold what the view tests read, joined to a sticker by its view_record_. Commit
 * then tests visibility, for all stickers when the camera moved and otherwise for the new ones.
 * SetupRenderer has to supply the camera first; until then requests stay queued.
 */
#include "Vector/stickers/sticker_behavior.h"

#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "Vector/stickers/KVTStickersEntityProvider.h"
#include "Vector/stickers/Metal/metal_sticker_images.h"
#include "Vector/stickers/gl_sticker_images.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "corelib/log/check.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/freed_memory.h"
#include "platform/uikit/application.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "renderer/entity_renderer.h"
#include "renderer/math/matrix4f.h"
#include "renderer/sorted_render_bin.h"
#include "renderer/spare_room.h"
#include "renderer/time.h"
#include "renderer/vector/camera.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/mapview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace kvt_sticker_behavior_internal {

using kvtcore::model::Point2D;

constexpr char kStickerBehaviorName[] = "StickerBehavior";
constexpr char kStickerEntityName[] = "StickerEntity";
constexpr char kPopAnimationName[] = "MarkerPopAnimation";
constexpr char kFadeInAnimationName[] = "MarkerFadeInAnimation";
constexpr char kViewIconKey[] = "style_icon_ref";
constexpr int32_t kAnimationPriority = -1;
constexpr double kTwoPi = 6.283185307179586;
// Offsets of anchors far outside their image are kept within this many pixels, so that a wild
// anchor moves the sprite off screen instead of overflowing the quad's arithmetic.
constexpr float kMaxOffsetPx = 1e6f;

// Into [0, period), negative values included.
double NormalizeAngle(double angle, double period) {
  // The inner fmod keeps the sign of the angle, so one period is added and the outer fmod removes
  // it again where it was not needed. With a period of 360, -30 gives 330, and 370 gives 10 + 360,
  // then 10.
  return std::fmod(std::fmod(angle, period) + period, period);
}

// A quarter of the world's width (2^30) in world units.
constexpr int32_t kQuarterWorld = 1 << 28;
// Stickers removed in one commit past which their memory goes back to the system: a host
// clearing its markers, not one marker at a time.
constexpr size_t kLargeRemoval = 1000;
// Requests queued for one commit past which their room goes back after it: a host adding or
// moving its markers in one batch.
constexpr size_t kLargeBatch = 1000;

// b - a per component with 32-bit wrap-around.
Point2D WrappedDifference(const Point2D& b, const Point2D& a) {
  // Subtracting as unsigned wraps where signed overflow would be undefined. From x = 2147483647 to
  // x = -2147483648 the difference is 1, one step across the edge.
  return Point2D(static_cast<int32_t>(static_cast<uint32_t>(b.x()) - static_cast<uint32_t>(a.x())),
                 static_cast<int32_t>(static_cast<uint32_t>(b.y()) - static_cast<uint32_t>(a.y())));
}

float ClampedOffset(double v) {
  // Tested before clamping, because std::clamp would let a NaN through.
  if (!std::isfinite(v)) return 0;
  return static_cast<float>(std::clamp(v, double{-kMaxOffsetPx}, double{kMaxOffsetPx}));
}

// Opacities outside [0, 1] are brought into it; one that is not a number draws opaque.
float ClampedOpacity(float opacity) {
  if (std::isnan(opacity)) return 1;
  return std::clamp(opacity, 0.0f, 1.0f);
}

void ReportAllocationFailure() {
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                         "Failed to allocate texture space for marker");
}

// What stands for the image's description: its identity.
std::string ImageKey(const platform::uikit::Image& image) {
  // The address sets the key, so markers sharing one image object share a key, while equal pixels
  // in two objects get two keys. The buffer has room for a 64-bit address and the text around it.
  char text[48];
  std::snprintf(text, sizeof(text), "<UIImage: %p>", static_cast<const void*>(&image));
  return text;
}

}  // namespace kvt_sticker_behavior_internal

using namespace kvt_sticker_behavior_internal;

namespace kvtsdk {

// The offset runs in pixels from the image's centre to the anchor, with y pointing up although
// anchor.y grows downwards. For an inset size of 16 by 24 at scale 1, no insets and anchor (0.5,
// 1), x is 0 and y is -(0.5 * 24) = -12.
kvtcore::math::Vector2f icon_offset(const KVTStickerDrawStyle& style) {
  const platform::coregraphics::Point anchor = style.anchor();
  double scale = style.icon() != nullptr ? style.icon()->scale() : 1;
  platform::uikit::EdgeInsets insets =
      style.icon() != nullptr ? style.icon()->alignmentRectInsets() : platform::uikit::EdgeInsets{};
  platform::coregraphics::Point shift{0, 0};
  // A view takes precedence over an icon: its scale is the screen's, and its own insets replace
  // the icon's.
  if (style.iconView() != nullptr) {
    scale = platform::uikit::Screen::mainScreen().scale();
    insets = style.iconView()->alignmentRectInsets();
    shift = KVTOffscreenEntitiesHostView::shiftTransformForView(*style.iconView(), scale);
  }
  // The anchor is placed on the aligned content, which the insets move off the image's centre.
  const platform::coregraphics::Size size = style.insetSize();
  // Unequal insets shift the centre of the aligned content by half their difference. A left inset
  // of 4 with none on the right, at scale 2, adds 2 * 4 / 2 = 4 pixels to x.
  const double ox =
      (anchor.x - 0.5) * scale * size.width + scale * (insets.left - insets.right) / 2 - shift.x;
  const double oy =
      scale * (insets.bottom - insets.top) / 2 - (anchor.y - 0.5) * scale * size.height + shift.y;
  return kvtcore::math::Vector2f(ClampedOffset(ox), ClampedOffset(oy));
}

}  // namespace kvtsdk

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

StickerEntity::StickerEntity(const reffed_ptr<TextureAtlasElement>& element,
                             std::shared_ptr<KVTEntityResources> resources,
                             const math::Vector2f& offset, StylePtr style,
                             const SpritePlacement& placement)
    : AnimatedSpriteEntity(element, std::move(resources), offset, kKVTStickerPassID,
                           kStickerEntityName),
      style_(std::move(style)) {
  // Placed from construction on, because PlacementFor reads the scale out of the existing
  // placement without a null check.
  SetPlacement(placement);
}

StickerEntity::~StickerEntity() = default;

const std::shared_ptr<platform::uikit::Image>& StickerBehavior::CachedSnapshot(uint64_t id) const {
  // The result is a reference, so a miss needs an empty pointer that outlives the call. A
  // reference to a hit lasts until the id's snapshot is erased.
  static const std::shared_ptr<platform::uikit::Image> none;
  const auto it = cached_snapshots_.find(id);
  return it != cached_snapshots_.end() ? it->second : none;
}

bool StickerEntity::SwapIcon(const reffed_ptr<TextureAtlasElement>& element) {
  // A failed allocation keeps the old picture, and the same element counts as no change, so
  // callers do not ask for a redraw without cause.
  if (element == nullptr || element == this->element()) return false;
  SwitchSprite(element, kvtsdk::icon_offset(*style_));
  return true;
}

StickerBehavior::StickerBehavior(std::shared_ptr<KVTOffscreenEntitiesHostView> host)
    : renderer::Behavior(kStickerBehaviorName, 0, 0), host_(std::move(host)),
      memory_warned_(std::make_shared<std::atomic<bool>>(false)),
      draw_changes_(new renderer::DrawChanges, kAdoptReference) {
  // The observer captures the shared flag and not the behaviour, so a notification touches no
  // other state here. The next Commit picks the flag up and does the actual work.
  memory_warning_token_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
      [warned = memory_warned_](const platform::foundation::Notification&) {
        warned->store(true, std::memory_order_relaxed);
      });
}

StickerBehavior::~StickerBehavior() {
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(memory_warning_token_);
  // Destroying the GL images removes this object as the cache's listener. Doing it in the
  // destructor body means mutex_ and the request queue still exist if the cache calls back until
  // then.
  gl_images_ = nullptr;
}

// Runs from Commit before it takes mutex_, since the queue's part below takes that lock itself.
void StickerBehavior::ReturnMemory() {
  if (gl_images_ != nullptr) gl_images_->ReturnMemory();
  // The requests of a host's burst and the records of the stickers it removed leave their
  // room behind.
  if (renderer::MostlySpare(view_positions_.capacity(), view_positions_.size())) {
    view_positions_.shrink_to_fit();
    view_stickers_.shrink_to_fit();
    shown_.shrink_to_fit();
    view_start_times_.shrink_to_fit();
  }
  {
    KVTx_corex::MutexLock lock(&mutex_);
    if (renderer::MostlySpare(pending_ops_.capacity(), pending_ops_.size())) {
      pending_ops_.shrink_to_fit();
    }
  }
  platform::foundation::ReturnFreedMemoryToSystem();
}

size_t StickerBehavior::room() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return std::max(view_positions_.capacity(), pending_ops_.capacity());
}

void StickerBehavior::SetupRenderer(const reffed_ptr<Camera>& camera,
                                    renderer::SortedRenderBin* bin,
                                    std::shared_ptr<KVTEntityResources> resources) {
  // The old GL images go first, which unregisters the listener from the old cache before new
  // images register it again.
  DropCaches();
  camera_ = camera;
  camera_tracker_ = camera_ != nullptr
                        ? std::make_unique<MutableStateTracker>(camera_->mutable_state())
                        : nullptr;
  sticker_bin_ = bin;
  // The bin may be a new one, so the next keying has to install the whole ordering and not just
  // new keys.
  bin_keyed_ = false;
  resources_ = std::move(resources);
  // NaN equals nothing, so the next Commit that sees a camera change keys the bin whatever the
  // bearing is.
  last_bearing_ = NAN;
  if (resources_ == nullptr) return;
  // At most one of the two image sources is made. With neither, AllocateIconForRef returns null
  // and updates produce no sticker.
  if (resources_->isMetalActive()) {
    metal_images_ = MetalStickerImages::Make(*resources_->sharedResources());
  } else if (const auto context = resources_->textureAtlasesContext(); context != nullptr) {
    gl_images_ = GLStickerImages::Make(context->user_cache(), this);
  }
}

void StickerBehavior::DropCaches() {
  gl_images_ = nullptr;
  metal_images_ = nullptr;
}

// The request waits for Commit, and the lock keeps the queue, the per-id counts and the host's
// views consistent with one another.
void StickerBehavior::PushOp(const InstanceOperation& op) {
  KVTx_corex::MutexLock lock(&mutex_);
  pending_ops_.push_back(op);
  if (op.kind == kOperationUpdate && op.style != nullptr && op.style->iconView() != nullptr &&
      KVTLocationCoordinate2DIsValid({op.latitude, op.longitude})) {
    // Counts the view updates waiting for this id. ApplyUpdate counts down: of three queued
    // updates the first sees 2 left and the second 1, and both use a blank image, while the third
    // sees 0 and may take the costly snapshot.
    pending_view_updates_[op.entity_id] += 1;
    if (host_ != nullptr) {
      host_->addEntityView(op.style->iconView(), KVTOffscreenEntitiesHostView::kTypeMarker);
    }
  }
}

StickerBehavior::InstanceOperation StickerBehavior::RefreshOp() {
  InstanceOperation op;
  // A refresh carries no id or style, because Commit applies it to all stickers that have an
  // image.
  op.kind = kOperationRefresh;
  return op;
}

void StickerBehavior::TextureAtlasCacheDidClear(TextureAtlasCache*) {
  // Icons are not picked again here; the queued refresh leaves that to Commit, which knows the
  // frame's time.
  PushOp(RefreshOp());
}

void StickerBehavior::TextureAtlasCacheDidExpandHeight(TextureAtlasCache*,
                                                       const reffed_ptr<MutableTextureAtlas>&) {
  PushOp(RefreshOp());
}

// Show calls the renderer only when visibility changes, so stickers already marked as shown have
// to be added here or a new renderer would never receive them. The refresh then gives them
// elements from the current image source.
renderer::RenderUpdateFlags StickerBehavior::Initialize(renderer::EntityRenderer* renderer) {
  if (all_stickers_.empty()) return 0;
  for (uint32_t i = 0; i < view_stickers_.size(); ++i) {
    if (shown_[i]) {
      renderer->AddEntity(this, reffed_ptr<renderer::BaseEntity>(view_stickers_[i]));
    }
  }
  PushOp(RefreshOp());
  return 1;
}

// Drops what belongs to the renderer but keeps the stickers and their records, so a later
// Initialize can add them again. The null camera makes Commit return early with the queue
// untouched.
renderer::RenderUpdateFlags StickerBehavior::Cleanup(renderer::EntityRenderer*) {
  camera_ = nullptr;
  camera_tracker_ = nullptr;
  sticker_bin_ = nullptr;
  bin_keyed_ = false;
  DropCaches();
  return 1;
}

// The distance is twice the longer screen side in world units, widened by tilt, and squared so
// that it compares with squared lengths. For 1024 by 768 pixels at 1,024 units a pixel and no
// tilt, d is 2 * 1024 * 1024 = 2,097,152.
float StickerBehavior::CullDistanceSquared() const {
  const double side = std::max(camera_->render_width_px(), camera_->render_height_px());
  const double pixel = camera_->GetModelSize(1, camera_->target_distance());
  const double tilt = std::fabs(camera_->GetCameraPosition().viewing_angle);
  const double d = 2 * side * pixel * (1 + tilt);
  return static_cast<float>(d * d);
}

model::Point2D StickerBehavior::CalcOffset(const model::Point2D& position) const {
  return camera_->GroundOffsetFromTarget(position);
}

StickerBehavior::ViewFrame StickerBehavior::MakeViewFrame(float cull_squared) const {
  ViewFrame frame;
  frame.cull_squared = cull_squared;
  // The margin is the shorter screen side, 768 pixels on a 1024 by 768 target.
  frame.margin =
      static_cast<float>(std::min(camera_->render_width_px(), camera_->render_height_px()));
  return frame;
}

void StickerBehavior::TestInView(uint32_t index, renderer::EntityRenderer* renderer,
                                 const ViewFrame& frame) {
  // Distances from the target are those of the anchor before it snaps to the pixel grid: at
  // most half a pixel apart, and the camera looks straight down where it snaps, so the cull
  // distance (twice the screen's longer side) lies well off screen.
  Show(index,
       camera_->IsGroundPointInView(view_positions_[index], frame.cull_squared, frame.margin),
       renderer);
}

void StickerBehavior::TestAllInView(renderer::EntityRenderer* renderer, const ViewFrame& frame) {
  // In blocks, so that the answers need no room of their own.
  constexpr size_t kBlock = 1024;
  uint8_t in_view[kBlock];
  const size_t count = view_positions_.size();
  // 2,500 records go through as blocks of 1,024, 1,024 and 452. Show does not reorder the records,
  // so the indexes hold throughout the loop.
  for (size_t first = 0; first < count; first += kBlock) {
    const size_t n = std::min(kBlock, count - first);
    camera_->MarkGroundPointsInView(view_positions_.data() + first, n, frame.cull_squared,
                                    frame.margin, in_view);
    for (size_t i = 0; i < n; ++i) {
      const auto index = static_cast<uint32_t>(first + i);
      if ((in_view[i] != 0) != shown_[index]) Show(index, in_view[i] != 0, renderer);
    }
  }
}

void StickerBehavior::Show(uint32_t index, bool visible, renderer::EntityRenderer* renderer) {
  // shown_ has to mirror what the renderer holds. Untrack, Initialize and the clear request rely
  // on it to add or remove an entity exactly when needed.
  if (visible == shown_[index]) return;
  shown_[index] = visible;
  const reffed_ptr<renderer::BaseEntity> entity(view_stickers_[index]);
  if (visible) {
    renderer->AddEntity(this, entity);
  } else {
    renderer->RemoveEntity(this, entity);
  }
}

void StickerBehavior::Track(StickerEntity* sticker, double start_time) {
  // The index is the size before the pushes below. The four vectors must grow together, and the
  // record starts as not shown, so the sticker reaches the renderer through a view test later in
  // the same Commit.
  sticker->view_record_ = static_cast<uint32_t>(view_stickers_.size());
  view_positions_.push_back(sticker->position());
  view_stickers_.push_back(sticker);
  shown_.push_back(false);
  view_start_times_.push_back(start_time);
}

void StickerBehavior::ReserveViewRecords(size_t added) {
  // A batch of many new markers is given room that fits it; small batches still grow the
  // records by half again, so that one marker a frame does not copy them all each time.
  const size_t needed = view_stickers_.size() + added;
  if (needed <= view_stickers_.capacity()) return;
  // With room for 1,000 records all in use, one more marker reserves 1,500, while 5,000 more
  // reserve exactly 6,000.
  const size_t room = std::max(needed, view_stickers_.capacity() + view_stickers_.capacity() / 2);
  view_positions_.reserve(room);
  view_stickers_.reserve(room);
  shown_.reserve(room);
  view_start_times_.reserve(room);
}

// Removes a record in constant time by moving the last one into its place. Of records 0 to 4,
// removing 1 moves record 4 to index 1 and updates that sticker's view_record_. Indexes kept
// across this call may therefore point to another sticker. If the record is already the last, it
// is copied onto itself and popped.
void StickerBehavior::Untrack(StickerEntity* sticker, renderer::EntityRenderer* renderer) {
  const uint32_t i = sticker->view_record_;
  // This must come before the overwrites below, which replace the shown flag of this record.
  if (shown_[i]) renderer->RemoveEntity(this, reffed_ptr<renderer::BaseEntity>(sticker));
  view_positions_[i] = view_positions_.back();
  view_stickers_[i] = view_stickers_.back();
  shown_[i] = shown_.back();
  view_start_times_[i] = view_start_times_.back();
  view_stickers_[i]->view_record_ = i;
  view_positions_.pop_back();
  view_stickers_.pop_back();
  shown_.pop_back();
  view_start_times_.pop_back();
}

SpritePlacement StickerBehavior::PlacementFor(const StickerEntity& sticker) const {
  // The appear animation's scale stays.
  return PlacementFor(*sticker.style(), *sticker.element(), sticker.position(),
                      sticker.placement()->scale);
}

SpritePlacement StickerBehavior::PlacementFor(const KVTStickerDrawStyle& style,
                                              const TextureAtlasElement& element,
                                              const model::Point2D& position, float scale) const {
  float size = static_cast<float>(element.width());
  const float render_scale = camera_->render_scale();
  // The element's width is in the icon's own pixels, so it is converted to the target's scale: 48
  // pixels at icon scale 2 become 48 * 3 / 2 = 72 at render scale 3. A marker without an icon
  // keeps the element's width.
  if (style.icon() != nullptr && style.icon()->scale() != render_scale) {
    size *= static_cast<float>(render_scale / style.icon()->scale());
  }
  return {position, size, scale, style.rotation(), style.flat()};
}

bool StickerBehavior::SwapIcon(StickerEntity* sticker, const ElementPtr& element) {
  if (!sticker->SwapIcon(element)) return false;
  // The new element may have another width, so the size is worked out again.
  sticker->SetPlacement(PlacementFor(*sticker));
  return true;
}

math::Matrix4f StickerBehavior::LaidOutTransform(const StickerEntity& sticker) const {
  // Without a camera or a placement there is nothing to lay out from, so the sprite's own
  // transform is used.
  if (camera_ == nullptr || sticker.placement() == nullptr) return sticker.Transform();
  return PlacedTransform(*sticker.placement(), PlacementFrame(*camera_), *camera_);
}

StickerBehavior::ElementPtr StickerBehavior::AllocateIconForRef(const CGImagePtr& image,
                                                                const std::string& key) {
  if (image == nullptr) return nullptr;
  if (metal_images_ != nullptr) {
    // Metal images take no key, unlike the GL path below. A null result is reported and passed on,
    // and callers then keep the old element or make no sticker.
    ElementPtr element = metal_images_->ElementForImage(image);
    if (element == nullptr) ReportAllocationFailure();
    return element;
  }
  if (gl_images_ != nullptr) {
    auto icon = gl_images_->IconForImage(image, key);
    if (icon == nullptr) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Failed to get the icon for the given CGImageRef.");
      ReportAllocationFailure();
      return nullptr;
    }
    // Markers of one image share its element: a host's thousands of pins of one image would
    // otherwise hold a record each that says the same.
    return TextureAtlasElement::ForGLIcon(icon);
  }
  return nullptr;
}

StickerBehavior::ElementPtr
StickerBehavior::SelectFrame(const std::shared_ptr<platform::uikit::Image>& image, double now,
                             double start) {
  if (image == nullptr) return nullptr;
  const auto& frames = image->images();
  // An image with no frames or no positive duration is drawn as it is, which also keeps the
  // division below away from zero.
  if (frames.empty() || image->duration() <= 0) {
    return AllocateIconForRef(image->CGImage(), ImageKey(*image));
  }
  const double duration = image->duration();
  // The frame follows from elapsed time, not from a counter. With 4 frames over 2 s, 3.25 s after
  // the start leaves 1.25 s, a progress of 0.625, an index of floor(2.5) = 2 and so the third
  // frame.
  const double progress = std::fmod(now - start, duration) / duration;
  // Before the start (a clock that went back) and at the very end, the first and last frames.
  const double index = std::floor(progress * static_cast<double>(frames.size()));
  const size_t i = index > 0 ? std::min(static_cast<size_t>(index), frames.size() - 1) : 0;
  // The frame supplies the pixels, but the key is that of the whole animated image.
  return AllocateIconForRef(frames[i]->CGImage(), ImageKey(*image));
}

bool StickerBehavior::UpdateMultiFrameMarkers(double now) {
  bool swapped = false;
  for (const auto& [id, sticker] : multi_frame_) {
    // Hidden markers can be skipped without falling behind, since their frame is computed from the
    // time once they show again.
    if (!IsShown(*sticker)) continue;
    swapped |=
        SwapIcon(sticker.get(), SelectFrame(sticker->style()->icon(), now, StartTime(*sticker)));
  }
  return swapped;
}

// Removes the sticker with this id, if there is one, and builds its replacement from the request.
// A null style, an invalid coordinate or a pin view ends after the removal, so such a request
// deletes the marker. The result tells whether anything changed, including a bare removal.
bool StickerBehavior::ApplyUpdate(const InstanceOperation& op, renderer::EntityRenderer* renderer,
                                  double now, bool camera_changed, float cull_distance_squared,
                                  StickerMap* work_set,
                                  std::vector<reffed_ptr<StickerAppearAnimation>>* new_animations) {
  const uint64_t id = op.entity_id;
  bool changed = false;
  bool was_animating = false;
  bool is_new = true;
  double start_time = now;
  std::shared_ptr<platform::uikit::Image> old_snapshot;
  std::shared_ptr<platform::uikit::View> old_view;
  if (auto it = all_stickers_.find(id); it != all_stickers_.end()) {
    // This copy of the pointer keeps the old sticker alive while it is erased from the maps.
    const StickerPtr old = it->second;
    // Read before Untrack gives the record away. Keeping the old start lets frame and appear
    // animations carry on across a replacement.
    start_time = StartTime(*old);
    Untrack(old.get(), renderer);
    if (old->animating()) {
      // Clearing the flag makes the old sprite's animation remove itself at its next commit.
      old->set_animating(false);
      was_animating = true;
    }
    if (auto kept = cached_snapshots_.find(id); kept != cached_snapshots_.end()) {
      old_snapshot = std::move(kept->second);
      cached_snapshots_.erase(kept);
    }
    old_view = old->style()->iconView();
    all_stickers_.erase(id);
    animating_.erase(id);
    multi_frame_.erase(id);
    awaiting_snapshot_.erase(id);
    work_set->erase(id);
    is_new = false;
    changed = true;
  }
  const StylePtr& style = op.style;
  if (style == nullptr || !KVTLocationCoordinate2DIsValid({op.latitude, op.longitude}) ||
      style->pinView() != nullptr) {
    return changed;
  }

  std::shared_ptr<platform::uikit::Image> reused;
  std::shared_ptr<platform::uikit::Image> fallback = old_snapshot;
  // The same view, not marked as updating, can use its old snapshot again. Otherwise that snapshot
  // is just a fallback for when the host has none to give.
  if (!style->viewUpdating() && style->iconView() != nullptr && style->iconView() == old_view) {
    reused = old_snapshot;
    fallback = nullptr;
  }
  const model::Point2D position = model::Point2D::MakeWithLatLong(op.latitude, op.longitude);
  std::shared_ptr<platform::uikit::Image> cached;
  ElementPtr element;
  if (const auto& view = style->iconView(); view != nullptr) {
    int remaining = 0;
    if (auto it = pending_view_updates_.find(id); it != pending_view_updates_.end()) {
      // What is left after this update is the number of later view updates of the same id in the
      // batch.
      remaining = --it->second;
    }
    CGImagePtr image;
    if (remaining > 0) {
      // A later update of this id in the same batch snapshots; this one only holds a place.
      image = KVTOffscreenEntitiesHostView::blankSnapshot();
    } else {
      // A view that keeps updating is not worth a snapshot while it is beyond the cull distance.
      // It gets the blank image, stays in awaiting_snapshot_ and is asked for again next frame,
      // when it may have come nearer.
      if (Camera::SquaredLength(CalcOffset(position)) > cull_distance_squared &&
          style->viewUpdating()) {
        image = KVTOffscreenEntitiesHostView::blankSnapshot();
      } else if (reused != nullptr) {
        cached = reused;
        element = SelectFrame(reused, now, start_time);
      } else {
        CGImagePtr snapshot = host_ != nullptr ? host_->snapshotForEntityView(view) : nullptr;
        // The order of choice is the new snapshot, then the old one, then blank, so a marker does
        // not flash empty while its changed view is not ready.
        image = snapshot;
        if (image == nullptr && fallback != nullptr) image = fallback->CGImage();
        if (image == nullptr) image = KVTOffscreenEntitiesHostView::blankSnapshot();
        // A snapshot is kept for reuse when the host calls it ready and the view is not updating.
        // Without a kept one the marker lands in awaiting_snapshot_ below and is queued again each
        // frame.
        if (!style->viewUpdating() && snapshot != nullptr &&
            host_->isSnapshotReadyForEntityView(view)) {
          cached = platform::uikit::Image::imageWithCGImage(snapshot);
        }
      }
    }
    if (image != nullptr) element = AllocateIconForRef(image, kViewIconKey);
  } else {
    element = SelectFrame(style->icon(), now, start_time);
  }
  // Without an element no sticker is made, and an earlier one with this id is already gone, which
  // the result reports.
  if (element == nullptr) return changed;

  StickerPtr sticker(new StickerEntity(element, resources_, kvtsdk::icon_offset(*style), style,
                                       PlacementFor(*style, *element, position, 1)),
                     kAdoptReference);
  if (style->opacity() != 1) sticker->set_alpha(ClampedOpacity(style->opacity()));
  sticker->set_draw_changes(draw_changes_);
  // The map takes its reference before Track records the sticker for the view tests.
  all_stickers_[id] = sticker;
  Track(sticker.get(), start_time);
  if (cached != nullptr) cached_snapshots_[id] = cached;
  const auto& shown = cached != nullptr ? cached : style->icon();
  if (shown != nullptr && !shown->images().empty()) multi_frame_[id] = sticker;
  if (style->iconView() != nullptr && cached == nullptr) awaiting_snapshot_[id] = sticker;

  // A replacement animates again only if it interrupted a running animation, so updating a settled
  // marker does not make it pop anew.
  if (is_new || was_animating) {
    reffed_ptr<StickerAppearAnimation> animation;
    double duration = 0;
    if (style->appearAnimation() == KVTStickerDrawStyle::kAppearAnimationPop) {
      animation.reset(
          new CenterPopAnimation(sticker, kPopAnimationName, kAnimationPriority, 0, start_time),
          kAdoptReference);
      duration = CenterPopAnimation::kDuration;
    } else if (style->appearAnimation() == KVTStickerDrawStyle::kAppearAnimationFadeIn) {
      animation.reset(
          new FadeInAnimation(sticker, kFadeInAnimationName, kAnimationPriority, 0, start_time),
          kAdoptReference);
      duration = FadeInAnimation::kDuration;
    }
    // The elapsed time counts from the original start. A pop of 0.15 s interrupted at 0.1 s gets a
    // new animation that continues from there; at 0.2 s none is added.
    if (animation != nullptr && duration != 0 && now - start_time <= duration) {
      renderer->AddBehavior(animation);
      sticker->set_animating(true);
      animating_[id] = sticker;
      new_animations->push_back(animation);
    }
  }
  // After a camera change all stickers are tested anyway, so the set is filled for a still camera
  // alone.
  if (!camera_changed) (*work_set)[id] = sticker;
  return true;
}

// Turns a position into screen directions by rotating it with the bearing. For an offset of (300,
// 200), bearing 0 (sine 0, cosine 1) gives up 200 and left -300, while a quarter turn (sine 1,
// cosine 0) gives up 300 and left 200.
StickerBehavior::DrawKey StickerBehavior::KeyFor(int32_t z_index, const model::Point2D& position,
                                                 float sine, float cosine, int32_t reference_x) {
  // The difference is wrapped so that stickers on both sides of the world's seam come out next to
  // each other. The reference's y is 0, so y stays as it is.
  const model::Point2D d =
      WrappedDifference(position, model::Point2D(reference_x, 0)).wrapXToWorldBounds();
  const double x = d.x();
  const double y = d.y();
  DrawKey key;
  key.z_index = z_index;
  key.up = double{sine} * x + double{cosine} * y;
  key.left = double{sine} * y - double{cosine} * x;
  return key;
}

// This must order stickers just as the keys given to the bin in Commit do, and it reads the same
// bearing and reference.
bool StickerBehavior::Compare(const renderer::BaseEntity* a, const renderer::BaseEntity* b) const {
  // The sticker bin holds stickers only (the behaviour adds them all).
  const auto* sa = static_cast<const StickerEntity*>(a);
  const auto* sb = static_cast<const StickerEntity*>(b);
  const DrawKey ka =
      KeyFor(sa->style()->zIndex(), sa->position(), bearing_sin_, bearing_cos_, reference_x_);
  const DrawKey kb =
      KeyFor(sb->style()->zIndex(), sb->position(), bearing_sin_, bearing_cos_, reference_x_);
  if (ka.z_index != kb.z_index) return ka.z_index < kb.z_index;
  // Higher on the screen draws first, underneath the lower ones; then left before right.
  if (ka.up != kb.up) return ka.up > kb.up;
  if (ka.left != kb.left) return ka.left > kb.left;
  // The address breaks the tie, so two different stickers with equal keys do not count as
  // equivalent.
  return a < b;
}

// Runs the frame's work in a fixed order: memory, requests, draw order, visibility, then the first
// value of new animations. It returns 0 when the camera is still and nothing changed, which lets
// the map rest.
renderer::RenderUpdateFlags StickerBehavior::Commit(renderer::EntityRenderer* renderer) {
  // Reading and clearing in one step means a warning that arrives afterwards is kept for the next
  // commit.
  const bool warned = memory_warned_->exchange(false, std::memory_order_relaxed);
  if (return_memory_commits_ > 0 || warned) {
    if (return_memory_commits_ > 0) --return_memory_commits_;
    ReturnMemory();
  }
  if (camera_ == nullptr) return 1;
  const bool camera_changed = camera_tracker_->CheckForChange();
  for (auto it = animating_.begin(); it != animating_.end();) {
    it = it->second->animating() ? std::next(it) : animating_.erase(it);
  }
  const double now = renderer->time()->CurrentUpTime();
  // With a still camera, the stickers made in this frame are the ones to test for being in
  // view.
  StickerMap work_set;
  bool multi_frame_swapped = false;
  // With a moved camera this waits until after the view tests, so that markers just coming into
  // view get the right frame too.
  if (!camera_changed) multi_frame_swapped = UpdateMultiFrameMarkers(now);
  const float cull_squared = CullDistanceSquared();

  bool changed = false;
  std::vector<reffed_ptr<StickerAppearAnimation>> new_animations;
  size_t removed = 0;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    const size_t stickers_before = all_stickers_.size();
    size_t adds = 0;
    for (const InstanceOperation& op : pending_ops_) {
      // This is an upper bound: an id queued twice counts twice, which costs some room but no
      // correctness.
      adds += op.kind == kOperationUpdate && op.style != nullptr &&
              !all_stickers_.contains(op.entity_id);
    }
    ReserveViewRecords(adds);
    for (const InstanceOperation& op : pending_ops_) {
      switch (op.kind) {
      case kOperationRefresh:
        for (const auto& [id, sticker] : all_stickers_) {
          auto image = sticker->style()->icon();
          if (image == nullptr) image = CachedSnapshot(id);
          // Markers still waiting for a snapshot have no image to refresh from. They are replaced
          // each frame anyway.
          if (image == nullptr) continue;
          // A frame that cannot be allocated keeps the previous element.
          changed |= SwapIcon(sticker.get(), SelectFrame(image, now, StartTime(*sticker)));
        }
        break;
      case kOperationClear:
        // The renderer has to be told before the shown flags are cleared, and the cleared
        // animating flags make running animations leave by themselves.
        for (const auto& [id, sticker] : all_stickers_) {
          sticker->set_animating(false);
          if (IsShown(*sticker)) renderer->RemoveEntity(this, sticker);
        }
        all_stickers_.clear();
        view_positions_.clear();
        view_stickers_.clear();
        view_start_times_.clear();
        cached_snapshots_.clear();
        shown_.clear();
        animating_.clear();
        multi_frame_.clear();
        awaiting_snapshot_.clear();
        // Stickers made earlier in this batch are cleared as well, so their pending view tests and
        // first animation values are dropped. Requests after the clear start afresh.
        work_set.clear();
        new_animations.clear();
        changed = true;
        break;
      default:
        changed |= ApplyUpdate(op, renderer, now, camera_changed, cull_squared, &work_set,
                               &new_animations);
        break;
      }
    }
    // A host's batch of many markers leaves no room for as many requests behind it.
    if (pending_ops_.capacity() > kLargeBatch) {
      // Swapping with an empty vector frees the storage, where clear() would keep it for the next
      // batch.
      std::vector<InstanceOperation>().swap(pending_ops_);
    } else {
      pending_ops_.clear();
    }
    pending_view_updates_.clear();
    // This counts the net loss: removing 1,500 markers and adding 600 in one batch leaves 900,
    // which is below the limit for handing memory back.
    if (all_stickers_.size() < stickers_before) removed = stickers_before - all_stickers_.size();
    // The renderer lets go of the removed entities as it applies the removals, in the frame:
    // the next commit hands their memory back.
    if (removed >= kLargeRemoval) return_memory_commits_ = 2;

    // View markers without a finished snapshot ask again next frame.
    std::set<std::shared_ptr<platform::uikit::View>> used_views;
    for (const auto& [id, sticker] : awaiting_snapshot_) {
      const model::Point2D& p = sticker->position();
      // Pushed directly instead of through PushOp, which would take mutex_ again while it is held
      // here. The count that PushOp would raise is raised by hand.
      pending_ops_.push_back({kOperationUpdate, id, sticker->style(), p.latitude(), p.longitude()});
      pending_view_updates_[id] += 1;
      used_views.insert(sticker->style()->iconView());
    }
    // Still under the lock, so a view cannot be queued between collecting the used ones and
    // dropping the rest.
    if (host_ != nullptr) {
      host_->removeUnusedEntityViews(KVTOffscreenEntitiesHostView::kTypeMarker, used_views);
    }
  }

  if (camera_changed) {
    const double bearing = NormalizeAngle(camera_->GetCameraPosition().bearing, kTwoPi);
    // Keys unwrap longitudes around one reference. Once the camera is a quarter of the world
    // away from it, stickers in view may straddle the reference's antipode, where the unwrapped
    // plane is cut: the bin is keyed again around the target.
    const int32_t target_x = camera_->look_at_target().x();
    const int32_t travelled =
        WrappedDifference(model::Point2D(target_x, 0), model::Point2D(reference_x_, 0))
            .wrapXToWorldBounds()
            .x();
    // A quarter of the world is 2^28 = 268,435,456 units, so with the reference at 0 a target at x
    // = 300,000,000 triggers a rekeying even if the bearing stayed the same.
    const bool far_from_reference = std::abs(travelled) > kQuarterWorld;
    // Written as a negated equality so that the NaN set by SetupRenderer counts as a change.
    if (!(bearing == last_bearing_) || far_from_reference) {
      last_bearing_ = bearing;
      reference_x_ = target_x;
      bearing_sin_ = std::sin(static_cast<float>(bearing));
      bearing_cos_ = std::cos(static_cast<float>(bearing));
      if (sticker_bin_ != nullptr) {
        // The rekeying keeps its own copy of the bearing and reference: a key must not change
        // while its sticker sits in the bin. The keys as Compare orders them: z up, then higher
        // on the screen first, then left.
        const float sine = bearing_sin_;
        const float cosine = bearing_cos_;
        const int32_t reference_x = reference_x_;
        renderer::EntitySortRekeying rekeying =
            [sine, cosine, reference_x](const renderer::EntitySortKey* bases,
                                        renderer::EntitySortKey* keys, size_t count) {
              for (size_t i = 0; i < count; ++i) {
                const renderer::EntitySortKey& basis = bases[i];
                const DrawKey key = KeyFor(static_cast<int32_t>(basis.first),
                                           model::Point2D(static_cast<int32_t>(basis.second),
                                                          static_cast<int32_t>(basis.third)),
                                           sine, cosine, reference_x);
                // Up and left are negated because larger values draw first: up 200 becomes -200
                // and sorts before up 100, which becomes -100.
                keys[i] = {static_cast<double>(key.z_index), -key.up, -key.left};
              }
            };
        // Once the bin knows how to read a sticker's basis, a turn of the map only replaces the
        // function that derives keys from it.
        if (bin_keyed_) {
          sticker_bin_->RekeyOrdering(std::move(rekeying));
        } else {
          // A sticker's basis: its z-index and position, which it keeps for life.
          sticker_bin_->SetKeyedOrdering(
              [](renderer::BaseEntity* entity) {
                // The bin holds only stickers (the behaviour adds them all).
                const auto* sticker = static_cast<const StickerEntity*>(entity);
                // A double holds any 32-bit integer exactly, so the casts back in the rekeying
                // lose nothing.
                return renderer::EntitySortKey{static_cast<double>(sticker->style()->zIndex()),
                                               static_cast<double>(sticker->position().x()),
                                               static_cast<double>(sticker->position().y())};
              },
              std::move(rekeying));
          bin_keyed_ = true;
        }
      }
    }
    // Sizes follow the render target's scale.
    if (!(camera_->render_scale() == placed_render_scale_)) {
      placed_render_scale_ = camera_->render_scale();
      for (const auto& [id, sticker] : all_stickers_) sticker->SetPlacement(PlacementFor(*sticker));
    }
  } else if (work_set.empty()) {
    // With a still camera and no new sticker no visibility can change, so what remains is whether
    // a swap, refresh or removal needs a redraw.
    return multi_frame_swapped || changed ? 1 : 0;
  }

  const ViewFrame frame = MakeViewFrame(cull_squared);
  if (camera_changed) {
    TestAllInView(renderer, frame);
    UpdateMultiFrameMarkers(now);
  } else {
    // Older stickers have not moved and neither has the camera, so their visibility stands. The
    // record index is read from the sticker at this point because removals in the batch may have
    // moved it.
    for (const auto& [id, sticker] : work_set) {
      TestInView(sticker->view_record_, renderer, frame);
    }
  }
  // Applied in the same commit so that a new marker's first frame shows the animation's value and
  // not its full size or opacity.
  for (const auto& animation : new_animations) animation->Apply(renderer);
  return 1;
}

}  // namespace kvtcore::vector
