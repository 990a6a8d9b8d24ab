#pragma once

// The entities and comparator the render bin tests of every bin kind build their bins from.

#include "renderer/fake_renderer_objects_test_util.h"

#include <memory>
#include <string>
#include <vector>

namespace kvtcore::renderer {
namespace {

using KVTx_base::reffed_ptr;
using testing::FakeEntity;
using testing::FakeRenderTarget;
using testing::Log;
using testing::Make;
using testing::ZOf;
using testing::ZOrder;

reffed_ptr<FakeEntity> Entity(const std::string& tag, Log* log, int z = 0) {
  auto e = Make<FakeEntity>(tag, std::vector<KVTPassID>{1}, log);
  e->SetOrdering(std::make_unique<ZOrder>(z));
  return e;
}

bool ByZ(const BaseEntity* a, const BaseEntity* b) {
  return ZOf(a) < ZOf(b);
}

}  // namespace
}  // namespace kvtcore::renderer
