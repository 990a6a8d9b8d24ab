/*
 * Checks the elevation functions on small view trees, first with views that adopt both protocols
 * themselves, then with a plain view whose controller adopts them. The helper classes return
 * preset numbers and expose their block, so a test can record what it is told.
 */
#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"
#include "ui/design/elevation.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvt_ui_design_elevation_test {

using platform::uikit::View;

// Plays both roles at once; an override_base of -1 stands for no override.
class ElevatedView : public View, public KVTx_VKCElevatable, public KVTx_VKCElevationOverriding {
 public:
  ElevatedView(double elevation, double override_base)
      : View({{0, 0}, {10, 10}}), elevation_(elevation), override_(override_base) {}
  double vkc_currentElevation() const override { return elevation_; }
  const DidChangeBlock& vkc_elevationDidChangeBlock() const override { return block; }
  double vkc_overrideBaseElevation() const override { return override_; }

  DidChangeBlock block;

 private:
  double elevation_;
  double override_;
};

TEST_CASE("base elevations sum the ancestors' and stop at an override") {
  auto root = std::make_shared<ElevatedView>(2, -1);
  auto middle = std::make_shared<ElevatedView>(3, -1);
  auto leaf = std::make_shared<ElevatedView>(1, -1);
  root->addSubview(middle);
  middle->addSubview(leaf);
  // The ancestors' 3 and 2 make 5; the leaf's own 1 enters only the absolute value, 6.
  CHECK(KVTx_vkc_baseElevation(*leaf) == 5);
  CHECK(KVTx_vkc_absoluteElevation(*leaf) == 6);

  auto overridden = std::make_shared<ElevatedView>(1, 0);
  middle->addSubview(overridden);
  // An override of 0 is still an override. It is the view's own, so the walk ends before the
  // ancestors' 3 and 2 are added.
  CHECK(KVTx_vkc_baseElevation(*overridden) == 0);

  auto under_override = std::make_shared<ElevatedView>(4, 10);
  root->addSubview(under_override);
  auto child = std::make_shared<ElevatedView>(1, -1);
  under_override->addSubview(child);
  // The ancestor's own elevation counts, then its override ends the walk.
  CHECK(KVTx_vkc_baseElevation(*child) == 14);

  // Both blocks write to one list, so the check covers the order, parent before child, as well as
  // the values.
  std::vector<double> told;
  leaf->block = [&](KVTx_VKCElevatable&, double absolute) { told.push_back(absolute); };
  root->block = [&](KVTx_VKCElevatable&, double absolute) { told.push_back(absolute); };
  KVTx_vkc_elevationDidChange(*root);
  // The root at 2; the middle has no block and passes 2 on; the leaf adds its 1.
  CHECK(told == std::vector<double>{2, 3});
}

// The elevation is fixed at 2, while the override can be switched on in the middle of a test.
class ElevatedController : public platform::uikit::ViewController,
                           public KVTx_VKCElevatable,
                           public KVTx_VKCElevationOverriding {
 public:
  double vkc_currentElevation() const override { return 2; }
  const DidChangeBlock& vkc_elevationDidChangeBlock() const override { return block; }
  double vkc_overrideBaseElevation() const override { return override_base; }

  DidChangeBlock block;
  double override_base = -1;
};

TEST_CASE("a plain view takes part through its view controller") {
  auto root = std::make_shared<ElevatedView>(3, -1);
  auto controller = std::make_shared<ElevatedController>();
  const auto& view = controller->view();
  root->addSubview(view);
  auto leaf = std::make_shared<View>(platform::coregraphics::Rect{{0, 0}, {10, 10}});
  view->addSubview(leaf);
  // The root view adopts nothing itself, so the lookup falls through to its controller; the leaf
  // has no controller and yields null.
  CHECK(KVTx_objectConformingToElevationInResponderChain(*view) == controller.get());
  CHECK(KVTx_objectConformingToOverrideInResponderChain(*leaf) == nullptr);
  CHECK(KVTx_vkc_absoluteElevation(*view) == 5);
  CHECK(KVTx_vkc_baseElevation(*leaf) == 5);
  controller->override_base = 0;
  CHECK(KVTx_vkc_baseElevation(*view) == 0);
  // The walk from the leaf adds the controller's 2, then stops at its override of 0 before
  // reaching the root's 3.
  CHECK(KVTx_vkc_baseElevation(*leaf) == 2);

  double told = -1;
  controller->block = [&](KVTx_VKCElevatable&, double absolute) { told = absolute; };
  // The base is handed in, so no upward walk takes place and the override of 0 plays no part: 3 +
  // 2 = 5.
  KVTx_vkc_elevationDidChangeWithBaseElevation(*view, 3);
  CHECK(told == 5);
}

}  // namespace kvt_ui_design_elevation_test
