#pragma once

// The styles a tile gives its labelable features, for the feature labeler's candidate
// preparation:
//
// - TileLabelGroupSource: the render elements of one model label group at a style breakpoint.
//   Each element's style is resolved from the tile's style table (with the group's transform
//   tags and the element's sub-style tag): a text of a visible, sized text style becomes a text
//   element in the label font of its kind (a text box when its box is an image), an icon an
//   icon element, a placeholder a placeholder element; line breaks end rows. Elements whose
//   style is missing are left out. Icons and box images are pending elements while their images
//   are fetched. A point's icon that animates, and a point's box image, are fetched layer by
//   layer where the caches can (Metal), to be drawn stacked: each layer pending until its image
//   arrives; elsewhere as one composed image, a box's text drawn into it.
// - TilePointLabelStyles, TileLineLabelStyles: the PointLabelStyles and LineLabelStyles of a
//   view: groups over TileLabelGroupSource with the breakpoints of their styles, the
//   secondary alternatives and placement the point's style gives, and a line label's settings,
//   text and shield from the style of its first group.
//
// Icons' images come from a LabelIconImages: the view's icon caches (CachedLabelIconImages:
// Metal when active, else GL), which fetch missing images through the server resource manager
// and tell the group that asked as they arrive (through its wrapper, on its thread), which
// replaces its pending icons.
//
// Thread safety: sources and styles are used on the labeling thread that owns the labels; the
// icon caches keep their own rules.

#include "Vector/labeling/feature_labeler/label_candidate_preparer.h"
#include "Vector/labels/render_label_group.h"
#include "model/style/KVTStyleTransformTable.h"
#include "model/tile/label_group.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class KVTServerResourceSource;
class KVTEntityResources;
class KVTModelStyle;
class KVTModelStyleIcon;
class KVTServerResource;
class KVTStyleTableInternals;
class KVTx_LQVCIconAnimation;
class KVTx_LQVCTextAnimation;
class ZRCObjectArray;

namespace kvtcore::vector {

class RenderLabelElementIcon;

class LabelIconImages {
 public:
  using Image = KVTx_base::reffed_ptr<TextureAtlasElement>;
  // Told of each fetched resource as it arrives, on any thread; may be empty.
  using ResourceCallback = std::function<void(std::shared_ptr<KVTServerResource>)>;

  virtual ~LabelIconImages() = default;
  // The icon composed into one image at `scale`: all its layers (and `text`, when not empty,
  // drawn in `text_style`) when `layered`, else its single layer's image. Null while it is
  // being fetched, with the awaited resources' URLs added to `pending_urls`.
  virtual Image CompositeImage(const KVTModelStyleIcon& icon, bool layered, std::string_view text,
                               const KVTModelStyle* text_style, float scale,
                               std::unordered_set<std::string>* pending_urls,
                               const ResourceCallback& on_resource) = 0;
  // Whether the icon's layers can be fetched one by one (and drawn stacked): Metal only.
  virtual bool FetchesLayers() const { return false; }
  // One image per layer, bottom first, nine-patches read as such when `nine_patch`; fewer than
  // the icon's layers while some are fetched (their keys added to `pending_urls`).
  virtual std::vector<Image> LayerImages(const KVTModelStyleIcon& icon, bool nine_patch,
                                         float scale, std::unordered_set<std::string>* pending_urls,
                                         const ResourceCallback& on_resource) {
    return {};
  }
};

// The view's icon caches: Metal's when the entity resources have Metal active (which fetches
// layers one by one too), else the GL cache of their texture atlases context. Without either,
// every icon stays pending.
class CachedLabelIconImages final : public LabelIconImages {
 public:
  // `on_resource` hears of every fetch whose asker gave no callback of its own.
  CachedLabelIconImages(std::shared_ptr<KVTEntityResources> resources,
                        std::shared_ptr<KVTServerResourceSource> resource_manager,
                        ResourceCallback on_resource);
  ~CachedLabelIconImages() override;

  Image CompositeImage(const KVTModelStyleIcon& icon, bool layered, std::string_view text,
                       const KVTModelStyle* text_style, float scale,
                       std::unordered_set<std::string>* pending_urls,
                       const ResourceCallback& on_resource) override;
  bool FetchesLayers() const override;
  std::vector<Image> LayerImages(const KVTModelStyleIcon& icon, bool nine_patch, float scale,
                                 std::unordered_set<std::string>* pending_urls,
                                 const ResourceCallback& on_resource) override;

 private:
  const std::shared_ptr<KVTEntityResources> resources_;
  const std::shared_ptr<KVTServerResourceSource> resource_manager_;
  const ResourceCallback on_resource_;
};

class TileLabelGroupSource final : public RenderLabelGroup::ElementSource {
 public:
  struct Context {
    std::shared_ptr<const KVTStyleTableInternals> style_table;
    KVTStyleTransformTags transform_tags;
    RenderLabelGroup::LabelType label_type = RenderLabelGroup::kPointLabel;
    float icon_scale = 1;
    float text_scale = 1;
    // The labeler's group setting, which the group keeps for its clones.
    int32_t layout_option = 0;
    // Values for data-bound icon layers; may be null.
    std::shared_ptr<const ZRCObjectArray> bound_values;
    // May be null: icons then stay pending.
    std::shared_ptr<LabelIconImages> icons;
  };

  TileLabelGroupSource(model::LabelGroup group, Context context);
  ~TileLabelGroupSource() override;

  // The tile zooms at which any style of the group's elements changes, ascending.
  static std::vector<int32_t> ZoomBreakpoints(const model::LabelGroup& group,
                                              const KVTStyleTableInternals& table,
                                              const KVTStyleTransformTags* tags);

  std::vector<RenderLabelGroup::Row>
  ConfigureElements(int32_t breakpoint, const RenderLabelGroup::Fetch& fetch) override;
  RenderLabelGroup::Element RebuildPendingElement(const RenderLabelGroup::Element& pending,
                                                  const RenderLabelGroup::Fetch& fetch) override;
  const KVTStyleTransformTags* transform_tags() const override;

 private:
  // What a text drawn in or beside a box needs: its text, styles and animations.
  struct TextParts {
    std::string text;
    std::shared_ptr<KVTModelStyle> style;
    std::shared_ptr<KVTModelStyle> box_style;
    std::shared_ptr<KVTModelStyle> secondary_style;
    ZRCRef<KVTx_LQVCIconAnimation> icon_animation;
    ZRCRef<KVTx_LQVCTextAnimation> text_animation;
  };

  // An icon element of `icon` (data-bound layers resolved); null while its images are fetched.
  // With `text` the icon is a text box's: its layers are nine-patches and, on the composite
  // road, the text is drawn into the image.
  std::shared_ptr<RenderLabelElementIcon>
  CreateRenderLabelElementIcon(const std::shared_ptr<KVTModelStyleIcon>& icon, bool layered,
                               const TextParts* text, ZRCRef<KVTx_LQVCIconAnimation> animation,
                               int32_t animation_class, const RenderLabelGroup::Fetch& fetch);
  RenderLabelGroup::Element
  CreateRenderLabelElementForIcon(const std::shared_ptr<KVTModelStyleIcon>& icon,
                                  ZRCRef<KVTx_LQVCIconAnimation> animation, int32_t animation_class,
                                  const RenderLabelGroup::Fetch& fetch);
  RenderLabelGroup::Element CreateRenderLabelElementText(const TextParts& parts);
  // A visible text's element: a text box when its style's box is an image, else a text; null
  // for an empty or fully transparent text.
  RenderLabelGroup::Element CreateRenderLabelElementForText(const TextParts& parts,
                                                            const RenderLabelGroup::Fetch& fetch);
  // A text whose box is an image: the image stretched around the text when its layers are
  // drawn stacked, the text drawn into it otherwise; pending while the image is fetched.
  RenderLabelGroup::Element
  CreateRenderLabelElementForIconTextBox(const std::shared_ptr<KVTModelStyleIcon>& box_icon,
                                         const TextParts& parts,
                                         const RenderLabelGroup::Fetch& fetch);

  const model::LabelGroup group_;
  const Context context_;
};

// A group of `group` at `zoom` over a TileLabelGroupSource, with the breakpoints of its styles,
// the group's alignment as justification and vertical mode, and the resources its icons wait
// for; null without a style table.
std::unique_ptr<RenderLabelGroup> MakeTileLabelGroup(const model::LabelGroup& group,
                                                     TileLabelGroupSource::Context context,
                                                     float zoom);

class TilePointLabelStyles final : public PointLabelStyles {
 public:
  TilePointLabelStyles(std::shared_ptr<KVTEntityResources> resources,
                       std::shared_ptr<LabelIconImages> icons);
  ~TilePointLabelStyles() override;

  std::unique_ptr<RenderLabelGroup> MakeGroup(const POILabelableFeature& feature,
                                              const model::LabelGroup& group, float zoom,
                                              float icon_scale, float text_scale,
                                              int32_t layout_option) override;
  std::vector<model::Alignment> SecondaryGroupAlignments(const POILabelableFeature& feature,
                                                         int32_t zoom) override;
  RenderPointLabel::LayoutStyle LayoutStyle(const POILabelableFeature& feature, int32_t zoom,
                                            const KVTStyleTransformTags* tags) override;
  std::shared_ptr<KVTEntityResources> entity_resources() override { return resources_; }

 private:
  const std::shared_ptr<KVTEntityResources> resources_;
  const std::shared_ptr<LabelIconImages> icons_;
};

class TileLineLabelStyles final : public LineLabelStyles {
 public:
  // `pixel_scale` and `render_scale` are the view's camera's.
  TileLineLabelStyles(std::shared_ptr<KVTEntityResources> resources,
                      std::shared_ptr<LabelIconImages> icons, float pixel_scale,
                      float render_scale);
  ~TileLineLabelStyles() override;

  // The style of the group's first text or icon element at `zoom`, or null.
  static std::shared_ptr<KVTModelStyle> StyleForLineLabel(const model::LabelGroup& group,
                                                          const KVTStyleTableInternals& table,
                                                          int32_t zoom);

  std::optional<RenderLineLabel::Settings> LabelSettings(const LineLabelableFeature& feature,
                                                         int32_t zoom) override;
  float ContentLength(const LineLabelableFeature& feature,
                      const RenderLineLabel::Settings& settings) override;
  std::optional<RenderLineLabel::TextLook> TextLook(const LineLabelableFeature& feature,
                                                    int32_t zoom) override;
  std::unique_ptr<RenderLabelGroup> MakeShieldGroup(const LineLabelableFeature& feature, float zoom,
                                                    float icon_scale, float text_scale) override;
  std::shared_ptr<KVTEntityResources> entity_resources() override { return resources_; }

 private:
  const std::shared_ptr<KVTEntityResources> resources_;
  const std::shared_ptr<LabelIconImages> icons_;
  const float pixel_scale_;
  const float render_scale_;
};

}  // namespace kvtcore::vector
