#include "platform/quartzcore/layer_tree.h"

#include "corelib/scheduling/per_thread.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"

#include <utility>

namespace platform::quartzcore {
namespace {

struct ThreadLayers {
  std::vector<std::weak_ptr<Layer>> dirty;
  std::vector<std::weak_ptr<Layer>> animating;
};

// A slot, not a thread_local: exit handlers and static destructors still change layers.
constinit PerThreadValue<ThreadLayers> layers;

ThreadLayers& Layers() {
  return layers.get();
}

// Display may dirty other layers (or the same one again); a few rounds settle any sane tree,
// and the bound keeps a layer that dirties itself on every display from spinning forever.
constexpr int kMaxDisplayRounds = 4;

}  // namespace

void LayerTree::addDirty(Layer& layer) {
  auto weak = layer.weak_from_this();
  if (weak.expired()) {
    layer.in_dirty_list_ = false;  // not shared: the owner displays it by hand
    return;
  }
  Layers().dirty.push_back(std::move(weak));
}

void LayerTree::addAnimating(Layer& layer) {
  auto weak = layer.weak_from_this();
  if (weak.expired()) {
    layer.in_animating_list_ = false;
    return;
  }
  Layers().animating.push_back(std::move(weak));
}

bool LayerTree::hasAnimatingLayers() {
  return !Layers().animating.empty();
}

void LayerTree::advanceAnimations(double now) {
  auto layers = Layers().animating;
  std::vector<std::weak_ptr<Layer>> still;
  for (auto& weak : layers) {
    auto layer = weak.lock();
    if (layer == nullptr) continue;
    struct Event {
      std::shared_ptr<Animation> animation;
      bool start;
    };
    std::vector<Event> events;
    std::vector<std::shared_ptr<CompletionGroup>> finished_groups;
    bool display = false;
    Layer::AnimationEntries none;
    auto& entries = layer->animations_ != nullptr ? *layer->animations_ : none;
    for (size_t i = 0; i < entries.size();) {
      auto& entry = entries[i];
      if (!entry.started && now >= entry.animation->beginTime()) {
        entry.started = true;
        events.push_back({entry.animation, true});
      }
      const bool display_key = entry.display_key;
      if (!entry.stopped && entry.animation->hasEndedAt(now)) {
        entry.stopped = true;
        events.push_back({entry.animation, false});
        for (auto& group : entry.groups) finished_groups.push_back(group);
        entry.groups.clear();
        display = display || display_key;
        if (entry.animation->isRemovedOnCompletion()) {
          entries.erase(entries.begin() + static_cast<ptrdiff_t>(i));
          continue;
        }
      } else if (display_key && !entry.stopped) {
        display = true;
      }
      ++i;
    }
    if (display) layer->setNeedsDisplay();
    if (entries.empty()) {
      layer->in_animating_list_ = false;
      // The room of a finished run goes with it (see Layer::removeAnimationForKey).
      layer->animations_ = nullptr;
    } else {
      still.push_back(weak);
    }
    // Delegates run after the layer's list is consistent: they may add or remove animations.
    for (auto& event : events) {
      if (auto delegate = event.animation->delegate()) {
        if (event.start) {
          delegate->animationDidStart(*event.animation);
        } else {
          delegate->animationDidStop(*event.animation, true);
        }
      }
    }
    for (auto& group : finished_groups) group->release(true);
  }
  // Layers that gained their first animation while delegates ran were appended meanwhile.
  auto& current = Layers().animating;
  for (size_t i = layers.size(); i < current.size(); ++i) still.push_back(current[i]);
  current = std::move(still);
  // A layer whose list emptied and then refilled during a delegate call is listed twice at
  // worst, which only costs a second look.
}

void LayerTree::layoutAndDisplay() {
  for (int round = 0; round < kMaxDisplayRounds && !Layers().dirty.empty(); ++round) {
    auto dirty = std::exchange(Layers().dirty, {});
    std::vector<std::shared_ptr<Layer>> layers;
    for (auto& weak : dirty) {
      if (auto layer = weak.lock()) {
        layer->in_dirty_list_ = false;
        layers.push_back(std::move(layer));
      }
    }
    for (auto& layer : layers) {
      if (layer->needsLayout()) layer->layoutIfNeeded();
    }
    for (auto& layer : layers) layer->displayIfNeeded();
  }
}

}  // namespace platform::quartzcore
