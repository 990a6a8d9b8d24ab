/*
 * Keeps one label group as rows of shared elements, picks the style breakpoint a zoom falls under,
 * and measures and places the rows. A zoom change runs from ReconfigureForZoom through
 * Reconfigure, which asks the source for fresh rows, into CalculateDimensions. An arriving icon
 * comes back through the fetch handler and the wrapper, after which pending elements are swapped
 * and the rows measured again. CalculateDimensions and LayoutElements both write width_ and
 * height_, one in scaled sizes with insets, the other in unscaled layout sizes, so their meaning
 * depends on which ran last. The free functions at the end resolve data-bound icon values.
 */
#include "Vector/labels/render_label_group.h"

#include "Vector/labels/KVTRenderLabelGroupWrapper.h"
#include "model/style/KVTModelStyleIcon.h"
#include "platform/uikit/image.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "strings/escaping.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

// MakeFetch captures wrapper_, so wrapper_ must stay declared before fetch_ in the class. Both
// must exist before the body runs, because ReconfigureForZoom already hands fetch_ to the source.
RenderLabelGroup::RenderLabelGroup(std::shared_ptr<ElementSource> source,
                                   std::vector<int32_t> zoom_breakpoints, float zoom,
                                   LabelType label_type, int32_t justification,
                                   int32_t vertical_mode, float icon_scale, float text_scale,
                                   int32_t layout_option,
                                   std::shared_ptr<platform::foundation::Thread> thread)
    : source_(std::move(source)), justification_(justification), vertical_mode_(vertical_mode),
      zoom_breakpoints_(std::move(zoom_breakpoints)), label_type_(label_type),
      icon_scale_(icon_scale), text_scale_(text_scale), layout_option_(layout_option),
      wrapper_(KVTRenderLabelGroupWrapper::initWithLabelGroup(this, std::move(thread))),
      fetch_(MakeFetch()) {
  // The breakpoint search stops at the first entry above the zoom, so the list must be ascending
  // before the first configuration: {14, 10} becomes {10, 14}.
  std::sort(zoom_breakpoints_.begin(), zoom_breakpoints_.end());
  zoom_breakpoints_.erase(std::unique(zoom_breakpoints_.begin(), zoom_breakpoints_.end()),
                          zoom_breakpoints_.end());
  ReconfigureForZoom(zoom);
}

// The pending set goes out as a plain pointer into this group, to be used only while the group
// lives; the handler may be kept longer.
RenderLabelGroup::Fetch RenderLabelGroup::MakeFetch() {
  // Weakly: a fetch that outlives the group finds nobody to tell.
  return {&pending_resources_, [weak = std::weak_ptr<KVTRenderLabelGroupWrapper>(wrapper_)](
                                   std::shared_ptr<KVTServerResource> resource) {
            if (const auto wrapper = weak.lock()) wrapper->handleResource(resource);
          }};
}

// Others can hold the wrapper longer than the group lives, so it is told here, while the members
// still exist, that its group is going.
RenderLabelGroup::~RenderLabelGroup() {
  wrapper_->resetLabelGroup();
}

// Copying rows_ copies the pointers, not the elements: replacing an element in one group's row
// leaves the other's row as it was. fetch_ is made anew, since the original's would name the
// original's pending set and wrapper.
RenderLabelGroup::RenderLabelGroup(const RenderLabelGroup& other, Owner* owner,
                                   std::shared_ptr<platform::foundation::Thread> thread)
    : source_(other.source_), rows_(other.rows_), justification_(other.justification_),
      vertical_mode_(other.vertical_mode_), content_scale_(other.content_scale_),
      width_(other.width_), height_(other.height_), top_inset_(other.top_inset_),
      bottom_inset_(other.bottom_inset_), zoom_breakpoints_(other.zoom_breakpoints_),
      current_breakpoint_(other.current_breakpoint_), label_type_(other.label_type_),
      icon_scale_(other.icon_scale_), text_scale_(other.text_scale_),
      layout_option_(other.layout_option_), owner_(owner),
      wrapper_(KVTRenderLabelGroupWrapper::initWithLabelGroup(
          this, thread != nullptr ? std::move(thread) : other.wrapper_->thread())),
      fetch_(MakeFetch()) {}

std::unique_ptr<RenderLabelGroup>
RenderLabelGroup::Clone(Owner* owner, std::shared_ptr<platform::foundation::Thread> thread) const {
  // The copying constructor is private, which std::make_unique could not reach.
  std::unique_ptr<RenderLabelGroup> clone(new RenderLabelGroup(*this, owner, std::move(thread)));
  // A clone starts with nothing pending: on its own thread it asks again for whatever is
  // still missing, and what has arrived meanwhile completes at once.
  clone->wrapper_->initOnOwningThread();
  return clone;
}

bool RenderLabelGroup::ReconfigureForZoom(float zoom) {
  // A NaN or huge zoom from a broken camera must not reach the integer conversion.
  const float clamped = std::isfinite(zoom) ? std::clamp(zoom, -1e6f, 1e6f) : 0.0f;
  // The cast drops the fraction, so 13.99 gives 13 and stays below a breakpoint at 14.
  const int32_t z = static_cast<int32_t>(clamped);
  int32_t breakpoint = 0;
  if (!zoom_breakpoints_.empty()) {
    // Starting from the first entry covers a zoom below them all. With {10, 14}, 8 gives 10 since
    // the loop breaks at once, 12 gives 10, and 14 gives 14.
    breakpoint = zoom_breakpoints_.front();
    for (int32_t b : zoom_breakpoints_) {
      if (b > z) break;
      breakpoint = b;
    }
  }
  if (breakpoint == current_breakpoint_) return false;
  // Must be set before Reconfigure, which passes it to the source.
  current_breakpoint_ = breakpoint;
  Reconfigure();
  return true;
}

float RenderLabelGroup::Reconfigure() {
  rows_.clear();
  if (source_ != nullptr) {
    for (Row& row : source_->ConfigureElements(current_breakpoint_, fetch_)) {
      // Null elements and empty rows are dropped here because the measuring code dereferences each
      // element and takes front() and back() of each row unchecked.
      std::erase(row, nullptr);
      if (!row.empty()) rows_.push_back(std::move(row));
    }
  }
  return CalculateDimensions();
}

void RenderLabelGroup::set_content_scale(float scale) {
  if (scale == content_scale_) return;
  content_scale_ = scale;
  CalculateDimensions();
}

// Scales apply to the content alone; padding and borders are added as they are. Rows count with
// their content height, and what padding and borders need vertically comes in through the insets
// of the first and last row. Without rows everything ends up 0.
float RenderLabelGroup::CalculateDimensions() {
  const float k = content_scale_ * text_scale_;
  width_ = 0;
  float rows_height = 0;
  for (const Row& row : rows_) {
    // Each element adds its full padding width below, half for either side; the two outer elements
    // get another half at the row's ends. Contents of 20 and 40 with padding widths 2 and 0 give 1
    // + 22 + 40 = 63.
    float row_width =
        0.5f * (row.front()->GetElementPaddingWidth() + row.back()->GetElementPaddingWidth());
    float row_height = 0;
    for (const Element& e : row) {
      row_width += k * e->GetContentWidth() + e->GetElementPaddingWidth();
      row_height = std::max(row_height, k * e->GetContentHeight());
    }
    width_ = std::max(width_, row_width);
    rows_height += row_height;
  }

  // Per row: the tallest content, the tallest box (content with padding and border) and the
  // thickest edge (padding and border on one side).
  struct Extents {
    float content = 0, box = 0, edge = 0;
  };
  // The maxima may come from different elements. Contents of 20 without an edge and 10 with an
  // edge of 2 give content 20, box 20 and edge 2, so box minus content can be 0 although there is
  // an edge.
  auto extents = [k](const Row& row) {
    Extents x;
    for (const Element& e : row) {
      const float c = k * e->GetContentHeight();
      const float edge = e->GetPadding().y + e->GetBorderWidth();
      x.content = std::max(x.content, c);
      x.box = std::max(x.box, c + 2 * edge);
      x.edge = std::max(x.edge, edge);
    }
    return x;
  };
  top_inset_ = bottom_inset_ = 0;
  if (!rows_.empty()) {
    const Extents first = extents(rows_.front());
    const Extents last = extents(rows_.back());
    switch (vertical_mode_) {
    // The box's excess over the content is split evenly: content 20 in a box of 26 gives 3.
    case 0:
    case 1:
      top_inset_ = std::max(0.0f, first.box / 2 - first.content / 2);
      bottom_inset_ = std::max(0.0f, last.box / 2 - last.content / 2);
      break;
    // The first row gets one side's edge above it, the last row its whole excess below: a last row
    // with content 8 and box 10 gives 2, not 1. Mode 3 is the mirror image.
    case 2:
      top_inset_ = first.edge;
      bottom_inset_ = std::max(0.0f, last.box - last.content);
      break;
    case 3:
      top_inset_ = std::max(0.0f, first.box - first.content);
      bottom_inset_ = last.edge;
      break;
    // Other modes keep the zero insets set above, even when the rows have padding.
    default:
      break;
    }
  }
  height_ = rows_height + top_inset_ + bottom_inset_;
  return height_;
}

// A first pass stacks the rows from y = 0 and places elements from the left; a second shifts the
// narrower rows, which needs the widest width and so cannot be merged into the first.
void RenderLabelGroup::LayoutElements() {
  std::vector<float> row_widths;
  row_widths.reserve(rows_.size());
  float y_above = 0;
  float widest = 0;
  for (const Row& row : rows_) {
    float row_height = 0;
    for (const Element& e : row) row_height = std::max(row_height, e->layout_size().y);
    float baseline = 0;
    float tallest_baseline_element = -1;
    // The tallest baseline-aligned element, the first one on a tie, sets the row's baseline so
    // that its own bottom meets the row's bottom. In a row of 20, a height of 12 with offset 9
    // gives 9 + 8 = 17 and y = 8; a neighbour with offset 7 then lands at y = 10. Starting at -1
    // lets an element of height 0 count.
    for (const Element& e : row) {
      const float h = e->layout_size().y;
      if (e->align_to_baseline() && h > tallest_baseline_element) {
        tallest_baseline_element = h;
        baseline = e->vertical_alignment_offset() + (row_height - h);
      }
    }
    const float centre = row_height / 2;
    float cursor = 0;
    for (size_t i = 0; i < row.size(); ++i) {
      const Element& e = row[i];
      // Half the padding goes on either side, and the row's outer ends get the other half too.
      // Widths 10 and 20 with paddings 4 and 2 put the elements at x = 4 and x = 17, and the row
      // ends at 39.
      const float p = e->GetPadding().x / 2;
      const float x = cursor + p + (i == 0 ? p : 0);
      const float y =
          y_above + (e->align_to_baseline() ? baseline : centre) - e->vertical_alignment_offset();
      e->set_position_in_group({x, y});
      cursor = x + e->layout_size().x + p + (i + 1 == row.size() ? p : 0);
    }
    row_widths.push_back(cursor);
    widest = std::max(widest, cursor);
    y_above += row_height;
  }
  // Replaces the measured size; the insets are neither added here nor changed.
  width_ = widest;
  height_ = y_above;

  // One row is its own width: nothing to justify against.
  if (rows_.size() < 2 || (justification_ != 1 && justification_ != 3)) return;
  for (size_t r = 0; r < rows_.size(); ++r) {
    const float gap = widest - row_widths[r];
    const float shift = justification_ == 1 ? gap / 2 : gap;
    for (const Element& e : rows_[r]) {
      const math::Vector2f p = e->position_in_group();
      e->set_position_in_group({p.x + shift, p.y});
    }
  }
}

bool RenderLabelGroup::UpdatePendingIcons(bool force) {
  // Force is for a clone, whose pending set starts empty although the elements it copied may still
  // be pending.
  if (!force && pending_resources_.empty()) return false;
  if (source_ == nullptr) return false;
  bool replaced = false;
  for (Row& row : rows_) {
    for (Element& e : row) {
      if (!e->IsPending()) continue;
      Element rebuilt = source_->RebuildPendingElement(e, fetch_);
      // A null, unchanged or still pending result keeps the old element, so a later arrival can
      // try again.
      if (rebuilt == nullptr || rebuilt == e || rebuilt->IsPending()) continue;
      e = std::move(rebuilt);
      replaced = true;
    }
  }
  return replaced;
}

// The URL is erased last because UpdatePendingIcons(false) does nothing once the set is empty.
// During the owner's callback the URL therefore still counts as awaited.
void RenderLabelGroup::HandleResource(const std::string& url) {
  if (UpdatePendingIcons(false)) {
    CalculateDimensions();
    if (owner_ != nullptr) owner_->LabelGroupHasLoadedIcons();
  }
  pending_resources_.erase(url);
}

void RenderLabelGroup::Init() {
  if (UpdatePendingIcons(true)) {
    CalculateDimensions();
    if (owner_ != nullptr) owner_->LabelGroupHasLoadedIcons();
  }
}

std::vector<RenderLabelGroup::Element> RenderLabelGroup::GetTextElements() const {
  return wrapper_->textElements();
}

RenderLabelGroup::Element RenderLabelGroup::element_at_index(size_t i) const {
  for (const Row& row : rows_) {
    if (i < row.size()) return row[i];
    // Cannot wrap, as i is at least the row's size here. With rows of 2 and 1, index 2 becomes 0
    // in the second row and index 3 runs out to null.
    i -= row.size();
  }
  return nullptr;
}

size_t RenderLabelGroup::element_count() const {
  size_t n = 0;
  for (const Row& row : rows_) n += row.size();
  return n;
}

std::string RenderLabelGroup::StringValue() const {
  std::string s;
  for (const Row& row : rows_) {
    s += "[";
    for (const Element& e : row) s += e->StringValue() + " ";
    s += "]";
  }
  return s;
}

std::string BoundIconURL(std::string_view value) {
  for (std::string_view absolute : {"http://", "https://", "//", "data:"}) {
    if (value.starts_with(absolute)) return std::string(value);
  }
  // The value comes from tile or host data: unescaped, "&", "#", "?" or "/" in it would add
  // parameters to the icon request, cut it short or change its path.
  return "icon/name=" + strings::PercentEncodeQueryValue(value) + "&scale=4";
}

namespace {

// The last value of `key` (that `has` holds, when given); data-bound values only.
const KVTx_LQVCDataBoundValue* LastBoundValue(const ZRCObjectArray& values, uint32_t key,
                                              bool (KVTx_LQVCDataBoundValue::*has)() const) {
  // The index is unsigned, so it is tested before it is decremented: the body sees count - 1 down
  // to 0, and an empty array skips it.
  for (uint64_t i = values.count(); i-- > 0;) {
    const auto* value = dynamic_cast<const KVTx_LQVCDataBoundValue*>(values.objectAtIndex(i));
    if (value != nullptr && value->key() == key && (has == nullptr || (value->*has)())) {
      return value;
    }
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<KVTModelStyleIcon> BindValues(const std::shared_ptr<KVTModelStyleIcon>& icon,
                                              const ZRCObjectArray* bound_values) {
  if (icon == nullptr || bound_values == nullptr || bound_values->count() == 0) return icon;
  bool changed = false;
  KVTModelStyleIcon::Layers layers;
  layers.reserve(icon->layers().size());
  for (const std::shared_ptr<KVTModelStyleIconLayer>& layer : icon->layers()) {
    std::string url = layer->URLString();
    KVTModelStyleIconLayer::ImagePtr image = layer->image();
    uint32_t highlight = layer->highlightColorRGB();
    bool bound_layer = false;
    if (const uint32_t key = layer->urlDataBindingKey();
        key != kKVTModelStyleIconLayer_NoDataBindingKey) {
      // Without a filter the last value of the key decides alone: if it holds neither a string nor
      // bytes, earlier ones are not consulted. The colour lookup below does filter, so it passes
      // over later values without a colour.
      if (const KVTx_LQVCDataBoundValue* value = LastBoundValue(*bound_values, key, nullptr)) {
        if (value->hasStringValue()) {
          url = BoundIconURL(value->stringValue());
          // Cleared because the rebuilt layer prefers an image to the URL.
          image = nullptr;
          bound_layer = true;
        } else if (value->hasBytesValue()) {
          if (auto decoded = platform::uikit::Image::imageWithData(
                  value->bytesValue(), 1, platform::uikit::Image::kMaxIconSide)) {
            image = std::move(decoded);
            url.clear();
            bound_layer = true;
          }
        }
      }
    }
    if (const uint32_t key = layer->highlightColorDataBindingKey();
        key != kKVTModelStyleIconLayer_NoDataBindingKey) {
      if (const KVTx_LQVCDataBoundValue* value =
              LastBoundValue(*bound_values, key, &KVTx_LQVCDataBoundValue::hasFixed32Value)) {
        highlight = value->fixed32Value();
        bound_layer = true;
      }
    }
    if (!bound_layer) {
      // An unbound layer is shared with the original icon, not copied.
      layers.push_back(layer);
      continue;
    }
    changed = true;
    layers.push_back(image != nullptr
                         ? KVTModelStyleIconLayer::initWithImage(
                               std::move(image), layer->urlDataBindingKey(), highlight,
                               layer->highlightColorDataBindingKey(), layer->colorFilterARGB(),
                               layer->filterBlendMode(), layer->iconPadding())
                         : KVTModelStyleIconLayer::initWithURLString(
                               url, layer->urlDataBindingKey(), highlight,
                               layer->highlightColorDataBindingKey(), layer->colorFilterARGB(),
                               layer->filterBlendMode(), layer->iconPadding()));
  }
  // Returning the same pointer lets a caller see by comparison that nothing was bound.
  if (!changed) return icon;
  return KVTModelStyleIcon::initWithLayers(std::move(layers), icon->scaleDownFactor());
}

}  // namespace kvtcore::vector
