#include "Vector/labels/placed_label_renderer.h"

#include "Vector/base/ct_line_builder.h"
#include "Vector/indoor/render_label.h"
#include "Vector/labels/KVTCallout.h"
#include "Vector/labels/render_image_label.h"
#include "corelib/scheduling/per_thread.h"
#include "model/geometry/kvt_point2d.h"
#include "platform/additions/thread_blocks_additions.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/image.h"
#include "renderer/entity_renderer.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "sdk/device/KVTScreenInfo.h"
#include "tiles/KVTServerResource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::vector {

PlacedLabelRenderer::PlacedLabelRenderer(
    renderer::EntityRenderer* entity_renderer, std::shared_ptr<KVTEntityResources> entity_resources,
    KVTx_base::reffed_ptr<Camera> camera, const renderer::Time* time,
    std::shared_ptr<KVTServerResourceSource> resource_manager,
    std::shared_ptr<platform::foundation::Thread> rendering_thread,
    std::shared_ptr<CTLineBuilder> line_builder)
    : entity_renderer_(entity_renderer), entity_resources_(std::move(entity_resources)),
      camera_(std::move(camera)), time_(time), resource_manager_(std::move(resource_manager)),
      rendering_thread_(rendering_thread != nullptr ? std::move(rendering_thread)
                                                    : platform::foundation::Thread::current()),
      line_builder_(line_builder != nullptr ? std::move(line_builder)
                                            : std::make_shared<CTLineBuilder>()) {}

PlacedLabelRenderer::PlacedLabelRenderer()
    : rendering_thread_(platform::foundation::Thread::current()),
      line_builder_(std::make_shared<CTLineBuilder>()) {}

PlacedLabelRenderer::~PlacedLabelRenderer() = default;

void PlacedLabelRenderer::HandlePendingResource(
    const std::shared_ptr<KVTServerResource>& resource, uint64_t id,
    const std::weak_ptr<PlacedLabelRenderer>& weak,
    const std::shared_ptr<platform::foundation::Thread>& thread) {
  if (resource == nullptr || thread == nullptr) return;
  const auto image = resource->isValid() ? resource->image() : nullptr;
  const bool arrived = image != nullptr && image->CGImage() != nullptr;
  // The renderer is only touched on its thread, through the weak reference (locking it here
  // could make this thread the one that destroys it).
  KVTx_hbx_performBlock(*thread, [weak, id, arrived, url = resource->URLString()] {
    const auto alive = weak.lock();
    if (alive == nullptr) return;
    const auto found = alive->current_labels_.find(id);
    if (found == alive->current_labels_.end()) return;
    if (arrived) {
      found->second->HandlePendingResource(url);
    } else {
      found->second->DropPendingResource(url);
    }
  });
}

bool PlacedLabelRenderer::HasLabelsWaitingForImages() const {
  return std::any_of(current_labels_.begin(), current_labels_.end(),
                     [](const auto& entry) { return entry.second->WaitsForIconImages(); });
}

const renderer::Time* PlacedLabelRenderer::Clock() const {
  if (time_ != nullptr) return time_;
  return entity_renderer_ != nullptr ? entity_renderer_->time() : nullptr;
}

void PlacedLabelRenderer::UpdatePlacedLabels(vuvizar::labeler::PlacedLabelUpdate update) {
  ++update_count_;
  scaling_behavior_ = update.label_behavior_mode();
  for (const int64_t id : update.removed_label_ids()) {
    if (current_labels_.contains(static_cast<uint64_t>(id))) {
      RemoveLabel(static_cast<uint64_t>(id), play_animations_);
    }
  }
  float render_scale = 1.0f;
  float pixel_scale = 1.0f;
  if (camera_ != nullptr && camera_->render_target() != nullptr) {
    render_scale = camera_->render_scale();
    pixel_scale = camera_->render_target()->secondary_scale();
  }
  const bool dynamic_text = KVTShouldEnableDynamicText(pixel_scale);
  const float text_scale = render_scale * pixel_scale;
  std::vector<const dive_raved_client::Animation*> animations;
  for (const auto& animation : update.animations()) animations.push_back(&animation);
  const auto& transitions = update.transition_animations();
  for (auto& message : *update.mutable_placed_labels()) {
    const uint64_t id = message.id();
    const auto found = current_labels_.find(id);
    PlacedLabel* old = found != current_labels_.end() ? found->second.get() : nullptr;
    const dive_raved_client::TransitionAnimation* transition = nullptr;
    if (play_animations_ && message.has_transition_animation_index() &&
        message.transition_animation_index() >= 0 &&
        message.transition_animation_index() < transitions.size()) {
      transition = &transitions.Get(message.transition_animation_index());
    }
    // A replacement that draws as the label does keeps the label, its entities and its
    // running animations: the engine sends every label again when the zoom crosses a level.
    if (play_animations_ && old != nullptr && transition == nullptr &&
        old->TakeMessage(message, animations)) {
      continue;
    }
    std::weak_ptr<PlacedLabelRenderer> weak = weak_from_this();
    auto label = std::make_unique<PlacedLabel>(
        std::move(message), render_scale, text_scale, dynamic_text, line_builder_.get(), animations,
        entity_resources_, resource_manager_,
        [id, weak, thread = rendering_thread_](std::shared_ptr<KVTServerResource> resource) {
          HandlePendingResource(resource, id, weak, thread);
        });
    if (play_animations_) {
      label->set_fade_in_on_next_draw(old == nullptr || transition != nullptr);
      if (old != nullptr) {
        if (transition != nullptr) {
          label->SetTransitionAnimation(transition);
        } else {
          label->MoveAnimationStateFrom(*old);
        }
        label->SetPreviousPosition(old->is_line_label() ? model::Point2D(KVTPoint2DInvalid)
                                                        : old->position());
      }
    }
    if (old != nullptr) {
      old->StopAnimations();
      if (transition != nullptr && play_animations_) old->SetTransitionAnimation(transition);
      RemoveLabel(id, transition != nullptr && !label->IsSelected());
    }
    current_labels_.insert_or_assign(id, std::move(label));
  }
}

void PlacedLabelRenderer::RemoveLabel(uint64_t id, bool animate) {
  if (auto fading = removing_labels_.find(id); fading != removing_labels_.end()) {
    fading->second->RemoveFromRenderer(entity_renderer_, active_behavior_);
    removing_labels_.erase(fading);
  }
  auto found = current_labels_.find(id);
  if (found == current_labels_.end()) return;
  std::unique_ptr<PlacedLabel> label = std::move(found->second);
  current_labels_.erase(found);
  label->WillRemoveLabel(Clock(), animate);
  if (animate && !label->elements().empty()) {
    // A label that leaves and comes back faster than it fades would leave a copy fading for
    // each time: a pile of copies drawn over one another, each a draw of its own (a run holds
    // no two labels that overlap). The copy fading out since earlier goes at once; the one that
    // starts to fade now shows the label as it was.
    KVTx_corex::erase_if(removing_labels_, [&](auto& entry) {
      if (!PlacedLabel::SameLookAndPlace(entry.second->message(), label->message())) return false;
      entry.second->RemoveFromRenderer(entity_renderer_, active_behavior_);
      return true;
    });
  }
  removing_labels_.insert_or_assign(id, std::move(label));
}

LabelRendererUpdateStatus PlacedLabelRenderer::PrepareToDraw(bool state_changed) {
  LabelRendererUpdateStatus status = state_changed ? kRescaled : kUnchanged;
  for (auto it = removing_labels_.begin(); it != removing_labels_.end();) {
    if (it->second->IsAnimating()) {
      ++it;
      continue;
    }
    it->second->RemoveFromRenderer(entity_renderer_, active_behavior_);
    removing_labels_.erase(it++);
    status = kEntitiesChanged;
  }
  const renderer::Time* time = Clock();
  // Where each transit vehicle's label is drawn; a current label overwrites a fading one.
  VehiclePositions vehicles;
  // In the order of the labels' keys, not of their ids in the maps: what a label asks of the
  // glyph and icon caches as it is first drawn (the place of its glyphs in the atlas among
  // them) follows what is on the map, not the order its tiles came in.
  static constinit PerThreadValue<std::vector<PlacedLabel*>> order_slot;
  std::vector<PlacedLabel*>& order = order_slot.get();
  const auto before = [](const PlacedLabel* a, const PlacedLabel* b) {
    return a->stable_key() < b->stable_key();
  };
  for (LabelMap* labels : {&removing_labels_, &current_labels_}) {
    order.clear();
    for (auto& [id, label] : *labels) order.push_back(label.get());
    std::sort(order.begin(), order.end(), before);
    for (PlacedLabel* label : order) {
      status = std::max(status, label->PrepareToDraw(camera_.get(), state_changed, entity_renderer_,
                                                     active_behavior_, time, scaling_behavior_,
                                                     debug_drawing_));
      // A line label has no single point a callout could sit on.
      if (callouts_.empty() || label->is_line_label()) continue;
      if (const std::string* token = label->VehicleToken()) {
        vehicles.insert_or_assign(*token, label->position());
      }
    }
  }
  order.clear();
  // Labels moved, came or went: which of them overlap may have changed. A label of a new group
  // takes its elements' new orderings to the renderer at once, so that no frame draws it in
  // its old place among overlapping labels.
  if (status != kUnchanged) {
    for (PlacedLabel* label : AssignRunGroups()) {
      label->TakeOrderingsToRenderer(entity_renderer_, active_behavior_);
    }
  }
  if (!callouts_.empty()) {
    status = std::max(status, PrepareCalloutsToDraw(state_changed, time, vehicles));
  }
  return status;
}

namespace {

// Cells of the grid that finds overlapping labels, in pixels.
constexpr float kRunCell = 128;
// A label covering more cells than this is taken to overlap every label.
constexpr int64_t kMaxRunCells = 256;

struct RunEntry {
  int32_t o;
  float y;  // NaN ties with every y in the orderings: sorted first here, and unbounded
  renderer::EntityOrdering::StableKey key;  // PlacedLabel::stable_key, before the id as in
                                            // DrawOrdering
  uint64_t id;
  PlacedLabel* label;
};

bool RunEntryBefore(const RunEntry& a, const RunEntry& b) {
  if (a.o != b.o) return a.o < b.o;
  const bool a_nan = std::isnan(a.y), b_nan = std::isnan(b.y);
  if (a_nan != b_nan) return a_nan;
  if (!a_nan && a.y != b.y) return a.y < b.y;
  if (a.key != b.key) return a.key < b.key;
  return a.id < b.id;
}

bool SameRunPlace(const RunEntry& a, const RunEntry& b) {
  return a.o == b.o && a.id == b.id && (a.y == b.y || (std::isnan(a.y) && std::isnan(b.y)));
}

uint64_t CellKey(int64_t x, int64_t y) {
  return static_cast<uint64_t>(y) << 32 ^ static_cast<uint32_t>(x);
}

// A label seen so far in its draw order, with its group, in a cell of the grid.
struct Placed {
  model::Rectangle2f bounds;
  int32_t group;
};
// The cells' lists keep their room from frame to frame: every frame that labels move assigns the
// groups again. Cells left by labels far away are forgotten past this many.
constexpr size_t kKeptRunCells = 4096;

// A label's bounds and the grid cells they cover.
struct Covered {
  model::Rectangle2f bounds;
  int64_t x0, y0, x1, y1;
};

bool Overlap(const model::Rectangle2f& a, const model::Rectangle2f& b) {
  return a.min_point().x <= b.max_point().x && b.min_point().x <= a.max_point().x &&
         a.min_point().y <= b.max_point().y && b.min_point().y <= a.max_point().y;
}

}  // namespace

std::vector<PlacedLabel*> PlacedLabelRenderer::AssignRunGroups() {
  std::vector<PlacedLabel*> changed;
  static constinit PerThreadValue<std::vector<RunEntry>> entries_slot;
  std::vector<RunEntry>& entries = entries_slot.get();
  entries.clear();
  for (LabelMap* labels : {&removing_labels_, &current_labels_}) {
    for (auto& [id, label] : *labels) {
      // A label that draws nothing (every label on GL) meets no other.
      if (label->elements().empty() && label->debug_entities().empty()) continue;
      entries.push_back({label->message().draw_order(), label->ordering_y(), label->stable_key(),
                         label->id(), label.get()});
    }
  }
  std::sort(entries.begin(), entries.end(), RunEntryBefore);
  // Per draw order: the groups of the labels seen so far, by the grid cells they cover.
  static constinit PerThreadValue<KVTx_corex::flat_hash_map<uint64_t, std::vector<Placed>>>
      cells_slot;
  KVTx_corex::flat_hash_map<uint64_t, std::vector<Placed>>& cells = cells_slot.get();
  const auto clear_cells = [&cells] {
    if (cells.size() > kKeptRunCells) {
      cells.clear();
      return;
    }
    for (auto& [key, placed] : cells) placed.clear();
  };
  clear_cells();
  std::vector<Covered> covered;
  int32_t highest = -1;            // of every label seen
  int32_t highest_unbounded = -1;  // of the labels taken to overlap every label
  for (size_t first = 0; first < entries.size();) {
    if (first > 0 && entries[first].o != entries[first - 1].o) {
      clear_cells();
      highest = highest_unbounded = -1;
    }
    // Labels in the same place of the order (a replaced label and its replacement) keep one
    // group: their entities interleave as before.
    size_t last = first + 1;
    while (last < entries.size() && SameRunPlace(entries[first], entries[last])) ++last;
    int32_t group = highest_unbounded + 1;
    bool unbounded = false;
    covered.clear();
    for (size_t i = first; i < last; ++i) {
      const std::optional<model::Rectangle2f>& b = entries[i].label->run_bounds();
      const bool finite = b.has_value() && !std::isnan(entries[i].y) &&
                          std::isfinite(b->min_point().x) && std::isfinite(b->min_point().y) &&
                          std::isfinite(b->max_point().x) && std::isfinite(b->max_point().y);
      if (!finite) {
        unbounded = true;
        continue;
      }
      const Covered c{*b, static_cast<int64_t>(std::floor(b->min_point().x / kRunCell)),
                      static_cast<int64_t>(std::floor(b->min_point().y / kRunCell)),
                      static_cast<int64_t>(std::floor(b->max_point().x / kRunCell)),
                      static_cast<int64_t>(std::floor(b->max_point().y / kRunCell))};
      if ((c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1) > kMaxRunCells) {
        unbounded = true;
        continue;
      }
      covered.push_back(c);
      for (int64_t cy = c.y0; cy <= c.y1; ++cy) {
        for (int64_t cx = c.x0; cx <= c.x1; ++cx) {
          const auto found = cells.find(CellKey(cx, cy));
          if (found == cells.end()) continue;
          for (const Placed& placed : found->second) {
            if (placed.group >= group && Overlap(placed.bounds, c.bounds)) {
              group = placed.group + 1;
            }
          }
        }
      }
    }
    if (unbounded) group = highest + 1;
    for (size_t i = first; i < last; ++i) {
      if (entries[i].label->SetRunGroup(group)) changed.push_back(entries[i].label);
    }
    highest = std::max(highest, group);
    if (unbounded) highest_unbounded = group;
    for (const Covered& c : covered) {
      for (int64_t cy = c.y0; cy <= c.y1; ++cy) {
        for (int64_t cx = c.x0; cx <= c.x1; ++cx) {
          cells[CellKey(cx, cy)].push_back({c.bounds, group});
        }
      }
    }
    first = last;
  }
  return changed;
}

namespace {

// A callout of a transit vehicle follows the vehicle's placed label.
void UpdateCalloutPositionFromLabelPosition(RenderImageLabel& label,
                                            const PlacedLabelRenderer::VehiclePositions& vehicles) {
  if (vehicles.empty() || label.feature() == nullptr) return;
  const auto callout = std::dynamic_pointer_cast<KVTCallout>(label.feature()->feature());
  if (callout == nullptr || callout->model() == nullptr) return;
  const std::optional<std::string> token = callout->model()->vehicleToken();
  if (!token.has_value()) return;
  const auto found = vehicles.find(*token);
  if (found == vehicles.end()) return;
  if (label.ground_position().position == found->second) return;
  model::AbsolutePosition moved;
  moved.position = found->second;
  label.set_ground_position(moved);
}

}  // namespace

LabelRendererUpdateStatus
PlacedLabelRenderer::PrepareCalloutsToDraw(bool state_changed, const renderer::Time* time,
                                           const VehiclePositions& vehicles) {
  LabelRendererUpdateStatus status = kUnchanged;
  std::vector<const void*> hidden;
  for (const auto& [key, callout] : callouts_) {
    if (callout->UpdateAnimation(time)) status = std::max(status, kAnimating);
    if (camera_ != nullptr) callout->UpdateVisibility(camera_->GetCameraPosition().zoom);
    if (!callout->visible() && callout->removal_state() == RenderLabel::kPresent) {
      hidden.push_back(callout->clone_invariant_id());
    }
  }
  for (const void* key : hidden) RemoveCalloutsWithIdentifier(key, true);
  if (camera_ != nullptr) {
    for (const auto& [key, callout] : callouts_) {
      auto* image = dynamic_cast<RenderImageLabel*>(callout.get());
      if (image == nullptr) continue;
      UpdateCalloutPositionFromLabelPosition(*image, vehicles);
      if (image->PrepareToDraw(entity_renderer_, *camera_, state_changed, active_behavior_)) {
        status = kEntitiesChanged;
      }
    }
  }
  const size_t faded = KVTx_corex::erase_if(callouts_, [&](const auto& entry) {
    if (entry.second->removal_state() != RenderLabel::kRemoved) return false;
    RemoveCalloutEntities(entry.second.get());
    return true;
  });
  if (faded != 0) status = kEntitiesChanged;
  return status;
}

void PlacedLabelRenderer::RemoveCalloutEntities(RenderLabel* label) {
  if (auto* image = dynamic_cast<RenderImageLabel*>(label)) {
    image->RemoveEntitiesFromRenderer(entity_renderer_, active_behavior_);
  }
}

void PlacedLabelRenderer::AddCallout(const std::shared_ptr<RenderLabel>& label, bool fade_in) {
  if (label == nullptr) return;
  if (callouts_.contains(label->clone_invariant_id())) return;
  label->set_should_fade_in_on_addition(fade_in);
  label->PrepareForAddition();
  if (auto* image = dynamic_cast<RenderImageLabel*>(label.get())) {
    // An updated label comes back with its entities taken out: build them anew from what the
    // labeling thread set.
    image->Update();
  }
  callouts_.try_emplace(label->clone_invariant_id(), label);
}

void PlacedLabelRenderer::AddCallouts(const std::vector<std::shared_ptr<RenderLabel>>& labels) {
  for (const auto& label : labels) AddCallout(label, true);
}

void PlacedLabelRenderer::RemoveCalloutsWithIdentifier(const void* identifier, bool fade_out) {
  const auto it = callouts_.find(identifier);
  if (it == callouts_.end()) return;
  RenderLabel* callout = it->second.get();
  if (fade_out) {
    // Stays until its fade ends; PrepareToDraw then takes it away.
    callout->set_should_fade_out_on_removal(true);
    callout->PrepareForRemoval();
    return;
  }
  RemoveCalloutEntities(callout);
  callouts_.erase(it);
}

std::vector<std::shared_ptr<RenderLabel>> PlacedLabelRenderer::callouts() const {
  std::vector<std::shared_ptr<RenderLabel>> out;
  out.reserve(callouts_.size());
  for (const auto& [key, callout] : callouts_) out.push_back(callout);
  return out;
}

void PlacedLabelRenderer::RemoveCalloutsWithIdentifiers(const std::vector<void*>& identifiers) {
  for (const void* identifier : identifiers) RemoveCalloutsWithIdentifier(identifier, true);
}

void PlacedLabelRenderer::UpdateCallouts(const std::vector<std::shared_ptr<RenderLabel>>& labels) {
  for (const auto& label : labels) {
    if (label == nullptr) continue;
    RemoveCalloutsWithIdentifier(label->clone_invariant_id(), false);
    AddCallout(label, false);
  }
}

}  // namespace kvtcore::vector
