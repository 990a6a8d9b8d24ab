#pragma once

// The small table-model package the content views stand on: cell objects that carry a title
// (plain or with attributes; and a subtitle) with an optional image, and the clamp that string
// sizing uses. Its in-memory image cache is the process-wide one of the shared helpers
// (KVTx_ZJCSSharedResources).
//
// Every way of making a cell object ends in initWithTitle(title, subtitle, image), which
// subclasses override to set their own defaults; objects are made through make<T>(), so the
// override runs exactly once, after the object is fully constructed.
//
// Thread safety: plain values of their owner.

#include "platform/uikit/attributed_text.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

// The value, no less than `low` and no more than `high` (`low` wins when they cross).
double KVTClamp(double value, double low, double high);

class KVTTitleCellObject {
 public:
  virtual ~KVTTitleCellObject() = default;

  template <class T>
  static std::shared_ptr<T> make(std::optional<std::string> title = std::nullopt,
                                 std::optional<std::string> subtitle = std::nullopt,
                                 std::shared_ptr<platform::uikit::Image> image = nullptr) {
    auto object = std::make_shared<T>();
    static_cast<KVTTitleCellObject&>(*object).initWithTitle(std::move(title), std::move(subtitle),
                                                            std::move(image));
    return object;
  }

  // The title's characters, attributed or not.
  const std::optional<std::string>& title() const { return title_; }
  // A plain title replaces an attributed one.
  void setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    attributed_title_.reset();
  }
  // Present only when the title was given with its attributes.
  const std::optional<platform::uikit::AttributedText>& attributedTitle() const {
    return attributed_title_;
  }
  void setAttributedTitle(std::optional<platform::uikit::AttributedText> title);
  const std::shared_ptr<platform::uikit::Image>& image() const { return image_; }
  void setImage(std::shared_ptr<platform::uikit::Image> image) { image_ = std::move(image); }

 protected:
  // Stores the parts; a title object keeps no subtitle.
  virtual void initWithTitle(std::optional<std::string> title, std::optional<std::string> subtitle,
                             std::shared_ptr<platform::uikit::Image> image);

 private:
  std::optional<std::string> title_;
  std::optional<platform::uikit::AttributedText> attributed_title_;
  std::shared_ptr<platform::uikit::Image> image_;
};

class KVTSubtitleCellObject : public KVTTitleCellObject {
 public:
  const std::optional<std::string>& subtitle() const { return subtitle_; }
  void setSubtitle(std::optional<std::string> subtitle) { subtitle_ = std::move(subtitle); }

 protected:
  void initWithTitle(std::optional<std::string> title, std::optional<std::string> subtitle,
                     std::shared_ptr<platform::uikit::Image> image) override;

 private:
  std::optional<std::string> subtitle_;
};
