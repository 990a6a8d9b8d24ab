#pragma once

// Waits for the work committed to a device so far: every command buffer runs in commit order,
// so an empty one run to completion means the earlier ones ran and presented their drawables.
//
// Thread safety: any thread but the device's own.

namespace platform::metal {

class Device;

void WaitUntilCommittedWorkCompleted(Device& device);

}  // namespace platform::metal
