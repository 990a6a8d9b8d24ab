#pragma once

// Small extensions of the layer-animation classes for the kit's animatable layers: completing
// a basic animation's missing end values, block callbacks for an animation's start and end,
// walking the property animations of a group, and "following along": a layer whose drawing
// depends on custom animatable keys keeps redisplaying for as long as an animation of those
// keys runs, by running an animation of its own on a key no property stores ("kvt_followAlong").
// A layer subclass that follows along answers YES for that key from needsDisplayForKey
// (kvt_needsDisplayForKey below).
//
// Threads: main thread only, like layers and animations.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace platform::quartzcore {
class Animation;
class AnimationGroup;
class BasicAnimation;
class Layer;
class PropertyAnimation;
}  // namespace platform::quartzcore

inline constexpr char kKVTFollowAlongKey[] = "kvt_followAlong";
// The hint given when no animation runs: long enough for one redisplay.
inline constexpr double kKVTFollowAlongHintDuration = 0.001;

// The factor transition durations are multiplied by.
double KVTAnimationDragCoefficient();

// Fills a missing fromValue (toValue - byValue, else the presented value of the key) and a
// missing toValue (fromValue + byValue, else the layer's model value).
void KVTPrefillCABasicAnimation(platform::quartzcore::Layer& layer,
                                platform::quartzcore::BasicAnimation& animation);

// Block callbacks of an animation. Each block runs at most once, however many layers the
// animation (or its copies, which share the delegate) was added to. Setting a block on an
// animation whose delegate is of another kind replaces that delegate.
using KVTAnimationStartBlock = std::function<void()>;
using KVTAnimationCompletionBlock = std::function<void(bool finished)>;
KVTAnimationStartBlock kvt_startBlock(const platform::quartzcore::Animation& animation);
void kvt_SetStartBlock(platform::quartzcore::Animation& animation, KVTAnimationStartBlock block);
KVTAnimationCompletionBlock kvt_completionBlock(const platform::quartzcore::Animation& animation);
void kvt_SetCompletionBlock(platform::quartzcore::Animation& animation,
                            KVTAnimationCompletionBlock block);

// Calls `block` with each member of the group that is a property animation (or a subclass),
// in order.
void kvt_propertyAnimationsWithBlock(
    const platform::quartzcore::AnimationGroup& group,
    const std::function<void(platform::quartzcore::PropertyAnimation&)>& block);

// YES for the follow-along key, else `baseAnswer` (the base class's needsDisplayForKey).
bool kvt_needsDisplayForKey(std::string_view key, bool baseAnswer);
// On a model layer, after an unanimated change of a custom key (actions disabled, or a
// transaction duration of 0 or less): a hint so that the layer redisplays once.
void kvt_hintDidChangeValueForDisplayKey(platform::quartzcore::Layer& layer);
// A hint as long as the animation (the short hint for null).
void kvt_followAlongToAnimation(platform::quartzcore::Layer& layer,
                                const platform::quartzcore::Animation* animation);
// When the animation (or, in a group, a member that is exactly a plain property animation)
// animates one of `keys`: a hint as long as the longer of that animation and the current
// transaction's duration.
void kvt_hintBrokenDisplayAnimation(platform::quartzcore::Layer& layer,
                                    const platform::quartzcore::Animation& animation,
                                    const std::set<std::string, std::less<>>& keys);
// Adds a follow-along animation of `duration` seconds under a key of its own.
void kvt_internalHintDuration(platform::quartzcore::Layer& layer, double duration);
