#pragma once

// For the label text tests: entity resources on GL or on a Metal device of the kind asked for
// (with the shader library the build packed), text objects set up along a straight baseline,
// and pumping the main queue until what was queued on it so far has run.

#include "Vector/base/kit_images_test_util.h"
#include "Vector/base/label_font.h"
#include "Vector/text/glyph_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/base_text.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/metal/system_default_device.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/metal/kvt_metal_shared_resources.h"

#include <doctest/doctest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace kvt_vector_text_entities_testing {

using kvt_vector_testing::KitImages;

template <typename T, typename... A>
kvtcore::KVTx_base::reffed_ptr<T> New(A&&... arguments) {
  return kvtcore::KVTx_base::reffed_ptr<T>(new T(std::forward<A>(arguments)...),
                                           kvtcore::KVTx_base::kAdoptReference);
}

inline std::shared_ptr<KVTEntityResources> GLResources() {
  return KVTEntityResources::initWithSharedResources(
      KVTVectorMapSharedResources::initWithMetalActive(false), nullptr, nullptr, nullptr, nullptr,
      nullptr);
}

// Null when the device kind has no device.
inline std::shared_ptr<KVTEntityResources> MetalResources(platform::metal::SystemDeviceKind kind) {
  return kvt_vector_testing::MetalEntityResources(kind);
}

inline kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::text::GlyphCache> SmallGlyphCache() {
  return New<kvtcore::vector::text::GlyphCache>("GlyphCache", 256, nullptr);
}

inline void SetUp(kvtcore::vector::text::BaseText& text, const std::string& string, float x,
                  float y, uint32_t fill, uint32_t outline, float outline_width = 2.0f,
                  float size = 14.0f) {
  text.set_text(string);
  text.set_font(kvtcore::vector::CreateCTFontForLabelFont(kvtcore::vector::kLabelFontBold, size));
  text.set_baseline_points({{x, y}, {x + 200, y}});
  text.set_fill_color(fill);
  text.set_outline_color(outline);
  text.set_outline_width(outline_width);
}

// Runs the main run loop until every block queued on the main queue before this call has run.
inline void DrainMainQueue() {
  bool reached = false;
  platform::dispatch::Queue::main()->async([&reached] { reached = true; });
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&reached] { return reached; },
      platform::foundation::DeadlineAfter(std::chrono::seconds(30))));
}

}  // namespace kvt_vector_text_entities_testing
