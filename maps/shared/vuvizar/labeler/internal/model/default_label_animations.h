#pragma once

// The animations a label gets when its style names none, or names one newer than the host can
// play: text and icons fade in and out, and the selected label's pin pops. The process-wide
// defaults are built on first use (safe from any thread) and never freed; the lifecycle
// default keeps the appear and disappear durations of the options of its first caller.

#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

namespace vuvizar::labeler {

// Options field 50 (appear) and 51 (disappear) in milliseconds when present, else 500 and 300.
const dive_raved_client::Animation& GetDefaultLifecycleAnimation(const LabelerOptions& options);
// The same content, built anew from `options` on every call.
dive_raved_client::Animation GetDefaultLifecycleAnimationForTesting(const LabelerOptions& options);
// Six pin-pop layer animations.
const dive_raved_client::Animation& GetDefaultSelectedLifecycleAnimation();
const dive_raved_client::TransitionAnimation& GetDefaultSelectedTransitionAnimation();

}  // namespace vuvizar::labeler
