#pragma once

// KVTMetalSharedVectorResources: the Metal state every drawing part of the vector map shares
// when the Metal back end is active. So far it holds what label text draws with: the Metal
// shared resources it was made from (device, shader library), the glyph cache ("GlyphCache")
// and the two text pipelines ("__basicTextPipeline": plain glyph quads; "__styledTextPipeline":
// glyph quads whose colours come from a style table), both blending premultiplied colours
// source-over. A pipeline the device refuses, or any without Metal shared resources, stays empty.
//
// Thread safety: built on one thread before it is shared; afterwards the accessors only read and
// may be called from any thread. The glyph cache guards its own contents.

#include <memory>

class KVTMetalSharedResources;

namespace kvtcore::renderer {
class MetalPipelineRenderState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector::text {
class MetalGlyphCache;
}  // namespace kvtcore::vector::text

class KVTMetalSharedVectorResources {
  struct Private {};

 public:
  using PipelineState = std::shared_ptr<kvtcore::renderer::MetalPipelineRenderState>;

  // Builds everything at once, on the calling thread. Null resources give an object without a
  // device, glyph cache or pipelines.
  static std::shared_ptr<KVTMetalSharedVectorResources>
  initWithResources(std::shared_ptr<KVTMetalSharedResources> resources);
  KVTMetalSharedVectorResources(Private, std::shared_ptr<KVTMetalSharedResources> resources);
  ~KVTMetalSharedVectorResources();
  KVTMetalSharedVectorResources(const KVTMetalSharedVectorResources&) = delete;
  KVTMetalSharedVectorResources& operator=(const KVTMetalSharedVectorResources&) = delete;

  const std::shared_ptr<KVTMetalSharedResources>& resources() const { return resources_; }
  // Owned here; null without Metal shared resources.
  kvtcore::vector::text::MetalGlyphCache* glyphCache() const { return glyph_cache_.get(); }
  PipelineState basicTextPipelineRenderState() const { return basic_text_; }
  PipelineState styledTextPipelineRenderState() const { return styled_text_; }

 private:
  const std::shared_ptr<KVTMetalSharedResources> resources_;
  std::unique_ptr<kvtcore::vector::text::MetalGlyphCache> glyph_cache_;
  PipelineState basic_text_;
  PipelineState styled_text_;
};
