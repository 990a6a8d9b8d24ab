/*
 * Passes on the resource folder, notes that the kit's providers are installed, then installs them
 * one after another; a null folder skips the setter, so a folder set by an earlier call is not
 * cleared by this one.
 */
#include "kit/KVTKitProviders.h"

#include "Vector/text_entities/KVTGPUProviderImpl.h"
#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "mapview/KVTMapViewProviderImpl.h"
#include "network/dash/KVTNetworkProviderImpl.h"
#include "panorama/services/KVTPanoramaProviderImpl.h"
#include "sdk/identity/KVTMapsResources.h"
#include "sdk/interfaces/provider_slot.h"
#include "tiles/KVTTilesProviderImpl.h"

void KVTInstallKitProvidersWithResourceDirectory(const char* installedResourceDirectory) {
  if (installedResourceDirectory != nullptr) {
    KVTSetInstalledResourceDirectory(installedResourceDirectory);
  }
  KVTNoteKitProvidersInstalled();
  KVTInstallNetworkProvider();
  KVTInstallTilesProvider();
  KVTInstallVectorProvider();
  KVTInstallMapViewProvider();
  KVTInstallGPUProvider();
  KVTInstallPanoramaProvider();
}
