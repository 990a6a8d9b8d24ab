/*
 * Places every header, item and footer in one pass from top to bottom and answers attribute
 * queries from the stored result. Queries first prepare an invalid layout, then read the element
 * list, per-section indexes and running bottoms that the pass left behind. They return copies, so
 * a caller that changes its attributes leaves the stored ones alone. The content size is not
 * prepared on demand: it is whatever the last pass stored.
 */
#include "platform/uikit/collection_view_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace platform::uikit {

namespace {

// The comparisons are strict, so rectangles that only share an edge do not meet. The early exits
// in layoutAttributesForElementsInRect rely on the same strictness.
bool Intersects(const Rect& a, const Rect& b) {
  return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
         a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size == b.size;
}

}  // namespace

// Compares the base fields exactly, with no tolerance for rounding. A subclass that adds fields
// must override this for them to count.
bool CollectionViewLayoutAttributes::isEqual(const CollectionViewLayoutAttributes& other) const {
  return SameRect(frame, other.frame) && alpha == other.alpha && zIndex == other.zIndex &&
         hidden == other.hidden && transform == other.transform && indexPath == other.indexPath &&
         category == other.category && kind == other.kind;
}

void CollectionViewFlowLayout::prepareLayout() {
  CollectionView* view = collectionView();
  if (view == nullptr) {
    elements_.clear();
    sections_.clear();
    bottoms_.clear();
    content_size_ = {};
    // Leaves without markValid, so a layout that was invalid is tried again at the next query.
    return;
  }
  // Built aside: the sizing hooks may ask for attributes meanwhile and get the last layout's.
  std::vector<std::shared_ptr<CollectionViewLayoutAttributes>> elements;
  std::vector<SectionElements> sections;
  // Without this flag, a sizing hook that asks for attributes would re-enter prepareLayout through
  // prepareIfNeeded and recurse.
  preparing_ = true;
  const double width = view->bounds().size.width;
  prepared_width_ = width;
  const double scale = view->contentScaleFactor() > 0 ? view->contentScaleFactor() : 1;
  // Whether a line reaching `end` stays within `edge`, on the pixel grid.
  const auto fits = [scale](double end, double edge) {
    // At scale 2, an end of 320.1 against an edge of 320 compares 640 with 640 and fits; 320.3
    // rounds to 641 and does not.
    return std::round(end * scale) <= std::round(edge * scale);
  };
  double y = 0;
  std::vector<Size> line;
  for (int64_t s = 0; s < view->numberOfSections(); ++s) {
    // The reference stays good for the whole iteration because the vector grows only here.
    SectionElements& section = sections.emplace_back();
    auto add = [&](CollectionElementCategory category, const std::string& kind, IndexPath path,
                   Rect frame) {
      auto a = makeAttributes();
      a->category = category;
      a->kind = kind;
      a->indexPath = path;
      a->frame = frame;
      elements.push_back(std::move(a));
    };
    const double header =
        headerSizeForSection ? headerSizeForSection(s).height : headerReferenceSize.height;
    if (header > 0) {
      // The index is taken before add() appends the element; the other order would point one past
      // it.
      section.header = elements.size();
      add(CollectionElementCategory::kSupplementaryView, kSectionHeader, {s, 0},
          {{0, y}, {width, header}});
      y += header;
    }
    const double line_spacing =
        lineSpacingForSection ? lineSpacingForSection(s) : minimumLineSpacing;
    const double spacing = minimumInteritemSpacing;
    const EdgeInsets inset = insetForSection ? insetForSection(s) : sectionInset;
    // The insets count even for a section without items, which still takes up its top and bottom
    // inset.
    y += inset.top;
    const double left = inset.left;
    const double right_edge = width - inset.right;
    // A negative count becomes 0, since the loop bound and the later range checks depend on it.
    const int64_t count = std::max<int64_t>(view->numberOfItemsInSection(s), 0);
    section.firstItem = elements.size();
    section.items = count;
    // The gap of the section's last full line: a partial line after it keeps its columns.
    std::optional<double> full_gap;
    // The inner loop advances i. It takes at least one item per line, so this loop ends even when
    // an item is wider than the view.
    for (int64_t i = 0; i < count;) {
      // The items that fit on this line, the first whatever its width.
      line.clear();
      double used = 0;
      for (; i < count; ++i) {
        const Size size = sizeForItem ? sizeForItem({s, i}) : itemSize;
        const double needed = line.empty() ? size.width : used + spacing + size.width;
        // The item that did not fit stays at i and opens the next line, so sizeForItem is asked
        // for it a second time.
        if (!line.empty() && !fits(left + needed, right_edge)) break;
        used = needed;
        line.push_back(size);
      }
      // A line that wrapped is full, whatever the widths of its items and of the one that did
      // not fit. The section's last line is full when one more item as wide as its last would
      // not fit: so a grid whose items make a single line still keeps its columns.
      const bool wrapped = i < count;
      const bool full = line.size() > 1 &&
                        (wrapped || !fits(left + used + spacing + line.back().width, right_edge));
      double gap = spacing;
      if (full) {
        // `used` already holds the minimum gaps, so only the spare width is shared out. With width
        // 320, no insets, spacing 10 and items 90 wide, three items use 290; the gap is 10 + 30 /
        // 2 = 25, and they start at 0, 115 and 230, the last ending at 320. A full line has at
        // least two items, so the divisor is never 0.
        gap = spacing + (right_edge - left - used) / static_cast<double>(line.size() - 1);
        full_gap = gap;
      } else if (full_gap && line.size() > 1 &&
                 fits(left + used + (*full_gap - spacing) * static_cast<double>(line.size() - 1),
                      right_edge)) {
        gap = *full_gap;
      }
      double x = left;
      double line_height = 0;
      // i is already past the line, so its first item lies line.size() back.
      const int64_t first = i - static_cast<int64_t>(line.size());
      for (size_t k = 0; k < line.size(); ++k) {
        add(CollectionElementCategory::kCell, "", {s, first + static_cast<int64_t>(k)},
            {{x, y}, line[k]});
        x += line[k].width + gap;
        line_height = std::max(line_height, line[k].height);
      }
      // Items are aligned at their tops, and the tallest one sets where the next line starts.
      y += line_height;
      if (i < count) y += line_spacing;
    }
    y += inset.bottom;
    const double footer =
        footerSizeForSection ? footerSizeForSection(s).height : footerReferenceSize.height;
    if (footer > 0) {
      section.footer = elements.size();
      add(CollectionElementCategory::kSupplementaryView, kSectionFooter, {s, 0},
          {{0, y}, {width, footer}});
      y += footer;
    }
  }
  // Each entry is a running maximum: bottoms of 50, 80 and 70 are stored as 50, 80, 80, which
  // keeps the list sorted for bisection. A bottom that is not a number would break that order, so
  // it clears ordered_.
  bottoms_.clear();
  bottoms_.reserve(elements.size());
  ordered_ = true;
  double top = -std::numeric_limits<double>::infinity();
  for (const auto& a : elements) {
    const double bottom = a->frame.origin.y + a->frame.size.height;
    ordered_ = ordered_ && a->frame.origin.y >= top && !std::isnan(bottom);
    top = a->frame.origin.y;
    bottoms_.push_back(bottoms_.empty() ? bottom : std::max(bottoms_.back(), bottom));
  }
  // Stored only now that all hooks have run, so the element list and its section indexes change
  // together.
  elements_ = std::move(elements);
  sections_ = std::move(sections);
  content_size_ = {width, y};
  preparing_ = false;
  markValid();
}

void CollectionViewFlowLayout::prepareIfNeeded() {
  if (!isValid() && !preparing_) prepareLayout();
}

std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>
CollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& rect) {
  prepareIfNeeded();
  std::vector<std::shared_ptr<CollectionViewLayoutAttributes>> found;
  // Elements go down the view in order: skip those that end above the rectangle and stop at the
  // first that starts below it.
  size_t i = 0;
  if (ordered_) {
    // Finds the first running bottom strictly below the rectangle's top edge. With bottoms 50,
    // 110, 170 and a top of 110, the search starts at index 2. Later elements may still end above
    // the rectangle, hence the test on each.
    i = static_cast<size_t>(std::upper_bound(bottoms_.begin(), bottoms_.end(), rect.origin.y) -
                            bottoms_.begin());
  }
  const double bottom = rect.origin.y + rect.size.height;
  for (; i < elements_.size(); ++i) {
    const auto& a = elements_[i];
    if (ordered_ && a->frame.origin.y >= bottom) break;
    if (Intersects(a->frame, rect)) found.push_back(a->copy());
  }
  return found;
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(IndexPath index_path) {
  prepareIfNeeded();
  if (index_path.section < 0 || index_path.section >= static_cast<int64_t>(sections_.size())) {
    return nullptr;
  }
  const SectionElements& section = sections_[static_cast<size_t>(index_path.section)];
  if (index_path.item < 0 || index_path.item >= section.items) return nullptr;
  // A section's items are contiguous, so an offset is enough: with a header at 0 and items from 1,
  // item 2 is element 3. The range checks use the counts of the last pass, not the view's current
  // ones, so the index stays inside elements_.
  return elements_[section.firstItem + static_cast<size_t>(index_path.item)]->copy();
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                     IndexPath index_path) {
  prepareIfNeeded();
  if (index_path.section < 0 || index_path.section >= static_cast<int64_t>(sections_.size())) {
    return nullptr;
  }
  const SectionElements& section = sections_[static_cast<size_t>(index_path.section)];
  // Only the section of the path matters; its item is ignored. An unknown kind, or a header or
  // footer left out for its height, gives null.
  const std::optional<size_t> at = kind == kSectionHeader   ? section.header
                                   : kind == kSectionFooter ? section.footer
                                                            : std::nullopt;
  return at ? elements_[*at]->copy() : nullptr;
}

std::shared_ptr<CollectionReusableView>
CollectionViewLayout::makeDecorationViewOfKind(const std::string& kind, const Rect& frame) const {
  auto it = decoration_classes_.find(kind);
  return it != decoration_classes_.end() ? it->second(frame) : nullptr;
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const Rect& new_bounds) {
  // Scrolling moves only the origin and a change of height moves no element, so neither
  // invalidates the layout.
  return new_bounds.size.width != prepared_width_;
}

}  // namespace platform::uikit
