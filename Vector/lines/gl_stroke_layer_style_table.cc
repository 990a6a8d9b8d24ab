// The GL stroke layer's reading of its lines' styles: the table of each line's style per zoom,
// looked up once per distinct feature style, and what the layer takes from it before it can
// make entities: stroke counts per line, dash patterns, and the stroke and cap images it waits
// for (asked of the server resource manager, added to the stroke texture cache on arrival).

#include "Vector/base/dash_group_key.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/lines/gl_stroke_layer.h"
#include "Vector/lines/gl_stroke_layer_internal.h"
#include "Vector/strokes/stroke_texture_cache.h"
#include "Vector/tiles/KVTLine.h"
#include "platform/dispatch/queue.h"
#include "platform/uikit/image.h"
#include "renderer/gl/gl_context_pool.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTServerResource.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kvtcore::vector {

using KVTx_base::reffed_ptr;

GLStrokeLayer::LineStyleTable GLStrokeLayer::ReadLineStyles() const {
  if (outlines_.points != nullptr) {
    const std::vector<OutlineRings::Area>& areas = outlines_.areas;
    const std::vector<std::shared_ptr<KVTModelFeatureStyle>>& styles = outlines_.styles;
    // Areas of a row share their style object: its key is made once per object.
    std::vector<KVTFeatureStyleKey> keys;
    keys.reserve(styles.size());
    for (const auto& style : styles) keys.push_back(KVTFeatureStyleKey::Of(style.get()));
    return LineStyleTable(
        style_table_.get(), areas.size(), [&](size_t j) { return keys[areas[j].style]; },
        [&](size_t j) { return styles[areas[j].style]; }, min_zoom_, max_zoom_);
  }
  const std::span<const LineRecords::Line> lines = Records();
  return LineStyleTable(
      style_table_.get(), lines.size(), [&](size_t j) { return lines[j].style; },
      [&](size_t j) { return lines[j].line->style(); }, min_zoom_, max_zoom_);
}

void GLStrokeLayer::EstablishStrokeInfo(const LineStyleTable& styles) {
  KVTx_corex::MutexLock lock(&pending_lock_);
  const std::span<const LineRecords::Line> lines = Records();
  line_infos_.assign(lines.size(), {});
  max_stroke_count_ = 0;
  DashGroupKey dash_key;
  int32_t first_styled_zoom = 22;
  // What a line adds depends only on its styles and on which of its caps are custom: lines
  // that repeat such a kind repeat its strokes' effects, which are all idempotent except the
  // animation duration (the last one read wins), so that is replayed. Per kind: the most
  // strokes, and the last animation duration (0: none), once read.
  struct Kind {
    bool read = false;
    uint64_t line_max = 0;
    double animation_duration = 0;
  };
  std::vector<Kind> kinds(styles.slot_count() * 4);
  for (size_t j = 0; j < lines.size(); ++j) {
    const LineRecords::Line& line = lines[j];
    const bool custom_start = line.start_cap == CapCustom;
    const bool custom_end = line.end_cap == CapCustom;
    Kind& kind = kinds[styles.Slot(j) * 4 + (custom_start ? 2 : 0) + (custom_end ? 1 : 0)];
    uint64_t line_max = 0;
    if (kind.read) {
      line_max = kind.line_max;
      if (kind.animation_duration != 0) animation_duration_ = kind.animation_duration;
    } else if (style_table_ != nullptr) {
      for (int32_t z = min_zoom_; z <= max_zoom_; ++z) {
        const std::shared_ptr<KVTModelStyle>& style = styles.At(j, z);
        if (style == nullptr) continue;
        const std::vector<model::Stroke>& strokes = style->strokes();
        for (size_t k = 0; k < strokes.size() && k < kMaximumStrokes; ++k) {
          const model::Stroke& stroke = strokes[k];
          if (!stroke.dashes().empty()) {
            dash_key.Insert(stroke.dashes());
            dashed_[k] = 1;
          }
          if (HasURL(stroke.texture_url())) {
            pending_texture_urls_.insert(stroke.texture_url());
            textured_[k] = 1;
            if (stroke.animation_duration() != 0) {
              animation_duration_ = stroke.animation_duration();
              kind.animation_duration = animation_duration_;
            }
          }
          if (custom_start && HasURL(stroke.start_cap_url())) {
            pending_cap_image_urls_.insert(stroke.start_cap_url());
            textured_[k] = 1;
          }
          if (custom_end && HasURL(stroke.end_cap_url())) {
            pending_cap_image_urls_.insert(stroke.end_cap_url());
            textured_[k] = 1;
          }
        }
        first_styled_zoom = std::min(first_styled_zoom, z);
        line_max =
            std::max<uint64_t>(line_max, std::min<uint64_t>(strokes.size(), kMaximumStrokes));
      }
      kind = {true, line_max, kind.animation_duration};
    }
    line_infos_[j].max_strokes = line_max;
    max_stroke_count_ = std::max(max_stroke_count_, line_max);
    if (line.markup != nullptr) tint_texture_with_color_ |= line.markup->tintTextureWithColor();
  }
  if (max_stroke_count_ == 0) return;
  min_zoom_ = std::max(min_zoom_, first_styled_zoom - 1);
  if (stipple_texture_pool_ != nullptr) {
    stipple_texture_ = stipple_texture_pool_->StippleTextureForPatterns(dash_key);
  }
  for (auto it = pending_texture_urls_.begin(); it != pending_texture_urls_.end();) {
    it = FetchAtlasImageForURL(*it, false) ? pending_texture_urls_.erase(it) : std::next(it);
  }
  for (auto it = pending_cap_image_urls_.begin(); it != pending_cap_image_urls_.end();) {
    it = FetchAtlasImageForURL(*it, true) ? pending_cap_image_urls_.erase(it) : std::next(it);
  }
  // The wait outlasts the caller's hold on lines it only lent: the layer takes references of
  // its own, before the lock lets a reply in.
  if (lines_.empty() && outlines_.points == nullptr &&
      (!pending_texture_urls_.empty() || !pending_cap_image_urls_.empty())) {
    lines_.reserve(lines.size());
    for (const LineRecords::Line& line : lines) {
      lines_.push_back(std::const_pointer_cast<KVTLine>(
          std::static_pointer_cast<const KVTLine>(line.line->shared_from_this())));
    }
  }
}

bool GLStrokeLayer::FetchAtlasImageForURL(const std::string& url, bool is_cap_image) {
  // Nowhere to put an image, or nobody to ask for it: the strokes draw with the fallback
  // regions.
  if (stroke_texture_cache_ == nullptr || resource_manager_ == nullptr) return true;
  if (stroke_texture_cache_->IconForName(url) != nullptr) return true;
  std::shared_ptr<KVTServerResource> resource = resource_manager_->resourceFromMemCacheForKey(url);
  if (resource == nullptr || resource_manager_->isResourceStale(*resource)) {
    std::weak_ptr<GLStrokeLayer> weak = weak_from_this();
    resource_manager_->requestResourceWithURLString(
        url, platform::dispatch::Queue::main(), [weak](std::shared_ptr<KVTServerResource> reply) {
          if (auto layer = weak.lock(); layer != nullptr && reply != nullptr) {
            layer->HandleResource(reply);
          }
        });
    return false;
  }
  if (resource->isValid() && resource->image() != nullptr &&
      resource->image()->CGImage() != nullptr) {
    stroke_texture_cache_->AddIconForName(url, resource->image()->CGImage(), is_cap_image);
  }
  // A cached resource that is invalid or has no image never turns into one: the fetch is
  // over and the strokes use the fallback regions. Waiting for it would keep the lines from
  // ever drawing.
  return true;
}

void GLStrokeLayer::HandleResource(const std::shared_ptr<KVTServerResource>& resource) {
  {
    KVTx_corex::MutexLock lock(&pending_lock_);
    const std::string& url = resource->URLString();
    if (stroke_texture_cache_ != nullptr && resource->image() != nullptr &&
        resource->image()->CGImage() != nullptr) {
      stroke_texture_cache_->AddIconForName(url, resource->image()->CGImage(),
                                            pending_cap_image_urls_.contains(url));
    }
    pending_texture_urls_.erase(url);
    pending_cap_image_urls_.erase(url);
  }
  if (!HasPendingEntities() && max_stroke_count_ != 0) {
    renderer::GLScopedContextFromPool context(false);
    CreateEntities(nullptr);
  }
}

}  // namespace kvtcore::vector
