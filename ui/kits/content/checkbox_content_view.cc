/*
 * Keeps a checkbox's state in a content object and mirrors it in whichever view shows that object.
 * A state change updates the object's hint and traits first, then goes through a weak delegate to
 * the view, which either swaps the sprite sheet at once or plays the current one and swaps at the
 * end. The view registers itself as delegate when it is given an object and withdraws on reuse, so
 * an object that is not on show just stores its state. Layout runs the text view's own pass first,
 * then moves the checkbox and, if there is an image, the labels and image around it.
 */
#include "ui/kits/content/checkbox_content_view.h"

#include "platform/uikit/image_view.h"
#include "ui/design/sprited_animation_view.h"
#include "ui/kits/tokens/color_palette.h"
#include "ui/kits/viewkit/resources.h"

#include <cmath>

using platform::coregraphics::Rect;
using platform::uikit::EdgeInsets;

namespace {

// Each sheet is the one at rest in its state, and playing it leads to the other state. An animated
// check therefore plays the unchecked sheet and then puts the checked sheet in place, ready for
// the next uncheck.
constexpr char kUncheckedSheet[] = "tqf_sprite_check__show";
constexpr char kCheckedSheet[] = "tqf_sprite_check__hide";
// The gap between a trailing checkbox and the text.
constexpr double kTrailingCheckboxGap = 10;

}  // namespace

// --- Object ---

std::shared_ptr<KVTx_TQFCheckboxContentViewObject>
KVTx_TQFCheckboxContentViewObject::objectWithText(std::optional<std::string> text,
                                                  std::optional<std::string> detailText,
                                                  bool checked, int64_t elementID,
                                                  std::optional<uint64_t> position) {
  auto object = make<KVTx_TQFCheckboxContentViewObject>(std::move(text), std::move(detailText));
  // The object starts out unchecked, so passing false here returns early and the hint set during
  // initialisation stays in force.
  object->setChecked(checked);
  object->setElementID(elementID);
  // With no position the trailing default stands; 0 gives a leading checkbox and any other number
  // a trailing one.
  if (position) object->setCheckboxIsLeading(*position == 0);
  return object;
}

void KVTx_TQFCheckboxContentViewObject::initWithTitle(
    std::optional<std::string> title, std::optional<std::string> subtitle,
    std::shared_ptr<platform::uikit::Image> image) {
  KVTx_TQFTextContentViewObject::initWithTitle(std::move(title), std::move(subtitle),
                                               std::move(image));
  setShouldLayoutForRTL(false);
  color_ = KVTx_QNDTNonDynamicColorPaletteBlue500V052();
  auto resources = KVTx_TQFResources::sharedInstance();
  // Stored without telling anyone: no view shows the object yet.
  hintChecked_ = resources->contentViewsCheckBoxDeselectAccessibilityHint();
  hintUnchecked_ = resources->contentViewsCheckBoxSelectAccessibilityHint();
  accessibility().traits |= kTQFAccessibilityTraitButton;
  // This must be set here: the state is already false, so a later setChecked(false) would return
  // before it installed a hint.
  accessibility().hint = hintUnchecked_;
}

const KVTx_TQFContentViewClass& KVTx_TQFCheckboxContentViewObject::contentViewClass() const {
  return KVTx_TQFCheckboxContentViewClass::instance();
}

void KVTx_TQFCheckboxContentViewObject::setChecked(bool checked, bool animated) {
  // Setting the same state again is silent, so the view does not replay its animation for a change
  // that did not happen.
  if (checked == checked_) return;
  checked_ = checked;
  // The hint and trait are brought up to date before the delegate is called, so a delegate that
  // reads the object sees them match the new state.
  updateAccessibilityTraitsWithCheckedState();
  tellDelegate(animated);
}

void KVTx_TQFCheckboxContentViewObject::setAccessibilityHintWhenChecked(
    std::optional<std::string> hint) {
  hintChecked_ = std::move(hint);
  // Recomputes the live hint from the current state. If the object is unchecked, the new text is
  // only stored and appears after the next check.
  updateAccessibilityTraitsWithCheckedState();
  tellDelegate(false);
}

void KVTx_TQFCheckboxContentViewObject::setAccessibilityHintWhenUnchecked(
    std::optional<std::string> hint) {
  hintUnchecked_ = std::move(hint);
  updateAccessibilityTraitsWithCheckedState();
  tellDelegate(false);
}

// Changes only the selected bit and the hint. The button trait added at initialisation survives
// both branches.
void KVTx_TQFCheckboxContentViewObject::updateAccessibilityTraitsWithCheckedState() {
  if (checked_) {
    accessibility().hint = hintChecked_;
    accessibility().traits |= kTQFAccessibilityTraitSelected;
  } else {
    accessibility().hint = hintUnchecked_;
    accessibility().traits &= ~kTQFAccessibilityTraitSelected;
  }
}

void KVTx_TQFCheckboxContentViewObject::tellDelegate(bool animated) {
  // The weak pointer is empty when no view shows the object. The change is not lost then, because
  // updateViewWithObject reads checked() when a view takes the object.
  if (auto delegate = delegate_.lock()) delegate->checkboxObject(*this, checked_, animated);
}

// --- Class ---

const KVTx_TQFCheckboxContentViewClass& KVTx_TQFCheckboxContentViewClass::instance() {
  static const KVTx_TQFCheckboxContentViewClass instance;
  return instance;
}

std::shared_ptr<KVTx_TQFBaseContentView>
KVTx_TQFCheckboxContentViewClass::makeView(const Rect& frame) const {
  return KVTx_TQFCheckboxContentView::initWithFrame(frame);
}

const char* KVTx_TQFCheckboxContentViewClass::checkboxSpriteSheetForChecked(bool checked) {
  return checked ? kCheckedSheet : kUncheckedSheet;
}

EdgeInsets KVTx_TQFCheckboxContentViewClass::textInsetsFromObject(
    const KVTx_TQFContentViewObject* object) const {
  // The plain text insets are the starting point, and they are returned unchanged for an object
  // that is not a checkbox.
  EdgeInsets insets = KVTx_TQFTextContentViewClass::textInsetsFromObject(object);
  const auto* checkbox = dynamic_cast<const KVTx_TQFCheckboxContentViewObject*>(object);
  if (checkbox == nullptr) return insets;
  const double width = KVTx_TQFCheckboxContentViewObject::checkboxSize().width;
  if (checkbox->checkboxIsLeading()) {
    // The left inset is replaced, not increased: an image margin of 16 gives 16 + 24 = 40 whatever
    // the text view had.
    insets.left = checkbox->imageMargin() + width;
  } else {
    // Here the width is added to what is there: a right inset of 16 becomes 16 + 24 + 10 = 50.
    insets.right += width + kTrailingCheckboxGap;
  }
  return insets;
}

// --- View ---

void KVTx_TQFCheckboxContentView::didInit() {
  KVTx_TQFTextContentView::didInit();
  // Created without an image because showSheet supplies it next and records its name in the same
  // step, which keeps sheet_ and the picture in agreement.
  animationView_ = KVTx_VKFSpritedAnimationView::initWithSpriteSheetImage(nullptr);
  showSheet(KVTx_TQFCheckboxContentViewClass::checkboxSpriteSheetForChecked(false));
  // A provisional place; layoutContent overwrites this frame on each pass.
  animationView_->setFrame({{16, 16}, KVTx_TQFCheckboxContentViewObject::checkboxSize()});
  animationView_->setTintColor(KVTx_QNDTNonDynamicColorPaletteBlue500V052());
  addSubview(animationView_);
}

const KVTx_TQFCheckboxContentViewObject* KVTx_TQFCheckboxContentView::checkboxObject() const {
  return dynamic_cast<const KVTx_TQFCheckboxContentViewObject*>(object().get());
}

void KVTx_TQFCheckboxContentView::showSheet(const char* sheet) {
  // Only the pointer is kept, so the name must outlive the view. The callers pass the constants
  // above, which last for the whole program.
  sheet_ = sheet;
  animationView_->setSpriteSheetImage(
      KVTx_TQFResources::sharedInstance()->imageWithResourceName(sheet));
}

void KVTx_TQFCheckboxContentView::updateViewWithObject(
    std::shared_ptr<KVTx_TQFContentViewObject> object) {
  // The base class takes the object first, since the code below reads it back through
  // this->object(); the parameter is empty after the move.
  KVTx_TQFTextContentView::updateViewWithObject(std::move(object));
  auto checkbox = std::dynamic_pointer_cast<KVTx_TQFCheckboxContentViewObject>(this->object());
  if (checkbox == nullptr) return;
  // The cast goes by way of View because the delegate interface is a separate base class. The
  // object keeps a weak reference, so view and object do not hold each other alive. An object has
  // one delegate, so the last view given it receives the changes.
  checkbox->setDelegate(std::dynamic_pointer_cast<KVTx_TQFCheckboxContentViewDelegate>(
      std::static_pointer_cast<View>(shared_from_this())));
  setAccessibilityIdentifier(checkbox->accessibilityIdentifier());
  // Unanimated, because the view may last have shown another object and must take on this one's
  // state directly.
  updateCheckmarkWithChecked(checkbox->checked(), false);
  animationView_->setTintColor(checkbox->checkboxColor());
}

void KVTx_TQFCheckboxContentView::prepareForReuse() {
  animationView_->stop();
  // Cut the link before the base class resets, while the old object is still at hand. Otherwise
  // later changes to that object would still alter this view after it has moved on to other
  // content.
  if (auto checkbox = std::dynamic_pointer_cast<KVTx_TQFCheckboxContentViewObject>(object())) {
    checkbox->setDelegate({});
  }
  setAccessibilityIdentifier(std::nullopt);
  KVTx_TQFTextContentView::prepareForReuse();
}

void KVTx_TQFCheckboxContentView::checkboxObject(KVTx_TQFCheckboxContentViewObject&, bool checked,
                                                 bool animated) {
  updateCheckmarkWithChecked(checked, animated);
}

// The selected trait changes at once even when the picture is animated, so accessibility reports
// the new state while the old sheet is still playing. Other stored traits are kept.
void KVTx_TQFCheckboxContentView::updateCheckmarkWithChecked(bool checked, bool animated) {
  if (checked) {
    setAccessibilityTraits(storedAccessibilityTraits() | kTQFAccessibilityTraitSelected);
  } else {
    setAccessibilityTraits(storedAccessibilityTraits() & ~kTQFAccessibilityTraitSelected);
  }
  const char* next = KVTx_TQFCheckboxContentViewClass::checkboxSpriteSheetForChecked(checked);
  if (!animated) {
    showSheet(next);
    return;
  }
  // The completion holds the view weakly, so a running animation does not prolong the view's life;
  // if the view is gone by then, nothing happens.
  std::weak_ptr<View> weak = weak_from_this();
  animationView_->startAnimatingWithCompletion([weak, next](bool finished) {
    auto view = std::static_pointer_cast<KVTx_TQFCheckboxContentView>(weak.lock());
    if (view != nullptr && finished) view->showSheet(next);
  });
}

// Centres the checkbox vertically, rounding down to a whole point: a height of 61 gives
// floor(18.5) = 18. With a width of 320 and right padding of 16, a trailing checkbox starts at 320
// - 24 - 16 = 280. Missing padding counts as zero, and an object that is not a checkbox is treated
// as trailing.
Rect KVTx_TQFCheckboxContentView::frameForCheckboxView() const {
  const EdgeInsets p = viewClass().padding().value_or(EdgeInsets{});
  const auto size = KVTx_TQFCheckboxContentViewObject::checkboxSize();
  const Rect b = bounds();
  const auto* checkbox = checkboxObject();
  const bool leading = checkbox != nullptr && checkbox->checkboxIsLeading();
  const double x = leading ? p.left : b.size.width - size.width - p.right;
  return {{x, std::floor((b.size.height - size.height) / 2)}, size};
}

bool KVTx_TQFCheckboxContentView::imageIsTrailingForObject(
    const KVTx_TQFContentViewObject* object) {
  const auto* checkbox = dynamic_cast<const KVTx_TQFCheckboxContentViewObject*>(object);
  return checkbox != nullptr && checkbox->imagePosition() != 0;
}

void KVTx_TQFCheckboxContentView::layoutContent() {
  // The base pass must come first: the methods below start from the label and image frames it
  // leaves and change only their horizontal values.
  KVTx_TQFTextContentView::layoutContent();
  const Rect c = frameForCheckboxView();
  animationView_->setFrame(c);
  const auto* checkbox = checkboxObject();
  // Without an image the base layout of the labels stands as it is.
  if (checkbox == nullptr || imageView()->image() == nullptr) return;
  const bool imageTrailing = imageIsTrailingForObject(checkbox);
  if (checkbox->checkboxIsLeading()) {
    if (imageTrailing) {
      layoutLeadingLabelForLeadingCheckbox(c);
    } else {
      layoutLeadingImageForLeadingCheckbox(c);
    }
  } else if (imageTrailing) {
    layoutLeadingLabelForTrailingCheckbox(c);
  } else {
    layoutLeadingImageForTrailingCheckbox(c);
  }
}

void KVTx_TQFCheckboxContentView::layoutLeadingLabelForLeadingCheckbox(const Rect& c) {
  Rect title = textLabel()->frame(), image = imageView()->frame();
  const double minC = c.origin.x, maxC = c.origin.x + c.size.width;
  // The checkbox's left edge doubles as the margin, so this is its right edge plus one margin: a
  // checkbox from 16 to 40 puts the title at 56.
  title.origin.x = minC + maxC;
  title.size.width = bounds().size.width - minC - title.origin.x;
  image.origin.x = minC + title.size.width;
  placeHorizontally(title, detailTextLabel()->frame().size.width, image);
}

void KVTx_TQFCheckboxContentView::layoutLeadingImageForLeadingCheckbox(const Rect& c) {
  Rect title = textLabel()->frame(), image = imageView()->frame();
  const double minC = c.origin.x, maxC = c.origin.x + c.size.width;
  image.origin.x = minC + maxC;
  // One margin separates checkbox, image and title. With the checkbox from 16 to 40 and an image
  // 40 wide, the image starts at 56 and the title at 112; in a width of 320 the title is 320 - 16
  // - 112 = 192 wide.
  title.origin.x = minC + image.origin.x + imageView()->frame().size.width;
  title.size.width = bounds().size.width - minC - title.origin.x;
  placeHorizontally(title, detailTextLabel()->frame().size.width, image);
}

void KVTx_TQFCheckboxContentView::layoutLeadingLabelForTrailingCheckbox(const Rect& c) {
  Rect title = textLabel()->frame(), image = imageView()->frame();
  // The margin m is measured from the gap right of the checkbox: in a width of 320, a checkbox
  // ending at 304 gives 16, which then serves as the title's left edge.
  const double w = bounds().size.width, m = w - (c.origin.x + c.size.width);
  image.origin.x = c.origin.x - c.size.width - m;
  title.origin.x = m;
  title.size.width = w - 2 * m;
  placeHorizontally(title, w - 2 * m, image);
}

void KVTx_TQFCheckboxContentView::layoutLeadingImageForTrailingCheckbox(const Rect& c) {
  Rect title = textLabel()->frame(), image = imageView()->frame();
  const double m = bounds().size.width - (c.origin.x + c.size.width);
  image.origin.x = m;
  title.origin.x = m + m + imageView()->frame().size.width;
  // Ends the title one margin before the checkbox. With m 16, an image 40 wide and the checkbox at
  // 280, the title starts at 72 and is 280 - 16 - 72 = 192 wide.
  title.size.width = c.origin.x - m - title.origin.x;
  placeHorizontally(title, title.size.width, image);
}

void KVTx_TQFCheckboxContentView::placeHorizontally(Rect title, double detailWidth, Rect image) {
  // The detail label's current frame is read so that its vertical place and height carry over.
  Rect detail = detailTextLabel()->frame();
  detail.origin.x = title.origin.x;
  detail.size.width = detailWidth;
  textLabel()->setFrame(title);
  detailTextLabel()->setFrame(detail);
  imageView()->setFrame(image);
}
