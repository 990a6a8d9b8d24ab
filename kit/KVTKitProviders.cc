#include "kit/KVTKitProviders.h"

#include "tiles/KVTTilesProviderImpl.h"

void KVTInstallKitProviders() {
  KVTInstallTilesProvider();
}
