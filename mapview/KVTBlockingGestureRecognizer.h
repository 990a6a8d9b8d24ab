#pragma once

// A recogniser that takes every touch sequence on its view as one continuous gesture, from the
// first finger down (began) through every further touch event (changed) to the last finger up
// (ended; a cancelled sequence ends the same way). Being in progress whenever fingers are down,
// it competes with every other recogniser of the view; its delegate decides which touches it
// gets. Main thread only.

#include "platform/uikit/gesture_recognizer.h"

#include <memory>

class KVTBlockingGestureRecognizer : public platform::uikit::GestureRecognizer {
 public:
  static std::shared_ptr<KVTBlockingGestureRecognizer> init() {
    return std::make_shared<KVTBlockingGestureRecognizer>();
  }
  KVTBlockingGestureRecognizer() { touches_.reserve(10); }

  void touchesBegan(const platform::uikit::TouchList& touches,
                    const platform::uikit::Event& event) override;
  void touchesMoved(const platform::uikit::TouchList& touches,
                    const platform::uikit::Event& event) override;
  void touchesEnded(const platform::uikit::TouchList& touches,
                    const platform::uikit::Event& event) override;
  void touchesCancelled(const platform::uikit::TouchList& touches,
                        const platform::uikit::Event& event) override;
  void reset() override { touches_.clear(); }

 private:
  void finishTouches(const platform::uikit::TouchList& touches);

  platform::uikit::TouchList touches_;  // the touches down, in landing order
};
