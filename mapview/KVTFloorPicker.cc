/*
 * Shows a building's levels as a scrollable card of rows and keeps the selected row and the shared
 * indoor state in step. A tap goes from the table to the indoor state; a level change from
 * elsewhere comes back through the listener, becomes a pending row index and is then selected. The
 * container view lays out the card: a mask view clips the table and two gradient layers, and a
 * size change either animates that clip or replaces it at once. Rows and levels are numbered
 * differently for underground buildings, which have an extra first row without a level, so indices
 * must go through the two conversion methods. The controller is built in two phases, because the
 * table and the indoor state need a shared pointer to it.
 */
#include "mapview/KVTFloorPicker.h"

#include "mapview/KVTCoreAnimationExtensions.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/path.h"
#include "platform/coretext/font.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "platform/uikit/label.h"
#include "platform/uikit/trait_collection.h"
#include "sdk/api/values/KVTIndoorBuilding.h"
#include "ui/design/shadows.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using platform::uikit::Color;
using platform::uikit::Rect;
using platform::uikit::View;
namespace ui = platform::uikit;

constexpr char kNoLevelText[] = "\xE2\x80\x94";  // an em dash
// Used twice above and below the text: it sets the label's top edge in the cell and, doubled, the
// row height. A 14 point font gives rows of 14 + 2 * 11 = 36 points.
constexpr double kRowPadding = 11;
constexpr double kCornerRadius = 2;
// How far the list must be from an end before that end's gradient shows.
constexpr double kGradientThreshold = 10;

namespace qc = platform::quartzcore;

// Replaces the colour's own alpha with `alpha`. A colour that can't be read as RGB is read as grey
// and spread over the three channels, so the result is an RGB colour, which the gradient's drawing
// needs in order to read its components.
std::shared_ptr<const Color> CardColorWithAlpha(const std::shared_ptr<const Color>& color,
                                                double alpha) {
  double r = 0, g = 0, b = 0, a = 0;
  if (!color->getRed(&r, &g, &b, &a)) color->getWhite(&r, &a), g = b = r;
  return Color::colorWithRed(r, g, b, alpha);
}

// The result can have a fraction, since only the two inputs are truncated: 150.7 points with rows
// of 36 give 150 / 36 = 4.17. Callers that want whole rows truncate again. A row height below 1 or
// a height that is not finite gives 0, which also avoids a division by zero.
double TruncatedRowCount(double height, double rowHeight) {
  const double rows = std::trunc(rowHeight);
  if (!(rows > 0) || !std::isfinite(height)) return 0;
  return std::trunc(std::max(0.0, height)) / rows;
}

// Hands the clip animation's end to the container without the animation owning it.
class ClipAnimationEnd : public qc::AnimationDelegate {
 public:
  explicit ClipAnimationEnd(std::weak_ptr<KVTFloorPickerContainerView> container)
      : container_(std::move(container)) {}
  void animationDidStop(const qc::Animation&, bool finished) override {
    if (auto container = container_.lock()) container->animationDidStop(finished);
  }

 private:
  // Weak because the container holds the mask view, whose mask layer holds the animation and
  // through it this delegate. A strong pointer would close that ring, and the animation is not
  // removed when it completes.
  std::weak_ptr<KVTFloorPickerContainerView> container_;
};

constexpr char kClipAnimationKey[] = "path";

// The table lies between the card's top and bottom insets, across its whole width.
Rect TableRect(const Rect& area) {
  const double inset = KVTFloorPickerViewController::kCardInset;
  return {{area.origin.x, area.origin.y + inset},
          {area.size.width, std::max(0.0, area.size.height - 2 * inset)}};
}

// Exact comparison, without tolerance: the smallest change of origin or size counts as a new
// rectangle and may start an animated layout.
bool SameRect(const Rect& a, const Rect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size == b.size;
}

}  // namespace

std::shared_ptr<Color> KVTFloorPickerBackgroundColor() {
  // Allocated once and not freed, so the colour stays valid for code that runs during static
  // destruction. The provider picks light or dark each time the colour is resolved, so one shared
  // object serves both styles.
  static const auto* const color = new std::shared_ptr<Color>(
      Color::colorWithDynamicProvider([](const ui::TraitCollection& traits) {
        static const auto* const light = new std::shared_ptr<Color>(Color::colorWithWhite(1, 1));
        static const auto* const dark =
            new std::shared_ptr<Color>(Color::colorWithRed(42 / 255.0, 43 / 255.0, 46 / 255.0, 1));
        return traits.userInterfaceStyle() == ui::UserInterfaceStyle::kDark ? *dark : *light;
      }));
  return *color;
}

// ----- Gradient

void KVTFloorPickerGradientLayer::drawInContext(platform::coregraphics::BitmapContext& context) {
  // Paints one strip per point of height, with the colour taken at the strip's centre. With stops
  // 0, 0.7, 1 and a height of 29, strip 20 has t = 20.5 / 29 = 0.707, so it lies in the second
  // segment at f = 0.023; alphas 0.7 and 0 there blend to 0.684.
  const Rect area = bounds();
  // At least two stops and one location per colour are needed, since the loop below reads entries
  // i and i + 1 of both lists.
  if (colors.size() < 2 || colors.size() != locations.size() || !(area.size.height > 0)) return;
  const int rows = static_cast<int>(std::ceil(area.size.height));
  for (int y = 0; y < rows; ++y) {
    const double t = (y + 0.5) / area.size.height;
    size_t i = 0;
    while (i + 2 < locations.size() && t > locations[i + 1]) ++i;
    const double span = locations[i + 1] - locations[i];
    // Two stops at the same location give a span of 0, and f = 0 then avoids the division. The
    // clamp matters for a fractional height: at 28.2 points the last strip's centre is 28.5, which
    // is past the end.
    const double f = span > 0 ? std::clamp((t - locations[i]) / span, 0.0, 1.0) : 0;
    double a[4], b[4];
    if (!colors[i]->getRed(&a[0], &a[1], &a[2], &a[3]) ||
        !colors[i + 1]->getRed(&b[0], &b[1], &b[2], &b[3])) {
      return;
    }
    auto color = Color::colorWithRed(a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f,
                                     a[2] + (b[2] - a[2]) * f, a[3] + (b[3] - a[3]) * f);
    context.fillRect({{area.origin.x, area.origin.y + y}, {area.size.width, 1}}, *color->CGColor());
  }
}

// ----- Cell

KVTFloorPickerCell::KVTFloorPickerCell(std::shared_ptr<const platform::coretext::Font> font)
    : TableViewCell(Rect{}, kReuseIdentifier), floorLabel_(ui::Label::initWithFrame({})) {
  floorLabel_->setFont(std::move(font));
  floorLabel_->setTextAlignment(ui::TextAlignment::kCenter);
  floorLabel_->setNumberOfLines(1);
  floorLabel_->setBackgroundColor(Color::clearColor());
  floorLabel_->setOpaque(false);
  setBackgroundColor(KVTFloorPickerBackgroundColor());
}

void KVTFloorPickerCell::setTextColors(std::shared_ptr<const Color> text,
                                       std::shared_ptr<const Color> selected) {
  textColor_ = std::move(text);
  selectedTextColor_ = std::move(selected);
  // Applied at once, so a cell that is already selected or already showing takes the new colours
  // without waiting for the next selection change.
  floorLabel_->setTextColor(isSelected() ? selectedTextColor_ : textColor_);
}

void KVTFloorPickerCell::setSelected(bool selected) {
  TableViewCell::setSelected(selected);
  // The label is attached lazily, here or in layoutSubviews, whichever comes first. The superview
  // check keeps it from being added a second time.
  if (floorLabel_->superview() == nullptr) addSubview(floorLabel_);
  floorLabel_->setTextColor(selected ? selectedTextColor_ : textColor_);
}

std::shared_ptr<ui::Image> KVTFloorPickerCell::placemarkImage() const {
  return placemarkIconView_ != nullptr ? placemarkIconView_->image() : nullptr;
}

void KVTFloorPickerCell::setPlacemarkImage(std::shared_ptr<ui::Image> image) {
  // Null removes the icon view altogether, which is how a reused cell loses the icon of its former
  // row. No layout is requested, because the label's frame does not depend on the icon.
  if (image == nullptr) {
    if (placemarkIconView_ != nullptr) placemarkIconView_->removeFromSuperview();
    placemarkIconView_.reset();
    return;
  }
  if (placemarkIconView_ == nullptr) {
    placemarkIconView_ = std::make_shared<ui::ImageView>(Rect{});
    placemarkIconView_->setOpaque(false);
    addSubview(placemarkIconView_);
  }
  placemarkIconView_->setImage(std::move(image));
  setNeedsLayout();
}

void KVTFloorPickerCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  if (floorLabel_->superview() == nullptr) addSubview(floorLabel_);
  const double width = bounds().size.width;
  const double size = floorLabel_->font() != nullptr ? floorLabel_->font()->size() : 0;
  // The label is exactly as high as the font size, with 4.5 points free on each side. With a 14
  // point font it covers 11 to 25, and the icon below starts at 14 + 12 = 26, one point under it.
  floorLabel_->setFrame({{4.5, kRowPadding}, {std::max(0.0, width - 9), size}});
  if (placemarkIconView_ != nullptr && placemarkIconView_->image() != nullptr) {
    const ui::Size icon = placemarkIconView_->image()->size();
    // Rounded down so that the icon starts on a whole point: a 13 point icon in a 40 point cell
    // goes to 13 rather than 13.5.
    placemarkIconView_->setFrame({{std::floor((width - icon.width) * 0.5), size + 12}, icon});
  }
}

// ----- Container

KVTFloorPickerContainerView::KVTFloorPickerContainerView(
    Private, std::shared_ptr<ui::Image> background, std::shared_ptr<View> maskView,
    std::shared_ptr<KVTFloorPickerGradientLayer> top,
    std::shared_ptr<KVTFloorPickerGradientLayer> bottom, std::shared_ptr<ui::TableView> table,
    double rowHeight, double transitionDuration)
    : ImageView(Rect{}), maskView_(std::move(maskView)), top_(std::move(top)),
      bottom_(std::move(bottom)), table_(std::move(table)), rowHeight_(rowHeight),
      transitionDuration_(std::isfinite(transitionDuration) ? transitionDuration : 0) {
  setImage(std::move(background));
}

// The visible card is the view's area less the inset on all four sides, clamped to zero size for a
// small area. The clip, the shadow and the gradients all derive from it, so they keep the same
// edges.
Rect KVTFloorPickerContainerView::cardRect(const Rect& area) const {
  const double inset = KVTFloorPickerViewController::kCardInset;
  return {
      {area.origin.x + inset, area.origin.y + inset},
      {std::max(0.0, area.size.width - 2 * inset), std::max(0.0, area.size.height - 2 * inset)}};
}

std::shared_ptr<platform::coregraphics::Path>
KVTFloorPickerContainerView::copyRoundedRectFromBounds(const Rect& area) const {
  auto path = platform::coregraphics::Path::create();
  path->addRoundedRect(nullptr, cardRect(area), kCornerRadius, kCornerRadius);
  return path;
}

void KVTFloorPickerContainerView::layoutSubviews() {
  const Rect area = bounds();
  // The first layout of a picker, and a layout at an unchanged size, place everything at once.
  const bool animated =
      transitionDuration_ > 0 && !SameRect(lastBounds_, Rect{}) && !SameRect(area, lastBounds_) &&
      std::dynamic_pointer_cast<qc::ShapeLayer>(maskView_->layer()->mask()) != nullptr;
  if (animated) {
    layoutAnimated(area);
  } else {
    layoutImmediately(area);
  }
  // Stored after the layout, because layoutAnimated compares the new height with the old one, and
  // before the clip animation ends, because animationDidStop lays out this size.
  lastBounds_ = area;

  const double visible = std::trunc(TruncatedRowCount(area.size.height, rowHeight_));
  const auto rows = static_cast<double>(table_->numberOfRows());
  // Gradients need both rows to scroll to and room for at least four whole rows. With 36 point
  // rows and 6 levels, a height of 150 shows 4 rows and the gradients; at 140 only 3 fit, so they
  // are hidden while scrolling stays on.
  const bool hideGradients = rows <= visible || visible < 4;
  top_->setHidden(hideGradients);
  bottom_->setHidden(hideGradients);
  table_->setScrollEnabled(rows > visible);
  if (auto selected = table_->selectedRow()) {
    // The visible part of the table may have changed, so the selected row is brought back to the
    // middle, without animation.
    table_->scrollToRow(*selected, ui::TableViewScrollPosition::kMiddle, false);
  }
  updateContainerShadow();
}

void KVTFloorPickerContainerView::layoutImmediately(const Rect& area) {
  const Rect card = cardRect(area);
  const double shade = std::ceil(rowHeight_ * 0.8);
  qc::Transaction::begin();
  // The gradients are plain layers without a view, so a new frame would animate implicitly;
  // disabling actions makes everything land together.
  qc::Transaction::setDisableActions(true);
  maskView_->setFrame(area);
  table_->setFrame(TableRect(area));
  // A new mask rather than a new path on the old one: the old layer goes away together with any
  // clip animation that it still holds.
  auto mask = qc::ShapeLayer::create();
  mask->setFrame(area);
  mask->setPath(copyRoundedRectFromBounds(area));
  maskView_->layer()->setMask(mask);
  top_->setFrame({card.origin, {card.size.width, shade}});
  bottom_->setFrame(
      {{card.origin.x, card.origin.y + card.size.height - shade}, {card.size.width, shade}});
  qc::Transaction::commit();
}

void KVTFloorPickerContainerView::layoutAnimated(const Rect& area) {
  double duration = willRotateDuration_;
  // The rotation's duration counts for one animated layout. Later ones fall back to the picker's
  // own duration, scaled by the drag coefficient.
  willRotateDuration_ = 0;
  if (!(duration > 0)) duration = transitionDuration_ * KVTAnimationDragCoefficient();
  const auto timing =
      qc::MediaTimingFunction::functionWithName(qc::kMediaTimingFunctionEaseInEaseOut);
  const Rect card = cardRect(area);
  const double shade = std::ceil(rowHeight_ * 0.8);

  const auto mask = std::dynamic_pointer_cast<qc::ShapeLayer>(maskView_->layer()->mask());
  auto clip = qc::BasicAnimation::animationWithKeyPath(kClipAnimationKey);
  // Starts from the path on screen, not the model's path, so that a size change in the middle of
  // an animation continues from there without a jump.
  clip->setFromValue(mask->presentationLayer()->valueForKey(kClipAnimationKey));
  clip->setToValue(qc::LayerValue::path(copyRoundedRectFromBounds(area)));
  clip->setTimingFunction(timing);
  clip->setDuration(duration);
  // The mask's own path is not updated here. Without this and the forward fill, the clip would
  // snap back to the old size at the end, before animationDidStop installs the new mask.
  clip->setRemovedOnCompletion(false);
  clip->setFillMode(qc::FillMode::kForwards);
  clip->setDelegate(std::make_shared<ClipAnimationEnd>(
      std::static_pointer_cast<KVTFloorPickerContainerView>(shared_from_this())));
  // Using the same key replaces a clip animation that is still running. The replaced one reports
  // that it did not finish, so its end does not force an immediate layout while the new one runs.
  mask->addAnimation(clip, kClipAnimationKey);

  qc::Transaction::begin();
  qc::Transaction::setAnimationDuration(duration);
  qc::Transaction::setAnimationTimingFunction(timing);
  top_->setFrame({card.origin, {card.size.width, shade}});
  bottom_->setFrame(
      {{card.origin.x, card.origin.y + card.size.height - shade}, {card.size.width, shade}});
  qc::Transaction::commit();

  // A taller card whose rows no longer fill the table: the table grows with it, so that its
  // last rows stay in view rather than leaving a gap below them.
  const Rect table = TableRect(area);
  // Height of the rows from the scroll position to the end. For 5 rows of 36 scrolled by 40 it is
  // 180 - 40 = 140, so a table growing to 170 gets its new frame now. Otherwise the table keeps
  // its old frame until the clip has finished and layoutImmediately sets it.
  const double content = table_->contentSize().height - table_->contentOffset().y;
  if (area.size.height > lastBounds_.size.height && content < table.size.height) {
    maskView_->setFrame(area);
    // The block captures local variables by reference, so it must run before the call returns and
    // must not be stored.
    View::animateWithDuration(duration, [&] { table_->setFrame(table); });
  }
}

void KVTFloorPickerContainerView::animationDidStop(bool finished) {
  // A fresh clip of the last size replaces the one the animation holds at its end.
  if (finished) layoutImmediately(lastBounds_);
}

void KVTFloorPickerContainerView::traitCollectionDidChange(const ui::TraitCollection* previous) {
  ImageView::traitCollectionDidChange(previous);
  if (traitsChanged_) traitsChanged_(previous);
}

std::optional<std::shared_ptr<qc::Animation>>
KVTFloorPickerContainerView::actionForLayer(qc::Layer& layer, std::string_view key) {
  // Steps in just for this view's own layer, while it is raised, and for shadow path keys.
  // Everything else gets the image view's usual answer.
  if (&layer != this->layer().get() || !(elevation_ > 0) || !KVTx_V3KIsVKCShadowPathKey(key)) {
    return ImageView::actionForLayer(layer, key);
  }
  auto action = KVTx_V3KShadowPathActionForLayer(this->layer());
  // The new path lands after this answer: an open end animates to it.
  action->toValueBlock = nullptr;
  action->runActionForKey(key, &layer);
  // An optional that holds a null animation, not an empty optional: the action has already been
  // run by hand above.
  return std::shared_ptr<qc::Animation>();
}

void KVTFloorPickerContainerView::setElevation(double elevation) {
  // Ignores values that are not finite and changes too small to matter, which saves rebuilding the
  // shadow.
  if (!std::isfinite(elevation) || std::abs(elevation - elevation_) < 0x1p-52) return;
  elevation_ = elevation;
  updateContainerShadow();
}

void KVTFloorPickerContainerView::updateContainerShadow() {
  const auto design = VKCShadowsCollectionDefault()->shadowForElevation(elevation_);
  // Without a design for this elevation the present shadow stays as it is.
  if (design == nullptr) return;
  const KVTx_VKCShadow shadow(ui::Color::colorWithWhite(0, 1), design->opacity(), design->radius(),
                              design->offset(), design->spread());
  VKCConfigureShadowForViewWithPath(*this, shadow, copyRoundedRectFromBounds(bounds()));
}

// ----- Controller

std::shared_ptr<KVTFloorPickerViewController> KVTFloorPickerViewController::initWithBuilding(
    std::shared_ptr<KVTIndoorBuilding> building, std::shared_ptr<KVTIndoorLevel> activeLevel,
    std::shared_ptr<KVTIndoorState> indoorState, std::function<void()> logCallback,
    std::shared_ptr<ui::Image> backgroundImage, std::shared_ptr<ui::Image> placemarkIconImage,
    std::shared_ptr<const platform::coretext::Font> font, std::shared_ptr<const Color> textColor,
    std::shared_ptr<const Color> selectedTextColor, std::shared_ptr<const Color> selectionColor,
    double transitionDuration) {
  // The object must already be owned by a shared pointer before it is handed out as listener, data
  // source and delegate, which a constructor could not do. The order below matters: the building
  // comes before the level lookup, and the font before the row height and the table.
  auto picker = std::make_shared<KVTFloorPickerViewController>();
  auto& p = *picker;
  p.building_ = std::move(building);
  p.initialLevel_ = std::move(activeLevel);
  p.activeLevelIndex_ =
      p.initialLevel_ != nullptr ? p.levelIndexOfID(p.initialLevel_->indoorID()) : kNotFound;
  p.indoorState_ = indoorState;
  if (indoorState != nullptr) indoorState->addActiveLevelChangeListener(picker);
  p.logCallback_ = std::move(logCallback);
  p.placemarkIconImage_ = std::move(placemarkIconImage);
  p.font_ = std::move(font);
  p.textColor_ = std::move(textColor);
  p.selectedTextColor_ = std::move(selectedTextColor);
  p.selectionColor_ = std::move(selectionColor);
  const double pointSize = p.font_ != nullptr ? p.font_->size() : 0;
  p.rowHeight_ = pointSize + 2 * kRowPadding;
  p.rowIndexToActivate_ = p.rowIndexToActivate(p.activeLevelIndex_);

  p.tableView_ = ui::TableView::initWithFrame({});
  p.tableView_->setDataSource(picker);
  p.tableView_->setDelegate(picker);
  p.tableView_->setBackgroundColor(Color::clearColor());
  p.tableView_->setOpaque(false);
  p.tableView_->setShowsVerticalScrollIndicator(false);
  p.tableView_->setBounces(false);

  p.maskView_ = std::make_shared<View>(Rect{});
  p.maskView_->setOpaque(false);
  // The table goes in before the gradient layers are added, so that they are drawn over the rows;
  // as children of the mask view, all are clipped by the same mask.
  p.maskView_->addSubview(p.tableView_);
  p.maskView_->setUserInteractionEnabled(true);

  p.topShadowLayer_ = std::make_shared<KVTFloorPickerGradientLayer>();
  p.topShadowLayer_->locations = {0, 0.7, 1};
  p.bottomShadowLayer_ = std::make_shared<KVTFloorPickerGradientLayer>();
  p.bottomShadowLayer_->locations = {0, 0.3, 1};
  for (const auto& layer : {p.topShadowLayer_, p.bottomShadowLayer_}) {
    layer->setCornerRadius(kCornerRadius);
    p.maskView_->layer()->addSublayer(layer);
  }
  // There is no container yet, so this first call resolves the light style. The traits handler set
  // below calls it again when the interface style changes.
  p.updateShadowColors();

  p.containerView_ = KVTFloorPickerContainerView::initWithBackgroundImage(
      std::move(backgroundImage), p.maskView_, p.topShadowLayer_, p.bottomShadowLayer_,
      p.tableView_, p.rowHeight_, transitionDuration);
  // The controller holds the container and the container holds this handler, so a strong capture
  // would keep both alive for good.
  p.containerView_->setTraitsChangedHandler([weak = std::weak_ptr<KVTFloorPickerViewController>(
                                                 picker)](const ui::TraitCollection* previous) {
    auto self = weak.lock();
    if (self == nullptr) return;
    const auto now = self->containerView_->traitCollection();
    if (previous == nullptr || now == nullptr ||
        previous->userInterfaceStyle() != now->userInterfaceStyle()) {
      self->updateShadowColors();
    }
  });
  p.containerView_->addSubview(p.maskView_);
  p.containerView_->setFrame(p.tableView_->frame());
  p.containerView_->setUserInteractionEnabled(true);
  p.containerView_->setOpaque(false);
  p.setView(p.containerView_);
  p.tableView_->reloadData();
  // Comes after reloadData, since the row to select must exist in the table.
  p.updateSelection();
  return picker;
}

KVTFloorPickerViewController::~KVTFloorPickerViewController() {
  // Unregisters by raw pointer, as no shared pointer to this object can be had during destruction.
  // The state is held weakly and may be gone first.
  if (auto state = indoorState_.lock()) state->removeActiveLevelChangeListener(this);
}

KVTFeatureID KVTFloorPickerViewController::buildingID() const {
  return building_ != nullptr ? building_->indoorID() : kKVTFeatureIDInvalid;
}

int64_t KVTFloorPickerViewController::numRows() const {
  if (building_ == nullptr) return 0;
  const auto levels = static_cast<int64_t>(building_->levels().size());
  return building_->isUnderground() ? levels + 1 : levels;
}

uint64_t KVTFloorPickerViewController::levelIndexOfID(KVTFeatureID level) const {
  return building_ != nullptr ? building_->levelIndexForIndoorID(level) : kNotFound;
}

// Inverse of rowIndexToActivate. An underground building with 3 levels has 4 rows: row 0 has no
// level, and rows 1 to 3 stand for levels 0 to 2. Otherwise the row is the level index, with no
// upper bound check, so callers compare it with the number of levels.
uint64_t KVTFloorPickerViewController::levelIndexFromCellIndex(int64_t row) const {
  if (building_ == nullptr || row < 0) return kNotFound;
  if (!building_->isUnderground()) return static_cast<uint64_t>(row);
  return row == 0 ? kNotFound : static_cast<uint64_t>(row - 1);
}

int64_t KVTFloorPickerViewController::rowIndexToActivate(uint64_t levelIndex) const {
  // Treating "no level" as -1 makes one formula serve both kinds of building. Underground it
  // becomes row 0, the row with the dash; elsewhere it stays -1, which updateSelection takes as
  // nothing to select.
  const int64_t index = levelIndex == kNotFound ? -1 : static_cast<int64_t>(levelIndex);
  return building_ != nullptr && building_->isUnderground() ? index + 1 : index;
}

double KVTFloorPickerViewController::heightThatFits(double available) const {
  double rows;
  // Quantized sizing allows whole rows only: with 150 points and 36 point rows it takes 4 rows,
  // 144 points, where the other branch takes 4.17 rows and keeps all 150. Both are limited by
  // kMaxNumRows and the actual row count, and both insets are added afterwards.
  if (quantizedSizing_) {
    rows = std::min<double>(kMaxNumRows, std::trunc(TruncatedRowCount(available, rowHeight_)));
    rows = std::min<double>(rows, static_cast<double>(numRows()));
  } else {
    rows = rowHeight_ > 0 && std::isfinite(available)
               ? std::min<double>(std::max(0.0, available) / rowHeight_, kMaxNumRows)
               : 0;
    rows = std::min<double>(rows, static_cast<double>(numRows()));
  }
  return rows * rowHeight_ + 2 * kCardInset;
}

void KVTFloorPickerViewController::setViewFrame(const Rect& frame) {
  view()->setFrame(frame);
  // Forces the layout now instead of at the next pass, so the choice between animated and
  // immediate layout is made for this very frame.
  view()->layoutIfNeeded();
}

void KVTFloorPickerViewController::updateSelection() {
  if (rowIndexToActivate_ < 0) return;
  tableView_->selectRow(rowIndexToActivate_, false, ui::TableViewScrollPosition::kMiddle);
  // A pending row is used up once, so a later viewWillAppear does not scroll the table back to it.
  rowIndexToActivate_ = -1;
}

void KVTFloorPickerViewController::viewWillAppear(bool) {
  updateSelection();
}

void KVTFloorPickerViewController::viewWillTransitionToSize(
    ui::Size, ui::ViewControllerTransitionCoordinator& coordinator) {
  // Must be set before the layout for the new size, which takes it as the duration of the clip
  // animation so that the card changes in time with the rotation.
  containerView_->setWillRotateDuration(coordinator.transitionDuration());
  coordinator.animateAlongsideTransition(
      nullptr, [weak = std::weak_ptr<KVTFloorPickerViewController>(
                    std::static_pointer_cast<KVTFloorPickerViewController>(shared_from_this()))] {
        // The gradients depend on the table's final height, so they are worked out again when the
        // transition completes. The weak pointer allows the controller to go away meanwhile.
        if (auto self = weak.lock()) self->recalculateShadowGradients();
      });
}

void KVTFloorPickerViewController::updateShadowColors() {
  const auto traits = containerView_ != nullptr ? containerView_->traitCollection() : nullptr;
  const auto background =
      traits != nullptr ? KVTFloorPickerBackgroundColor()->resolvedColorWithTraitCollection(*traits)
                        : KVTFloorPickerBackgroundColor()->resolvedColorWithTraitCollection(
                              *ui::TraitCollection::traitCollectionWithUserInterfaceStyle(
                                  ui::UserInterfaceStyle::kLight));
  topShadowLayer_->colors = {CardColorWithAlpha(background, 1), CardColorWithAlpha(background, 0.7),
                             CardColorWithAlpha(background, 0)};
  // The bottom gradient is the top one mirrored, opaque at the card's edge and clear towards the
  // rows. Its stops 0, 0.3, 1 mirror 0, 0.7, 1 in the same way, so both lists must change
  // together.
  bottomShadowLayer_->colors = {topShadowLayer_->colors.rbegin(), topShadowLayer_->colors.rend()};
}

void KVTFloorPickerViewController::recalculateShadowGradients() {
  const double y = tableView_->contentOffset().y;
  const double h = tableView_->bounds().size.height;
  const double content = tableView_->contentSize().height;
  platform::quartzcore::Transaction::begin();
  // Layer opacity would otherwise fade implicitly, and this runs on every scroll step.
  platform::quartzcore::Transaction::setAnimationDuration(0);
  // Opacity follows the scroll position, while layoutSubviews decides separately whether the
  // layers are hidden. With 216 points of rows in a 150 point table, the top gradient shows from
  // offset 10 and the bottom one up to offset 56, where 56 + 150 = 216 - 10.
  if (y < kGradientThreshold && topShadowLayer_->opacity() > 0) {
    topShadowLayer_->setOpacity(0);
  } else if (y >= kGradientThreshold && topShadowLayer_->opacity() == 0) {
    topShadowLayer_->setOpacity(1);
  }
  if (y + h > content - kGradientThreshold && bottomShadowLayer_->opacity() > 0) {
    bottomShadowLayer_->setOpacity(0);
  } else if (y + h <= content - kGradientThreshold && bottomShadowLayer_->opacity() == 0) {
    bottomShadowLayer_->setOpacity(1);
  }
  platform::quartzcore::Transaction::commit();
}

int64_t KVTFloorPickerViewController::tableViewNumberOfRows(ui::TableView&) {
  return numRows();
}

std::shared_ptr<ui::TableViewCell>
KVTFloorPickerViewController::tableViewCellForRow(ui::TableView& table, int64_t row) {
  // The cast is unchecked, so cells of another type must not be registered under this reuse
  // identifier.
  auto cell = std::static_pointer_cast<KVTFloorPickerCell>(
      table.dequeueReusableCell(KVTFloorPickerCell::kReuseIdentifier));
  if (cell == nullptr) {
    cell = std::make_shared<KVTFloorPickerCell>(font_);
    cell->setTextColors(textColor_, selectedTextColor_);
    auto selected = std::make_shared<View>(Rect{});
    selected->setOpaque(false);
    selected->setBackgroundColor(selectionColor_);
    cell->setSelectedBackgroundView(selected);
  }
  const uint64_t level = levelIndexFromCellIndex(row);
  // The building is not null here: without one numRows reports 0, and the table has no row to ask
  // for.
  const auto& levels = building_->levels();
  cell->floorLabel()->setText(level < levels.size() ? levels[level]->shortName()
                                                    : std::string(kNoLevelText));
  // Text and icon are set on every call, since a reused cell still carries those of its former
  // row; colours and selection background are the same for all rows and are set once.
  showIcon(*cell, row);
  return cell;
}

void KVTFloorPickerViewController::showIcon(KVTFloorPickerCell& cell, int64_t row) const {
  const uint64_t level = levelIndexFromCellIndex(row);
  const auto& levels = building_->levels();
  const bool shown = placemarkIconImage_ != nullptr && level < levels.size() &&
                     KVTFprintSetContains(placemarkIconLevelIDs_, levels[level]->indoorID());
  cell.setPlacemarkImage(shown ? placemarkIconImage_ : nullptr);
}

void KVTFloorPickerViewController::setPlacemarkIconLevelIDs(const KVTFprintSet& levelIDs) {
  // Icons on most rows would mark nothing.
  if (levelIDs.size() > static_cast<size_t>(std::floor(numRows() * 0.75))) return;
  placemarkIconLevelIDs_ = levelIDs;
  updateIcons();
}

void KVTFloorPickerViewController::updateIcons() {
  // Rows out of view need no update, as tableViewCellForRow sets their icon when they appear.
  for (const int64_t row : tableView_->visibleRows()) {
    if (auto cell = std::static_pointer_cast<KVTFloorPickerCell>(tableView_->cellForRow(row))) {
      showIcon(*cell, row);
    }
  }
}

double KVTFloorPickerViewController::tableViewHeightForRow(ui::TableView&, int64_t) {
  return rowHeight_;
}

void KVTFloorPickerViewController::tableViewDidSelectRow(ui::TableView&, int64_t row) {
  // Recorded before the state is told, so that the resulting change notification finds the same
  // index and returns without selecting the row again.
  activeLevelIndex_ = levelIndexFromCellIndex(row);
  auto state = indoorState_.lock();
  if (state == nullptr || building_ == nullptr) return;
  const auto& levels = building_->levels();
  // Also catches kNotFound, which must therefore compare above any level count. Returning here
  // means that the log callback runs only for a real level.
  if (activeLevelIndex_ >= levels.size()) {
    // Only deactivates an underground building.
    state->setActiveLevelID(kKVTFeatureIDInvalid, buildingID());
    return;
  }
  state->setActiveLevelID(levels[activeLevelIndex_]->indoorID(), buildingID());
  if (logCallback_) logCallback_();
}

void KVTFloorPickerViewController::scrollViewDidScroll(ui::TableView&) {
  recalculateShadowGradients();
}

void KVTFloorPickerViewController::indoorStateDidChangeActiveLevel(KVTIndoorState*,
                                                                   KVTFeatureID level,
                                                                   KVTFeatureID) {
  const uint64_t index = levelIndexOfID(level);
  if (index == activeLevelIndex_) return;
  activeLevelIndex_ = index;
  // When no level of this building is active, an underground building moves to its first row,
  // while another one gets -1 and keeps its highlighted row.
  rowIndexToActivate_ = rowIndexToActivate(index);
  updateSelection();
}
