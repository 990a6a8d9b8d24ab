#pragma once

// KVTOverlayLayer: the base of the overlays' animatable layers (a polygon's stroke width and
// colours, a marker's position, rotation and opacity). The animatable properties live as keys
// of the layer; the layer turns implicit and explicit animations of them into per-frame
// redraws of its overlay (its delegate) and drops redraws that would show nothing new right
// after an animation starts, which would otherwise flicker.
//
// Memory: the no-flicker window's bounds live in a table beside the layers, keyed by layer, made
// by the first basic animation added, since most layers (a marker's among them) never get one;
// a flag of the layer says it has one. The table's entry goes with the layer.
//
// Threads: main thread only, like layers.

#include "platform/quartzcore/layer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::quartzcore {
class BasicAnimation;
}  // namespace platform::quartzcore

class KVTOverlayLayer : public platform::quartzcore::Layer {
 public:
  ~KVTOverlayLayer() override;

  using KeySet = std::set<std::string, std::less<>>;

  // How long after an animation starts a redraw with unchanged values is dropped.
  static constexpr double kNoFlickWindow = 0.05;

  // Whether the two layers show the same values; never in the base.
  virtual bool isEqualToLayer(const KVTOverlayLayer& other) const;
  // Adjusts a basic animation about to be added (its end values already filled in).
  virtual void executeAnimation(platform::quartzcore::BasicAnimation& animation);
  // The keys whose animations keep the layer redrawing.
  virtual const KeySet& hintBrokenAnimationKeys() const;
  // Whether a change of `key` animates implicitly.
  virtual bool shouldAddActionForKey(std::string_view key) const;

  // The platform's action; else, on a layer in a tree, a basic animation of the key from its
  // presented value over the transaction's duration when shouldAddActionForKey allows.
  std::shared_ptr<platform::quartzcore::Animation> actionForKey(std::string_view key) override;
  void addAnimation(const std::shared_ptr<platform::quartzcore::Animation>& animation,
                    std::string_view key) override;
  // Asks the delegate to redraw, unless inside the no-flicker window the presented values
  // equal the model's.
  void display() override;
  // The same object, or a layer of this class (or a subclass) that isEqualToLayer.
  virtual bool isEqual(const platform::quartzcore::Layer& other) const;

  // Media times; 0 before the first basic animation.
  double noFlickCheckBefore() const;
  double noFlickCheckAfter() const;

 protected:
  void initWithLayer(const platform::quartzcore::Layer& model) override;
  // The bit of the subclass flags this class keeps; subclasses take the bits below it.
  static constexpr uint8_t kHasNoFlickWindowFlag = 0x80;

 private:
  struct NoFlickWindow {
    double before = 0;
    double after = 0;
  };
  struct AddressHash {
    size_t operator()(const KVTOverlayLayer* layer) const {
      return std::hash<uintptr_t>()(reinterpret_cast<uintptr_t>(layer));
    }
  };
  using NoFlickWindows = std::unordered_map<const KVTOverlayLayer*, NoFlickWindow, AddressHash>;
  static NoFlickWindows& noFlickWindows();
  bool hasNoFlickWindow() const { return (subclass_flags_ & kHasNoFlickWindowFlag) != 0; }
  // This layer's window, made on first use.
  NoFlickWindow& mutableNoFlickWindow();
};
