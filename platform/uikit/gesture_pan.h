#pragma once

// Pans: fingers dragged across the view. Continuous: it begins once the centroid of the fingers
// has moved far enough, changes with every move and ends when the fingers lift (cancelled when
// the system takes the touches). Adding or lifting a finger re-bases the centroid, so the
// translation does not jump.
//
// Defaults, ours: 1 to 10 fingers; it begins after 10 points of movement; the velocity is the
// movement over the last 0.1 s of samples (points per second).
//
// The screen-edge pan begins only for a finger that landed within 20 points of one of its
// edges of the window and moved at least 10 points away from that edge, more across it than
// along it.

#include "platform/uikit/gesture_recognizer.h"

#include <deque>
#include <utility>

namespace platform::uikit {

class PanGestureRecognizer : public GestureRecognizer {
 public:
  using Point = platform::coregraphics::Point;
  static constexpr double kHysteresis = 10;
  static constexpr double kVelocityWindow = 0.1;

  using GestureRecognizer::GestureRecognizer;

  size_t minimumNumberOfTouches() const { return minimum_touches_; }
  void setMinimumNumberOfTouches(size_t n) { minimum_touches_ = n < 1 ? 1 : n; }
  size_t maximumNumberOfTouches() const { return maximum_touches_; }
  void setMaximumNumberOfTouches(size_t n) { maximum_touches_ = n < 1 ? 1 : n; }

  // In `view`'s coordinates (window coordinates for null).
  Point translationInView(const View* view) const;
  void setTranslation(Point translation, const View* view);
  Point velocityInView(const View* view) const;

  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void touchesCancelled(const TouchList& touches, const Event& event) override;
  void reset() override;

 protected:
  // Whether the movement so far may begin the pan; the edge pan narrows it.
  virtual bool movementBegins(Point delta) const;
  Point startCentroid() const { return start_; }

 private:
  void sample(double time);
  Point centroid() const;
  Point centroidWithout(const TouchList& touches) const;

  size_t minimum_touches_ = 1;
  size_t maximum_touches_ = kMaximumTouches;
  Point start_;       // centroid the translation is measured from (window points)
  Point offset_;      // translation carried over re-bases and setTranslation
  std::deque<std::pair<double, Point>> samples_;
  Point velocity_;
  bool tracking_ = false;  // a first finger landed since the last reset
};

// Screen edges, as a bit set.
enum RectEdge : unsigned { kRectEdgeTop = 1, kRectEdgeLeft = 2, kRectEdgeBottom = 4,
                           kRectEdgeRight = 8 };

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  static constexpr double kEdgeRegion = 20;

  using PanGestureRecognizer::PanGestureRecognizer;

  unsigned edges() const { return edges_; }
  void setEdges(unsigned edges) { edges_ = edges & 15u; }

  void touchesBegan(const TouchList& touches, const Event& event) override;
  void reset() override;

 protected:
  bool movementBegins(Point delta) const override;

 private:
  unsigned edges_ = 0;
  unsigned landed_ = 0;  // the edges the first finger landed by
};

}  // namespace platform::uikit
