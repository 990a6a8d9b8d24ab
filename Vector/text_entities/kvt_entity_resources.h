#pragma once

// KVTEntityResources: the view-wide objects a map view hands every builder of its tiles'
// entities (feature groups, stroke layers, render tiles, text): the process-wide vector-map
// resources, the view's Metal command buffer, its screen information, its GL vector resources
// (none under Metal), its texture atlases context and the client parameters. Each may be
// absent where the view has none yet.
//
// Thread safety: made on the rendering thread and never changed; read from any thread. The
// objects it refers to keep their own rules.

#include "Vector/text_entities/texture_atlases_context.h"
#include "renderer/reffed_ptr.h"

#include <memory>

class KVTCoreClientParameters;
class KVTMetalCommandBuffer;
class KVTScreenInfo;
class KVTVectorMapResources;
class KVTVectorMapSharedResources;

class KVTEntityResources {
  struct Private {};

 public:
  static std::shared_ptr<KVTEntityResources> initWithSharedResources(
      std::shared_ptr<KVTVectorMapSharedResources> sharedResources,
      std::shared_ptr<KVTMetalCommandBuffer> commandBuffer,
      std::shared_ptr<KVTScreenInfo> screenInfo, std::shared_ptr<KVTVectorMapResources> resources,
      kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasesContext> textureAtlasesContext,
      std::shared_ptr<KVTCoreClientParameters> clientParameters) {
    return std::make_shared<KVTEntityResources>(
        Private{}, std::move(sharedResources), std::move(commandBuffer), std::move(screenInfo),
        std::move(resources), std::move(textureAtlasesContext), std::move(clientParameters));
  }

  KVTEntityResources(
      Private, std::shared_ptr<KVTVectorMapSharedResources> sharedResources,
      std::shared_ptr<KVTMetalCommandBuffer> commandBuffer,
      std::shared_ptr<KVTScreenInfo> screenInfo, std::shared_ptr<KVTVectorMapResources> resources,
      kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasesContext> textureAtlasesContext,
      std::shared_ptr<KVTCoreClientParameters> clientParameters)
      : shared_resources_(std::move(sharedResources)), command_buffer_(std::move(commandBuffer)),
        screen_info_(std::move(screenInfo)), resources_(std::move(resources)),
        context_(std::move(textureAtlasesContext)),
        client_parameters_(std::move(clientParameters)) {}

  const std::shared_ptr<KVTVectorMapSharedResources>& sharedResources() const {
    return shared_resources_;
  }
  const std::shared_ptr<KVTMetalCommandBuffer>& commandBuffer() const { return command_buffer_; }
  const std::shared_ptr<KVTScreenInfo>& screenInfo() const { return screen_info_; }
  // Null under Metal.
  const std::shared_ptr<KVTVectorMapResources>& resources() const { return resources_; }
  // A new reference; null when the view had no context.
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasesContext>
  textureAtlasesContext() const {
    return context_;
  }
  const std::shared_ptr<KVTCoreClientParameters>& clientParameters() const {
    return client_parameters_;
  }
  // Whether the entities built with these resources draw with Metal (the shared resources'
  // answer; false without them).
  bool isMetalActive() const;

 private:
  const std::shared_ptr<KVTVectorMapSharedResources> shared_resources_;
  const std::shared_ptr<KVTMetalCommandBuffer> command_buffer_;
  const std::shared_ptr<KVTScreenInfo> screen_info_;
  const std::shared_ptr<KVTVectorMapResources> resources_;
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasesContext> context_;
  const std::shared_ptr<KVTCoreClientParameters> client_parameters_;
};
