#pragma once

// Edge constraints: one edge of an item (a view or a layout guide) kept at an edge of another
// item plus a constant. Only what pinning needs: equalities between edges of one axis, without
// priorities or inequalities.
//
// An active constraint is held by the view its first item lies in (a view's superview, a
// guide's owning view) and solved by that view's View::layoutSubviews, which overrides call
// (a button calls it after placing its title and image, so constraints win): an
// item pinned on both edges of an axis spans between them, one pinned on a single edge keeps
// its size. Edges of the holding view itself are those of its bounds, edges of other items
// those of their frames. Leading and trailing follow the holding view's layout direction.
// Constraints refer to their items weakly: a view holding constraints on itself keeps no cycle.
//
// Thread safety: main thread only, like every view.

#include "platform/coregraphics/geometry.h"

#include <memory>
#include <type_traits>
#include <vector>

namespace platform::uikit {

class View;

enum class LayoutAttribute { kLeft, kRight, kTop, kBottom, kLeading, kTrailing };

// A rectangle that takes part in layout without drawing, owned by a view (View::addLayoutGuide).
class LayoutGuide {
 public:
  static std::shared_ptr<LayoutGuide> create() { return std::make_shared<LayoutGuide>(); }

  std::shared_ptr<View> owningView() const { return owning_view_.lock(); }
  // In the owning view's coordinates; set by the constraints on the guide.
  const coregraphics::Rect& layoutFrame() const { return frame_; }

 private:
  friend class View;
  std::weak_ptr<View> owning_view_;
  coregraphics::Rect frame_;
};

// One of the two: a view or a guide.
struct LayoutItem {
  // Implicit, so that a view of any class or a guide can be passed where an item is asked for.
  template <typename V>
    requires std::is_base_of_v<View, V>
  LayoutItem(const std::shared_ptr<V>& view) : view(std::static_pointer_cast<View>(view)) {}
  LayoutItem(std::shared_ptr<LayoutGuide> guide) : guide(std::move(guide)) {}
  std::weak_ptr<View> view;
  std::weak_ptr<LayoutGuide> guide;
};

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
 public:
  // first.firstAttribute = second.secondAttribute + constant.
  static std::shared_ptr<LayoutConstraint>
  constraintWithItem(LayoutItem first, LayoutAttribute firstAttribute, LayoutItem second,
                     LayoutAttribute secondAttribute, double constant = 0);

  double constant() const { return constant_; }
  // Marks the holding view for layout.
  void setConstant(double constant);
  bool isActive() const { return holder_.lock() != nullptr; }
  // Activating a constraint whose first item lies in no view does nothing.
  void setActive(bool active);
  static void activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& list);
  static void deactivateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& list);

  LayoutConstraint(LayoutItem first, LayoutAttribute firstAttribute, LayoutItem second,
                   LayoutAttribute secondAttribute, double constant)
      : first_(std::move(first)), second_(std::move(second)), first_attribute_(firstAttribute),
        second_attribute_(secondAttribute), constant_(constant) {}

 private:
  friend class View;
  LayoutItem first_;
  LayoutItem second_;
  LayoutAttribute first_attribute_;
  LayoutAttribute second_attribute_;
  double constant_;
  std::weak_ptr<View> holder_;
};

}  // namespace platform::uikit
