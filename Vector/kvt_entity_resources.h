#pragma once

// KVTEntityResources: what a map view hands the builders of its entities: the process-wide
// vector-map resources and the view's texture atlases context (none before the view made one).
//
// Thread safety: immutable after creation; any thread.

#include "Vector/texture_atlases_context.h"
#include "renderer/reffed_ptr.h"

#include <memory>

class KVTVectorMapSharedResources;

class KVTEntityResources {
  struct Private {};

 public:
  static std::shared_ptr<KVTEntityResources> initWithSharedResources(
      std::shared_ptr<KVTVectorMapSharedResources> shared_resources,
      kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasesContext> context);
  KVTEntityResources(Private, std::shared_ptr<KVTVectorMapSharedResources> shared_resources,
                     kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasesContext> context)
      : shared_resources_(std::move(shared_resources)), context_(std::move(context)) {}

  const std::shared_ptr<KVTVectorMapSharedResources>& sharedResources() const {
    return shared_resources_;
  }
  // A new reference; null before the view made its context.
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasesContext>
  textureAtlasesContext() const {
    return context_;
  }

 private:
  const std::shared_ptr<KVTVectorMapSharedResources> shared_resources_;
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasesContext> context_;
};

inline std::shared_ptr<KVTEntityResources> KVTEntityResources::initWithSharedResources(
    std::shared_ptr<KVTVectorMapSharedResources> shared_resources,
    kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasesContext> context) {
  return std::make_shared<KVTEntityResources>(Private{}, std::move(shared_resources),
                                              std::move(context));
}
