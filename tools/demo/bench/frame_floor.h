#pragma once

// The floor of a map frame: the same picture drawn from what the kit has already uploaded, by
// the back end's own calls alone, without the kit's per-frame work (behaviours, bins, entity
// states, its GL state cache or its Metal encoders' bookkeeping).
//
// GL: a table put in front of GL (renderer/gl/gl_api.h) forwards one frame's calls and keeps a
// copy of each that changes what is drawn; replaying the copy against the system's table
// issues exactly those calls again. Queries (glGet*, glIs*, status checks) are left out, and
// so are deletions (the objects must stay for the next replay). A frame that makes a call the
// copy cannot repeat faithfully (a mapped buffer, a texture upload, client-side vertex arrays,
// a new shader) is refused, with that call's name.
//
// Counting what a frame shades (GL): CountShaded issues the captured calls again as Replay does,
// and before each draw draws it once more into a counting framebuffer of its own: a float
// colour buffer cleared to 1 and a copy (a blit) of the frame's depth and stencil as they stand
// before the draw, with the draw's own program, buffers, textures, tests and write masks, but
// blending that halves the counter's red for every fragment written (source factor zero,
// destination factor a constant of one half). A pixel that reads 2^-k took k of the draw's
// fragments, so fragments that overlap within one draw count once each. What counts is what
// llvmpipe writes: fragments that pass the scissor, stencil and depth tests and are not
// discarded by their shader, of colour draws and of stencil-only draws (masks) alike. Clears
// and the present are not counted, nor are fragments a test rejects. The picture the counting
// replay leaves must read back as the plain replay's, or the count is refused.
//
// Counting on Metal: its blending has no constant factor, and its colour formats are 8-bit.
// For each draw a new command buffer encodes the frame's commands up to the draw again (every
// pass storing its depth and stencil), then a counting pass: an 8-bit counter cleared to
// 128/255, the frame pass's depth and stencil loaded, the pass's state so far set again and
// the draw made with a variant of its pipeline that writes every channel and blends dst x dst.
// The counter starts at 254/255 and reads 253, 251, 247, 239, ... after one, two, three, four
// fragments, down to 4 after ten: a pixel that reads 0 took eleven or more and is counted as
// eleven and reported as saturated, and a value outside the sequence refuses the count. What
// counts is what the GL count counts.
//
// Metal: the commands of a committed, completed command buffer are encoded again into a new
// one of the same queue, with the same pass descriptors, buffers, bytes and states, and
// committed; its drawables are not presented again.
//
// Threads: the GL capture and replay run on the thread whose context draws the frame (one
// capture at a time: the GL table is process-wide, so other threads' calls pass through it
// while it captures, and must not start or end then); the Metal replay on any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::metal {
class CommandBuffer;
}  // namespace platform::metal

namespace kvt_demo_bench {

// The fragments one frame writes (see the note at the top), by the kind of draw: masks write
// no colour, opaque draws colour without blending, blended draws with it.
struct ShadedFragments {
  uint64_t total = 0;
  uint64_t masks = 0;
  uint64_t opaque = 0;
  uint64_t blended = 0;
  uint32_t mask_draws = 0;
  uint32_t opaque_draws = 0;
  uint32_t blended_draws = 0;
  // Pixels where one draw wrote more fragments than the counter holds (GL: 149, Metal: 10),
  // each counted as one more than that; 0 when the count is exact.
  uint64_t saturated_pixels = 0;

  void Add(uint64_t fragments, bool writes_colour, bool blends);
};

class GLFrameCapture {
 public:
  // Starts capturing the GL calls this thread makes until Stop or destruction (other threads'
  // calls pass through uncaptured).
  GLFrameCapture();
  ~GLFrameCapture();
  GLFrameCapture(const GLFrameCapture&) = delete;
  GLFrameCapture& operator=(const GLFrameCapture&) = delete;

  // Puts the previous table back. The captured calls stay.
  void Stop();
  // Issues the captured calls again; false (nothing issued) when the frame was refused.
  bool Replay() const;
  // Why the frame cannot be replayed ("" when it can).
  const std::string& refused() const;
  size_t calls() const;
  size_t draws() const;

  // Counts the frame's fragments into `shaded`; false with `why` when they cannot be counted.
  bool CountShaded(ShadedFragments* shaded, std::string* why) const;

  // What the table's wrappers keep (frame_floor.cc).
  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Encodes `done`'s commands again into a new command buffer of its queue, commits it and waits
// until it completes; false with `why` when the commands cannot be encoded again.
bool ReplayMetalCommands(const platform::metal::CommandBuffer& done, std::string* why);

// Counts the fragments `done`'s draws write into `shaded`; false with `why` when they cannot be
// counted (see the note at the top).
bool CountMetalShaded(const platform::metal::CommandBuffer& done, ShadedFragments* shaded,
                      std::string* why);

}  // namespace kvt_demo_bench
