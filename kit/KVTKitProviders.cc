#include "kit/KVTKitProviders.h"

#include "mapview/KVTMapViewProviderImpl.h"
#include "network/dash/KVTNetworkProviderImpl.h"
#include "Vector/KVTGPUProviderImpl.h"
#include "Vector/KVTVectorProviderImpl.h"
#include "tiles/KVTTilesProviderImpl.h"

void KVTInstallKitProviders() {
  KVTInstallNetworkProvider();
  KVTInstallTilesProvider();
  KVTInstallVectorProvider();
  KVTInstallMapViewProvider();
  KVTInstallGPUProvider();
}
