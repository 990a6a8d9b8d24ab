/*
 * Keeps one pointer per thread to the open record; each Scope saves and restores it, so nested
 * scopes must close in reverse order.
 */
#include "renderer/frame_stats.h"

namespace kvtcore::renderer::frame_stats {
namespace {

thread_local FrameStats* t_current = nullptr;

}  // namespace

FrameStats* Current() {
  return t_current;
}

Scope::Scope(FrameStats* stats) : previous_(t_current) {
  *stats = FrameStats{};
  t_current = stats;
}

Scope::~Scope() {
  t_current = previous_;
}

}  // namespace kvtcore::renderer::frame_stats
