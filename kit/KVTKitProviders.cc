#include "kit/KVTKitProviders.h"

#include "mapview/KVTMapViewProviderImpl.h"
#include "network/dash/KVTNetworkProviderImpl.h"
#include "Vector/text_entities/KVTGPUProviderImpl.h"
#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "tiles/KVTTilesProviderImpl.h"

void KVTInstallKitProviders() {
  KVTInstallNetworkProvider();
  KVTInstallTilesProvider();
  KVTInstallVectorProvider();
  KVTInstallMapViewProvider();
  KVTInstallGPUProvider();
}
