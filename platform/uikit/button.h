#pragma once

// Buttons: controls that show a title and an image per state, laid out inside content insets,
// over a background image per state that fills the bounds.
//
// Per-state values (titles, attributed titles, title colours, images, background images) fall back
// to the normal state's when the current state has none; an attributed title wins over a plain one.
// The title label and the image view are made at creation and show the values of the current state,
// refreshed at every state change and setter.
//
// Sizes: sizeThatFits is the content (image beside the title) plus the content insets;
// intrinsicContentSize is the same; sizeToFit sets the bounds to it.
//
// Thread safety: main thread only.

#include "platform/uikit/control.h"
#include "platform/uikit/edge_insets.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext

namespace platform::uikit {

class Color;
class Image;
class ImageView;
class Label;

// Text with attribute runs. Only what buttons need: a font and a colour per run.
struct AttributedString {
  struct Run {
    size_t start = 0;  // in bytes of `text`
    size_t length = 0;
    std::shared_ptr<const coretext::Font> font;
    std::shared_ptr<const Color> foregroundColor;
  };
  std::string text;
  std::vector<Run> runs;
};

enum class ButtonType { kCustom, kSystem };

class Button : public Control {
 public:
  static std::shared_ptr<Button> buttonWithType(ButtonType type);
  // A null layer makes a plain layer.
  explicit Button(const Rect& frame, std::shared_ptr<quartzcore::Layer> layer = nullptr,
                  ButtonType type = ButtonType::kCustom);
  ~Button() override;

  ButtonType buttonType() const { return type_; }

  // A null title removes the state's entry.
  virtual void setTitle(std::optional<std::string> title, unsigned state);
  std::optional<std::string> titleForState(unsigned state) const;
  virtual void setAttributedTitle(std::optional<AttributedString> title, unsigned state);
  std::optional<AttributedString> attributedTitleForState(unsigned state) const;
  // The text the title label shows now.
  std::string currentTitle() const;
  virtual void setTitleColor(std::shared_ptr<const Color> color, unsigned state);
  std::shared_ptr<const Color> titleColorForState(unsigned state) const;
  void setImage(std::shared_ptr<Image> image, unsigned state);
  std::shared_ptr<Image> imageForState(unsigned state) const;
  // A null image removes the state's entry.
  void setBackgroundImage(std::shared_ptr<Image> image, unsigned state);
  std::shared_ptr<Image> backgroundImageForState(unsigned state) const;

  const std::shared_ptr<Label>& titleLabel() const { return title_label_; }
  const std::shared_ptr<ImageView>& imageView() const { return image_view_; }
  // Behind the image and the title.
  const std::shared_ptr<ImageView>& backgroundImageView() const { return background_view_; }

  const EdgeInsets& contentEdgeInsets() const { return content_insets_; }
  virtual void setContentEdgeInsets(const EdgeInsets& insets);
  // Where image and title go: `bounds` inside the content insets.
  Rect contentRectForBounds(const Rect& bounds) const;
  // Null means the default (blue).
  std::shared_ptr<const Color> tintColor() const;
  virtual void setTintColor(std::shared_ptr<const Color> color);

  Size sizeThatFits(Size size) override;
  virtual Size intrinsicContentSize();
  void sizeToFit();

  void setEnabled(bool enabled) override;
  void setHighlighted(bool highlighted) override;
  void setSelected(bool selected) override;
  void layoutSubviews() override;

 protected:
  // Puts the current state's title, colour and image on the label and image view.
  void updateContent();
  // Adds the title label and image view; subclasses that pass their own layer call it after
  // construction (shared_from_this is not usable in a constructor).
  void installContentViews();

 private:
  Size contentSize() const;

  ButtonType type_;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, AttributedString> attributed_titles_;
  std::map<unsigned, std::shared_ptr<const Color>> title_colors_;
  std::map<unsigned, std::shared_ptr<Image>> images_;
  std::map<unsigned, std::shared_ptr<Image>> background_images_;
  std::shared_ptr<Label> title_label_;
  std::shared_ptr<ImageView> image_view_;
  std::shared_ptr<ImageView> background_view_;
  EdgeInsets content_insets_;
  std::shared_ptr<const Color> tint_color_;
};

}  // namespace platform::uikit
