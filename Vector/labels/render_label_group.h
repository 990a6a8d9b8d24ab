#pragma once

// kvtcore::vector::RenderLabelGroup: one label group of a render label (a point label's primary
// or secondary group, a line label's shield) as rows of render elements, measured and laid out.
// The elements depend on the style in force, and styles change only at the tile zooms listed in
// `zoom_breakpoints()`: the group rebuilds its elements only when the zoom crosses one of them
// (or after the atlas cache was cleared, which drops every image the elements point to).
//
// What elements a breakpoint gives comes from an ElementSource (the tile model and its style
// table, or a test's fixture), which also rebuilds elements whose icons were still being
// fetched once their resources arrive. Each call names the group that asks (its pending set
// and its completion handler), so one source serves a group and all its clones: the fetches'
// completions reach the group that started them, through its wrapper
// (KVTRenderLabelGroupWrapper), on that group's own thread.
//
// Thread safety: a group belongs to its label's thread (the one that made it, unless given).
// Clones share the elements (immutable apart from their position in the group) and the source,
// which keeps no state of a call.

#include "Vector/label_elements/render_label_element.h"
#include "model/style/KVTStyleTransformTable.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class KVTModelStyleIcon;
class KVTRenderLabelGroupWrapper;
class KVTServerResource;
class ZRCObjectArray;

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::vector {

class RenderLabelGroup {
 public:
  using Element = std::shared_ptr<RenderLabelElement>;
  using Row = std::vector<Element>;

  enum LabelType : int32_t { kPointLabel = 0, kLineLabel = 1 };

  // Told of each fetched resource as it arrives, on any thread.
  using ResourceHandler = std::function<void(std::shared_ptr<KVTServerResource>)>;
  // What an icon fetch needs of the group that asks: the set its caches add the awaited
  // resources' URLs to (the group's own), and the handler that brings each arriving resource
  // to that group.
  struct Fetch {
    std::unordered_set<std::string>* pending_resources = nullptr;
    ResourceHandler on_resource;
  };

  // The configured elements for a style breakpoint, and replacements for pending ones.
  class ElementSource {
   public:
    virtual ~ElementSource() = default;
    // Rows in order; line breaks already applied, elements that could not be made left out.
    virtual std::vector<Row> ConfigureElements(int32_t breakpoint, const Fetch& fetch) = 0;
    // A pending element built again; the same pointer (or a pending one) while still waiting.
    virtual Element RebuildPendingElement(const Element& pending, const Fetch& fetch) {
      return pending;
    }
    // The tags the elements' styles are resolved with; null for none.
    virtual const KVTStyleTransformTags* transform_tags() const { return nullptr; }
  };

  // Told when pending icons arrived and the group's size may have changed.
  class Owner {
   public:
    virtual ~Owner() = default;
    virtual void LabelGroupHasLoadedIcons() = 0;
  };

  static constexpr int32_t kNoBreakpoint = std::numeric_limits<int32_t>::min();

  // `zoom_breakpoints` need not be sorted or unique. Configures the elements for `zoom`.
  // `layout_option`: the labeler's group setting, kept for the group's clones. `thread` owns
  // the group; null: the calling thread.
  RenderLabelGroup(std::shared_ptr<ElementSource> source, std::vector<int32_t> zoom_breakpoints,
                   float zoom, LabelType label_type, int32_t justification, int32_t vertical_mode,
                   float icon_scale, float text_scale, int32_t layout_option = 0,
                   std::shared_ptr<platform::foundation::Thread> thread = nullptr);
  ~RenderLabelGroup();
  // Shares the elements and the source; measurements, breakpoint and scales are copied, no
  // resource is pending in the clone, which has a wrapper of its own and belongs to `thread`
  // (null: the original's). On that thread the clone then completes the elements that are
  // still pending (Init).
  std::unique_ptr<RenderLabelGroup>
  Clone(Owner* owner, std::shared_ptr<platform::foundation::Thread> thread = nullptr) const;

  // Rebuilds the elements when the breakpoint for `zoom` differs from the configured one: the
  // first breakpoint below the first, else the last one not above the truncated zoom, 0 when
  // the styles have none. True when the elements were rebuilt.
  bool ReconfigureForZoom(float zoom);
  // Rebuilds the elements and returns the new height.
  float Reconfigure();
  // The cleared atlas dropped every element's image: the next ReconfigureForZoom rebuilds.
  void TextureAtlasCacheDidClear() { current_breakpoint_ = kNoBreakpoint; }

  void set_content_scale(float scale);
  // Measures the rows (content and text scales applied) and the insets that borders and
  // padding need above the first and below the last row; returns the height.
  float CalculateDimensions();
  // Places every element in the group's frame (unscaled layout sizes); with two rows or more,
  // narrower rows move right by half their gap to the widest (centred) or all of it (right).
  void LayoutElements();

  // Replaces the pending elements whose resources arrived; unless `force`, nothing happens
  // while no resource is pending. True when an element was replaced.
  bool UpdatePendingIcons(bool force);
  // A fetched resource arrived: remeasure when an element was completed, then stop waiting.
  void HandleResource(const std::string& url);
  // Completes whatever pending element can be completed now, whether or not a resource is
  // awaited: remeasures and tells the owner when one was.
  void Init();
  void AddPendingResource(std::string url) { pending_resources_.insert(std::move(url)); }
  // Icon resources were asked for and have not all arrived.
  bool IsWaitingForResources() const { return !pending_resources_.empty(); }

  // The text elements, those inside text boxes included, in row order (through the wrapper,
  // under its lock).
  std::vector<Element> GetTextElements() const;
  // The i-th element counting across rows, or null.
  Element element_at_index(size_t i) const;
  size_t element_count() const;
  std::string StringValue() const;

  const std::vector<Row>& rows() const { return rows_; }
  const std::vector<int32_t>& zoom_breakpoints() const { return zoom_breakpoints_; }
  int32_t current_breakpoint() const { return current_breakpoint_; }
  LabelType label_type() const { return label_type_; }
  int32_t justification() const { return justification_; }
  void set_justification(int32_t justification) { justification_ = justification; }
  int32_t vertical_mode() const { return vertical_mode_; }
  // The style transform tags of the group's source; null for none.
  const KVTStyleTransformTags* transform_tags() const {
    return source_ != nullptr ? source_->transform_tags() : nullptr;
  }
  float content_scale() const { return content_scale_; }
  float icon_scale() const { return icon_scale_; }
  float text_scale() const { return text_scale_; }
  int32_t layout_option() const { return layout_option_; }
  float width() const { return width_; }
  float height() const { return height_; }
  float top_inset() const { return top_inset_; }
  float bottom_inset() const { return bottom_inset_; }
  void set_owner(Owner* owner) { owner_ = owner; }
  const std::shared_ptr<KVTRenderLabelGroupWrapper>& wrapper() const { return wrapper_; }

 private:
  RenderLabelGroup(const RenderLabelGroup& other, Owner* owner,
                   std::shared_ptr<platform::foundation::Thread> thread);
  // This group's part in the source's fetches.
  Fetch MakeFetch();

  std::shared_ptr<ElementSource> source_;
  std::vector<Row> rows_;
  int32_t justification_;
  int32_t vertical_mode_;
  float content_scale_ = 1;
  float width_ = 0;
  float height_ = 0;
  float top_inset_ = 0;
  float bottom_inset_ = 0;
  std::vector<int32_t> zoom_breakpoints_;  // ascending, unique
  int32_t current_breakpoint_ = kNoBreakpoint;
  LabelType label_type_;
  float icon_scale_;
  float text_scale_;
  int32_t layout_option_;
  Owner* owner_ = nullptr;
  std::unordered_set<std::string> pending_resources_;
  std::shared_ptr<KVTRenderLabelGroupWrapper> wrapper_;
  Fetch fetch_;
};

// The icon resource a data-bound string names: absolute URLs ("http://", "https://", "//",
// "data:") as they stand, any other value as an icon request with the value percent-encoded.
std::string BoundIconURL(std::string_view value);

// The icon with its data-bound layers resolved from `bound_values` (data-bound value messages;
// anything else in the array is skipped), searched from the last value back: a layer's URL key
// takes a string as BoundIconURL says or bytes as a decoded image, and its highlight key takes
// a fixed32 colour. Bytes that do not decode leave the layer as it was. The icon itself when
// it has no bound layer or there are no values.
std::shared_ptr<KVTModelStyleIcon> BindValues(const std::shared_ptr<KVTModelStyleIcon>& icon,
                                              const ZRCObjectArray* bound_values);

}  // namespace kvtcore::vector
