#pragma once

// Transitions of several views at once: for each view a keyframe pair gives its frame, alpha
// and hidden flag before and after. Frames move over the whole duration; fades are scheduled
// around them, fading out early and fast and fading in late, so that content does not overlap
// while it moves. One completion reports the end of everything.
//
// An execution runs until its animations end, it is cancelled, or a new execution cancels it;
// its completion is called once (false when cancelled). A completion pending when the
// transition is released is dropped.
//
// Thread safety: main thread only, like the views it animates.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class ZJCSAnimationParameters;
class ZJCSMutableViewProperties;
class ZJCSViewProperties;

namespace platform::uikit {
class View;
}  // namespace platform::uikit

class ZJCSViewKeyframes final {
 public:
  // The snapshots are stored as copies.
  ZJCSViewKeyframes(std::shared_ptr<platform::uikit::View> view,
                    const std::shared_ptr<const ZJCSViewProperties>& from,
                    const std::shared_ptr<const ZJCSViewProperties>& to);

  const std::shared_ptr<platform::uikit::View>& view() const { return view_; }
  const std::shared_ptr<const ZJCSViewProperties>& from() const { return from_; }
  const std::shared_ptr<const ZJCSViewProperties>& to() const { return to_; }
  std::string description() const;

 private:
  const std::shared_ptr<platform::uikit::View> view_;
  const std::shared_ptr<const ZJCSViewProperties> from_;
  const std::shared_ptr<const ZJCSViewProperties> to_;
};

using ZJCSViewPropertiesMap = std::unordered_map<std::shared_ptr<platform::uikit::View>,
                                                 std::shared_ptr<ZJCSMutableViewProperties>>;

// Keyframes for one view taking the place of another: the old view slides to the new place and
// is hidden at the end, the new one slides in from the old place and fades in. Either view may
// be absent (fade in or out alone). Empty when a needed snapshot is missing or both views are.
std::vector<std::shared_ptr<ZJCSViewKeyframes>>
ZJCSKeyframesForLinkedViews(const std::shared_ptr<platform::uikit::View>& from_view,
                            const std::shared_ptr<platform::uikit::View>& to_view,
                            const ZJCSViewPropertiesMap& from, const ZJCSViewPropertiesMap& to);

class ZJCSMultiViewTransition final : public std::enable_shared_from_this<ZJCSMultiViewTransition> {
 public:
  static std::shared_ptr<ZJCSMultiViewTransition> create() {
    return std::make_shared<ZJCSMultiViewTransition>();
  }

  // Absent keyframes are ignored. Keyframes added during an execution join the next one.
  void addKeyframes(const std::shared_ptr<ZJCSViewKeyframes>& keyframes);
  void addKeyframesFromArray(const std::vector<std::shared_ptr<ZJCSViewKeyframes>>& keyframes);
  const std::vector<std::shared_ptr<ZJCSViewKeyframes>>& keyframes() const { return keyframes_; }

  // Without parameters every view takes its end state at once.
  void executeWithAnimationParameters(const std::shared_ptr<const ZJCSAnimationParameters>& p,
                                      std::function<void(bool)> completion);
  // Animated with the current animation parameters, else 0.25 s ease-in-ease-out from the
  // current state.
  void executeAnimated(bool animated, std::function<void(bool)> completion);
  // Removes the views' animations and reports false.
  void cancel();
  std::string description() const;

 private:
  std::vector<std::shared_ptr<ZJCSViewKeyframes>> keyframes_;
  // Present while an execution runs.
  std::function<void(bool)> in_progress_;
};
