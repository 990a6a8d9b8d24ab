/*
 * Turns a placed-label message into drawable elements and keeps them positioned, scaled, ordered
 * and animated as the camera moves. The constructor builds the elements and their bounds and
 * settles whether the label stands at a point or follows a line; from then on a non-null line_
 * marks a line label. PrepareToDraw does the work of a frame in a fixed order: position, scale,
 * debug entities, screen transforms, element updates, draw ordering. When a newer message arrives,
 * TakeMessage keeps the label if its look and place are unchanged; otherwise a new label can take
 * over animations through MoveAnimationStateFrom and the drawn position through
 * SetPreviousPosition.
 */
#include "Vector/labels/placed_label.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/label_elements/label_transforms.h"
#include "Vector/labels/Metal/metal_placed_icon_element.h"
#include "Vector/labels/Metal/metal_placed_text_box_element.h"
#include "Vector/labels/Metal/metal_placed_text_element.h"
#include "Vector/labels/label_debug_entities.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles_provider/label_placement_geometry.h"
#include "model/geometry/world_arithmetic.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/polyline/kvt_polyline2f.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string_view>

namespace kvtcore::vector {
namespace {

// Scales closer than this count as unchanged.
constexpr double kScaleEpsilon = 0x1p-52;
constexpr float kDegreesToRadians = 0.017453292f;

// The message gives a corner and a size, the rectangle wants two corners: top left (2, 3) with
// size (10, 4) becomes (2, 3) to (12, 7).
model::Rectangle2f RectOf(const vuvizar::labeler::BoundingBox2D& box) {
  const float x = box.top_left().x();
  const float y = box.top_left().y();
  return model::Rectangle2f(x, y, x + box.size().x(), y + box.size().y());
}

// A world coordinate of the engine, truncated toward zero and kept inside int32 (NaN gives 0).
int32_t WorldCoordinate(double v) {
  // NaN is the one value unequal to itself. It would pass through the clamp, and converting it to
  // an integer is undefined, as is converting a value outside int32's range.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

// Three numbers make up a point, so the shortest list accepted has six, or two points. A returned
// path is therefore never empty, which SetPreviousPosition relies on when it reads the front;
// nullopt makes it fall back to a straight movement.
std::optional<std::vector<model::Point2D>> UnpackTranslationPath(const std::vector<int32_t>& v) {
  if (v.size() < 4 || v.size() % 3 != 0) return std::nullopt;
  std::vector<model::Point2D> path;
  path.reserve(v.size() / 3);
  for (size_t i = 0; i + 2 < v.size(); i += 3) path.emplace_back(v[i], v[i + 2]);
  return path;
}

math::Matrix4f SplattedLabelTransform(const Camera& camera, const model::Point2D& position,
                                      std::optional<float> rotation_degrees) {
  // Model space is centred on the camera's target, one model unit being the eye's height in
  // world units; x is taken the short way round the world.
  const float u = camera.eye_offset().z;
  const model::Point2D& target = camera.look_at_target();
  const model::Point2D d =
      model::Point2D(model::world_arithmetic::WrapSub(position.x(), target.x()),
                     model::world_arithmetic::WrapSub(position.y(), target.y()))
          .wrapXToWorldBounds();
  // One unit of the label's geometry is one pixel at the target's distance.
  const float s = camera.GetModelSize(1, camera.target_distance()) / u;
  math::Matrix4f m = math::Matrix4f::Identity();
  m(0, 0) = m(1, 1) = m(2, 2) = s;
  // With the eye 1000 world units up, a label 500 units east of the target lands at x = 0.5.
  m(0, 3) = static_cast<float>(d.x()) / u;
  m(1, 3) = static_cast<float>(d.y()) / u;
  // Clockwise on the map, as a bearing turns.
  if (rotation_degrees.has_value()) m = m * RotationAboutZ(-*rotation_degrees * kDegreesToRadians);
  return m;
}

// Things nearer than the target grow and farther ones shrink, with growth capped at double. For a
// target distance of 100, depth 200 gives 0.5, and depth 40 gives 2.5, cut to 2. A NaN depth fails
// the first comparison and, like a depth of about zero, gives 1.
float PerspectiveScaleAtDepth(float target_distance, float depth) {
  if (!(depth >= kScaleEpsilon)) return 1.0f;
  const float scale = target_distance / depth;
  if (scale != scale) return 1.0f;
  return std::min(scale, 2.0f);
}

namespace {

// The animations the elements of `message` take from their update's `animations`, as bytes.
std::string
ElementAnimationBytes(const vuvizar::labeler::PlacedLabel& message,
                      const std::vector<const dive_raved_client::Animation*>& animations) {
  std::string bytes;
  for (const vuvizar::labeler::PlacedElement& element : message.elements()) {
    // A missing index, one out of range and a null entry all count as no animation, as they do in
    // the constructor.
    const int index = element.has_animation_index() ? element.animation_index() : -1;
    std::string one;
    if (index >= 0 && static_cast<size_t>(index) < animations.size() &&
        animations[index] != nullptr) {
      one = animations[index]->SerializeAsString();
    }
    // The length prefix keeps neighbouring entries apart: "ab" then "c" gives "2:ab1:c", while "a"
    // then "bc" gives "1:a2:bc". An element without an animation still adds "0:", so an animation
    // moving from one element to the next changes the bytes.
    bytes += std::to_string(one.size());
    bytes += ':';
    bytes += one;
  }
  return bytes;
}

// The pointer leads into `message` and lives no longer than it does.
const vuvizar::labeler::TranslationAnimation*
TranslationProtoOf(const vuvizar::labeler::PlacedLabel& message) {
  if (!message.has_maps_metadata_container()) return nullptr;
  const auto& container = message.maps_metadata_container();
  const auto& extension = dive_raved_client::MetadataExtensions::label_interactivity_metadata;
  if (!container.HasExtension(extension)) return nullptr;
  const auto& interactivity = container.GetExtension(extension);
  return interactivity.has_translation_animation() ? &interactivity.translation_animation()
                                                   : nullptr;
}

}  // namespace

namespace {

// Labels are counted as they are made: of two copies of one label, the older has the lower
// count.
uint64_t NextCopy() {
  // Relaxed order is enough, as the count guards no other data; it needs just to be distinct and
  // rising. The first label gets 1.
  static std::atomic<uint64_t> made{0};
  return made.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// The digest has to be taken before `message` is moved into message_. Members are initialised in
// the order the class declares them, not in the order of this list, so stable_key_ must stay
// declared ahead of message_. Icon elements are given the address of pending_resources_, which
// ties them to this label object.
PlacedLabel::PlacedLabel(vuvizar::labeler::PlacedLabel message, float render_scale,
                         float text_scale, bool dynamic_text, const CTLineBuilder* line_builder,
                         const std::vector<const dive_raved_client::Animation*>& animations,
                         std::shared_ptr<KVTEntityResources> resources,
                         std::shared_ptr<KVTServerResourceSource> resource_manager,
                         const PendingResourceBlock& on_pending)
    : resources_(std::move(resources)), stable_key_{DigestOf(message), NextCopy()},
      message_(std::make_shared<const vuvizar::labeler::PlacedLabel>(std::move(message))) {
  const auto& shared = resources_ != nullptr ? resources_->sharedResources() : nullptr;
  const bool metal = shared != nullptr && shared->metalVectorResources() != nullptr;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Inverted infinities let the first rectangle set both corners. A NaN coordinate loses its
  // comparison and leaves the corner as it was.
  math::Vector2f low = {kInf, kInf};
  math::Vector2f high = {-kInf, -kInf};
  for (const vuvizar::labeler::PlacedElement& element : message_->elements()) {
    const model::Rectangle2f rect = RectOf(element.bounds());
    // Without Metal resources no element is made, yet the bounds below still grow. A text without
    // a line builder is passed over too, so elements_ can be shorter than the message's list.
    if (metal) {
      const int index = element.has_animation_index() ? element.animation_index() : -1;
      const dive_raved_client::Animation* animation =
          index >= 0 && static_cast<size_t>(index) < animations.size() ? animations[index]
                                                                       : nullptr;
      if (element.has_text() && line_builder != nullptr) {
        elements_.push_back(std::make_unique<PlacedLabelElementText>(
            element, rect, dynamic_text, *line_builder, animation, resources_));
      } else if (element.has_text_box()) {
        elements_.push_back(std::make_unique<PlacedLabelElementTextBox>(
            element, RectOf(element.text_box().bounds()), animation));
      } else if (element.has_icon()) {
        elements_.push_back(std::make_unique<PlacedLabelElementIcon>(
            element, rect, render_scale, text_scale,
            shared->metalVectorResources()->iconTextureCache(), resource_manager,
            &pending_resources_, on_pending, animation));
      }
    }
    low = {std::min(low.x, rect.min_point().x), std::min(low.y, rect.min_point().y)};
    high = {std::max(high.x, rect.max_point().x), std::max(high.y, rect.max_point().y)};
  }
  // Read when a replacement would keep the elements; a label without any is built anew.
  if (!elements_.empty()) element_animations_ = ElementAnimationBytes(*message_, animations);
  content_width_ = high.x - low.x;
  // A label without elements still has infinite corners here, and element_bounds_ then keeps its
  // initial value.
  if (std::isfinite(low.x) && std::isfinite(low.y) && std::isfinite(high.x) &&
      std::isfinite(high.y)) {
    element_bounds_ = model::Rectangle2f(low, high);
  }
  if (message_->has_anchor_world_position()) {
    const auto& world = message_->anchor_world_position();
    anchor_ = model::Point2D(WorldCoordinate(world.x()), WorldCoordinate(world.y()));
    position_ = anchor_;
    if (message_->has_rotation_angle()) rotation_ = message_->rotation_angle();
  } else {
    const auto& line = message_->anchor_line_position();
    std::vector<model::Point2D> points;
    // The bound drops trailing numbers that do not fill a group of three: with seven numbers, i
    // takes the values 0 and 3.
    for (int i = 0; i + 2 < line.truncated_world_points_size(); i += 3) {
      points.emplace_back(line.truncated_world_points(i), line.truncated_world_points(i + 1));
    }
    line_ = KVTPolyline2D::initWithVector(std::move(points));
    line_fraction_ = line.screen_line_fraction();
  }
}

PlacedLabel::~PlacedLabel() = default;

// A camera without a render target counts like no camera and gives 1.
float PlacedLabel::TextScale(const Camera* camera) {
  return camera != nullptr && camera->render_target() != nullptr
             ? camera->render_scale() * camera->render_target()->secondary_scale()
             : 1.0f;
}

uint64_t PlacedLabel::id() const {
  return message_->id();
}

// A 64-bit FNV-1a hash over the draw order, the anchor, the kind of each element and the content
// of texts. Labels that differ just in their icons' content therefore share a digest; the copy
// count beside it in stable_key_ tells them apart.
uint64_t PlacedLabel::DigestOf(const vuvizar::labeler::PlacedLabel& message) {
  uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](std::string_view bytes) {
    for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  };
  const auto mix_value = [&](const auto& value) {
    // Hashes the value's bytes as they lie in memory, so the type passed in matters: the same
    // number as another type gives another digest. The element case is cast to int32_t to fix its
    // width.
    mix(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
  };
  mix_value(message.draw_order());
  if (message.has_anchor_world_position()) {
    const auto& p = message.anchor_world_position();
    mix_value(p.x());
    mix_value(p.y());
    mix_value(p.z());
  } else if (message.has_anchor_line_position()) {
    mix(message.anchor_line_position().SerializeAsString());
  }
  // An icon names its images by the service's address, which is not what it shows.
  for (const vuvizar::labeler::PlacedElement& element : message.elements()) {
    mix_value(static_cast<int32_t>(element.element_data_case()));
    if (element.has_text()) mix(element.text().SerializeAsString());
  }
  return h;
}

// A line label is measured at the centre of its line's bounds and scales whatever
// `scaling_behavior` says; a point label with behaviour 0 stays at 1. Reads position_, so a moving
// label must be advanced first.
float PlacedLabel::PerspectiveScale(const Camera* camera, int32_t scaling_behavior) const {
  if (camera == nullptr) return 1.0f;
  model::Point2D at = position_;
  if (line_ != nullptr) {
    if (line_->numberOfVertices() == 0) return 1.0f;
    const model::Rectangle2D& bounds = line_->bound2D();
    at = model::Point2D(
        static_cast<int32_t>((int64_t{bounds.min_point().x()} + bounds.max_point().x()) / 2),
        static_cast<int32_t>((int64_t{bounds.min_point().y()} + bounds.max_point().y()) / 2));
  } else if (scaling_behavior == 0) {
    return 1.0f;
  }
  const float depth = std::abs(camera->GetSceneDepth(at, true));
  return PerspectiveScaleAtDepth(camera->target_distance(), depth);
}

// Requires line_ to be set. If the line yields no screen polyline, the run bounds are cleared, not
// left describing an earlier view, and the elements keep the centre line they had.
void PlacedLabel::UpdateLineLabelEntityTransforms(const Camera& camera, float total, float margin) {
  const auto screen_line =
      KVTPolyline2f::polylineForPolyline2D(*line_, camera, content_width_ * total);
  if (!screen_line) {
    run_bounds_.reset();
    return;
  }
  for (const auto& element : elements_) {
    element->SetLineLabelScreenCenterline(*screen_line, line_fraction_);
  }
  // The elements follow the line, none farther from it than the farthest corner of their
  // bounds is from the anchor.
  const model::Rectangle2f line = screen_line->bound2D();
  const model::Rectangle2f& e = element_bounds_;
  const float farthest = std::max({std::abs(e.min_point().x), std::abs(e.min_point().y),
                                   std::abs(e.max_point().x), std::abs(e.max_point().y)});
  const float reach = farthest * total + margin;
  run_bounds_ = model::Rectangle2f({line.min_point().x - reach, line.min_point().y - reach},
                                   {line.max_point().x + reach, line.max_point().y + reach});
}

// Works out the placement without storing it, so that GetBoundingBox can use it on a const label.
// A splatted label gets a transform in model space, and its bounds may be absent; any other gets
// one in screen pixels, and its bounds are always set.
PlacedLabel::PointPlacement PlacedLabel::PlacePointLabel(const Camera& camera, float total) const {
  const model::Rectangle2f b(
      {element_bounds_.min_point().x * total, element_bounds_.min_point().y * total},
      {element_bounds_.max_point().x * total, element_bounds_.max_point().y * total});
  PointPlacement placement;
  if (message_->is_splatted()) {
    placement.transform = SplattedLabelTransform(camera, position_, rotation_);
    placement.screen_plane = false;
    placement.bounds =
        CalculateBoundsForSplattedLabel(position_, rotation_.value_or(0.0f), camera, b);
    return placement;
  }
  const math::Vector2f s = camera.GetScreenCoordinatesPx(position_);
  // The transform's y runs opposite to the screen's, hence the minus sign, while the bounds below
  // keep the screen's direction. An anchor at (100, 50) with element bounds (-10, -5) to (10, 5)
  // and a total of 2 gives a shift of (100, -50) and bounds (80, 40) to (120, 60).
  placement.transform = Translation2D(s.x, -s.y);
  model::Rectangle2f box = b;
  if (rotation_.has_value()) {
    const math::Matrix4f turn =
        ComputeRotationMatrix(camera, position_, *rotation_ * kDegreesToRadians);
    // The turn stands on the right so that it happens about the anchor, before the shift to the
    // screen position.
    placement.transform = placement.transform * turn;
    box = CalculateBoundsForRotatedLabel(b, turn);
  }
  placement.bounds = model::Rectangle2f({s.x + box.min_point().x, s.y + box.min_point().y},
                                        {s.x + box.max_point().x, s.y + box.max_point().y});
  return placement;
}

void PlacedLabel::UpdatePointLabelEntityTransforms(const Camera& camera, float total) {
  const PointPlacement placement = PlacePointLabel(camera, total);
  // Bounds that do not project (a corner behind the eye) keep the last ones seen.
  if (placement.bounds.has_value()) screen_bounds_ = *placement.bounds;
  PlaceAtAnchor(placement.transform, placement.screen_plane);
}

// Returns the bounds of the last draw if there are any, and otherwise computes them for a point
// label not yet drawn. The result is not kept. A line label returns the stored rectangle even when
// it is empty, and bounds that do not project come back as a default rectangle.
model::Rectangle2f PlacedLabel::GetBoundingBox(const Camera& camera,
                                               int32_t scaling_behavior) const {
  const bool empty = screen_bounds_.max_point().x <= screen_bounds_.min_point().x &&
                     screen_bounds_.max_point().y <= screen_bounds_.min_point().y;
  if (!empty || line_ != nullptr) return screen_bounds_;
  const float total = PerspectiveScale(&camera, scaling_behavior) * TextScale(&camera);
  return PlacePointLabel(camera, total).bounds.value_or(model::Rectangle2f());
}

void PlacedLabel::PlaceAtAnchor(const math::Matrix4f& m, bool screen_plane) {
  for (const auto& entity : debug_entities_) {
    entity->SetDrawsInScreenPlane(screen_plane);
    entity->SetTransform(m);
  }
  for (const auto& element : elements_) element->SetPointLabelAnchorTransform(m, screen_plane);
}

// Appends to debug_entities_ and leaves adding them to the renderer to PrepareToDraw, which clears
// the old ones first. The anchor box goes in before the line is looked at, so it is there even if
// no centre line can be made.
void PlacedLabel::DrawDebugElements(const Camera* camera, float total) {
  const KVTMetalSharedResources* metal = ActiveMetalResources(resources_.get());
  if (metal == nullptr) return;
  // The anchor, as a small black square.
  auto anchor =
      CreateDebugBoxEntity(model::Rectangle2f({-2, -2}, {2, 2}), total, *metal, {0, 0, 0, 255});
  if (anchor == nullptr) return;
  debug_entities_.push_back(anchor);
  if (line_ == nullptr || camera == nullptr) return;
  const auto screen_line =
      KVTPolyline2f::polylineForPolyline2D(*line_, *camera, content_width_ * total);
  if (screen_line == nullptr) return;
  // Set here because UpdateLineLabelEntityTransforms moves just the elements. A point label's box
  // gets its transform from PlaceAtAnchor later in the same PrepareToDraw.
  anchor->SetTransform(ComputeLineLabelEntityTransform(*screen_line, line_fraction_));
  if (auto centerline =
          CreateDebugLineEntity(*screen_line, 1, *metal, {255, 0, 255, 255}, "DebugLineLabel")) {
    debug_entities_.push_back(std::move(centerline));
  }
}

// The list is emptied even without a renderer; the entities are then dropped from the label alone.
void PlacedLabel::RemoveDebugEntities(renderer::EntityRenderer* renderer,
                                      const renderer::Behavior* behavior) {
  if (renderer != nullptr) {
    for (const auto& entity : debug_entities_) {
      renderer->RemoveEntity(const_cast<renderer::Behavior*>(behavior), entity);
    }
  }
  debug_entities_.clear();
}

LabelRendererUpdateStatus PlacedLabel::PrepareToDraw(const Camera* camera, bool state_changed,
                                                     renderer::EntityRenderer* renderer,
                                                     const renderer::Behavior* behavior,
                                                     const renderer::Time* time,
                                                     int32_t scaling_behavior, bool debug) {
  bool moved = false;
  // Comes before the scale is computed, since PerspectiveScale looks at position_. Without a time
  // the label stays where it last was.
  if (translation_ != nullptr && !translation_->HasEnded() && time != nullptr) {
    position_ = translation_->GetInterpolatedPoint(time);
    moved = true;
  }
  const float p = PerspectiveScale(camera, scaling_behavior);
  const float t = TextScale(camera);
  const float total = p * t;
  // A new label is placed on its first draw even at the scale it assumed: its elements start
  // without a screen transform.
  const bool changed = state_changed || (!placed_on_screen_ && camera != nullptr) ||
                       std::abs(static_cast<double>(total) - scale_) >= kScaleEpsilon;
  // Stored after the comparison above, which needs the scale of the previous draw.
  scale_ = total;
  if (camera != nullptr) placed_on_screen_ = true;
  // A rescale outranks a movement, and 0 means that nothing has changed so far. Later steps can
  // raise the status.
  LabelRendererUpdateStatus s = changed ? kRescaled : moved ? kAnimating : 0;
  // A line label's centre line is drawn for the view it was made in: a new view redraws it.
  const bool debug_toggled = debug != debug_drawn_;
  if (debug_toggled || (state_changed && debug && line_ != nullptr)) {
    // The old entities have to leave the renderer before new ones are made, since debug_entities_
    // is the label's record of what it added.
    RemoveDebugEntities(renderer, behavior);
    if (debug) {
      DrawDebugElements(camera, total);
      if (renderer != nullptr) {
        for (const auto& entity : debug_entities_) {
          renderer->AddEntity(const_cast<renderer::Behavior*>(behavior), entity);
        }
      }
    }
    debug_drawn_ = debug;
    s = kEntitiesChanged;
  }
  // Also covers the case where just the debug entities changed: a new anchor box needs its
  // transform even if the label did not move.
  if (s != 0 && camera != nullptr) {
    // Outlines, halos and antialiased edges reach past the elements' rectangles.
    const float margin = kRunBoundsMargin * total;
    if (line_ == nullptr) {
      UpdatePointLabelEntityTransforms(*camera, total);
      run_bounds_ = model::Rectangle2f(
          {screen_bounds_.min_point().x - margin, screen_bounds_.min_point().y - margin},
          {screen_bounds_.max_point().x + margin, screen_bounds_.max_point().y + margin});
    } else {
      UpdateLineLabelEntityTransforms(*camera, total, margin);
    }
  }
  for (const auto& element : elements_) {
    // The fade must be set before NeedsUpdate is asked. The flag is cleared after the loop, so the
    // fade starts once.
    if (fade_in_on_next_draw_) element->SetAnimationState(PlacedLabelElement::kAdding, time);
    // Turning debug drawing on or off updates the elements' outlines at once.
    if (moved || changed || debug_toggled || element->NeedsUpdate()) {
      // The elements receive text scale and perspective scale separately, not as their product.
      // The highest status of all elements becomes the label's.
      s = std::max(s, element->Update(t, p, resources_.get(), renderer, behavior, time, debug));
    }
  }
  fade_in_on_next_draw_ = false;
  if (s != 0) {
    // Taken after the movement, so labels sort by where they now stand. A line label has no single
    // anchor and uses 0.
    ordering_y_ =
        line_ == nullptr && camera != nullptr ? camera->GetScreenCoordinatesPx(position_).y : 0.0f;
    ApplyDrawOrdering();
  }
  return s;
}

// ApplyDrawOrdering leaves a debug entity's new ordering pending; the entity is taken out and put
// back so that the renderer sorts it anew.
void PlacedLabel::TakeOrderingsToRenderer(renderer::EntityRenderer* renderer,
                                          const renderer::Behavior* behavior) {
  for (const auto& element : elements_) element->TakeOrderingToRenderer(renderer, behavior);
  if (renderer == nullptr) return;
  auto* writer = const_cast<renderer::Behavior*>(behavior);
  for (const auto& entity : debug_entities_) {
    renderer->RemoveEntity(writer, entity);
    renderer->AddEntity(writer, entity);
  }
}

// True tells the caller that the orderings were recomputed. They rest with the elements and debug
// entities until TakeOrderingsToRenderer passes them on.
bool PlacedLabel::SetRunGroup(int32_t group) {
  if (group == run_group_) return false;
  run_group_ = group;
  ApplyDrawOrdering();
  return true;
}

void PlacedLabel::ApplyDrawOrdering() {
  // Ranks leave room for a text's outline and fill (PlacedLabelElementText).
  constexpr int32_t kRankStep = 4;
  // Icons under boxes under texts: a label whose elements come in that order, each kind once,
  // draws rank by rank with the other labels of its group. Any other label keeps its own order
  // after them; debug outlines come last.
  constexpr int32_t kKindRanks = 3;
  constexpr int32_t kDebugRank = 1 << 20;
  auto kind_rank = [](int kind) { return kind == 4 ? 0 : kind == 5 ? 1 : 2; };
  bool by_kind = true;
  for (size_t i = 1; i < elements_.size() && by_kind; ++i) {
    // Strictly less, so a second element of the same kind already breaks the pattern. A label with
    // a single element always passes.
    by_kind = kind_rank(elements_[i - 1]->Kind()) < kind_rank(elements_[i]->Kind());
  }
  const int32_t o = message_->draw_order();
  for (size_t i = 0; i < elements_.size(); ++i) {
    const auto ei = static_cast<int32_t>(i);
    // Icon, box and text in that order get ranks 0, 1 and 2, sent as 0, 4 and 8. Two icons get
    // ranks 3 and 4, sent as 12 and 16, which puts them after the labels sorted by kind.
    const int32_t rank = by_kind ? kind_rank(elements_[i]->Kind()) : kKindRanks + ei;
    elements_[i]->SetDrawOrdering(DrawOrdering(o, ordering_y_, message_->id(), ei,
                                               DrawOrdering::Layer{0}, run_group_, rank * kRankStep,
                                               stable_key_));
  }
  for (size_t j = 0; j < debug_entities_.size(); ++j) {
    const auto dj = static_cast<int32_t>(j);
    debug_entities_[j]->SetPendingOrdering(std::make_unique<DrawOrdering>(
        o, ordering_y_, message_->id(), static_cast<int32_t>(elements_.size()) + dj,
        DrawOrdering::Layer{0}, run_group_, (kDebugRank + dj) * kRankStep, stable_key_));
  }
}

void PlacedLabel::RemoveFromRenderer(renderer::EntityRenderer* renderer,
                                     const renderer::Behavior* behavior) {
  RemoveDebugEntities(renderer, behavior);
  for (const auto& element : elements_) element->RemoveFromRenderer(renderer, behavior);
}

bool PlacedLabel::IsAnimating() const {
  return std::any_of(elements_.begin(), elements_.end(),
                     [](const auto& element) { return element->IsAnimating(); });
}

void PlacedLabel::WillRemoveLabel(const renderer::Time* time, bool animate) {
  for (const auto& element : elements_) {
    element->SetAnimationState(animate ? PlacedLabelElement::kRemoving : PlacedLabelElement::kNone,
                               time);
  }
  // Otherwise a label removed before its first draw would have its removal overwritten by the
  // fade-in in PrepareToDraw.
  fade_in_on_next_draw_ = false;
}

void PlacedLabel::StopAnimations() {
  for (const auto& element : elements_) {
    element->SetAnimationState(PlacedLabelElement::kNone, nullptr);
  }
  SetTransitionAnimation(nullptr);
}

// The label owns a copy and the elements are handed a plain pointer to it, so each replacement has
// to be followed by pointing them all at the new object, or at null.
void PlacedLabel::SetTransitionAnimation(const dive_raved_client::TransitionAnimation* transition) {
  transition_animation_ =
      transition != nullptr ? std::make_unique<dive_raved_client::TransitionAnimation>(*transition)
                            : nullptr;
  for (const auto& element : elements_) {
    element->SetTransitionAnimation(transition_animation_.get());
  }
}

// Compares placement, draw order and the elements with their order; splatting, rotation and
// animations are left to TakeMessage. A NaN coordinate is unequal to itself, so such labels count
// as different.
bool PlacedLabel::SameLookAndPlace(const vuvizar::labeler::PlacedLabel& a,
                                   const vuvizar::labeler::PlacedLabel& b) {
  if (a.anchor_placement_case() != b.anchor_placement_case() ||
      a.elements_size() != b.elements_size() || a.draw_order() != b.draw_order()) {
    return false;
  }
  if (a.has_anchor_world_position()) {
    const auto& p = a.anchor_world_position();
    const auto& q = b.anchor_world_position();
    if (p.x() != q.x() || p.y() != q.y() || p.z() != q.z()) return false;
  } else if (a.has_anchor_line_position() && a.anchor_line_position().SerializeAsString() !=
                                                 b.anchor_line_position().SerializeAsString()) {
    return false;
  }
  for (int i = 0; i < a.elements_size(); ++i) {
    if (a.elements(i).SerializeAsString() != b.elements(i).SerializeAsString()) return false;
  }
  return true;
}

// On false, `message` is untouched and the caller can still build a label from it; it is moved
// from just on success.
bool PlacedLabel::TakeMessage(vuvizar::labeler::PlacedLabel& message,
                              const std::vector<const dive_raved_client::Animation*>& animations) {
  // A label of no element (on GL, or of no element kind) keeps nothing worth comparing for.
  if (elements_.empty()) return false;
  const vuvizar::labeler::PlacedLabel& mine = *message_;
  // What the label draws, where it stands and turns, and how its elements animate; a label
  // asked to move is built anew, as its movement starts from where it was.
  if (!SameLookAndPlace(mine, message) || mine.is_splatted() != message.is_splatted() ||
      mine.has_rotation_angle() != message.has_rotation_angle() ||
      mine.rotation_angle() != message.rotation_angle() || TranslationProtoOf(mine) != nullptr ||
      TranslationProtoOf(message) != nullptr ||
      ElementAnimationBytes(message, animations) != element_animations_) {
    return false;
  }
  // The constructor gave the elements references into the message they were made from, so that one
  // is kept alive. It is set once: messages taken later had no elements made from them.
  if (elements_message_ == nullptr) elements_message_ = message_;
  message_ = std::make_shared<const vuvizar::labeler::PlacedLabel>(std::move(message));
  return true;
}

// State is handed over index by index, so the kinds must match pair by pair. The messages are
// compared as well, because an element that produced nothing to draw is missing from elements_.
bool PlacedLabel::CanMoveAnimationStateFrom(const PlacedLabel& old) const {
  if (elements_.size() != old.elements_.size() ||
      message_->elements_size() != old.message_->elements_size()) {
    return false;
  }
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i]->Kind() != old.elements_[i]->Kind()) return false;
  }
  for (int i = 0; i < message_->elements_size(); ++i) {
    if (message_->elements(i).element_data_case() !=
        old.message_->elements(i).element_data_case()) {
      return false;
    }
  }
  return true;
}

// The same animation id means the newer message describes the movement already under way, which
// can then go on without restarting.
bool PlacedLabel::CanMoveTranslationAnimationFrom(const PlacedLabel& old) const {
  const auto* mine = GetTranslationAnimationProto();
  const auto* theirs = old.GetTranslationAnimationProto();
  return mine != nullptr && theirs != nullptr && mine->animation_id() == theirs->animation_id() &&
         old.translation_ != nullptr;
}

void PlacedLabel::MoveAnimationStateFrom(PlacedLabel& old) {
  if (!CanMoveAnimationStateFrom(old)) return;
  // The transition object moves whole, so that elements keep pointing at it.
  transition_animation_ = std::move(old.transition_animation_);
  // Clears the pointers of the old label's elements, which would otherwise still lead to the
  // object this label now owns.
  old.SetTransitionAnimation(nullptr);
  for (size_t i = 0; i < elements_.size(); ++i) {
    elements_[i]->SetTransitionAnimation(transition_animation_.get());
    elements_[i]->MoveAnimationStateFrom(*old.elements_[i]);
  }
  // Once translation_ is set, SetPreviousPosition leaves it alone, so a movement taken over is not
  // started afresh.
  if (CanMoveTranslationAnimationFrom(old)) translation_ = std::move(old.translation_);
}

std::optional<std::vector<model::Point2D>> PlacedLabel::GetAnimationPolyline() const {
  const vuvizar::labeler::TranslationAnimation* proto = GetTranslationAnimationProto();
  if (proto == nullptr || !proto->has_polyline_traversal()) return std::nullopt;
  const auto& vertices = proto->polyline_traversal().vertices();
  return UnpackTranslationPath(std::vector<int32_t>(vertices.begin(), vertices.end()));
}

// Starts a movement from where the replaced label was drawn, unless one is under way or the
// message does not ask for it. A duration of 1500 ms becomes 1.5 seconds.
void PlacedLabel::SetPreviousPosition(const model::Point2D& previous) {
  // A replaced line label has no single drawn position: it hands over the invalid point, and a
  // movement from there would fly in from the far corner of the world.
  if (!KVTPoint2DIsValid(previous.point())) return;
  const vuvizar::labeler::TranslationAnimation* proto = GetTranslationAnimationProto();
  if (translation_ != nullptr || proto == nullptr || !proto->apply_translation_animation()) return;
  const double seconds = proto->animation_duration_ms() / 1000.0;
  std::optional<std::vector<model::Point2D>> path = GetAnimationPolyline();
  if (path.has_value()) {
    // The path must begin at the drawn position to avoid a jump: from P, the path A, B becomes P,
    // A, B, while a path already starting at P is left as it is.
    if (path->front() != previous) path->insert(path->begin(), previous);
    // Read before the path is moved into the animation on the next line.
    position_ = path->front();
    translation_ = std::make_unique<TranslationAnimation>(std::move(*path), seconds);
  } else {
    translation_ = std::make_unique<TranslationAnimation>(previous, anchor_, seconds);
    position_ = previous;
  }
}

void PlacedLabel::HandlePendingResource(const std::string& url) {
  // With nothing pending, no element needs to be asked about the address.
  if (pending_resources_.empty()) return;
  for (const auto& element : elements_) element->HandlePendingResource(url);
}

bool PlacedLabel::IsSelected() const {
  if (!message_->has_maps_metadata_container()) return false;
  const auto& container = message_->maps_metadata_container();
  const auto& extension = dive_raved_client::MetadataExtensions::placed_label_logging_metadata;
  return container.HasExtension(extension) && container.GetExtension(extension).is_selected();
}

const vuvizar::labeler::TranslationAnimation* PlacedLabel::GetTranslationAnimationProto() const {
  return TranslationProtoOf(*message_);
}

// The pointer leads into message_ and may dangle once TakeMessage has replaced it; copy the string
// to keep it longer.
const std::string* PlacedLabel::VehicleToken() const {
  if (!message_->has_maps_metadata_container()) return nullptr;
  const auto& container = message_->maps_metadata_container();
  const auto& extension = dive_raved_client::MetadataExtensions::transit_vehicle_metadata;
  if (!container.HasExtension(extension)) return nullptr;
  const auto& vehicle = container.GetExtension(extension);
  return vehicle.has_vehicle_token() ? &vehicle.vehicle_token() : nullptr;
}

std::string PlacedLabel::DebugString() const {
  std::string out = "ID:" + std::to_string(message_->id());
  // Lists the elements from last to first.
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    out += " " + (*it)->DebugString();
  }
  return out;
}

}  // namespace kvtcore::vector
