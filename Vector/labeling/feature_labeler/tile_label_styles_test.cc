// A tile's label groups turned into render elements through its style table, and the point and
// line label styles the candidate preparation reads from it.

#include "Vector/base/label_font.h"
#include "Vector/base/label_styler.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labeling/feature_labeler/style_table_test_util.h"
#include "Vector/labeling/feature_labeler/tile_label_styles.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/label_element.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace tile_label_styles_test {

using kvtcore::model::Alignment;
using kvtcore::model::LabelElement;
using kvtcore::model::LabelGroup;
using kvtcore::model::TextStyle;
using kvtcore::vector::RenderLabelElement;
using kvtcore::vector::RenderLabelGroup;
using kvtcore::vector::TileLabelGroupSource;

// Styles by styling id, each a list of key zoom styles; a zoom takes the last style not above
// it, else the first.
class StyleTable final : public kvtcore::vector::testing::StubStyleTable {
 public:
  std::map<int64_t, KVTModelStyles> styles;

  using KVTStyleTableProtocol::stylesForFeatureStyle;
  const KVTModelStyles* stylesForFeatureStyle(const KVTFeatureStylePtr& style,
                                              const KVTStyleTransformTags*,
                                              int64_t) const override {
    const auto it = styles.find(style->styleID());
    return it != styles.end() ? &it->second : nullptr;
  }
  using KVTStyleTableProtocol::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style, int32_t zoom,
                                                      const KVTStyleTransformTags*, int64_t,
                                                      bool) const override {
    const KVTModelStyles* list = stylesForFeatureStyle(style, nullptr, 0);
    if (list == nullptr || list->empty()) return nullptr;
    std::shared_ptr<KVTModelStyle> found = list->front();
    for (const auto& s : *list) {
      if (s->tileZoom() <= zoom) found = s;
    }
    return found;
  }
};

struct StyleFields {
  int32_t tile_zoom = 10;
  uint32_t text_color = 0xFF202124;
  uint8_t text_size = 14;
  std::shared_ptr<KVTModelStyleIcon> icon = nullptr;
  int32_t anchor_offset_x = 0;
  int32_t inter_group_padding = 0;
  int64_t projection = 0;
};

std::shared_ptr<KVTModelStyle> Style(const StyleFields& f) {
  auto builder = KVTModelStyleBuilder::init();
  uint8_t flags = kKVTModelStyleComponentText;
  if (f.icon != nullptr) {
    flags |= kKVTModelStyleComponentIcon;
    builder->setIcon(f.icon);
  }
  builder->setComponentFlags(flags);
  builder->setTextStyle(TextStyle(f.text_color, 0xFFFFFFFF, 1.5f, f.text_size, 1, 0, 0));
  builder->setTileZoom(f.tile_zoom);
  builder->setAnchorOffsetX(f.anchor_offset_x);
  builder->setInterGroupPadding(f.inter_group_padding);
  builder->setProjection(f.projection);
  return builder->style();
}

std::shared_ptr<KVTModelFeatureStyle> Id(int64_t id) {
  const StyleID style_id{id};
  return KVTModelFeatureStyle::styleWithStyleID(&style_id);
}

std::shared_ptr<KVTModelStyleIcon> Icon(const char* url) {
  return KVTModelStyleIcon::iconStyleWithIconLayers(
      {KVTModelStyleIconLayer::initWithURLString(url, 0, 0, 0, 0, {})}, 1);
}

LabelElement Text(std::string text, int64_t style) {
  return LabelElement::MakeTextElement(std::move(text), Id(style), nullptr);
}

// Images of the icons in `ready`; the others wait for their URL.
class FakeIcons final : public kvtcore::vector::LabelIconImages {
 public:
  std::unordered_set<std::string> ready;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasElement>
  CompositeImage(const KVTModelStyleIcon& icon, float,
                 std::unordered_set<std::string>* pending_urls) override {
    const std::string url(icon.layers().front()->URLString());
    if (ready.count(url) != 0) {
      return kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasElement>(
          new kvtcore::vector::TextureAtlasElement(
              std::shared_ptr<kvtcore::vector::MetalTextureAtlasElement>()),
          kvtcore::KVTx_base::kAdoptReference);
    }
    pending_urls->insert(url);
    return nullptr;
  }
};

TEST_CASE("a group's breakpoints are its styles' key zooms, and elements follow the zoom's style") {
  auto table = std::make_shared<StyleTable>();
  table->styles[1] = {Style({.tile_zoom = 10, .text_size = 12}),
                      Style({.tile_zoom = 14, .text_size = 20})};
  table->styles[2] = {Style({.tile_zoom = 12})};
  std::vector<LabelElement> elements;
  elements.push_back(Text("Harbour", 1));
  elements.push_back(Text("Quay", 2));
  const LabelGroup group(std::move(elements), Alignment(1, 1, 1));
  CHECK(TileLabelGroupSource::ZoomBreakpoints(group, *table, nullptr) ==
        std::vector<int32_t>{10, 12, 14});

  TileLabelGroupSource::Context context;
  context.style_table = table;
  auto made = kvtcore::vector::MakeTileLabelGroup(group, context, 12.9f);
  REQUIRE(made != nullptr);
  CHECK(made->current_breakpoint() == 12);
  const auto text_height = [&made] { return made->rows().at(0).at(0)->content_height(); };
  const float small = text_height();
  CHECK(made->ReconfigureForZoom(14.0f));
  CHECK(text_height() > small);
  CHECK(made->justification() == 1);
}

TEST_CASE("elements are made by kind; what cannot show is left out, icons wait for images") {
  auto table = std::make_shared<StyleTable>();
  table->styles[1] = {Style({})};
  table->styles[2] = {Style({.text_color = 0x00202124})};  // transparent text
  table->styles[3] = {Style({.text_size = 0})};
  table->styles[4] = {Style({.icon = Icon("icon/cafe")})};
  table->styles[5] = {Style({.icon = Icon("icon/bar")})};
  std::vector<LabelElement> elements;
  elements.push_back(Text("Cafe", 1));
  elements.push_back(Text("hidden", 2));
  elements.push_back(Text("unsized", 3));
  elements.push_back(Text("", 1));
  elements.push_back(Text("no style", 99));
  elements.push_back(LabelElement::MakeLineBreakElement());
  elements.push_back(LabelElement::MakeIconElementForStyle(Id(4)));
  elements.push_back(LabelElement::MakeIconElementForStyle(Id(5)));
  elements.push_back(LabelElement::MakePlaceholderElementForStyle({10, 6}, Id(1)));
  const LabelGroup group(std::move(elements), Alignment(1, 1, 1));

  auto icons = std::make_shared<FakeIcons>();
  icons->ready = {"icon/cafe"};
  TileLabelGroupSource::Context context;
  context.style_table = table;
  context.icon_scale = 2;
  context.text_scale = 1.5f;
  context.icons = icons;
  auto made = kvtcore::vector::MakeTileLabelGroup(group, context, 10);
  REQUIRE(made != nullptr);
  const auto& rows = made->rows();
  REQUIRE(rows.size() == 2);
  REQUIRE(rows[0].size() == 1);
  const auto* text = dynamic_cast<const kvtcore::vector::RenderLabelElementText*>(rows[0][0].get());
  REQUIRE(text != nullptr);
  CHECK(text->text() == "Cafe");
  CHECK(text->font_type() == kvtcore::vector::LabelStyler::POILabelFont(table->styles[1][0].get()));
  REQUIRE(rows[1].size() == 3);
  CHECK(rows[1][0]->type() == RenderLabelElement::kIcon);
  CHECK(rows[1][1]->type() == RenderLabelElement::kPendingIcon);
  CHECK(rows[1][2]->type() == RenderLabelElement::kPlaceholder);
  CHECK(rows[1][2]->content_width() == doctest::Approx(10 * 2 * 1.5f));
  CHECK(made->IsWaitingForResources());

  // The awaited image arrives: the pending icon is replaced.
  icons->ready.insert("icon/bar");
  made->HandleResource("icon/bar");
  CHECK(made->rows()[1][1]->type() == RenderLabelElement::kIcon);
  CHECK_FALSE(made->IsWaitingForResources());
}

TEST_CASE("a point's style places its groups; a line's style gives its settings and text") {
  auto table = std::make_shared<StyleTable>();
  table->styles[1] = {Style({.anchor_offset_x = 16, .inter_group_padding = 32, .projection = 2})};
  table->styles[2] = {Style({.text_color = 0xFF1A237E})};

  KVTPointOfInterest::Properties p;
  p.primaryLabelGroup = LabelGroup(Text("Cafe", 2));
  p.style = Id(1);
  kvtcore::model::AbsolutePosition at;
  at.position = kvtcore::model::Point2D(100, 100);
  p.absolutePositions = {at};
  auto point = std::make_shared<kvtcore::vector::POILabelableFeature>(
      KVTPointOfInterest::initWithProperties(p), nullptr, kvtcore::vector::IndoorLevelIDs(),
      nullptr, table, kvtcore::vector::POILabelableFeature::PassIDs{21, 22, 24, 23}, nullptr, 20,
      0);
  kvtcore::vector::TilePointLabelStyles points(nullptr, nullptr);
  const kvtcore::vector::RenderPointLabel::LayoutStyle layout = points.LayoutStyle(*point, 10);
  CHECK(layout.anchor_offset_x == 16);
  CHECK(layout.inter_group_padding == 32);
  CHECK(layout.projection == 2);
  std::shared_ptr<kvtcore::vector::RenderPointLabel> label;
  bool changed = false;
  kvtcore::vector::PreparePointLabelCandidate(point, kvtcore::vector::testing::FlatCamera(), points,
                                              nullptr, &label, &changed);
  REQUIRE(label != nullptr);
  CHECK(label->primary_group()->StringValue().find("Cafe") != std::string::npos);

  std::vector<LabelGroup> groups;
  groups.push_back(LabelGroup(Text("Harbour Road", 2)));
  KVTPolylines lines = {KVTPolyline2D::initWithVector({{0, 100}, {400, 100}})};
  auto line_label = KVTLineLabel::initWithRenderOpInfo(nullptr, std::move(lines), groups, nullptr,
                                                       0, 3, 1, 0, 22, 0, {}, {});
  auto line = std::make_shared<kvtcore::vector::LineLabelableFeature>(
      line_label, 14, nullptr, kvtcore::vector::IndoorLevelIDs(), nullptr, table, 0, 20);
  kvtcore::vector::TileLineLabelStyles lines_styles(nullptr, nullptr, 1, 2);
  const auto settings = lines_styles.LabelSettings(*line, 14);
  REQUIRE(settings.has_value());
  CHECK(settings->offset == doctest::Approx(6));  // shift 3 x render scale 2
  CHECK(settings->text_size > 0);
  const auto look = lines_styles.TextLook(*line, 14);
  REQUIRE(look.has_value());
  CHECK(look->text == "Harbour Road");
  CHECK(look->fill_color == 0xFF1A237E);
  CHECK(lines_styles.ContentLength(*line, *settings) > 0);
  // The prepared label carries the text and fits its width.
  std::shared_ptr<kvtcore::vector::RenderLineLabel> road;
  kvtcore::vector::PrepareLineLabelCandidate(line, kvtcore::vector::testing::FlatCamera(),
                                             lines_styles, &road, &changed);
  REQUIRE(road != nullptr);
  CHECK(road->text_width() == doctest::Approx(lines_styles.ContentLength(*line, *settings)));
  table->styles[2][0] = KVTModelStyleBuilder::init()->style();  // neither text nor icon
  CHECK_FALSE(lines_styles.LabelSettings(*line, 14).has_value());
}

}  // namespace tile_label_styles_test
