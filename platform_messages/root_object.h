#pragma once

// What every schema file's root class shares: the process-wide table of extensions by their
// generated names ("RootOrMessageClass_extensionName"), and the registry of roots that have no
// extensions of their own. A generated root builds its registry once, on first use, registers
// each of its extensions here and merges the registries of the roots it imports. The table only
// grows; it is guarded by one process-wide lock, so registration and lookup may run anywhere.

#include "platform_messages/extension_registry.h"

#include <string_view>

class KVTx_ZRCExtensionDescriptor;

class KVTx_ZRCRootObject {
 public:
  // The shared registry of roots without extensions; empty.
  static KVTx_ZRCExtensionRegistry* extensionRegistry();
  // Files the extension under its generated name, replacing an earlier one of that name.
  static void globallyRegisterExtension(const KVTx_ZRCExtensionDescriptor* extension);
};

// The extension that `className` (a root or message class) declares under `name`: the one
// registered as className + "_" + name. None for a name that starts with "_" or holds ":".
const KVTx_ZRCExtensionDescriptor* ZRCExtensionByName(std::string_view className,
                                                      std::string_view name);
