#pragma once

// kvtcore::renderer::ios::BlockBasedBehavior: a behaviour that runs a block, so that platform
// code can queue one-off or repeating work on the rendering thread without declaring a class.
// The block receives the renderer and returns the frame's update flags; it runs on the
// rendering thread, one frame or more after the behaviour was queued. A one-shot behaviour
// releases its block after the first run.
//
// The two short constructors (unique and one-shot) are for platform work that must reach the
// renderer whichever back end draws, such as switching rendering on and off: they accept
// Metal. The four-argument form refuses Metal until set_supports_metal(true).

#include "renderer/behavior.h"

#include <functional>

namespace kvtcore::renderer::ios {

class BlockBasedBehavior : public Behavior {
 public:
  using Block = std::function<RenderUpdateFlags(EntityRenderer*)>;

  BlockBasedBehavior(const char* name, int32_t priority, uint32_t flags, Block block);
  BlockBasedBehavior(const char* name, int32_t priority, Block block);
  BlockBasedBehavior(const char* name, Block block);

  // Runs the block (an empty block gives 0); a one-shot behaviour drops it afterwards.
  RenderUpdateFlags Commit(EntityRenderer* renderer) override;
  // "<BlockBasedBehavior: id="name" block=0x...>", the block's address or 0x0 once released.
  std::string StringValue() const override;
  bool SupportsMetal() const override { return supports_metal_; }

  void set_supports_metal(bool supports) { supports_metal_ = supports; }
  bool has_block() const { return static_cast<bool>(block_); }

 protected:
  ~BlockBasedBehavior() override = default;

 private:
  Block block_;
  bool supports_metal_;
};

}  // namespace kvtcore::renderer::ios
