#include "panorama/KVTPanoramaView.h"

std::shared_ptr<KVTPanoramaView> KVTPanoramaView::init() {
  return std::make_shared<KVTPanoramaView>(Private{});
}
