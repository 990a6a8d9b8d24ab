/*
 * Each callback updates the shared list touches_ and derives the next gesture state from whether
 * the list is empty, so the two stay in step. Landing touches add to it, while ended and cancelled
 * ones leave through finishTouches.
 */
#include "mapview/KVTBlockingGestureRecognizer.h"

#include <algorithm>

using platform::uikit::GestureRecognizerState;

void KVTBlockingGestureRecognizer::touchesBegan(const platform::uikit::TouchList& touches,
                                                const platform::uikit::Event&) {
  // The state is chosen before the insert: an empty list marks the first finger, and after the
  // insert no gesture would ever begin.
  setState(touches_.empty() ? GestureRecognizerState::kBegan : GestureRecognizerState::kChanged);
  touches_.insert(touches_.end(), touches.begin(), touches.end());
}

void KVTBlockingGestureRecognizer::touchesMoved(const platform::uikit::TouchList&,
                                                const platform::uikit::Event&) {
  setState(GestureRecognizerState::kChanged);
}

void KVTBlockingGestureRecognizer::touchesEnded(const platform::uikit::TouchList& touches,
                                                const platform::uikit::Event&) {
  finishTouches(touches);
}

// A cancelled sequence ends rather than cancels: for this recogniser the sequence is simply over.
void KVTBlockingGestureRecognizer::touchesCancelled(const platform::uikit::TouchList& touches,
                                                    const platform::uikit::Event&) {
  finishTouches(touches);
}

void KVTBlockingGestureRecognizer::finishTouches(const platform::uikit::TouchList& touches) {
  for (const auto& touch : touches) std::erase(touches_, touch);
  // With two fingers down, lifting one gives kChanged and lifting the other kEnded.
  setState(touches_.empty() ? GestureRecognizerState::kEnded : GestureRecognizerState::kChanged);
}
