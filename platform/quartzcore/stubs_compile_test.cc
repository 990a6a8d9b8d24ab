/*
 * Includes the layer, animation, transaction and timing headers together and creates one layer, so
 * a header that stops compiling fails here.
 */
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/display_link.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"

#include <doctest/doctest.h>

TEST_CASE("layer headers build") {
  auto layer = platform::quartzcore::Layer::create();
  CHECK(layer != nullptr);
}
