#pragma once

// For the Metal back end's tests: shared resources on a device of the kind asked for, with the
// shader library the build packed (KVT_RESOURCE_BUNDLE_DIR), completed; and the names of the
// calls an encoder recorded.

#include "platform/metal/command.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/system_default_device.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/metal/kvt_metal_shared_resources.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kvtcore::renderer::testing {

inline std::shared_ptr<KVTMetalSharedResources>
CompletedSharedResources(platform::metal::SystemDeviceKind kind) {
  platform::metal::SetSystemDefaultDeviceKind(kind);
  std::shared_ptr<KVTMetalSharedResources> resources = KVTMetalSharedResources::init();
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
  if (resources->device() == nullptr) return nullptr;
  resources->setResourceFinder(std::make_unique<DirectoryResourceFinder>(
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"));
  resources->completeInitialization();
  return resources;
}

// The recorded calls' names, from the `first`th on.
inline std::vector<std::string> CallNames(std::span<const platform::metal::Command> commands,
                                          size_t first = 0) {
  std::vector<std::string> names;
  for (size_t i = first; i < commands.size(); ++i) {
    names.emplace_back(platform::metal::CommandName(commands[i].kind));
  }
  return names;
}

}  // namespace kvtcore::renderer::testing
