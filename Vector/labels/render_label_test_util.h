#pragma once

// Fixtures for the render label tests: boxes of fixed sizes as group elements, a source that
// gives the same rows at every breakpoint, and a camera that maps world units to pixels.

#include "Vector/label_elements/render_label_element.h"
#include "Vector/labels/label_camera.h"
#include "Vector/labels/point_label_backgrounds.h"
#include "Vector/labels/render_label_group.h"
#include "Vector/labels/render_point_label.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvtcore::vector::testing {

class Box final : public RenderLabelElement {
 public:
  Box(float w, float h, math::Vector2f padding = {}, Type type = kIcon)
      : w_(w), h_(h), padding_(padding), type_(type) {}
  Type type() const override { return type_; }
  float GetContentWidth() const override { return w_; }
  float GetContentHeight() const override { return h_; }
  math::Vector2f GetPadding() const override { return padding_; }
  std::string StringValue() const override { return std::to_string(int(w_)); }

 private:
  float w_, h_;
  math::Vector2f padding_;
  Type type_;
};

// A 48 x 12 text padded by (4, 2) whose style draws a box of `fill` with a 2-pixel outline
// (at render scale 1) of `outline` behind it.
class BoxedText final : public RenderLabelElement {
 public:
  explicit BoxedText(uint32_t fill = 0xFFFFC107, uint32_t outline = 0xFF263238) {
    style_.fill_color = fill;
    style_.stroke =
        model::Stroke(outline, outline, 16, {}, 0, model::Stroke::kNoTextureURL, "", "", 0);
  }
  Type type() const override { return kText; }
  float GetContentWidth() const override { return 48; }
  float GetContentHeight() const override { return 12; }
  math::Vector2f GetPadding() const override { return {4, 2}; }
  const TextBoxBackgroundStyle* text_box_background() const override { return &style_; }
  std::string StringValue() const override { return "boxed text"; }

 private:
  TextBoxBackgroundStyle style_;
};

// Boxed texts stacked one per row, one per fill colour.
class BoxedTextRows final : public RenderLabelGroup::ElementSource {
 public:
  explicit BoxedTextRows(std::vector<uint32_t> fills = {0xFFFFC107}) : fills_(std::move(fills)) {}
  std::vector<RenderLabelGroup::Row> ConfigureElements(int32_t,
                                                       const RenderLabelGroup::Fetch&) override {
    std::vector<RenderLabelGroup::Row> rows;
    for (uint32_t fill : fills_) rows.push_back({std::make_shared<BoxedText>(fill)});
    return rows;
  }

 private:
  std::vector<uint32_t> fills_;
};

// Rows of w x h boxes; a negative width stands for a pending icon of that width.
class BoxRows final : public RenderLabelGroup::ElementSource {
 public:
  explicit BoxRows(std::vector<std::vector<float>> widths, float h = 10)
      : widths_(std::move(widths)), h_(h) {}
  std::vector<RenderLabelGroup::Row> ConfigureElements(int32_t breakpoint,
                                                       const RenderLabelGroup::Fetch&) override {
    configured.push_back(breakpoint);
    std::vector<RenderLabelGroup::Row> rows;
    for (const std::vector<float>& row_widths : widths_) {
      RenderLabelGroup::Row row;
      for (float w : row_widths) {
        row.push_back(w < 0 ? std::make_shared<Box>(-w, h_, math::Vector2f{}, Box::kPendingIcon)
                            : std::make_shared<Box>(w, h_));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
  // Once `loaded`, a pending icon comes back twice as wide.
  RenderLabelGroup::Element RebuildPendingElement(const RenderLabelGroup::Element& e,
                                                  const RenderLabelGroup::Fetch&) override {
    if (!loaded) return e;
    return std::make_shared<Box>(e->GetContentWidth() * 2, h_);
  }

  std::vector<int32_t> configured;
  bool loaded = false;

 private:
  std::vector<std::vector<float>> widths_;
  float h_;
};

inline std::unique_ptr<RenderLabelGroup> MakeGroup(std::vector<std::vector<float>> widths, float h,
                                                   float text_scale = 1) {
  return std::make_unique<RenderLabelGroup>(std::make_shared<BoxRows>(std::move(widths), h),
                                            std::vector<int32_t>{}, 10,
                                            RenderLabelGroup::kPointLabel, 1, 1, 1, text_scale);
}

// A point label's layout style, the same at every zoom.
inline RenderPointLabel::LayoutStyleResolver FixedLayoutStyle(RenderPointLabel::LayoutStyle style) {
  return [style](int32_t, const KVTStyleTransformTags*) { return style; };
}

// World unit (x, y) lands on pixel (x, y); points with x below `horizon_x` do not project.
class FlatCamera final : public LabelCamera {
 public:
  std::optional<math::Vector2f> ScreenPointPx(const model::Point2D& p) const override {
    if (p.x() < horizon_x) return std::nullopt;
    return math::Vector2f{float(p.x()), float(p.y())};
  }
  float zoom() const override { return zoom_level; }
  float render_scale() const override { return 1; }
  float pixel_scale() const override { return 1; }

  int32_t horizon_x = -1000000;
  float zoom_level = 10;
};

}  // namespace kvtcore::vector::testing
