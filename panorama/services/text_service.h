#pragma once

// The engine's text service: each label becomes an RGBA image (premultiplied, rows top to
// bottom) of the text centred on its erase colour, glyphs in the fill colour, outlined in the
// stroke colour, at the main screen's scale. The request completes inside Request, with a null
// image for a text that measures empty or an image wider or taller than kMaxTextImageSide
// pixels; either way "kJetloNetworkLoadNotification" then goes out on the main queue so that
// the view draws again. Cancel does nothing, since nothing is ever pending.
//
// Threads: Request runs on the calling engine thread; the request's mutex guards the hand-over
// against the engine withdrawing the request on another thread.

#include "geo/imagery/viewer/render/api/platform.h"
#include "platform/coregraphics/geometry.h"

#include <memory>

class IVFontCache;

namespace geo_imagery_viewer::platform_ios {

// The widest and tallest text image made, in pixels.
inline constexpr int kMaxTextImageSide = 4096;

struct TextImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const TextImageSize&) const = default;
};

// The pixel size of a label measured in points: each side rounded up to whole points, times the
// scale, truncated. Sides that are not finite give 0.
TextImageSize TextImagePixelSize(platform::coregraphics::Size measured, double scale);

// The label's image at `scale` pixels per point; null for an empty measure or an oversized one.
std::unique_ptr<api::Image> RenderTextImage(const api::Text& text, IVFontCache& fonts,
                                            double scale);

class IVIOSTextService final : public api::TextService {
 public:
  explicit IVIOSTextService(std::shared_ptr<IVFontCache> font_cache);

  void Request(api::Request<api::Text, api::Image>* request) override;
  void Cancel(const api::Text& text) override;

 private:
  const std::shared_ptr<IVFontCache> font_cache_;
};

}  // namespace geo_imagery_viewer::platform_ios
