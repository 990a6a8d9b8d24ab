#pragma once

// Layer-level view transitions: views faded to a target alpha with fitting ease curves (views
// that end invisible are hidden), an equal-power cross-fade for interactive progress, a circular
// easing curve and the kit's default timings. Animations are keyed "ZJCSViewTransitions." and
// the property, and report one completion through an animation coordinator.
//
// Thread safety: main thread only.

#include <functional>
#include <memory>
#include <vector>

namespace platform::uikit {
class View;
}  // namespace platform::uikit

using ZJCSViewList = std::vector<std::shared_ptr<platform::uikit::View>>;

// Morphs the views' layer geometry and decoration (position, bounds, background colour, border
// width, corner radius) from what is shown to what `layout_changes` sets, over `duration`
// seconds, while the fading views cross-fade through snapshots: out in the first half, in
// again in the second. `midpoint` runs between the halves with whether the first half ran to
// its end (the place to change content); an interrupted first half starts no fade-in.
// `completion` receives the flag of the part that finished last.
void ZJCSMorphViewsWithContentFading(const ZJCSViewList& morphing,
                                     const std::function<void()>& layout_changes,
                                     const ZJCSViewList& fading, std::function<void(bool)> midpoint,
                                     std::function<void(bool)> completion, double duration);
// Fades the views to `alpha` (clamped to [0, 1]) over `duration` seconds; views already there are
// left alone. At the end the faded views that are not visible are hidden and the others shown.
void ZJCSTransitionViewsVisibilityWithAlpha(const ZJCSViewList& views,
                                            std::function<void(bool)> completion, double alpha,
                                            double duration);
// Outgoing views at cos(p·π/2), incoming at sin(p·π/2): their summed power stays 1, so the pair
// never dips in brightness halfway. Progress is clamped to [0, 1].
void ZJCSCrossFadeViews(const ZJCSViewList& outgoing, const ZJCSViewList& incoming,
                        double progress);
// A circular ease-in: 1 − sqrt(1 − x²) for x clamped to [0, 1].
double ZJCSCircleArcTransform(double progress);

double ZJCSDefaultViewMorphDuration();
double ZJCSDefaultHighlightFadeDuration();
double ZJCSDefaultHighlightFadeAlphaFraction();
