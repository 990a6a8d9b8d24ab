/*
 * Drives layers through transactions and simulated refreshes, then checks the shown values,
 * delegate events, display counts and completion order. ZoomLayer adds a custom key and logs what
 * it shows at each display, while RecordingDelegate logs how animations start and stop. Cases that
 * depend on time hold a ScopedVirtualMediaClock and move it with VirtualMediaClock::advance or
 * Vsync::step. Changes must be committed, by the outermost commit or by a flush, before their
 * layouts, displays and completions can be checked. Other cases cover the tree's order and
 * ownership, geometry, and 3-D transforms.
 */
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kvt_quartzcore_layer_test {

using platform::quartzcore::Animation;
using platform::quartzcore::AnimationDelegate;
using platform::quartzcore::AnimationGroup;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::PropertyAnimation;
using platform::quartzcore::ScopedVirtualMediaClock;
using platform::quartzcore::Transaction;
using platform::quartzcore::Vsync;

// A layer with a custom key "zoom" (default 14) that redraws when it changes, recording the
// presented zoom at each display.
class ZoomLayer : public Layer {
 public:
  // Shared ownership is required here: display() calls shared_from_this(), and LayerTree::addDirty
  // leaves a layer without a shared owner out of the list it displays from.
  static std::shared_ptr<ZoomLayer> make() { return std::make_shared<ZoomLayer>(); }
  bool needsDisplayForKey(std::string_view key) const override {
    // Other keys fall through to the base class, so built-in keys such as "opacity" keep its
    // answer.
    return key == "zoom" || Layer::needsDisplayForKey(key);
  }
  LayerValue defaultValueForKey(std::string_view key) const override {
    // This is the answer while no value is stored for the key. Storing an empty LayerValue brings
    // 14 back, as the first case checks.
    if (key == "zoom") return LayerValue::number(14);
    return Layer::defaultValueForKey(key);
  }
  void display() override {
    // During an animation the layer itself holds the model value, so the animated value has to
    // come from the presentation copy. LayerTree::advanceAnimations erases an ended, removable
    // animation before the layer displays again, so the last display takes the other branch and
    // records the model value exactly.
    auto shown = hasAnimations() ? presentationLayer() : shared_from_this();
    displayed.push_back(shown->valueForKey("zoom").toNumber());
  }
  // Implicit animations of "zoom" when an action is configured.
  std::shared_ptr<Animation> actionForKey(std::string_view key) override {
    // With the flag off, or for another key, the base class picks the action, so the opacity case
    // still sees the default one.
    if (key != "zoom" || !animate_zoom) return Layer::actionForKey(key);
    auto animation = BasicAnimation::animationWithKeyPath("zoom");
    // The start is the value on screen, not the new one: for a change from 14 to 16 this reads 14.
    // No end value is set, so the animation runs towards the model value, and halfway through the
    // copy shows 15.
    animation->setFromValue(presentationLayer()->valueForKey("zoom"));
    // Read while the change is being made, so the setting of the transaction open at that moment
    // applies.
    animation->setDuration(Transaction::animationDuration());
    return animation;
  }
  // A plain member rather than a keyed value, so it reaches a presentation copy only through
  // initWithLayer below.
  std::string copied_tag;
  // One entry per display() call on this object. initWithLayer does not copy it, so a presentation
  // copy starts with an empty log.
  std::vector<double> displayed;
  bool animate_zoom = false;

 protected:
  // The copy has to be a ZoomLayer as well: the first case casts a presentation layer to this
  // class to read copied_tag.
  std::shared_ptr<Layer> makeLayerOfSameClass() const override { return make(); }
  void initWithLayer(const Layer& model) override {
    Layer::initWithLayer(model);
    // The cast relies on the model being a ZoomLayer, which holds when the copy came from that
    // model's makeLayerOfSameClass.
    copied_tag = static_cast<const ZoomLayer&>(model).copied_tag;
  }
};

// Keeps callbacks in arrival order. LayerTree::advanceAnimations passes finished as true for an
// animation that reached its end; one that is removed or replaced early is expected to log "stop
// removed".
struct RecordingDelegate : AnimationDelegate {
  std::vector<std::string> events;
  void animationDidStart(const Animation&) override { events.push_back("start"); }
  void animationDidStop(const Animation&, bool finished) override {
    events.push_back(finished ? "stop finished" : "stop removed");
  }
};

// Each test starts with no transaction open: changes outside transactions in earlier tests
// left an implicit one that only a run-loop pass or a flush commits.
struct Fresh {
  // The fixture is constructed before the test body, so the leftover transaction is committed
  // before a case installs its virtual clock. doctest reruns the body for each SUBCASE with a new
  // fixture, so every pass gets this flush.
  Fresh() { Transaction::flush(); }
};

// Values run evenly over the duration, given in seconds: from 10 to 20 over 1 second, the layer
// shows 15 after 0.5. The key is left to addAnimation, and callers set a delegate on the result if
// they need one.
std::shared_ptr<BasicAnimation> ZoomAnimation(double from, double to, double duration) {
  auto animation = BasicAnimation::animationWithKeyPath("zoom");
  animation->setFromValue(LayerValue::number(from));
  animation->setToValue(LayerValue::number(to));
  animation->setDuration(duration);
  return animation;
}

TEST_CASE_FIXTURE(Fresh,
                  "presentation copies apply running animations; the model keeps its value") {
  ScopedVirtualMediaClock clock;
  auto layer = ZoomLayer::make();
  layer->copied_tag = "kept";
  CHECK(layer->valueForKey("zoom").toNumber() == 14);
  Transaction::begin();
  // Keeps the change of "zoom" from starting an animation of its own, so the shown value depends
  // on "z" alone.
  Transaction::setDisableActions(true);
  layer->setValueForKey("zoom", LayerValue::number(20));
  layer->addAnimation(ZoomAnimation(10, 20, 1), "z");
  Transaction::commit();
  // Half of the 1 second duration gives 10 + 0.5 * (20 - 10) = 15 on the copy, while the model
  // already holds 20.
  platform::quartzcore::VirtualMediaClock::advance(0.5);
  auto shown = layer->presentationLayer();
  CHECK(shown->valueForKey("zoom").toNumber() == doctest::Approx(15));
  CHECK(shown->modelLayer() == layer);
  CHECK(std::static_pointer_cast<ZoomLayer>(shown)->copied_tag == "kept");
  CHECK(layer->valueForKey("zoom").toNumber() == 20);
  CHECK(layer->modelLayer() == layer);
  // The copy's keyed values are its own.
  shown->setValueForKeyWithoutActions("zoom", LayerValue::number(1));
  // "extra" has no default, so if the copy shared storage with its model, the model would now
  // answer 2 instead of none.
  shown->setValueForKeyWithoutActions("extra", LayerValue::number(2));
  CHECK(layer->valueForKey("zoom").toNumber() == 20);
  CHECK(layer->valueForKey("extra").isNone());
  // An empty value clears the key rather than storing "nothing" under it.
  layer->setValueForKeyWithoutActions("zoom", LayerValue());
  CHECK(layer->valueForKey("zoom").toNumber() == 14);  // the default again
  CHECK(shown->valueForKey("zoom").toNumber() == 1);
}

TEST_CASE_FIXTURE(Fresh, "a bare layer reads its defaults, and its tree, z position and model "
                         "once set") {
  auto layer = Layer::create();
  CHECK(layer->sublayers().empty());
  CHECK(layer->zPosition() == 0);
  CHECK(layer->opacity() == 1);
  CHECK(layer->valueForKey("custom").isNone());
  CHECK_FALSE(layer->isPresentationCopy());
  CHECK(layer->modelLayer() == layer);

  auto child = Layer::create();
  layer->addSublayer(child);
  layer->setZPosition(2);
  layer->setValueForKeyWithoutActions("custom", LayerValue::number(3));
  CHECK(layer->sublayers() == std::vector<std::shared_ptr<Layer>>{child});
  CHECK(child->superlayer() == layer);
  CHECK(layer->zPosition() == 2);
  CHECK(layer->valueForKey("custom").toNumber() == 3);

  auto shown = layer->presentationLayer();
  CHECK(shown->isPresentationCopy());
  CHECK(shown->modelLayer() == layer);
  CHECK(shown->valueForKey("custom").toNumber() == 3);
  // A copy whose model went away answers for itself.
  layer.reset();
  // The child does not own its parent. It outlives it here because the test still holds it, and
  // its link must then read null rather than dangle.
  CHECK(child->superlayer() == nullptr);
  // The copy does not keep its model alive either: the reset above dropped the last owner.
  CHECK_FALSE(shown->isPresentationCopy());
  CHECK(shown->modelLayer() == shown);
}

TEST_CASE_FIXTURE(Fresh, "a presentation copy shows the model's appearance, and a change to "
                         "either leaves the other's alone") {
  namespace cg = platform::coregraphics;
  namespace qc = platform::quartzcore;
  auto red = cg::Color::create(cg::ColorSpace::deviceRGB(), {1, 0, 0, 1});
  auto blue = cg::Color::create(cg::ColorSpace::deviceRGB(), {0, 0, 1, 1});
  auto plain = Layer::create();
  CHECK(plain->backgroundColor() == nullptr);
  CHECK(plain->transform().isIdentity());
  CHECK(plain->maskedCorners() == qc::kLayerAllCorners);
  CHECK(plain->contentsGravity() == qc::kContentsGravityResize);
  REQUIRE(plain->borderColor() != nullptr);
  // The REQUIRE before this rules out two nulls comparing equal.
  CHECK(plain->borderColor() == plain->shadowColor());

  auto layer = Layer::create();
  layer->setBackgroundColor(red);
  layer->setName("model");
  layer->setContentsScale(2);
  auto shown = layer->presentationLayer();
  CHECK(shown->backgroundColor() == red);
  CHECK(shown->name() == "model");
  CHECK(shown->contentsScale() == 2);
  // A presentation copy is a snapshot: a change made to the model after the copy was taken does
  // not reach it.
  layer->setContentsScale(3);
  CHECK(shown->contentsScale() == 2);
  CHECK(plain->contentsScale() == 1);
  // Set through the key and read through the accessor, which shows that both reach the same stored
  // value.
  shown->setValueForKeyWithoutActions(qc::kLayerKeyBackgroundColor, LayerValue::color(blue));
  CHECK(shown->backgroundColor() == blue);
  CHECK(layer->backgroundColor() == red);
  layer->setName("renamed");
  CHECK(shown->name() == "model");
  CHECK(layer->name() == "renamed");
  CHECK(plain->name().empty());
}

TEST_CASE_FIXTURE(Fresh, "animations added without a key each get one of their own, and a "
                         "layer's animations are its own") {
  ScopedVirtualMediaClock clock;
  auto layer = ZoomLayer::make();
  auto other = ZoomLayer::make();
  Transaction::begin();
  Transaction::setDisableActions(true);
  // An empty key means "unnamed": two such animations live side by side, whereas two under the
  // same non-empty key would replace one another.
  layer->addAnimation(ZoomAnimation(0, 1, 1), "");
  layer->addAnimation(ZoomAnimation(0, 2, 1), "");
  other->addAnimation(ZoomAnimation(0, 3, 1), "");
  Transaction::commit();
  const std::vector<std::string> keys = layer->animationKeys();
  REQUIRE(keys.size() == 2);
  CHECK(keys[0] != keys[1]);
  REQUIRE(other->animationKeys().size() == 1);

  layer->removeAllAnimations();
  CHECK_FALSE(layer->hasAnimations());
  CHECK(layer->animationForKey(keys[0]) == nullptr);
  REQUIRE(other->hasAnimations());
  CHECK(other->animationForKey(other->animationKeys()[0])->duration() == 1);
  // A layer that let its animations go takes new ones as before.
  layer->addAnimation(ZoomAnimation(0, 4, 1), "z");
  CHECK(layer->animationKeys() == std::vector<std::string>{"z"});
}

TEST_CASE_FIXTURE(Fresh,
                  "frames display animated layers with presented values until the animation ends") {
  ScopedVirtualMediaClock clock;
  auto layer = ZoomLayer::make();
  auto delegate = std::make_shared<RecordingDelegate>();
  auto animation = ZoomAnimation(0, 6, 0.1);  // six refreshes
  animation->setDelegate(delegate);
  Transaction::begin();
  Transaction::setDisableActions(true);
  layer->setValueForKey("zoom", LayerValue::number(6));
  layer->addAnimation(animation, "z");
  // Made after addAnimation on purpose. If the layer shared this object, the run would last 50
  // seconds and the stop event below would not come.
  animation->setDuration(50);  // the layer keeps its own copy
  Transaction::commit();
  CHECK(delegate->events == std::vector<std::string>{"start"});
  // The commit itself displays the layer once, at the animation's start, so the first entry is the
  // from value 0 and not the model's 6.
  CHECK(layer->displayed == std::vector<double>{0});
  // One refresh more than the animation needs. The entries are 0 from the commit, 1 to 5 on the
  // way and 6 at the end, seven in all; the last refresh adds none.
  Vsync::step(7);
  REQUIRE(layer->displayed.size() == 7);
  for (int i = 1; i <= 5; ++i) CHECK(layer->displayed[i] == doctest::Approx(i));
  // At the end the animation is gone and the model value shows, once.
  CHECK(layer->displayed[6] == 6);
  CHECK_FALSE(layer->hasAnimations());
  CHECK(delegate->events == std::vector<std::string>{"start", "stop finished"});
  Vsync::step(3);
  // Once its last animation is erased, LayerTree::advanceAnimations drops the layer from the
  // animating list, so later refreshes do not dirty it.
  CHECK(layer->displayed.size() == 7);  // nothing changes: no display
}

TEST_CASE_FIXTURE(
    Fresh, "a group redisplays for its members' keys; a bare property animation only redisplays") {
  ScopedVirtualMediaClock clock;
  auto layer = ZoomLayer::make();
  auto group = AnimationGroup::animation();
  group->setDuration(0.05);
  // The member has no from or to value, so it leaves "zoom" at its default 14, yet naming the key
  // is enough to cause displays.
  group->setAnimations({PropertyAnimation::animationWithKeyPath("zoom")});
  layer->addAnimation(group, "");
  Transaction::flush();
  // 0.05 seconds is three refreshes. One display from the flush and three from the refreshes give
  // the four entries, and the fourth refresh finds nothing left to do.
  Vsync::step(4);
  CHECK(layer->displayed == std::vector<double>{14, 14, 14, 14});
  CHECK_FALSE(layer->hasAnimations());
}

TEST_CASE_FIXTURE(Fresh,
                  "actions: transaction settings, disabled actions and the default layer actions") {
  ScopedVirtualMediaClock clock;
  auto parent = Layer::create();
  auto layer = ZoomLayer::make();
  layer->animate_zoom = true;

  SUBCASE("a change animates from the shown value with the transaction's duration") {
    Transaction::begin();
    Transaction::setAnimationDuration(2);
    layer->setValueForKey("zoom", LayerValue::number(16));
    Transaction::commit();
    // An implicit animation is stored under the name of the property that changed.
    auto animation = std::dynamic_pointer_cast<BasicAnimation>(layer->animationForKey("zoom"));
    REQUIRE(animation != nullptr);
    CHECK(animation->duration() == 2);
    CHECK(animation->fromValue()->toNumber() == 14);
    platform::quartzcore::VirtualMediaClock::advance(1);
    CHECK(layer->presentationLayer()->valueForKey("zoom").toNumber() == doctest::Approx(15));
  }
  SUBCASE("disabled actions, also from an enclosing transaction") {
    Transaction::begin();
    Transaction::setDisableActions(true);
    // The inner transaction sets nothing itself, so the disabled actions must come from the outer
    // one. The two commits lead to a single display, with 16.
    Transaction::begin();
    layer->setValueForKey("zoom", LayerValue::number(16));
    Transaction::commit();
    Transaction::commit();
    CHECK_FALSE(layer->hasAnimations());
    CHECK(layer->displayed == std::vector<double>{16});
  }
  SUBCASE("built-in keys animate only inside a tree") {
    // The value is stored even though nothing animates: the next change, made inside a tree,
    // starts from this 0.5.
    layer->setOpacity(0.5);
    CHECK(layer->animationForKey("opacity") == nullptr);
    parent->addSublayer(layer);
    layer->setOpacity(0.25);
    auto animation = std::dynamic_pointer_cast<BasicAnimation>(layer->animationForKey("opacity"));
    REQUIRE(animation != nullptr);
    CHECK(animation->fromValue()->toNumber() == 0.5);
    // No duration was set on the transaction, so this is its default.
    CHECK(animation->duration() == 0.25);
    Transaction::flush();
  }
}

TEST_CASE_FIXTURE(Fresh, "transactions nest, and their values and completions follow the nesting") {
  ScopedVirtualMediaClock clock;
  std::vector<std::string> done;
  auto layer = ZoomLayer::make();

  Transaction::begin();
  Transaction::setValueForKey("modes", uint64_t{5});
  Transaction::setCompletionBlock([&] { done.push_back("outer"); });
  Transaction::begin();
  // The inner transaction has no "modes" of its own, so the lookup continues in the enclosing one.
  CHECK(Transaction::valueForKey("modes") == platform::foundation::Value(uint64_t{5}));
  Transaction::setCompletionBlock([&] { done.push_back("inner"); });
  layer->addAnimation(ZoomAnimation(0, 1, 0.05), "z");
  Transaction::commit();
  CHECK(Transaction::depth() == 1);
  Transaction::commit();
  CHECK(Transaction::valueForKey("modes").isNull());
  CHECK(done.empty());  // both wait for the animation
  // Three refreshes cover the 0.05 seconds. When the animation ends, LayerTree::advanceAnimations
  // releases the completion groups kept with its entry, and the inner block has to run before the
  // outer.
  Vsync::step(3);
  CHECK(done == std::vector<std::string>{"inner", "outer"});

  // Without animations a completion runs when the outermost transaction commits.
  Transaction::begin();
  Transaction::setCompletionBlock([&] { done.push_back("empty"); });
  Transaction::commit();
  CHECK(done.back() == "empty");

  // A removed animation completes its transaction too, and tells its delegate.
  auto delegate = std::make_shared<RecordingDelegate>();
  // Ten seconds with no refresh in between, so the removal below is the one thing that can stop
  // it.
  auto animation = ZoomAnimation(0, 1, 10);
  animation->setDelegate(delegate);
  Transaction::begin();
  Transaction::setCompletionBlock([&] { done.push_back("removed"); });
  layer->addAnimation(animation, "z");
  Transaction::commit();
  layer->removeAnimationForKey("z");
  CHECK(done.back() == "removed");
  CHECK(delegate->events == std::vector<std::string>{"start", "stop removed"});
  Transaction::flush();
  CHECK(Transaction::depth() == 0);
  Transaction::commit();  // without a begin: ignored
  CHECK(Transaction::depth() == 0);
}

TEST_CASE_FIXTURE(Fresh, "commit handlers run once the outermost transaction commits, in order") {
  std::vector<int> ran;
  Transaction::begin();
  Transaction::begin();
  Transaction::addCommitHandler([&] { ran.push_back(1); });
  Transaction::commit();
  Transaction::addCommitHandler([&] { ran.push_back(2); });
  // The inner commit ran nothing: its handler waits for the outermost transaction, ahead of the
  // one added later.
  CHECK(ran.empty());
  Transaction::commit();
  CHECK(ran == std::vector<int>{1, 2});
  // Without a transaction open, the implicit one carries the handler to its flush.
  Transaction::addCommitHandler([&] { ran.push_back(3); });
  CHECK(Transaction::depth() == 1);
  Transaction::flush();
  CHECK(ran == std::vector<int>{1, 2, 3});
  // A handler is used up by the commit that runs it, so a second flush must not run it again.
  Transaction::flush();
  CHECK(ran.size() == 3);
}

TEST_CASE_FIXTURE(Fresh,
                  "an animation under a used key replaces the old one, which stops unfinished") {
  ScopedVirtualMediaClock clock;
  auto layer = ZoomLayer::make();
  auto first = std::make_shared<RecordingDelegate>();
  auto animation = ZoomAnimation(0, 1, 1);
  animation->setDelegate(first);
  layer->addAnimation(animation, "z");
  // Lets the first animation start before it is replaced; its log has to hold "start" ahead of
  // "stop removed".
  Transaction::flush();
  layer->addAnimation(ZoomAnimation(5, 6, 1), "z");
  Transaction::flush();
  CHECK(first->events == std::vector<std::string>{"start", "stop removed"});
  CHECK(layer->animationKeys() == std::vector<std::string>{"z"});
  layer->addAnimation(ZoomAnimation(5, 6, 1), "");
  CHECK(layer->animationKeys().size() == 2);
  layer->removeAllAnimations();
  CHECK_FALSE(layer->hasAnimations());
  // A null animation is ignored and leaves no entry behind.
  layer->addAnimation(nullptr, "x");
  CHECK_FALSE(layer->hasAnimations());
}

TEST_CASE_FIXTURE(
    Fresh, "geometry: frame from position, bounds and anchor; conversions through the tree") {
  auto root = Layer::create();
  auto child = Layer::create();
  auto grandchild = Layer::create();
  root->setFrame({{0, 0}, {200, 200}});
  child->setFrame({{10, 20}, {100, 50}});
  // The position is where the anchor lies in the frame, by default the centre: 10 + 100 / 2 = 60
  // and 20 + 50 / 2 = 45.
  CHECK(child->position().x == 60);
  CHECK(child->position().y == 45);
  child->setBounds({{5, 5}, {100, 50}});  // scrolled content: its origin moves what it shows
  grandchild->setFrame({{1, 2}, {3, 4}});
  root->addSublayer(child);
  child->addSublayer(grandchild);
  // Each level adds the frame's origin and subtracts the bounds origin of the layer it sits in: x
  // is 1 - 5 + 10 = 6 and y is 2 - 5 + 20 = 17.
  const auto p = grandchild->convertPointToLayer({0, 0}, root.get());
  CHECK(p.x == 10 + 1 - 5);
  CHECK(p.y == 20 + 2 - 5);
  const auto back = grandchild->convertPointFromLayer(p, root.get());
  CHECK(back.x == 0);
  CHECK(back.y == 0);
  // Moving the anchor keeps the position and shifts the frame instead: with the anchor at the
  // corner, the frame now begins at the position, 60.
  child->setAnchorPoint({0, 0});
  CHECK(child->frame().origin.x == 60);

  SUBCASE("bad frames and values are ignored or clamped") {
    child->setFrame({{NAN, 0}, {1, 1}});
    CHECK(child->frame().origin.x == 60);
    // A negative width is turned round: from 10 going back 4 covers 6 to 10, hence origin 6 and
    // width 4.
    child->setFrame({{10, 10}, {-4, 6}});
    CHECK(child->frame().origin.x == 6);
    CHECK(child->frame().size.width == 4);
    child->setOpacity(3);
    CHECK(child->opacity() == 1);
    child->setOpacity(NAN);
    CHECK(child->opacity() == 1);
  }
  SUBCASE("the tree refuses cycles and keeps order on moves") {
    // The root is an ancestor of the grandchild, so adding it there would close a loop. The call
    // leaves the tree as it was.
    grandchild->addSublayer(root);
    CHECK(root->superlayer() == nullptr);
    auto second = Layer::create();
    root->addSublayer(second);
    // The layer is already in this parent, so inserting it again moves it. The size check after
    // its removal would show a duplicate.
    root->insertSublayerBelow(second, child.get());
    CHECK(root->sublayers().front() == second);
    root->insertSublayerAbove(second, child.get());
    CHECK(root->sublayers().back() == second);
    second->removeFromSuperlayer();
    CHECK(root->sublayers().size() == 1);
    CHECK(second->superlayer() == nullptr);
    CHECK(second->sublayers().empty());
    // A layer moved to another parent leaves the first one's list.
    second->addSublayer(child);
    CHECK(root->sublayers().empty());
    CHECK(second->sublayers() == std::vector<std::shared_ptr<Layer>>{child});
    CHECK(child->superlayer() == second);
    CHECK(child->sublayers() == std::vector<std::shared_ptr<Layer>>{grandchild});
  }
  Transaction::flush();
}

TEST_CASE_FIXTURE(Fresh, "bounds size changes lay the layer out at the next commit") {
  struct Counting : platform::quartzcore::LayerDelegate {
    int layouts = 0;
    void layoutSublayersOfLayer(Layer&) override { ++layouts; }
  } delegate;
  auto layer = Layer::create();
  // The layer gets a plain pointer. The delegate is declared before the layer and therefore
  // outlives it.
  layer->setDelegate(&delegate);
  layer->setBounds({{0, 0}, {10, 10}});
  layer->setBounds({{0, 0}, {20, 10}});
  CHECK(delegate.layouts == 0);
  // Two size changes were made before this commit, and they are answered by one layout.
  Transaction::flush();
  CHECK(delegate.layouts == 1);
  layer->setBounds({{3, 3}, {20, 10}});  // same size: no layout
  Transaction::flush();
  CHECK(delegate.layouts == 1);
}

TEST_CASE_FIXTURE(Fresh, "a layer that asks for it displays again whenever its bounds change") {
  struct Counting : platform::quartzcore::LayerDelegate {
    int displays = 0;
    bool displayLayer(Layer&) override {
      ++displays;
      return true;
    }
  } delegate;
  auto layer = Layer::create();
  layer->setDelegate(&delegate);
  layer->setBounds({{0, 0}, {10, 10}});
  Transaction::flush();
  CHECK(delegate.displays == 0);
  layer->setNeedsDisplayOnBoundsChange(true);
  layer->setBounds({{0, 0}, {20, 10}});
  Transaction::flush();
  CHECK(delegate.displays == 1);
  layer->setBounds({{5, 0}, {20, 10}});  // a moved origin is a change too
  Transaction::flush();
  CHECK(delegate.displays == 2);
  // Storing equal bounds is not a change, so the count stays at 2.
  layer->setBounds({{5, 0}, {20, 10}});
  Transaction::flush();
  CHECK(delegate.displays == 2);
}

TEST_CASE("3-D transforms invert, add as one after the other, and are keyed on the layer") {
  using platform::quartzcore::Transform3D;
  // Rotation, perspective and translation together fill entries outside the rotation part, so an
  // inverse that handled only rotation and translation would fail here.
  Transform3D skewed = Transform3D::rotationAboutX(0.7);
  skewed.m14 = 0.002;  // perspective
  skewed.m41 = 5, skewed.m42 = -3, skewed.m43 = 2;
  Transform3D singular;
  singular.m33 = 0;
  struct Case {
    Transform3D t;
    bool invertible;
  };
  for (const Case& c :
       {Case{skewed, true}, Case{Transform3D::identity(), true}, Case{singular, false}}) {
    const Transform3D inverse = c.t.inverted();
    if (!c.invertible) {
      // A transform that cannot be inverted comes back unchanged.
      CHECK(inverse == c.t);
      continue;
    }
    const Transform3D p = c.t.concat(inverse);
    const std::vector<double> entries = {p.m11, p.m12, p.m13, p.m14, p.m21, p.m22, p.m23, p.m24,
                                         p.m31, p.m32, p.m33, p.m34, p.m41, p.m42, p.m43, p.m44};
    for (size_t i = 0; i < entries.size(); ++i) {
      // The entries are listed row by row, four to a row, so the diagonal sits at 0, 5, 10 and 15,
      // the multiples of 5. Approx adds a fixed scale to its relative tolerance, so comparing with
      // 0 still allows rounding errors.
      CHECK(entries[i] == doctest::Approx(i % 5 == 0 ? 1.0 : 0.0));
    }
  }
  // Subtracting undoes adding.
  const auto a = LayerValue::transform(skewed);
  const auto b = LayerValue::transform(Transform3D::rotationAboutX(0.3));
  const Transform3D back =
      platform::quartzcore::Subtract(platform::quartzcore::Add(a, b), b).toTransform();
  CHECK(back.m22 == doctest::Approx(skewed.m22));
  CHECK(back.m41 == doctest::Approx(skewed.m41));

  auto layer = Layer::create();
  layer->setValueForKey(platform::quartzcore::kLayerKeyTransform, a);
  CHECK(layer->transform() == skewed);
  CHECK(layer->valueForKey(platform::quartzcore::kLayerKeyBackgroundColor).isNone());
}

TEST_CASE_FIXTURE(Fresh, "a layer animates a key while an animation or a group member names it") {
  ScopedVirtualMediaClock clock;
  // A group of a zoom animation and a bare animation of `key`.
  const auto zoom_and = [](const char* key) {
    auto group = AnimationGroup::animation();
    // The second member has no values; it is there so that the group names `key`.
    group->setAnimations({ZoomAnimation(1, 2, 0.05), PropertyAnimation::animationWithKeyPath(key)});
    return group;
  };
  const struct {
    const char* name;
    std::shared_ptr<Animation> animation;
    bool opacity, zoom;
  } cases[] = {
      {"none", nullptr, false, false},
      {"opacity", PropertyAnimation::animationWithKeyPath("opacity"), true, false},
      {"zoom", ZoomAnimation(1, 2, 0.05), false, true},
      {"a group with opacity", zoom_and("opacity"), true, true},
      {"a group without it", zoom_and("bounds"), false, true},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    auto layer = ZoomLayer::make();
    if (c.animation != nullptr) {
      // Three refreshes long, so the four steps below go past the end. The table is const, but the
      // pointed-to animation is not, so it can still be changed here.
      c.animation->setDuration(0.05);
      layer->addAnimation(c.animation, "");
    }
    const std::string_view opacity[] = {"opacity"}, zoom[] = {"zoom"},
                           either[] = {"bounds", "zoom", "opacity"};
    CHECK(layer->animatesAnyKey(opacity) == c.opacity);
    CHECK(layer->animatesAnyKey(zoom) == c.zoom);
    // One match among the names is enough. This is checked before the flush, so an added animation
    // counts before it is committed.
    CHECK(layer->animatesAnyKey(either) == (c.opacity || c.zoom));
    Transaction::flush();
    Vsync::step(4);  // past the end: finished animations are removed
    CHECK_FALSE(layer->animatesAnyKey(either));
  }
}

// Names the sublayers by their place among `all`, so that a failure shows the order.
std::string Order(const Layer& parent, const std::vector<std::shared_ptr<Layer>>& all) {
  std::string order;
  for (const auto& sublayer : parent.sublayers()) {
    const auto it = std::find(all.begin(), all.end(), sublayer);
    // The letter is the place in `all`: index 2 gives 'c'. An entry that was reset stays as a null
    // slot, so later letters do not shift. A layer missing from `all` shows as '?'.
    order += it == all.end() ? '?' : static_cast<char>('a' + (it - all.begin()));
  }
  return order;
}

TEST_CASE_FIXTURE(Fresh, "sublayers keep their order while many are taken away one by one, "
                         "and later insertions count only the layers that stay") {
  // Twelve layers: enough that the removed ones outnumber those left part-way through.
  const struct {
    const char* removed;
    const char* left;
  } cases[] = {
      {"abcdefghi", "jkl"},  // first to last, as a host takes markers away
      {"lkjihgfed", "abc"},  // last to first
      {"acegikbd", "fhjl"},  // every other one, then more
      {"fgehdicj", "abkl"},  // from the middle outwards
  };
  for (const auto& c : cases) {
    CAPTURE(c.removed);
    auto parent = Layer::create();
    std::vector<std::shared_ptr<Layer>> all;
    for (int i = 0; i < 12; ++i) {
      all.push_back(Layer::create());
      parent->addSublayer(all.back());
    }
    // Held weakly so that, once `all` gives up its reference, only a reference kept elsewhere
    // could keep the layer alive.
    std::weak_ptr<Layer> first_removed = all[c.removed[0] - 'a'];
    std::string expected = "abcdefghijkl";
    for (const char* r = c.removed; *r != 0; ++r) {
      const auto& layer = all[*r - 'a'];
      layer->removeFromSuperlayer();
      CHECK(layer->superlayer() == nullptr);
      expected.erase(expected.find(*r), 1);
      // The order is read once part-way, after the third removal. The later removals then run
      // without the list being read until they are all done.
      if (r == c.removed + 2) CHECK(Order(*parent, all) == expected);
    }
    CHECK(Order(*parent, all) == c.left);
    for (const auto& layer : parent->sublayers()) CHECK(layer->superlayer() == parent);
    // The parent lets go of a removed layer at once.
    all[c.removed[0] - 'a'].reset();
    CHECK(first_removed.expired());

    // Appending, inserting and moving after the removals place by the layers that are left.
    auto added = Layer::create(), inserted = Layer::create();
    all.push_back(added);     // 'm'
    all.push_back(inserted);  // 'n'
    parent->addSublayer(added);
    // The index counts the remaining layers. With "jkl" left, adding 'm' gives "jklm" and
    // inserting 'n' at 1 gives "jnklm". Moving 'm' to 0 then gives "mjnkl", and placing it above
    // 'n' gives "jnmkl".
    parent->insertSublayerAtIndex(inserted, 1);
    const std::string left = c.left;
    CHECK(Order(*parent, all) == left.substr(0, 1) + "n" + left.substr(1) + "m");
    parent->insertSublayerAtIndex(added, 0);
    CHECK(Order(*parent, all) == "m" + left.substr(0, 1) + "n" + left.substr(1));
    parent->insertSublayerAbove(added, inserted.get());
    CHECK(Order(*parent, all) == left.substr(0, 1) + "nm" + left.substr(1));
  }
}

TEST_CASE_FIXTURE(Fresh, "a layer moved to another parent leaves no trace in the first, whose "
                         "own later removals still find their layers") {
  auto first = Layer::create(), second = Layer::create();
  std::vector<std::shared_ptr<Layer>> all;
  for (int i = 0; i < 6; ++i) {
    all.push_back(Layer::create());
    first->addSublayer(all.back());
  }
  all[1]->removeFromSuperlayer();
  // Adding to a second parent is the whole move, with no removal first. The first list goes from
  // "acdef" to "cef", and the second reads "da" in the order of the calls.
  second->addSublayer(all[3]);
  second->addSublayer(all[0]);
  CHECK(Order(*first, all) == "cef");
  CHECK(Order(*second, all) == "da");
  all[4]->removeFromSuperlayer();
  // This layer now belongs to the second parent, so the removal has to act there and leave the
  // first list alone.
  all[0]->removeFromSuperlayer();
  CHECK(Order(*first, all) == "cf");
  CHECK(Order(*second, all) == "d");
  // A parent going away unlinks only the layers it still holds.
  first.reset();
  CHECK(all[2]->superlayer() == nullptr);
  // This layer began under the parent that is gone. Clearing its link as well would cut it off
  // from the parent that now holds it.
  CHECK(all[3]->superlayer() == second);
}

}  // namespace kvt_quartzcore_layer_test
