/*
 * Implements the clamp and the setters that keep a cell object's plain and attributed titles in
 * step.
 */
#include "ui/kits/viewkit/table_model.h"

#include <algorithm>

double KVTClamp(double value, double low, double high) {
  // The lower bound is applied last, which makes it win: value 5 with low 10 and high 3 becomes 3,
  // then 10.
  return std::max(low, std::min(value, high));
}

void KVTTitleCellObject::initWithTitle(std::optional<std::string> title,
                                       std::optional<std::string> /*subtitle*/,
                                       std::shared_ptr<platform::uikit::Image> image) {
  title_ = std::move(title);
  attributed_title_.reset();
  image_ = std::move(image);
}

void KVTTitleCellObject::setAttributedTitle(std::optional<platform::uikit::AttributedText> title) {
  // The characters are copied out before the next line moves the title away.
  title_ = title ? std::optional<std::string>(title->string()) : std::nullopt;
  attributed_title_ = std::move(title);
}

void KVTSubtitleCellObject::initWithTitle(std::optional<std::string> title,
                                          std::optional<std::string> subtitle,
                                          std::shared_ptr<platform::uikit::Image> image) {
  // The qualified call bypasses virtual dispatch, which would lead back here without end.
  KVTTitleCellObject::initWithTitle(std::move(title), std::nullopt, std::move(image));
  subtitle_ = std::move(subtitle);
}
