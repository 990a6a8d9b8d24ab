#pragma once

// The floor picker: the narrow list of level names the on-map controls show above the
// my-location button while an indoor building is focused. Tapping a row activates its level in
// the map's indoor state; active-level changes from elsewhere move the selection. Underground
// buildings get a first row, an em dash, that stands for no level. The list shows at most 8
// rows (each the font's size + 22 high), scrolls when there are more, and fades its top and
// bottom edges with gradients while more rows lie beyond them.
//
// Threads: main thread only; indoor-state announcements arrive on the main queue.

#include "mapview/indoor/KVTIndoorState.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/view_controller.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class KVTIndoorBuilding;
class KVTIndoorLevel;
namespace platform::coretext {
class Font;
}  // namespace platform::coretext
namespace platform::uikit {
class Color;
class Image;
class Label;
}  // namespace platform::uikit

// A vertical gradient through its colours at their locations (0 top, 1 bottom).
class KVTFloorPickerGradientLayer : public platform::quartzcore::Layer {
 public:
  std::vector<std::shared_ptr<const platform::uikit::Color>> colors;
  std::vector<double> locations;
  void drawInContext(platform::coregraphics::BitmapContext& context) override;
};

class KVTFloorPickerCell : public platform::uikit::TableViewCell {
 public:
  static constexpr char kReuseIdentifier[] = "KVTFloorPickerCell";
  explicit KVTFloorPickerCell(std::shared_ptr<const platform::coretext::Font> font);
  const std::shared_ptr<platform::uikit::Label>& floorLabel() const { return floorLabel_; }
  const std::shared_ptr<platform::uikit::ImageView>& placemarkIconView() const {
    return placemarkIconView_;
  }
  void setTextColors(std::shared_ptr<const platform::uikit::Color> text,
                     std::shared_ptr<const platform::uikit::Color> selected);
  // Shown under the level name; null removes the icon view.
  std::shared_ptr<platform::uikit::Image> placemarkImage() const;
  void setPlacemarkImage(std::shared_ptr<platform::uikit::Image> image);
  void setSelected(bool selected) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::uikit::Label> floorLabel_;
  std::shared_ptr<platform::uikit::ImageView> placemarkIconView_;
  std::shared_ptr<const platform::uikit::Color> textColor_;
  std::shared_ptr<const platform::uikit::Color> selectedTextColor_;
};

// White in the light interface style, a dark grey otherwise.
std::shared_ptr<platform::uikit::Color> KVTFloorPickerBackgroundColor();

// The picker's view: the card background with the table, clipped to a rounded card, and the
// edge gradients. Its first layout places them at once; with a non-zero transition duration a
// later change of size animates the card's clip and the gradients to the new size (the table
// follows when it grew), and the final frames are set when that animation finishes.
class KVTFloorPickerContainerView : public platform::uikit::ImageView {
  struct Private {};

 public:
  static std::shared_ptr<KVTFloorPickerContainerView>
  initWithBackgroundImage(std::shared_ptr<platform::uikit::Image> background,
                          std::shared_ptr<platform::uikit::View> maskView,
                          std::shared_ptr<KVTFloorPickerGradientLayer> topShadowLayer,
                          std::shared_ptr<KVTFloorPickerGradientLayer> bottomShadowLayer,
                          std::shared_ptr<platform::uikit::TableView> tableView, double rowHeight,
                          double transitionDuration) {
    return std::make_shared<KVTFloorPickerContainerView>(
        Private{}, std::move(background), std::move(maskView), std::move(topShadowLayer),
        std::move(bottomShadowLayer), std::move(tableView), rowHeight, transitionDuration);
  }
  KVTFloorPickerContainerView(Private, std::shared_ptr<platform::uikit::Image> background,
                              std::shared_ptr<platform::uikit::View> maskView,
                              std::shared_ptr<KVTFloorPickerGradientLayer> top,
                              std::shared_ptr<KVTFloorPickerGradientLayer> bottom,
                              std::shared_ptr<platform::uikit::TableView> table, double rowHeight,
                              double transitionDuration);
  void layoutSubviews() override;
  double elevation() const { return elevation_; }
  // Changes below 2^-52 are ignored.
  void setElevation(double elevation);
  // The duration of the next animated layout only (a size transition's), then cleared.
  double willRotateDuration() const { return willRotateDuration_; }
  void setWillRotateDuration(double duration) { willRotateDuration_ = duration; }
  // Told when the view's traits changed (the controller recolours its gradients).
  void setTraitsChangedHandler(std::function<void(const platform::uikit::TraitCollection*)> f) {
    traitsChanged_ = std::move(f);
  }
  void traitCollectionDidChange(const platform::uikit::TraitCollection* previous) override;
  // The design system's shadow-path action for the card's own layer while it casts a shadow.
  std::optional<std::shared_ptr<platform::quartzcore::Animation>>
  actionForLayer(platform::quartzcore::Layer& layer, std::string_view key) override;
  // Ends an animated layout: the clip and frames of the last laid-out bounds.
  void animationDidStop(bool finished);

 private:
  platform::uikit::Rect cardRect(const platform::uikit::Rect& bounds) const;
  std::shared_ptr<platform::coregraphics::Path>
  copyRoundedRectFromBounds(const platform::uikit::Rect& bounds) const;
  void layoutImmediately(const platform::uikit::Rect& bounds);
  void layoutAnimated(const platform::uikit::Rect& bounds);
  // The design system's shadow for the elevation, cast by the card.
  void updateContainerShadow();

  std::shared_ptr<platform::uikit::View> maskView_;
  std::shared_ptr<KVTFloorPickerGradientLayer> top_;
  std::shared_ptr<KVTFloorPickerGradientLayer> bottom_;
  std::shared_ptr<platform::uikit::TableView> table_;
  double rowHeight_;
  platform::uikit::Rect lastBounds_{};
  double transitionDuration_;
  double willRotateDuration_ = 0;
  double elevation_ = 0;
  std::function<void(const platform::uikit::TraitCollection*)> traitsChanged_;
};

class KVTFloorPickerViewController : public platform::uikit::ViewController,
                                     public KVTIndoorStateListener,
                                     public platform::uikit::TableViewDataSource,
                                     public platform::uikit::TableViewDelegate {
 public:
  static constexpr int64_t kMaxNumRows = 8;
  static constexpr uint64_t kNotFound = UINT64_MAX;
  static constexpr double kCardInset = 2.5;

  static std::shared_ptr<KVTFloorPickerViewController> initWithBuilding(
      std::shared_ptr<KVTIndoorBuilding> building, std::shared_ptr<KVTIndoorLevel> activeLevel,
      std::shared_ptr<KVTIndoorState> indoorState, std::function<void()> logCallback,
      std::shared_ptr<platform::uikit::Image> backgroundImage,
      std::shared_ptr<platform::uikit::Image> placemarkIconImage,
      std::shared_ptr<const platform::coretext::Font> font,
      std::shared_ptr<const platform::uikit::Color> textColor,
      std::shared_ptr<const platform::uikit::Color> selectedTextColor,
      std::shared_ptr<const platform::uikit::Color> selectionColor, double transitionDuration);
  ~KVTFloorPickerViewController() override;

  const std::shared_ptr<KVTIndoorBuilding>& building() const { return building_; }
  const std::shared_ptr<KVTIndoorLevel>& initialLevel() const { return initialLevel_; }
  KVTFeatureID buildingID() const;
  int64_t numRows() const;
  double rowHeight() const { return rowHeight_; }
  double heightThatFits(double available) const;
  bool quantizedSizing() const { return quantizedSizing_; }
  void setQuantizedSizing(bool quantized) { quantizedSizing_ = quantized; }
  void setViewFrame(const platform::uikit::Rect& frame);
  double elevation() const { return containerView_->elevation(); }
  void setElevation(double elevation) { containerView_->setElevation(elevation); }
  // Levels that show the placemark icon; ignored when more than three quarters of the rows.
  void setPlacemarkIconLevelIDs(const KVTFprintSet& levelIDs);
  const KVTFprintSet& placemarkIconLevelIDs() const { return placemarkIconLevelIDs_; }
  uint64_t levelIndexFromCellIndex(int64_t row) const;
  int64_t rowIndexToActivate(uint64_t levelIndex) const;
  void updateSelection();
  void recalculateShadowGradients();

  const std::shared_ptr<platform::uikit::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<KVTFloorPickerGradientLayer>& topShadowLayer() const {
    return topShadowLayer_;
  }
  const std::shared_ptr<KVTFloorPickerGradientLayer>& bottomShadowLayer() const {
    return bottomShadowLayer_;
  }

  // Table data source and delegate.
  int64_t tableViewNumberOfRows(platform::uikit::TableView& table) override;
  std::shared_ptr<platform::uikit::TableViewCell>
  tableViewCellForRow(platform::uikit::TableView& table, int64_t row) override;
  double tableViewHeightForRow(platform::uikit::TableView& table, int64_t row) override;
  void tableViewDidSelectRow(platform::uikit::TableView& table, int64_t row) override;
  void scrollViewDidScroll(platform::uikit::TableView& table) override;
  // Indoor state listener.
  void indoorStateDidChangeActiveLevel(KVTIndoorState* state, KVTFeatureID level,
                                       KVTFeatureID fromLevel) override;
  void viewWillAppear(bool animated) override;
  // The container animates its next layout over the transition; the gradients are recomputed
  // once it completed.
  void viewWillTransitionToSize(
      platform::uikit::Size size,
      platform::uikit::ViewControllerTransitionCoordinator& coordinator) override;

 private:
  uint64_t levelIndexOfID(KVTFeatureID level) const;
  // The gradients' colours: the card colour resolved for the view's traits.
  void updateShadowColors();
  void updateIcons();
  void showIcon(KVTFloorPickerCell& cell, int64_t row) const;

  std::shared_ptr<KVTFloorPickerContainerView> containerView_;
  std::shared_ptr<KVTIndoorBuilding> building_;
  std::shared_ptr<KVTIndoorLevel> initialLevel_;
  std::weak_ptr<KVTIndoorState> indoorState_;
  uint64_t activeLevelIndex_ = kNotFound;
  std::shared_ptr<const platform::coretext::Font> font_;
  std::shared_ptr<const platform::uikit::Color> textColor_;
  std::shared_ptr<const platform::uikit::Color> selectedTextColor_;
  std::shared_ptr<const platform::uikit::Color> selectionColor_;
  std::shared_ptr<platform::uikit::Image> placemarkIconImage_;
  std::shared_ptr<KVTFloorPickerGradientLayer> topShadowLayer_;
  std::shared_ptr<KVTFloorPickerGradientLayer> bottomShadowLayer_;
  std::shared_ptr<platform::uikit::View> maskView_;
  std::shared_ptr<platform::uikit::TableView> tableView_;
  int64_t rowIndexToActivate_ = -1;
  double rowHeight_ = 0;
  KVTFprintSet placemarkIconLevelIDs_;
  std::function<void()> logCallback_;
  bool quantizedSizing_ = true;
};
