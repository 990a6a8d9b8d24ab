/*
 * Decides how the sections of a collection view look and draws that look: stretchable background
 * images, divider layers, insets and the set of inlaid items. Section styles, fill colours and
 * accessories are asked of the weakly held delegate first and fall back to the controller's own
 * fields. Background images are drawn once per fill colour and shape and then kept, so setters for
 * values that go into those images drop the caches. Inlay changes update the set, then the layout,
 * and reach the delegate from the layout's completion.
 */
#include "ui/kits/viewkit/style_controller.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/uikit/collection_view_layout.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/trait_collection.h"
#include "platform/uikit/view.h"
#include "ui/kits/tokens/color_palette.h"
#include "ui/kits/viewkit/equality_helpers.h"
#include "ui/kits/viewkit/resources.h"

#include <algorithm>
#include <cmath>

namespace {

// The staggered appearance starts this long after it is begun.
constexpr double kAppearanceDelay = 0.1;

using platform::coregraphics::BitmapContext;
using platform::coregraphics::Path;
using platform::coregraphics::PathFillRule;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::uikit::Color;
using platform::uikit::EdgeInsets;

// Side, in points, of the square each background is drawn in. One small image serves cells of
// every size because it is stretched from its middle.
constexpr double kBackgroundSide = 44;

double MinX(const Rect& r) {
  return r.origin.x;
}
double MaxX(const Rect& r) {
  return r.origin.x + r.size.width;
}
double MidX(const Rect& r) {
  return r.origin.x + r.size.width / 2;
}
double MinY(const Rect& r) {
  return r.origin.y;
}
// Here y grows downward, so the largest y is the bottom edge.
double MaxY(const Rect& r) {
  return r.origin.y + r.size.height;
}
double MidY(const Rect& r) {
  return r.origin.y + r.size.height / 2;
}

// The x and y stops both outlines share: o moves the sides in by a pixel for cards and the
// top and bottom out, so the stroke of neighbouring elements meets exactly.
struct OutlineStops {
  // The first arc of each pair aims at x = tangent, and the outline passes between its upper and
  // lower half at y = middle. A 44 by 44 card at scale 2 gives left 0.5, right 43.5, tangent 22.5,
  // top -0.5, middle 21.5 and bottom 44.5.
  double left, right, tangent, top, middle, bottom;
};

OutlineStops StopsFor(const Rect& rect, bool isCard) {
  const double o = isCard ? KVTx_WDZCollectionViewStyleController::minPixelOffset() : 0;
  return {MinX(rect) + o, MaxX(rect) - o, MidX(rect) + o,
          MinY(rect) - o, MidY(rect) - o, MaxY(rect) + o};
}

// The arcs sit a point (not a pixel) inside the top and bottom stops.
void AddTopArcs(Path& path, const OutlineStops& s, double radius) {
  const double yt = s.top + 1;
  // Each call adds a straight line up to the start of its arc, so the current point has to be on
  // the left side below the corner. The second arc ends heading down the right side, and the
  // caller adds the rest of that side.
  path.addArcToPoint(nullptr, {s.left, yt}, {s.tangent, yt}, radius);
  path.addArcToPoint(nullptr, {s.right, yt}, {s.right, s.middle}, radius);
}

void AddBottomArcs(Path& path, const OutlineStops& s, double radius) {
  const double yb = s.bottom - 1;
  // Mirror image of the top: it expects the current point on the right side above the corner and
  // leaves the path heading up the left side.
  path.addArcToPoint(nullptr, {s.right, yb}, {s.tangent, yb}, radius);
  path.addArcToPoint(nullptr, {s.left, yb}, {s.left, s.middle}, radius);
}

// Builds the closed fill outline clockwise from the middle of the left side. Corners are rounded
// only at an end the element owns (isTop or isBottom) and only with isCard set; other ends run
// straight to the top or bottom stop so that neighbours join without a gap.
std::shared_ptr<Path> BackgroundPath(Rect rect, bool isTop, bool isBottom, bool isCard,
                                     double radius) {
  const OutlineStops s = StopsFor(rect, isCard);
  auto path = Path::create();
  path->moveToPoint(nullptr, {s.left, s.middle});
  if (isTop && isCard) {
    AddTopArcs(*path, s, radius);
  } else {
    path->addLineToPoint(nullptr, {s.left, s.top});
    path->addLineToPoint(nullptr, {s.right, s.top});
  }
  path->addLineToPoint(nullptr, {s.right, s.middle});
  if (isBottom && isCard) {
    AddBottomArcs(*path, s, radius);
  } else {
    path->addLineToPoint(nullptr, {s.right, s.bottom});
    path->addLineToPoint(nullptr, {s.left, s.bottom});
  }
  path->addLineToPoint(nullptr, {s.left, s.middle});
  path->closeSubpath();
  return path;
}

// Builds the stroke outline, which covers only the edges an element owns: a full frame for a lone
// element, three sides for a first or last one, and two separate side lines for one in the middle.
std::shared_ptr<Path> BorderPath(Rect rect, bool isTop, bool isBottom, bool isCard, double radius) {
  const OutlineStops s = StopsFor(rect, isCard);
  auto path = Path::create();
  if (isTop && isBottom) {
    path->moveToPoint(nullptr, {s.left, s.middle});
    AddTopArcs(*path, s, radius);
    path->addLineToPoint(nullptr, {s.right, s.middle});
    AddBottomArcs(*path, s, radius);
    path->addLineToPoint(nullptr, {s.left, s.middle});
  } else if (isTop) {
    path->moveToPoint(nullptr, {s.left, s.bottom});
    path->addLineToPoint(nullptr, {s.left, s.middle});
    AddTopArcs(*path, s, radius);
    path->addLineToPoint(nullptr, {s.right, s.bottom});
  } else if (isBottom) {
    path->moveToPoint(nullptr, {s.right, s.top});
    path->addLineToPoint(nullptr, {s.right, s.middle});
    AddBottomArcs(*path, s, radius);
    path->addLineToPoint(nullptr, {s.left, s.top});
  } else {
    path->moveToPoint(nullptr, {s.left, s.top});
    path->addLineToPoint(nullptr, {s.left, s.bottom});
    path->moveToPoint(nullptr, {s.right, s.top});
    path->addLineToPoint(nullptr, {s.right, s.bottom});
  }
  // For a first or last element this adds a line across the open end. The caller's rect and the
  // stops put that line beyond the image edge: a grouped first element at scale 2 closes at y =
  // 44.5 in a 44-point image, so no seam shows between cells.
  path->closeSubpath();
  return path;
}

// Black at a single-precision alpha widened to double.
std::shared_ptr<Color> BlackWithAlpha(float alpha) {
  // The float 0.05f arrives as about 0.0500000007, so comparing the stored alpha with the double
  // 0.05 would fail.
  return Color::colorWithWhite(0, alpha);
}

}  // namespace

// The controller has to live in a shared_ptr, because the animation code calls weak_from_this()
// and would otherwise get an empty pointer. The view is held weakly, so the controller doesn't
// keep it alive.
std::shared_ptr<KVTx_WDZCollectionViewStyleController>
KVTx_WDZCollectionViewStyleController::initWithCollectionView(
    std::weak_ptr<KVTx_WDZCollectionView> collectionView) {
  auto controller = std::make_shared<KVTx_WDZCollectionViewStyleController>();
  controller->collectionView_ = std::move(collectionView);
  return controller;
}

// The border starts out one device pixel wide, which is a third of a point at scale 3.
KVTx_WDZCollectionViewStyleController::KVTx_WDZCollectionViewStyleController()
    : collectionViewBackgroundColor_(KVTx_TQFResources::sharedInstance()->backgroundColor()),
      innerBackgroundColor_(Color::colorWithWhite(1, 1)),
      highlightedInnerGradientColors_(
          KVTx_TQFResources::sharedInstance()->gradientColorsForHighlight()),
      borderColor_(BlackWithAlpha(0.05f)),
      borderWidth_(1 / platform::uikit::Screen::mainScreen().scale()),
      shadowColor_(BlackWithAlpha(0.1f)),
      cellDividerColor_(KVTx_QNDTNonDynamicColorPaletteGrey300V052()) {}

// One device pixel in points: 0.5 at scale 2.
double KVTx_WDZCollectionViewStyleController::minPixelOffset() {
  return 1 / platform::uikit::Screen::mainScreen().scale();
}

// Packs the shape into one slot number: top 1, bottom 2, card 4, grouped 8, highlighted 16. The
// first element of a card section gets 5, a lone one 7. Plain sections share slot 0 whatever their
// position, because their background is the same square everywhere. Radius, border and shadow are
// not part of the key, so changing them requires clearing the caches.
int64_t KVTx_WDZCollectionViewStyleController::backgroundCacheKeyForCardStyle(bool card,
                                                                              bool grouped,
                                                                              bool top, bool bottom,
                                                                              bool highlighted) {
  if (!card && !grouped) return 0;
  return (card ? 4 : 0) + (grouped ? 8 : 0) + (top ? 1 : 0) + (bottom ? 2 : 0) +
         (highlighted ? 16 : 0);
}

std::shared_ptr<KVTx_WDZCollectionViewStyleController::BackgroundCache>
KVTx_WDZCollectionViewStyleController::cellBackgroundCache() {
  // A fresh table whose slots are all null, meaning not drawn yet.
  return std::make_shared<BackgroundCache>();
}

void KVTx_WDZCollectionViewStyleController::applyBackgroundPathToContext(BitmapContext& context,
                                                                         Rect rect, bool isTop,
                                                                         bool isBottom, bool isCard,
                                                                         double borderRadius,
                                                                         const Color& fill) {
  auto color = fill.CGColor();
  // A colour without a CGColor draws nothing; the context is left as it was.
  if (color == nullptr) return;
  context.fillPath(*BackgroundPath(rect, isTop, isBottom, isCard, borderRadius),
                   PathFillRule::kWinding, *color);
}

void KVTx_WDZCollectionViewStyleController::applyBorderPathToContext(
    BitmapContext& context, Rect rect, bool isTop, bool isBottom, bool isCard, double borderRadius,
    double lineWidth, const Color& stroke) {
  auto color = stroke.CGColor();
  if (color == nullptr) return;
  context.strokePath(*BorderPath(rect, isTop, isBottom, isCard, borderRadius), lineWidth, *color);
}

void KVTx_WDZCollectionViewStyleController::applyDividerPathToContext(BitmapContext& context,
                                                                      Rect bounds, bool isCard,
                                                                      double dividerHeight,
                                                                      EdgeInsets dividerInsets,
                                                                      const Color& stroke) {
  auto color = stroke.CGColor();
  if (color == nullptr) return;
  const double o = isCard ? minPixelOffset() : 0;
  // A stroke is centred on its path, so the line is raised by half its height to stay within the
  // bounds. With bounds 44 high and a divider of 0.5, y is 43.75 and the line covers 43.5 to 44.
  const double y = bounds.origin.y + bounds.size.height - dividerHeight / 2;
  auto path = Path::create();
  path->moveToPoint(nullptr, {bounds.origin.x + o + dividerInsets.left, y});
  path->addLineToPoint(nullptr, {bounds.origin.x + bounds.size.width - o - dividerInsets.right, y});
  path->closeSubpath();
  context.strokePath(*path, dividerHeight, *color);
}

// Returns the stretchable background for one element, or null when it should have none. The order
// matters: position and style first settle the shape and its slot, then the colour picks the cache
// table, and drawing happens only if that slot is empty. Failures return before the slot is
// filled, so a later call tries again.
std::shared_ptr<platform::uikit::Image>
KVTx_WDZCollectionViewStyleController::cellBackgroundImageWithStyleController(
    KVTx_WDZCollectionViewStyleController& s, uint64_t position, WDZIndexPath indexPath,
    uint64_t elementKind, const platform::uikit::TraitCollection* traits) {
  const int64_t section = indexPath.section;
  const bool card = s.isCardStyleAtSectionIndex(section);
  const bool grouped = s.isGroupedStyleAtSectionIndex(section);
  const bool grid = s.cellLayoutType_ == WDZCollectionViewCellLayoutTypeGrid;
  const bool framed = card || grouped;
  if (framed) {
    // Framed sections need the view's own background behind them, so each call for one sets it
    // again, even when the image comes from the cache.
    if (auto view = s.collectionView()) view->setBackgroundColor(s.collectionViewBackgroundColor_);
  }
  // In a grid each cell stands alone and owns both ends, whatever its position says. Outside a
  // grid a plain section never sets bottom.
  bool top = (position & WDZCollectionViewOrdinalPositionTop) != 0 || grid;
  bool bottom = grid || (framed && (position & WDZCollectionViewOrdinalPositionBottom) != 0);
  const double radius = card ? s.borderRadius_ : 0;
  if (elementKind != WDZCollectionViewElementKindDecoration && grid) {
    // The section has one background for the whole grid, so single cells must not paint their own
    // on top of it.
    if (s.shouldShowGridBackgroundAtSection(section)) return nullptr;
    top = bottom = true;
  }
  const bool header = elementKind == WDZCollectionViewElementKindHeader;
  const bool footer = elementKind == WDZCollectionViewElementKindFooter;
  if (header &&
      s.sectionHeaderStyleAtSection(section) == WDZCollectionViewSectionElementStyleDetached) {
    return nullptr;
  }
  if (footer &&
      s.sectionFooterStyleAtSection(section) == WDZCollectionViewSectionElementStyleDetached) {
    return nullptr;
  }
  if (!header && !footer && elementKind != WDZCollectionViewElementKindDecoration &&
      s.sectionItemStyleAtIndexPath(indexPath) == WDZCollectionViewSectionElementStyleDetached) {
    return nullptr;
  }
  const int64_t key = backgroundCacheKeyForCardStyle(card, grouped, top, bottom, false);
  // The key indexes the table directly, so one outside its slots must stop here.
  if (key < 0 || key >= kBackgroundCacheSlots) return nullptr;

  std::shared_ptr<const Color> color = s.innerBackgroundColorAtIndexPath(indexPath, header, footer);
  // Colours are compared after resolving, so a dynamic colour gets one cache entry for its light
  // value and another for its dark one. Comparing unresolved colours could hand a light image to a
  // dark view.
  if (color != nullptr && traits != nullptr)
    color = color->resolvedColorWithTraitCollection(*traits);
  if (color == nullptr) return nullptr;

  // A linear search by colour value, not by pointer, so equal colours from different objects share
  // one table.
  auto entry = std::find_if(
      s.cellBackgroundCaches_.begin(), s.cellBackgroundCaches_.end(),
      [&](const CacheEntry& e) { return ZJCSAreColorsEqual(e.color.get(), color.get()); });
  if (entry == s.cellBackgroundCaches_.end()) {
    s.cellBackgroundCaches_.push_back({color, cellBackgroundCache()});
    entry = s.cellBackgroundCaches_.end() - 1;
  }
  // A reference into the table: filling it at the end is what stores the image. Nothing may add to
  // or clear the caches in between.
  std::shared_ptr<platform::uikit::Image>& slot = (*entry->images)[key];
  if (slot != nullptr) return slot;

  auto image_context =
      platform::uikit::GraphicsImageContext::begin({kBackgroundSide, kBackgroundSide}, false, 0);
  if (image_context == nullptr) return nullptr;
  BitmapContext& context = image_context->context();
  context.clearRect({{0, 0}, {kBackgroundSide, kBackgroundSide}});

  Rect shape{{0, 0}, {kBackgroundSide, kBackgroundSide}};
  context.saveGState();
  // The shadow needs room inside the image, so the shape shrinks by the shadow width at the ends
  // the element owns, and for cards at the sides too. With a width of 1.5 a lone card is drawn at
  // (1.5, 1.5), 41 by 41.
  if (s.drawShadowForCellWithIsCardStye(card, grouped, false)) {
    const double sw = s.shadowWidth_;
    if (card) shape = {{sw, 0}, {kBackgroundSide - 2 * sw, kBackgroundSide}};
    if (top)
      shape = {{shape.origin.x, shape.origin.y + sw}, {shape.size.width, shape.size.height - sw}};
    if (bottom) shape.size.height -= sw;
    // Where the card continues into the next element no shadow may show: the path reaches
    // past the image there.
    Rect path_rect = shape;
    // With a shadow width of 1.5, a first card element has a shape from y = 1.5 to 44, and its
    // path runs on to 45.5. The shadow of the lower edge falls outside the image.
    if (!top)
      path_rect = {{path_rect.origin.x, path_rect.origin.y - sw},
                   {path_rect.size.width, path_rect.size.height + sw}};
    if (!bottom) path_rect.size.height += sw;
    // Grouped sections take the card outline as well, but with radius 0, so their corners stay
    // square.
    std::shared_ptr<Path> path = BackgroundPath(path_rect, top, bottom, framed, radius);
    if (auto shadow = s.shadowColor_ != nullptr ? s.shadowColor_->CGColor() : nullptr) {
      // The shadow goes down first and the fill then covers the part of it that lies under the
      // shape.
      context.fillPathShadow(*path, PathFillRule::kWinding, s.shadowOffset_, sw, *shadow);
    }
    if (auto fill = color->CGColor()) context.fillPath(*path, PathFillRule::kWinding, *fill);
  } else {
    applyBackgroundPathToContext(context, shape, top, bottom, framed, radius, *color);
  }
  context.restoreGState();

  if (framed && s.borderColor_ != nullptr) {
    const double o = minPixelOffset();
    // Grows the shape by a pixel on each side. For cards the stops take that pixel back at the
    // sides: at scale 2 a shape at (1.5, 1.5), 41 by 41, gives sides at 1.5 and 42.5, right on the
    // fill's edge. Grouped sections get no pixel back, so their side lines fall outside the image
    // and only the horizontal ones show.
    const Rect border{{shape.origin.x - o, shape.origin.y - o},
                      {shape.size.width + 2 * o, shape.size.height + 2 * o}};
    context.saveGState();
    applyBorderPathToContext(context, border, top, bottom, card, radius, s.borderWidth_,
                             *s.borderColor_);
    context.restoreGState();
  }

  std::shared_ptr<platform::uikit::Image> drawn = image_context->imageFromCurrentImageContext();
  if (drawn == nullptr) return nullptr;
  slot = resizableImage(drawn);
  return slot;
}

// Caps of half the size, rounded down, keep the corners undistorted: a 44-point image gets 22 on
// each side. Only the middle is stretched to the cell's size.
std::shared_ptr<platform::uikit::Image> KVTx_WDZCollectionViewStyleController::resizableImage(
    const std::shared_ptr<platform::uikit::Image>& image) {
  if (image == nullptr) return nullptr;
  const platform::coregraphics::Size size = image->size();
  const double cap_v = std::floor(size.height / 2);
  const double cap_h = std::floor(size.width / 2);
  return image->resizableImageWithCapInsets({cap_v, cap_h, cap_v, cap_h});
}

WDZCollectionViewCellDividerStyle
KVTx_WDZCollectionViewStyleController::cellDividerStyleAtSectionIndex(int64_t section) const {
  auto delegate = delegate_.lock();
  if (delegate == nullptr) return cellDividerStyle_;
  // The temporary shared pointer lives until the end of the full expression, so the view can't go
  // away during the delegate call. A missing answer falls back to the controller's own style.
  return delegate->cellDividerStyleForSection(collectionView().get(), section)
      .value_or(cellDividerStyle_);
}

bool KVTx_WDZCollectionViewStyleController::isCellDividerVisibleAtSectionIndex(
    int64_t section) const {
  return cellDividerStyleAtSectionIndex(section) != WDZCollectionViewCellDividerStyleNone;
}

EdgeInsets
KVTx_WDZCollectionViewStyleController::cellDividerInsetsAtSectionIndex(int64_t section) const {
  return edgeInsetsForCellDividerStyleInsets(
      cellDividerStyleInsetsWithDelegateOverrideForSection(section));
}

EdgeInsets KVTx_WDZCollectionViewStyleController::backgroundImageViewOutsetsForCellWithAttribute(
    const platform::uikit::CollectionViewLayoutAttributes& attribute,
    uint64_t sectionOrdinalPosition) const {
  return backgroundImageViewOutsetsForCell(attribute.indexPath.section, sectionOrdinalPosition,
                                           false);
}

// Footers never get a divider, and a few refusals come before the style rules. With style 0 in a
// framed section of a header and three items, the header and items 0 and 1 get one; item 2,
// flagged as the bottom, doesn't, because the frame already ends there.
bool KVTx_WDZCollectionViewStyleController::allowDividerAtIndexPath(WDZIndexPath indexPath,
                                                                    uint64_t position,
                                                                    uint64_t elementKind) const {
  const int64_t section = indexPath.section;
  const uint64_t style = cellDividerStyleAtSectionIndex(section);
  const bool bottom = (position & WDZCollectionViewOrdinalPositionBottom) != 0;
  const bool header = elementKind == WDZCollectionViewElementKindHeader;
  const bool framed = isCardStyleAtSectionIndex(section) || isGroupedStyleAtSectionIndex(section);
  auto view = collectionView();
  const int64_t items = view != nullptr ? view->numberOfItemsInSection(section) : 0;
  // A header counts as the last element when its section has no items, since nothing but a footer
  // can follow it.
  const bool last = (!header && indexPath.item == items - 1) || (header && items == 0);
  if (elementKind == WDZCollectionViewElementKindFooter) return false;
  if (header && style == 2) return false;
  // Style 4 leaves out the line between the last item and whatever still follows it in the
  // section.
  if (style == 4 && last && !bottom) return false;
  if (header &&
      sectionHeaderStyleAtSection(section) == WDZCollectionViewSectionElementStyleDetached) {
    return false;
  }
  switch (style) {
  case 1: {
    // Style 1 separates sections. In a frame the border already does that, so only a header with
    // content below it gets a line. Elsewhere headers and section ends get one, except in the
    // final section.
    if (framed) return !bottom && header;
    const int64_t sections = view != nullptr ? view->numberOfSections() : 0;
    return section != sections - 1 && (bottom || header);
  }
  case 3:
    // Style 3 draws a single line, below the last item and only if something follows it in the
    // section.
    return !bottom && last;
  case 5:
    return !bottom && !header;
  case 6:
    return !bottom;
  case 7:
    return bottom && !header;
  case WDZCollectionViewCellDividerStyleNone:
    return false;
  default:  // 0, 2, 4 and values above 8
    return !(bottom && framed);
  }
}

// Builds a separate layer for the divider at the bottom edge of the cell, or null when the rules
// allow none. Being its own layer, it never enters the cached background images.
std::shared_ptr<platform::quartzcore::ShapeLayer>
KVTx_WDZCollectionViewStyleController::dividerLineWithStyleController(
    const KVTx_WDZCollectionViewStyleController& s, Rect cellBounds, uint64_t position,
    WDZIndexPath indexPath, uint64_t elementKind) {
  if (!s.allowDividerAtIndexPath(indexPath, position, elementKind)) return nullptr;
  EdgeInsets insets = s.cellDividerInsetsAtSectionIndex(indexPath.section);
  auto owner = s.collectionView();
  const auto* owner_view = dynamic_cast<const platform::uikit::View*>(owner.get());
  // The view's own direction decides if there is a view; without one the app-wide direction does.
  // The insets are given for left to right, so a left inset of 72 moves to the right side in a
  // mirrored layout.
  if (owner_view != nullptr ? KVTx_tqf_shouldRelayoutSubviewsForRTL(*owner_view)
                            : KVTx_TQFShouldLayoutForRTL()) {
    std::swap(insets.left, insets.right);
  }
  // The divider height counts device pixels here: a height of 1 at scale 3 is a line a third of a
  // point thick.
  const double width = s.cellDividerHeight_ / platform::uikit::Screen::mainScreen().scale();
  const double y = MaxY(cellBounds) - width / 2;
  auto path = Path::create();
  path->moveToPoint(nullptr, {MinX(cellBounds) + insets.left, y});
  path->addLineToPoint(nullptr, {MaxX(cellBounds) - insets.right, y});
  auto layer = platform::quartzcore::ShapeLayer::create();
  layer->setPath(path);
  layer->setStrokeColor(s.cellDividerColor_ != nullptr ? s.cellDividerColor_->CGColor() : nullptr);
  layer->setLineWidth(width);
  return layer;
}

// How far the background reaches beyond the cell to leave room for the shadow; zero when no shadow
// is drawn. The result is in the order top, left, bottom, right.
EdgeInsets KVTx_WDZCollectionViewStyleController::backgroundImageViewOutsetsForCell(
    int64_t section, uint64_t position, bool highlighted) const {
  const bool card = isCardStyleAtSectionIndex(section);
  if (!drawShadowForCellWithIsCardStye(card, isGroupedStyleAtSectionIndex(section), highlighted)) {
    return {};
  }
  const double scale = platform::uikit::Screen::mainScreen().scale();
  const double third = static_cast<float>(4.0 / 3.0);
  // At scale 3 all sides use 4/3 of a point, which is four pixels; at scale 2 they use 1.5, three
  // pixels. Scale 1 uses 1 vertically and 2 horizontally. The limits 1.1 and 2.1 avoid comparing
  // scales for equality.
  const double v = scale > 2.1 ? third : scale > 1.1 ? 1.5 : 1;
  double h = scale > 2.1 ? third : scale > 1.1 ? 1.5 : 2;
  if (!card) h = 0;
  // The position is compared as a whole, not bit by bit, so an element that is both top and bottom
  // reaches the default and gets room on all sides. Sides shared with a neighbour get none.
  switch (position) {
  case WDZCollectionViewOrdinalPositionTop:
    return {v, h, 0, h};
  case WDZCollectionViewOrdinalPositionMiddle:
    return {0, h, 0, h};
  case WDZCollectionViewOrdinalPositionBottom:
    return {0, h, v, h};
  default:
    return {v, h, v, h};
  }
}

// The delegate's answer for the section replaces the controller's style. The card-when-editing
// style counts as a card only while the view is editing, so the result can change without a setter
// being called.
bool KVTx_WDZCollectionViewStyleController::isCardStyleAtSectionIndex(int64_t section) const {
  uint64_t style = cellStyle_;
  auto view = collectionView();
  if (auto delegate = delegate_.lock()) {
    style = delegate->cellStyleForSection(view.get(), section).value_or(style);
  }
  if (style == WDZCollectionViewCellStyleCard) return true;
  if (style == WDZCollectionViewCellStyleCardWhenEditing)
    return view != nullptr && view->isEditing();
  return false;
}

bool KVTx_WDZCollectionViewStyleController::isGroupedStyleAtSectionIndex(int64_t section) const {
  uint64_t style = cellStyle_;
  if (auto delegate = delegate_.lock()) {
    style = delegate->cellStyleForSection(collectionView().get(), section).value_or(style);
  }
  return style == WDZCollectionViewCellStyleGrouped;
}

// Looks at the controller's own cell style only; the section number and the delegate's answers
// play no part. Cards share one background only when no padding separates the cells.
bool KVTx_WDZCollectionViewStyleController::shouldShowGridBackgroundAtSection(int64_t) const {
  return cellLayoutType_ == WDZCollectionViewCellLayoutTypeGrid &&
         (cellStyle_ == WDZCollectionViewCellStyleGrouped ||
          (cellStyle_ == WDZCollectionViewCellStyleCard && gridPadding_ == 0));
}

// A highlighted cell has no shadow, which also makes its background outsets zero.
bool KVTx_WDZCollectionViewStyleController::drawShadowForCellWithIsCardStye(
    bool card, bool grouped, bool highlighted) const {
  return (card || grouped) && shadowWidth_ > 0 && !highlighted;
}

uint64_t KVTx_WDZCollectionViewStyleController::sectionHeaderStyleAtSection(int64_t section) const {
  auto delegate = delegate_.lock();
  if (delegate == nullptr) return sectionHeaderStyle_;
  return delegate->headerStyleForSection(collectionView().get(), section)
      .value_or(sectionHeaderStyle_);
}

uint64_t KVTx_WDZCollectionViewStyleController::sectionFooterStyleAtSection(int64_t section) const {
  auto delegate = delegate_.lock();
  if (delegate == nullptr) return sectionFooterStyle_;
  return delegate->footerStyleForSection(collectionView().get(), section)
      .value_or(sectionFooterStyle_);
}

uint64_t
KVTx_WDZCollectionViewStyleController::sectionItemStyleAtIndexPath(WDZIndexPath indexPath) const {
  auto delegate = delegate_.lock();
  if (delegate == nullptr) return sectionItemStyle_;
  return delegate->itemStyleAtIndexPath(collectionView().get(), indexPath)
      .value_or(sectionItemStyle_);
}

uint64_t
KVTx_WDZCollectionViewStyleController::cellDividerStyleInsetsWithDelegateOverrideForSection(
    int64_t section) const {
  auto delegate = delegate_.lock();
  if (delegate == nullptr) return cellDividerStyleInsets_;
  return delegate->cellDividerStyleInsetsForSection(collectionView().get(), section)
      .value_or(cellDividerStyleInsets_);
}

// Picks the fill for a header, a footer or an item. The delegate is skipped when both flags are
// set, and a null answer means the controller's inner background colour.
std::shared_ptr<const Color> KVTx_WDZCollectionViewStyleController::innerBackgroundColorAtIndexPath(
    WDZIndexPath indexPath, bool isSectionHeader, bool isSectionFooter) const {
  auto delegate = delegate_.lock();
  std::shared_ptr<Color> answer;
  if (delegate != nullptr && !(isSectionHeader && isSectionFooter)) {
    KVTx_WDZCollectionView* view = collectionView().get();
    if (isSectionHeader) {
      answer = delegate->innerBackgroundColorForHeaderAtSection(view, indexPath.section);
    } else if (isSectionFooter) {
      answer = delegate->innerBackgroundColorForFooterAtSection(view, indexPath.section);
    } else {
      answer = delegate->innerBackgroundColorAtIndexPath(view, indexPath);
    }
  }
  return answer != nullptr ? answer : innerBackgroundColor_;
}

uint64_t
KVTx_WDZCollectionViewStyleController::accessoryTypeAtIndexPath(WDZIndexPath indexPath) const {
  auto delegate = delegate_.lock();
  if (delegate == nullptr) return accessoryType_;
  return delegate->accessoryTypeAtIndexPath(collectionView().get(), indexPath)
      .value_or(accessoryType_);
}

uint64_t
KVTx_WDZCollectionViewStyleController::headerAccessoryTypeAtSection(int64_t section) const {
  auto delegate = delegate_.lock();
  if (delegate == nullptr) return headerAccessoryType_;
  return delegate->accessoryTypeForHeaderAtSection(collectionView().get(), section)
      .value_or(headerAccessoryType_);
}

uint64_t
KVTx_WDZCollectionViewStyleController::footerAccessoryTypeAtSection(int64_t section) const {
  auto delegate = delegate_.lock();
  if (delegate == nullptr) return footerAccessoryType_;
  return delegate->accessoryTypeForFooterAtSection(collectionView().get(), section)
      .value_or(footerAccessoryType_);
}

EdgeInsets
KVTx_WDZCollectionViewStyleController::accessoryInsetsAtIndexPath(WDZIndexPath indexPath) const {
  std::optional<EdgeInsets> answer;
  if (auto delegate = delegate_.lock()) {
    answer = delegate->accessoryInsetsAtIndexPath(collectionView().get(), indexPath);
  }
  return safeAreaAdjustedInsetsForInsets(answer.value_or(accessoryInsets_));
}

// Headers and footers have no default insets of their own: without an answer from the delegate
// they use the same ones as items.
EdgeInsets
KVTx_WDZCollectionViewStyleController::headerAccessoryInsetsAtSection(int64_t section) const {
  std::optional<EdgeInsets> answer;
  if (auto delegate = delegate_.lock()) {
    answer = delegate->accessoryInsetsForHeaderAtSection(collectionView().get(), section);
  }
  return safeAreaAdjustedInsetsForInsets(answer.value_or(accessoryInsets_));
}

EdgeInsets
KVTx_WDZCollectionViewStyleController::footerAccessoryInsetsAtSection(int64_t section) const {
  std::optional<EdgeInsets> answer;
  if (auto delegate = delegate_.lock()) {
    answer = delegate->accessoryInsetsForFooterAtSection(collectionView().get(), section);
  }
  return safeAreaAdjustedInsetsForInsets(answer.value_or(accessoryInsets_));
}

// Adds the safe area at the left and right only, since accessories sit at the sides. The insets
// stay unchanged when the option is off or the view is gone.
EdgeInsets
KVTx_WDZCollectionViewStyleController::safeAreaAdjustedInsetsForInsets(EdgeInsets insets) const {
  if (!insetsContentViewsToSafeArea_) return insets;
  if (auto view = collectionView()) {
    const EdgeInsets safe = view->safeAreaInsets();
    insets.left += safe.left;
    insets.right += safe.right;
  }
  return insets;
}

void KVTx_WDZCollectionViewStyleController::setInsetsContentViewsToSafeArea(bool inset) {
  insetsContentViewsToSafeArea_ = inset;
  auto view = collectionView();
  // With kAlways the collection view already moves its content into the safe area, and the content
  // views would then be inset twice. Turning the option off again doesn't bring kAlways back.
  if (inset && view != nullptr &&
      view->contentInsetAdjustmentBehavior() == WDZContentInsetAdjustmentBehavior::kAlways) {
    view->setContentInsetAdjustmentBehavior(WDZContentInsetAdjustmentBehavior::kAutomatic);
  }
}

void KVTx_WDZCollectionViewStyleController::applyInlayToItemAtIndexPath(WDZIndexPath indexPath,
                                                                        bool animated) {
  if (!allowsItemInlay_) return;
  // In single mode the old inlay goes first, with its own layout update and report. With A inlaid,
  // applying B reports the removal of A and then the application of B. The loop walks the returned
  // list, not the set that each removal erases from.
  if (!allowsMultipleItemInlays_) {
    for (const WDZIndexPath& inlaid : indexPathsForInlaidItems()) {
      removeInlayFromItemAtIndexPath(inlaid, animated);
    }
  }
  inlaidIndexPathSet_.insert(indexPath);
  updateThenReport(animated, {indexPath}, true);
}

void KVTx_WDZCollectionViewStyleController::removeInlayFromItemAtIndexPath(WDZIndexPath indexPath,
                                                                           bool animated) {
  inlaidIndexPathSet_.erase(indexPath);
  updateThenReport(animated, {indexPath}, false);
}

void KVTx_WDZCollectionViewStyleController::applyInlayToAllItemsAnimated(bool animated) {
  // Needs both permissions; otherwise nothing changes and nothing is reported.
  if (!allowsItemInlay_ || !allowsMultipleItemInlays_) return;
  auto view = collectionView();
  std::vector<WDZIndexPath> all =
      view != nullptr ? view->allIndexPaths() : std::vector<WDZIndexPath>{};
  inlaidIndexPathSet_ = {all.begin(), all.end()};
  updateThenReport(animated, std::move(all), true);
}

void KVTx_WDZCollectionViewStyleController::removeInlayFromAllItemsAnimated(bool animated) {
  // The list has to be taken before the set is cleared, or the delegate would be told that nothing
  // was removed.
  std::vector<WDZIndexPath> removed = indexPathsForInlaidItems();
  inlaidIndexPathSet_.clear();
  updateThenReport(animated, std::move(removed), false);
}

// Inlays every item again, for example after the items have changed. If inlays or multiple inlays
// aren't allowed, the set just ends up empty, with no layout update and no report.
void KVTx_WDZCollectionViewStyleController::resetIndexPathsForInlaidItems() {
  inlaidIndexPathSet_.clear();
  applyInlayToAllItemsAnimated(false);
}

// Carries the changed index paths along to the layout's completion, so the delegate hears of them
// only after the update. Without a collection view the completion never runs: the set has changed
// but no report follows.
void KVTx_WDZCollectionViewStyleController::updateThenReport(bool animated,
                                                             std::vector<WDZIndexPath> changed,
                                                             bool applied) {
  // The controller may be gone by the time a layout animation ends.
  std::weak_ptr<KVTx_WDZCollectionViewStyleDelegate> delegate = delegate_;
  std::weak_ptr<KVTx_WDZCollectionView> weak_view = collectionView_;
  updateLayoutAnimated(
      animated, [delegate, weak_view, changed = std::move(changed), applied](bool) {
        auto listener = delegate.lock();
        if (listener == nullptr) return;
        if (applied) {
          // The view is locked again for the call. If it has gone by then, the delegate gets a
          // null view but still the index paths.
          listener->didApplyInlayToItemAtIndexPaths(weak_view.lock().get(), changed);
        } else {
          listener->didRemoveInlayFromItemAtIndexPaths(weak_view.lock().get(), changed);
        }
      });
}

void KVTx_WDZCollectionViewStyleController::beginCellAppearanceAnimation() {
  // The layout asks for the start once per pass over its elements, and a layout may make
  // several passes before the main queue runs: a second start, with the first one's animation
  // under way and nothing left to move, would animate nothing, and its completion would spend
  // the request while the cells still fade in.
  if (!shouldAnimateCellsOnAppearance_ || !willAnimateCellsOnAppearance_) return;
  // Cleared before the animation starts, so that a further layout pass returns at the check above.
  // The other flag stays set until the completion and marks the cells as still fading in.
  willAnimateCellsOnAppearance_ = false;
  std::weak_ptr<KVTx_WDZCollectionViewStyleController> self = weak_from_this();
  platform::uikit::View::animateWithDuration(
      animateCellsOnAppearanceDuration(), kAppearanceDelay, 0, [this] { updateAnimated(true); },
      [self](bool) {
        if (auto controller = self.lock()) controller->shouldAnimateCellsOnAppearance_ = false;
      });
}

// Brings the layout up to date in one of two ways: an empty batch update, which lets the
// collection view animate to the new layout, or a direct swap to a copy of the layout. The
// completion may be empty. With no view it is dropped without being called.
void KVTx_WDZCollectionViewStyleController::updateLayoutAnimated(
    bool animated, std::function<void(bool)> completion) {
  auto view = collectionView();
  if (view == nullptr) return;
  if (animated) {
    view->performEmptyBatchUpdates([completion = std::move(completion)](bool finished) {
      if (completion) completion(finished);
    });
    return;
  }
  invalidateLayoutForStyleChange();
  std::weak_ptr<KVTx_WDZCollectionViewStyleController> self = weak_from_this();
  // The caller's completion runs before the invalidation flag is reset. The controller is captured
  // weakly because the swap may finish after it has gone.
  view->replaceLayoutWithCopy([self, completion = std::move(completion)](bool finished) {
    if (completion) completion(finished);
    if (auto controller = self.lock()) controller->shouldInvalidateLayout_ = false;
  });
}

// The margin around a section. Framed sections get 8 at the outer ends and 4 where two meet, so
// the gap between neighbours is 4 + 4 = 8. Plain sections get none.
EdgeInsets KVTx_WDZCollectionViewStyleController::insetsAtSectionIndex(int64_t section) const {
  EdgeInsets insets;
  auto view = collectionView();
  const bool card = isCardStyleAtSectionIndex(section);
  if (card) {
    insets.left = insets.right = 8;
    if (view != nullptr &&
        view->contentInsetAdjustmentBehavior() == WDZContentInsetAdjustmentBehavior::kAlways) {
      const EdgeInsets safe = view->safeAreaInsets();
      // With kAlways the view already insets by the safe area, so only the missing part of the 8
      // is added: a safe area of 5 leaves 3, and one of 44 leaves 0.
      insets.left = std::max(8 - safe.left, 0.0);
      insets.right = std::max(8 - safe.right, 0.0);
    }
  }
  if (card || isGroupedStyleAtSectionIndex(section)) {
    const int64_t sections = view != nullptr ? view->numberOfSections() : 0;
    insets.top = section == 0 ? 8 : 4;
    insets.bottom = section == sections - 1 ? 8 : 4;
  }
  return insets;
}

EdgeInsets KVTx_WDZCollectionViewStyleController::contentViewInsetsForCellWithAttribute(
    const KVTx_WDZCollectionViewLayoutAttributes&) const {
  auto view = collectionView();
  if (!insetsContentViewsToSafeArea_ || view == nullptr) return {};
  const EdgeInsets safe = view->safeAreaInsets();
  return {0, safe.left, 0, safe.right};
}

// The width left for one cell after content insets and section margins. A 375-point view with a
// card section and no content insets gives 359; a grid of two columns with a padding of 9 gives
// (359 - 9) / 2 = 175. Without a view the width is 0.
double KVTx_WDZCollectionViewStyleController::cellWidthAtSectionIndex(int64_t section) const {
  auto view = collectionView();
  if (view == nullptr) return 0;
  const EdgeInsets content =
      view->contentInsetAdjustmentBehavior() == WDZContentInsetAdjustmentBehavior::kAlways
          ? view->adjustedContentInset()
          : view->contentInset();
  const EdgeInsets section_insets = insetsAtSectionIndex(section);
  double width = view->bounds().size.width - content.left - content.right - section_insets.left -
                 section_insets.right;
  if (cellLayoutType_ == WDZCollectionViewCellLayoutTypeGrid) {
    // A column count of 0 or less is taken as 1, which also keeps the division valid.
    const int64_t columns = std::max<int64_t>(gridColumnCount_, 1);
    width =
        (width - gridPadding_ * static_cast<double>(columns - 1)) / static_cast<double>(columns);
  }
  return width;
}

// Turns the inset bits into distances; a stored inset of 0 or less means the default. Left alone
// gives 72 and right alone 16, but both together give 16 and 16. A stored left of 20 gives 20 in
// either case.
EdgeInsets
KVTx_WDZCollectionViewStyleController::edgeInsetsForCellDividerStyleInsets(uint64_t bits) const {
  const double l = cellDividerInsets_.left;
  const double r = cellDividerInsets_.right;
  EdgeInsets insets;
  if (bits & WDZCollectionViewCellDividerStyleInsetsLeft) insets.left = l > 0 ? l : 72;
  if (bits & WDZCollectionViewCellDividerStyleInsetsRight) insets.right = r > 0 ? r : 16;
  if (insets.left > 0 && insets.right > 0) {
    insets.left = l > 0 ? l : 16;
    insets.right = r > 0 ? r : 16;
  }
  return insets;
}

// Invalidates the layout for every style change; the cached images go too when the caller says
// they depend on the value.
void KVTx_WDZCollectionViewStyleController::styleChanged(bool clear_caches) {
  if (clear_caches) clearBackgroundCaches();
  invalidateLayoutForStyleChange();
}

// Setting an equal value does nothing. Colours are compared as pointers here, so a new object with
// the same colour still counts as a change.
#define KVT_STYLE_SETTER(Setter, field, Type, clear)                                               \
  void KVTx_WDZCollectionViewStyleController::Setter(Type value) {                                 \
    if (field == value) return;                                                                    \
    styleChanged(clear);                                                                           \
    field = std::move(value);                                                                      \
  }
// The last argument says whether the cached backgrounds are dropped. It is false for the divider
// settings, because the background images never contain dividers.
KVT_STYLE_SETTER(setSectionHeaderStyle, sectionHeaderStyle_, uint64_t, true)
KVT_STYLE_SETTER(setSectionItemStyle, sectionItemStyle_, uint64_t, true)
KVT_STYLE_SETTER(setSectionFooterStyle, sectionFooterStyle_, uint64_t, true)
KVT_STYLE_SETTER(setCellStyle, cellStyle_, uint64_t, true)
KVT_STYLE_SETTER(setInnerBackgroundColor, innerBackgroundColor_, std::shared_ptr<Color>, true)
KVT_STYLE_SETTER(setBorderColor, borderColor_, std::shared_ptr<Color>, true)
KVT_STYLE_SETTER(setBorderRadius, borderRadius_, double, true)
KVT_STYLE_SETTER(setBorderWidth, borderWidth_, double, true)
KVT_STYLE_SETTER(setShadowColor, shadowColor_, std::shared_ptr<Color>, true)
KVT_STYLE_SETTER(setShadowWidth, shadowWidth_, double, true)
KVT_STYLE_SETTER(setShadowOffset, shadowOffset_, platform::coregraphics::Size, true)
KVT_STYLE_SETTER(setCellDividerColor, cellDividerColor_, std::shared_ptr<Color>, false)
KVT_STYLE_SETTER(setCellDividerHeight, cellDividerHeight_, double, false)
KVT_STYLE_SETTER(setCellDividerStyle, cellDividerStyle_, uint64_t, false)
#undef KVT_STYLE_SETTER

void KVTx_WDZCollectionViewStyleController::setCollectionViewBackgroundColor(
    std::shared_ptr<Color> color) {
  // Takes effect on the view at once, without a layout pass. The stored colour is also set again
  // whenever a framed section asks for its background.
  collectionViewBackgroundColor_ = std::move(color);
  if (auto view = collectionView()) view->setBackgroundColor(collectionViewBackgroundColor_);
}

// Switches the fill between white and black and takes the matching highlight gradient. This
// replaces a fill set through setInnerBackgroundColor, but calling it with the current theme
// leaves such a fill alone. Going back to an earlier theme finds its images still in the cache.
void KVTx_WDZCollectionViewStyleController::setUsesDarkTheme(bool dark) {
  if (usesDarkTheme_ == dark) return;
  usesDarkTheme_ = dark;
  // A new fill colour gets its own cache table, so nothing is cleared here.
  innerBackgroundColor_ = Color::colorWithWhite(dark ? 0 : 1, 1);
  auto resources = KVTx_TQFResources::sharedInstance();
  highlightedInnerGradientColors_ =
      dark ? resources->gradientColorsForDarkHighlight() : resources->gradientColorsForHighlight();
}
