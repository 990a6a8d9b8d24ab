/*
 * Gives the device's buffers, textures and pipeline states their GL side. Constructing a resource
 * makes no GL call here: it only creates a holder, whose GL names appear on the device's thread
 * when first needed. Texture writes are packed on the caller's thread and queued as uploads, while
 * reads wait for that thread and then convert the pixels back. A destroyed resource queues its
 * last reference, and the holder's destructor has the runner forget the names before GL deletes
 * them. Holders also keep process-wide live counts.
 */
#include "platform/metal/gl_objects.h"

#include "platform/gles/driver_uploads.h"
#include "platform/gles/window_surface.h"
#include "platform/metal/executing_device.h"
#include "platform/metal/gl_command_runner.h"
#include "platform/metal/gl_thread.h"
#include "platform/metal/pixel_format.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace platform::metal {
namespace {

GLenum GLBlendFactor(BlendFactor factor) {
  switch (factor) {
  case BlendFactor::kZero:
    return GL_ZERO;
  case BlendFactor::kOne:
    return GL_ONE;
  case BlendFactor::kSourceColor:
    return GL_SRC_COLOR;
  case BlendFactor::kOneMinusSourceColor:
    return GL_ONE_MINUS_SRC_COLOR;
  case BlendFactor::kSourceAlpha:
    return GL_SRC_ALPHA;
  case BlendFactor::kOneMinusSourceAlpha:
    return GL_ONE_MINUS_SRC_ALPHA;
  case BlendFactor::kDestinationColor:
    return GL_DST_COLOR;
  case BlendFactor::kOneMinusDestinationColor:
    return GL_ONE_MINUS_DST_COLOR;
  case BlendFactor::kDestinationAlpha:
    return GL_DST_ALPHA;
  case BlendFactor::kOneMinusDestinationAlpha:
    return GL_ONE_MINUS_DST_ALPHA;
  case BlendFactor::kSourceAlphaSaturated:
    return GL_SRC_ALPHA_SATURATE;
  }
  // Reached only by a value that no case names; GL_ONE leaves the colour unscaled.
  return GL_ONE;
}

// Subtract is source minus destination, and reverse subtract the other way round: with both
// factors one, source 0.75 and destination 0.25 give 0.5 and -0.5, the latter stored as 0 in a
// unorm target. GL ignores the blend factors for min and max.
GLenum GLBlendEquation(BlendOperation operation) {
  switch (operation) {
  case BlendOperation::kAdd:
    return GL_FUNC_ADD;
  case BlendOperation::kSubtract:
    return GL_FUNC_SUBTRACT;
  case BlendOperation::kReverseSubtract:
    return GL_FUNC_REVERSE_SUBTRACT;
  case BlendOperation::kMin:
    return GL_MIN;
  case BlendOperation::kMax:
    return GL_MAX;
  }
  return GL_FUNC_ADD;
}

// Changed by the holders' constructors and destructors, so a resource already destroyed still
// counts until its queued release has run. Relaxed order is enough because no other data is
// published through these counts.
std::atomic<uint64_t> g_live_buffers{0};
std::atomic<uint64_t> g_live_buffer_bytes{0};
std::atomic<uint64_t> g_live_textures{0};

}  // namespace

// Three separate loads, not one snapshot: a buffer made between the first two adds to the bytes
// but not yet to the count.
ExecutingObjects LiveExecutingObjects() {
  return {g_live_buffers.load(std::memory_order_relaxed),
          g_live_buffer_bytes.load(std::memory_order_relaxed),
          g_live_textures.load(std::memory_order_relaxed)};
}

// The values are positional and must follow the field order of GLFormat. Colour formats here have
// byte-sized channels, which the GL_UNSIGNED_BYTE transfers in writeRegion and readRegion depend
// on.
GLFormat GLFormatFor(PixelFormat format) {
  switch (format) {
  case PixelFormat::kA8Unorm:
    // Stored exactly like R8; only the flag differs, and it makes Ensure set a swizzle.
    return {GL_R8, GL_RED, false, true, true};
  case PixelFormat::kR8Unorm:
    return {GL_R8, GL_RED, false, false, true};
  case PixelFormat::kRG8Unorm:
    return {GL_RG8, GL_RG, false, false, true};
  case PixelFormat::kBGRA8Unorm:
    // GL is handed RGBA only: the bytes are swapped on the CPU on the way in and again on the way
    // out.
    return {GL_RGBA8, GL_RGBA, true, false, true};
  case PixelFormat::kDepth32Float:
  case PixelFormat::kStencil8:
  case PixelFormat::kDepth32FloatStencil8:
    // The one depth-stencil storage that can be drawn with either aspect or both.
    return {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, false, false, false};
  case PixelFormat::kRGBA8Unorm:
  case PixelFormat::kInvalid:
    break;
  }
  return {GL_RGBA8, GL_RGBA, false, false, true};
}

// A texture type other than k2DArray becomes a plain 2D texture. The texture is counted from here
// on, even if its GL texture is never made.
GLTextureObject::GLTextureObject(GLCommandRunner* runner, const TextureDescriptor& descriptor)
    : runner(runner),
      target(descriptor.textureType == TextureType::k2DArray ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D),
      format(GLFormatFor(descriptor.pixelFormat)), descriptor(descriptor) {
  g_live_textures.fetch_add(1, std::memory_order_relaxed);
}

GLTextureObject::~GLTextureObject() {
  g_live_textures.fetch_sub(1, std::memory_order_relaxed);
  // Ensure never ran, so there is nothing for the runner to forget or GL to delete.
  if (name == 0) return;
  runner->ForgetTexture(name);
  glDeleteTextures(1, &name);
}

// The storage is immutable once specified, so size, levels and format are fixed by the first call.
// Binding on the upload unit leaves the units that draws use, and the runner's record of them, as
// they were.
GLuint GLTextureObject::Ensure() {
  if (name != 0) return name;
  glGenTextures(1, &name);
  glActiveTexture(GL_TEXTURE0 + kUploadTextureUnit);
  glBindTexture(target, name);
  const auto levels = static_cast<GLsizei>(descriptor.mipmapLevelCount);
  const auto width = static_cast<GLsizei>(descriptor.width);
  const auto height = static_cast<GLsizei>(descriptor.height);
  if (target == GL_TEXTURE_2D_ARRAY) {
    glTexStorage3D(target, levels, format.internal_format, width, height,
                   static_cast<GLsizei>(descriptor.arrayLength));
  } else {
    glTexStorage2D(target, levels, format.internal_format, width, height);
  }
  if (format.color) {
    // The shader library's one sampler: linear, between levels too, clamped to the edge.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER,
                    levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Sampling then returns (0, 0, 0, red): a stored byte of 128 reads as alpha 0.502. The swizzle
    // affects sampling only, so readRegion still finds the byte in the red channel.
    if (format.alpha_from_red) {
      const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
      glTexParameteri(target, GL_TEXTURE_SWIZZLE_R, swizzle[0]);
      glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, swizzle[1]);
      glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, swizzle[2]);
      glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, swizzle[3]);
    }
  }
  return name;
}

// Each texel is one 32-bit word, so texel i covers bytes 4i to 4i+3 and a 64-byte buffer has 16
// texels. The caller owns the returned texture and must delete it.
GLuint MakeBufferView(GLuint buffer) {
  GLuint view = 0;
  glGenTextures(1, &view);
  glActiveTexture(GL_TEXTURE0 + kUploadTextureUnit);
  glBindTexture(GL_TEXTURE_BUFFER, view);
  glTexBuffer(GL_TEXTURE_BUFFER, GL_R32UI, buffer);
  return view;
}

GLBufferObject::GLBufferObject(GLCommandRunner* runner, uint64_t length)
    : runner(runner), length(length) {
  g_live_buffers.fetch_add(1, std::memory_order_relaxed);
  g_live_buffer_bytes.fetch_add(length, std::memory_order_relaxed);
}

GLBufferObject::~GLBufferObject() {
  g_live_buffers.fetch_sub(1, std::memory_order_relaxed);
  g_live_buffer_bytes.fetch_sub(length, std::memory_order_relaxed);
  if (name == 0) return;
  // Must come before the deletions, while both names still belong to this object. The view is 0 if
  // none was made.
  runner->ForgetBuffer(name, view);
  if (view != 0) glDeleteTextures(1, &view);
  glDeleteBuffers(1, &name);
}

GLuint GLBufferObject::View() {
  // The view is tied to the buffer name it was first made with, so that name must be set before
  // the first call and stay the same afterwards.
  if (view == 0) view = MakeBufferView(name);
  return view;
}

// The thread is held by reference and must outlive the buffer, whose destructor queues work on it.
ExecutingBuffer::ExecutingBuffer(std::shared_ptr<Device> device, uint64_t length, const void* bytes,
                                 const ExecutingDevice& owner)
    : Buffer(std::move(device), length, bytes), thread_(owner.thread()),
      gl_(std::make_shared<GLBufferObject>(&owner.runner(), length)) {}

ExecutingBuffer::~ExecutingBuffer() {
  // The holder's last reference goes on the device's thread.
  thread_.Async([gl = std::move(gl_)] {});
}

ExecutingTexture::ExecutingTexture(std::shared_ptr<Device> device,
                                   const TextureDescriptor& descriptor, uint32_t bytes_per_pixel,
                                   const ExecutingDevice& owner)
    : Texture(std::move(device), descriptor, bytes_per_pixel), thread_(owner.thread()),
      gl_(std::make_shared<GLTextureObject>(&owner.runner(), descriptor)) {}

ExecutingTexture::~ExecutingTexture() {
  // The operation's body is empty; destroying its capture is what releases the holder. Uploads
  // queued earlier hold references of their own and run first, so the texture outlasts them.
  thread_.Async([gl = std::move(gl_)] {});
}

// Returns before the upload has happened; the queue's order makes it visible to operations queued
// later.
void ExecutingTexture::writeRegion(const Region& region, uint64_t level, uint64_t slice,
                                   const uint8_t* bytes, uint64_t bytes_per_row) {
  // A copy, tightly packed: the caller's bytes may be gone when the upload runs.
  const uint64_t row_bytes = region.size.width * bytesPerPixel();
  // For 3 pixels of 4 bytes with bytes_per_row 16, row_bytes is 12: row 1 is read at offset 16 and
  // stored at offset 12.
  std::vector<uint8_t> pixels(row_bytes * region.size.height);
  for (uint64_t row = 0; row < region.size.height; ++row) {
    std::memcpy(pixels.data() + row * row_bytes, bytes + row * bytes_per_row, row_bytes);
  }
  if (gl_->format.swap_red_blue) SwapRedBlue(pixels.data(), pixels.size());
  // Captures the holder rather than this, so the texture object may be destroyed before the upload
  // runs.
  thread_.Async([gl = gl_, pixels = std::move(pixels), region, level, slice] {
    const GLuint name = gl->Ensure();
    glActiveTexture(GL_TEXTURE0 + kUploadTextureUnit);
    glBindTexture(gl->target, name);
    const auto x = static_cast<GLint>(region.origin.x), y = static_cast<GLint>(region.origin.y);
    const auto width = static_cast<GLsizei>(region.size.width);
    const auto height = static_cast<GLsizei>(region.size.height);
    platform::gles::CountDriverUpload(pixels.size());
    // Tight rows rely on the unpack alignment of 1 set in GLThread::SetUp; with GL's default of 4,
    // a 3-byte R8 row would be stepped over as 4 bytes. The slice is the z offset of a one-layer
    // box, and is not used for a plain 2D texture.
    if (gl->target == GL_TEXTURE_2D_ARRAY) {
      glTexSubImage3D(gl->target, static_cast<GLint>(level), x, y, static_cast<GLint>(slice), width,
                      height, 1, gl->format.format, GL_UNSIGNED_BYTE, pixels.data());
    } else {
      glTexSubImage2D(gl->target, static_cast<GLint>(level), x, y, width, height, gl->format.format,
                      GL_UNSIGNED_BYTE, pixels.data());
    }
  });
}

// Refuses instead of switching threads, because Ensure may make GL calls and needs the device's
// context to be current.
bool ExecutingTexture::presentInWindowSurface(gles::WindowSurface& surface) const {
  if (gl_->target != GL_TEXTURE_2D || !thread_.IsCurrent()) return false;
  // The device draws with the window's origin at the top left: rows are top first.
  return surface.presentTexture(gl_->Ensure(), static_cast<int>(width()),
                                static_cast<int>(height()), true);
}

// Blocks until the pixels are there. From another thread the read queues behind earlier writes and
// sees them; on the device's thread Sync runs it at once, ahead of whatever is still queued.
void ExecutingTexture::readRegion(const Region& region, uint64_t level, uint64_t slice,
                                  uint8_t* bytes, uint64_t bytes_per_row) const {
  // Read as RGBA8 (what GL ES always reads), then into the texture's own layout. Tightly packed
  // 4-byte pixels (a whole drawable, on every present) are read in place.
  const uint32_t bpp = bytesPerPixel();
  const uint64_t packed_row = region.size.width * 4;
  // A region 256 pixels wide qualifies only with bytes_per_row 1024; padded rows go through the
  // temporary so that the padding is not overwritten.
  const bool in_place = bpp == 4 && bytes_per_row == packed_row;
  std::vector<uint8_t> rgba;
  if (!in_place) rgba.resize(packed_row * region.size.height);
  uint8_t* const read = in_place ? bytes : rgba.data();
  thread_.Sync([&] {
    const GLuint name = gl_->Ensure();
    const GLuint framebuffer = gl_->runner->read_framebuffer();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    if (gl_->target == GL_TEXTURE_2D_ARRAY) {
      glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, name,
                                static_cast<GLint>(level), static_cast<GLint>(slice));
    } else {
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name,
                             static_cast<GLint>(level));
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // A depth-stencil texture is not complete as a colour attachment, so nothing is read: the
    // temporary keeps its zeros, and a destination read in place keeps its bytes.
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
      glReadPixels(static_cast<GLint>(region.origin.x), static_cast<GLint>(region.origin.y),
                   static_cast<GLsizei>(region.size.width),
                   static_cast<GLsizei>(region.size.height), GL_RGBA, GL_UNSIGNED_BYTE, read);
    }
    // Detached, so that deleting the texture frees it.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  });
  const GLFormat& format = gl_->format;
  if (in_place) {
    if (format.swap_red_blue) SwapRedBlue(bytes, packed_row * region.size.height);
    return;
  }
  for (uint64_t row = 0; row < region.size.height; ++row) {
    const uint8_t* in = rgba.data() + row * packed_row;
    uint8_t* out = bytes + row * bytes_per_row;
    for (uint64_t x = 0; x < region.size.width; ++x, in += 4, out += bpp) {
      if (bpp == 4) {
        // For a swapped format, GL's (10, 20, 30, 40) is written as 30, 20, 10, 40.
        out[0] = in[format.swap_red_blue ? 2 : 0];
        out[1] = in[1];
        out[2] = in[format.swap_red_blue ? 0 : 2];
        out[3] = in[3];
      } else {
        // Narrower formats take the leading channels: red for R8 and for A8, which is stored in
        // red, and red and green for RG8.
        for (uint32_t c = 0; c < bpp; ++c) out[c] = in[c];
      }
    }
  }
}

// Only colour attachment 0 is translated, once, so that draws can use the GL values directly.
// Equations and factors are filled in even when blending is off, and the write mask keeps the
// descriptor's own bits.
ExecutingPipelineState::ExecutingPipelineState(std::shared_ptr<Device> device,
                                               const RenderPipelineDescriptor& d,
                                               GLProgram* program)
    : RenderPipelineState(std::move(device), d), program(program),
      blending(d.colorAttachments[0].blendingEnabled),
      rgb_equation(GLBlendEquation(d.colorAttachments[0].rgbBlendOperation)),
      alpha_equation(GLBlendEquation(d.colorAttachments[0].alphaBlendOperation)),
      source_rgb(GLBlendFactor(d.colorAttachments[0].sourceRGBBlendFactor)),
      source_alpha(GLBlendFactor(d.colorAttachments[0].sourceAlphaBlendFactor)),
      destination_rgb(GLBlendFactor(d.colorAttachments[0].destinationRGBBlendFactor)),
      destination_alpha(GLBlendFactor(d.colorAttachments[0].destinationAlphaBlendFactor)),
      write_mask(d.colorAttachments[0].writeMask) {}

}  // namespace platform::metal
