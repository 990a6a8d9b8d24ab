/*
 * Ties edges of views and layout guides to one another and derives their frames from that.
 * Activating a constraint stores it in the constraints_ of the view its first item lies in and
 * marks that view for layout; View::layoutSubviews then runs solveConstraints, which collects a
 * target for each pinned edge and writes frames in repeated passes. The holding view owns its
 * active constraints, while holder_ points back weakly and doubles as the active flag. A guide has
 * to go through addLayoutGuide before a constraint on it can be activated, since its owner is
 * looked up at that moment.
 */
#include "platform/uikit/layout_constraint.h"

#include "platform/uikit/view.h"

#include <algorithm>
#include <map>
#include <optional>

namespace platform::uikit {

namespace {

// The view an item lies in: a view's superview, a guide's owner.
std::shared_ptr<View> Container(const LayoutItem& item) {
  if (auto view = item.view.lock()) return view->superview();
  if (auto guide = item.guide.lock()) return guide->owningView();
  return nullptr;
}

enum Edge { kLeftEdge, kRightEdge, kTopEdge, kBottomEdge };

Edge EdgeOf(LayoutAttribute attribute, bool right_to_left) {
  switch (attribute) {
  case LayoutAttribute::kLeft:
    return kLeftEdge;
  case LayoutAttribute::kRight:
    return kRightEdge;
  case LayoutAttribute::kTop:
    return kTopEdge;
  case LayoutAttribute::kBottom:
    return kBottomEdge;
  case LayoutAttribute::kLeading:
    return right_to_left ? kRightEdge : kLeftEdge;
  case LayoutAttribute::kTrailing:
    return right_to_left ? kLeftEdge : kRightEdge;
  }
  return kLeftEdge;
}

double EdgeValue(const coregraphics::Rect& r, Edge edge) {
  switch (edge) {
  case kLeftEdge:
    return r.origin.x;
  case kRightEdge:
    return r.origin.x + r.size.width;
  case kTopEdge:
    return r.origin.y;
  case kBottomEdge:
    return r.origin.y + r.size.height;
  }
  return 0;
}

// Places [low, high] from the pinned edges, keeping the length when only one is pinned.
void Span(double& origin, double& length, const std::optional<double>& low,
          const std::optional<double>& high) {
  // With low 10 and high 110 the origin is 10 and the length 100, whatever the length was. With
  // only high 110 and a length of 30, the origin becomes 80. With neither, both stay as they are.
  if (low && high) {
    origin = *low;
    length = *high - *low;
  } else if (low) {
    origin = *low;
  } else if (high) {
    origin = *high - length;
  }
}

}  // namespace

std::shared_ptr<LayoutConstraint>
LayoutConstraint::constraintWithItem(LayoutItem first, LayoutAttribute firstAttribute,
                                     LayoutItem second, LayoutAttribute secondAttribute,
                                     double constant) {
  return std::make_shared<LayoutConstraint>(std::move(first), firstAttribute, std::move(second),
                                            secondAttribute, constant);
}

void LayoutConstraint::setConstant(double constant) {
  constant_ = constant;
  if (auto holder = holder_.lock()) holder->setNeedsLayout();
}

void LayoutConstraint::setActive(bool active) {
  // Besides saving work, this keeps a second activation from adding the constraint to constraints_
  // twice.
  if (active == isActive()) return;
  if (active) {
    auto holder = Container(first_);
    if (holder == nullptr) return;
    holder_ = holder;
    holder->constraints_.push_back(shared_from_this());
    holder->setNeedsLayout();
    return;
  }
  auto holder = holder_.lock();
  // The erase may drop the last lasting owner of this constraint, so holder_ is cleared before it
  // and only the local holder is used after it.
  holder_.reset();
  std::erase(holder->constraints_, shared_from_this());
  holder->setNeedsLayout();
}

void LayoutConstraint::activateConstraints(
    const std::vector<std::shared_ptr<LayoutConstraint>>& list) {
  for (const auto& constraint : list) constraint->setActive(true);
}

void LayoutConstraint::deactivateConstraints(
    const std::vector<std::shared_ptr<LayoutConstraint>>& list) {
  for (const auto& constraint : list) constraint->setActive(false);
}

void View::addLayoutGuide(std::shared_ptr<LayoutGuide> guide) {
  if (guide == nullptr) return;
  // weak_from_this is empty until a shared_ptr owns the view, so a guide added in a view's
  // constructor would get no owner.
  guide->owning_view_ = weak_from_this();
  layout_guides_.push_back(std::move(guide));
}

void View::layoutSubviews() {
  if (!constraints_.empty()) solveConstraints();
}

void View::solveConstraints() {
  const bool rtl = effectiveUserInterfaceLayoutDirection() == LayoutDirection::kRightToLeft;
  auto frame_of = [this](const LayoutItem& item) -> std::optional<Rect> {
    if (auto view = item.view.lock()) {
      // Frames of subviews and guides are in this view's bounds space, so its own edges come from
      // bounds, not from its frame.
      if (view.get() == this) return bounds();
      return view->frame();
    }
    if (auto guide = item.guide.lock()) return guide->frame_;
    return std::nullopt;
  };
  struct Pins {
    LayoutItem item;
    std::optional<double> edges[4];
  };
  // An item placed relative to another placed in the same pass sees where that one was: passes
  // repeat until nothing moves, one per constraint at most (the longest chain).
  for (size_t pass = 0; pass <= constraints_.size(); ++pass) {
    // Say A (width 50, at 0) is pinned left at 10 and B's left at A's right plus 5. The first pass
    // puts A at 10 but B at 55, from A's old right edge of 50; the second puts B at 65; the third
    // moves nothing and ends the loop.
    bool moved = false;
    std::map<const void*, Pins> pinned;
    for (const auto& constraint : std::vector(constraints_)) {
      const auto second = frame_of(constraint->second_);
      auto view = constraint->first_.view.lock();
      auto guide = constraint->first_.guide.lock();
      const void* key = view != nullptr ? static_cast<const void*>(view.get()) : guide.get();
      if (!second || key == nullptr) continue;
      auto [it, _] = pinned.try_emplace(key, Pins{constraint->first_, {}});
      // When two constraints pin the same edge of one item, the later one in constraints_ wins.
      it->second.edges[EdgeOf(constraint->first_attribute_, rtl)] =
          EdgeValue(*second, EdgeOf(constraint->second_attribute_, rtl)) + constraint->constant_;
    }
    // Frames are written only after all targets of the pass are collected, so the map's order by
    // address does not affect the result.
    for (auto& [key, pins] : pinned) {
      auto current = frame_of(pins.item);
      if (!current) continue;
      Rect r = *current;
      Span(r.origin.x, r.size.width, pins.edges[kLeftEdge], pins.edges[kRightEdge]);
      Span(r.origin.y, r.size.height, pins.edges[kTopEdge], pins.edges[kBottomEdge]);
      const Rect& c = *current;
      if (r.origin.x == c.origin.x && r.origin.y == c.origin.y && r.size == c.size) continue;
      moved = true;
      if (auto view = pins.item.view.lock()) {
        view->setFrame(r);
      } else if (auto guide = pins.item.guide.lock()) {
        guide->frame_ = r;
      }
    }
    if (!moved) break;
  }
}

}  // namespace platform::uikit
