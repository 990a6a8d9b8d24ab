/*
 * Checks what callers ask a device for, then hands accepted requests to the virtual make functions
 * of the concrete device, which may rely on the checks done here. Textures, pipelines and
 * depth-stencil states are refused on descriptor fields, buffers on length or failed allocation,
 * and library files on being unreadable or too big before Library::Parse sees them. A refusal
 * returns null: library failures go into the error argument, pipeline refusals go there and to the
 * log, and the others are only logged. Objects that need their device receive shared_from_this(),
 * so a device must already be owned by a shared_ptr when these calls are made.
 */
#include "platform/metal/device.h"

#include "platform/metal/buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/library.h"
#include "platform/metal/pixel_format.h"
#include "platform/metal/texture.h"
#include "platform/oslog/system_log.h"

#include <fstream>
#include <string>
#include <system_error>

namespace platform::metal {
namespace {

// A texture's total bytes over every level and slice; the recording device's memory is bounded
// by it.
constexpr uint64_t kMaxTextureBytes = uint64_t{1} << 30;

void LogRefusal(const std::string& what) {
  oslog::Log(oslog::Level::kError, "Metal device: " + what);
}

foundation::Error MakePipelineError(int64_t code, const std::string& what) {
  return foundation::Error(
      kPipelineErrorDomain, code,
      {{foundation::kLocalizedDescriptionKey, foundation::Value(std::string(what))}});
}

// An enum class can hold any number cast into it, so the value is compared with
// kSourceAlphaSaturated as an upper bound. An enumerator added with a greater value would be
// refused until this bound moves.
bool IsBlendFactor(BlendFactor factor) {
  return static_cast<uint64_t>(factor) <= static_cast<uint64_t>(BlendFactor::kSourceAlphaSaturated);
}

bool IsBlendOperation(BlendOperation operation) {
  return static_cast<uint64_t>(operation) <= static_cast<uint64_t>(BlendOperation::kMax);
}

// Why the descriptor cannot make a texture, or empty.
std::string TextureProblem(const TextureDescriptor& d, const PixelFormatInfo* info) {
  // Must come first: the later checks read through info, and the caller relies on a null info
  // always giving a problem.
  if (info == nullptr) {
    return "unsupported pixel format " + std::to_string(static_cast<uint64_t>(d.pixelFormat));
  }
  if (d.textureType != TextureType::k2D && d.textureType != TextureType::k2DArray) {
    return "unsupported texture type " + std::to_string(static_cast<uint64_t>(d.textureType));
  }
  // Bounding both sides here keeps zero out of the mipmap count below and keeps the byte total
  // further down from growing without limit.
  if (d.width == 0 || d.height == 0 || d.width > Device::kMaxTextureSide ||
      d.height > Device::kMaxTextureSide || d.depth != 1) {
    return "size " + std::to_string(d.width) + " x " + std::to_string(d.height) + " x " +
           std::to_string(d.depth) + " out of range";
  }
  if (d.mipmapLevelCount == 0 ||
      d.mipmapLevelCount > TextureDescriptor::FullMipmapLevelCount(d.width, d.height)) {
    return std::to_string(d.mipmapLevelCount) + " mipmap levels for the size";
  }
  // A plain 2D texture has exactly one slice; only k2DArray may have more, up to the device's
  // limit.
  if (d.arrayLength == 0 || d.arrayLength > Device::kMaxTextureArrayLength ||
      (d.textureType == TextureType::k2D && d.arrayLength != 1)) {
    return "array length " + std::to_string(d.arrayLength);
  }
  if (static_cast<uint64_t>(d.storageMode) > static_cast<uint64_t>(StorageMode::kMemoryless)) {
    return "unknown storage mode";
  }
  if (d.storageMode == StorageMode::kMemoryless && (d.usage & kTextureUsageRenderTarget) == 0) {
    return "a memoryless texture must be a render target";
  }
  // Formats without the color flag are the depth and stencil ones. An array type is refused for
  // them even with an arrayLength of 1.
  if (!info->color && (d.mipmapLevelCount != 1 || d.textureType != TextureType::k2D)) {
    return "depth and stencil textures have one level and one slice";
  }
  // Sums the texels of one slice over its levels, then multiplies by pixel size and slices. A side
  // that shifts down to 0 counts as 1: 4 x 2 with 3 levels gives 8 + 2 + 1 = 11 texels, or 44
  // bytes at 4 bytes per pixel. With sides up to 16384 the sum stays below 2^29, and 2048 slices
  // keep it below 2^40 before the pixel size, so 64 bits have room.
  uint64_t total = 0;
  for (uint64_t level = 0; level < d.mipmapLevelCount; ++level) {
    total += std::max<uint64_t>(1, d.width >> level) * std::max<uint64_t>(1, d.height >> level);
  }
  total *= uint64_t{info->bytes_per_pixel} * d.arrayLength;
  // The limit itself is allowed: 16384 x 16384 at 4 bytes per pixel with one level is exactly 2^30
  // bytes and passes, while a second level would exceed it.
  if (total > kMaxTextureBytes) return std::to_string(total) + " bytes is too large";
  return {};
}

}  // namespace

std::shared_ptr<CommandQueue> Device::newCommandQueue() {
  return std::make_shared<CommandQueue>(shared_from_this());
}

// Null bytes means no initial contents; the length limit and failure handling are those of
// newBufferWithBytes.
std::shared_ptr<Buffer> Device::newBufferWithLength(uint64_t length, ResourceOptions options) {
  return newBufferWithBytes(nullptr, length, options);
}

std::shared_ptr<Buffer> Device::newBufferWithBytes(const void* bytes, uint64_t length,
                                                   ResourceOptions options) {
  // Checked before makeBuffer so that an oversized request never reaches the allocation. A length
  // of exactly 256 MiB is accepted, and zero is not refused here.
  if (length > kMaxBufferLength) {
    LogRefusal("a buffer of " + std::to_string(length) + " bytes is too long");
    return nullptr;
  }
  std::shared_ptr<Buffer> buffer = makeBuffer(length, bytes);
  // Allocation can fail in two ways: no object at all, or an object whose ok() is false. Both
  // become null, so callers need only one test.
  if (buffer == nullptr || !buffer->ok()) {
    LogRefusal("no memory for a buffer of " + std::to_string(length) + " bytes");
    return nullptr;
  }
  return buffer;
}

std::shared_ptr<Texture> Device::newTextureWithDescriptor(const TextureDescriptor& descriptor) {
  const PixelFormatInfo* info = FindPixelFormatInfo(descriptor.pixelFormat);
  if (const std::string problem = TextureProblem(descriptor, info); !problem.empty()) {
    LogRefusal("texture refused: " + problem);
    return nullptr;
  }
  // info is not null here, since TextureProblem reports a null one as an unsupported format.
  return makeTexture(descriptor, info->bytes_per_pixel);
}

std::shared_ptr<Library> Device::newLibraryWithFile(const std::filesystem::path& path,
                                                    std::optional<foundation::Error>* error) {
  std::error_code code;
  // The error_code overload reports failure through code instead of throwing. The file is opened
  // only if its size was found, and either failure gives the same file-not-found error.
  const auto size = std::filesystem::file_size(path, code);
  std::ifstream file;
  if (!code) file.open(path, std::ios::binary);
  if (code || !file) {
    foundation::SetError(
        error,
        foundation::Error(kLibraryErrorDomain, kLibraryErrorFileNotFound,
                          {{foundation::kLocalizedDescriptionKey,
                            foundation::Value("no shader library at " + path.string())},
                           {foundation::kFilePathErrorKey, foundation::Value(path.string())}}));
    return nullptr;
  }
  // Tested before the string is allocated, so the file's size cannot force a huge allocation.
  if (size > Library::kMaxLibraryFileBytes) {
    foundation::SetError(
        error,
        foundation::Error(
            kLibraryErrorDomain, kLibraryErrorMalformed,
            {{foundation::kLocalizedDescriptionKey,
              foundation::Value("shader library " + path.string() + " is larger than " +
                                std::to_string(Library::kMaxLibraryFileBytes) + " bytes")}}));
    return nullptr;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file may have shrunk since its size was taken; trimming to gcount() keeps the zero filler
  // out of the parser. Bytes added since then are not read.
  bytes.resize(static_cast<size_t>(file.gcount()));
  return Library::Parse(shared_from_this(), bytes, error);
}

std::shared_ptr<RenderPipelineState>
Device::newRenderPipelineStateWithDescriptor(const RenderPipelineDescriptor& d,
                                             std::optional<foundation::Error>* error) {
  std::string problem;
  const RenderPipelineColorAttachmentDescriptor& color = d.colorAttachments[0];
  // May be null, for an unknown format as for any other the lookup lacks, so the chain below tests
  // it before reading its color flag.
  const PixelFormatInfo* color_info = FindPixelFormatInfo(color.pixelFormat);
  // The first condition that holds names the problem, and the order matters: the vertex function
  // is known to be non-null before its device is compared. A null fragment function is accepted,
  // as is kInvalid for any attachment format, which skips that format's check.
  if (d.vertexFunction == nullptr || d.vertexFunction->functionType() != FunctionType::kVertex) {
    problem = "no vertex function";
  } else if (d.fragmentFunction != nullptr &&
             d.fragmentFunction->functionType() != FunctionType::kFragment) {
    problem = "the fragment function is of another stage";
  } else if (d.vertexFunction->device().get() != this ||
             (d.fragmentFunction != nullptr && d.fragmentFunction->device().get() != this)) {
    problem = "functions of another device";
  } else if (color.pixelFormat != PixelFormat::kInvalid &&
             (color_info == nullptr || !color_info->color)) {
    problem = "colour attachment format " +
              std::to_string(static_cast<uint64_t>(color.pixelFormat)) + " cannot be drawn into";
  } else if (d.depthAttachmentPixelFormat != PixelFormat::kInvalid &&
             d.depthAttachmentPixelFormat != PixelFormat::kDepth32Float &&
             d.depthAttachmentPixelFormat != PixelFormat::kDepth32FloatStencil8) {
    problem = "depth attachment format " +
              std::to_string(static_cast<uint64_t>(d.depthAttachmentPixelFormat));
  } else if (d.stencilAttachmentPixelFormat != PixelFormat::kInvalid &&
             d.stencilAttachmentPixelFormat != PixelFormat::kStencil8 &&
             d.stencilAttachmentPixelFormat != PixelFormat::kDepth32FloatStencil8) {
    problem = "stencil attachment format " +
              std::to_string(static_cast<uint64_t>(d.stencilAttachmentPixelFormat));
  } else if (color.writeMask > kColorWriteMaskAll || !IsBlendOperation(color.rgbBlendOperation) ||
             !IsBlendOperation(color.alphaBlendOperation) ||
             !IsBlendFactor(color.sourceRGBBlendFactor) ||
             !IsBlendFactor(color.sourceAlphaBlendFactor) ||
             !IsBlendFactor(color.destinationRGBBlendFactor) ||
             !IsBlendFactor(color.destinationAlphaBlendFactor)) {
    problem = "unknown write mask, blend operation or blend factor";
  }
  // The full text with the label goes to the log, while the caller's error carries the problem
  // alone under kPipelineErrorInvalid. Failures after this point are for makeRenderPipelineState
  // to report.
  if (!problem.empty()) {
    LogRefusal("pipeline \"" + d.label + "\" refused: " + problem);
    foundation::SetError(error, MakePipelineError(kPipelineErrorInvalid, problem));
    return nullptr;
  }
  return makeRenderPipelineState(d, error);
}

std::shared_ptr<DepthStencilState>
Device::newDepthStencilStateWithDescriptor(const DepthStencilDescriptor& descriptor) {
  // A face without a stencil test is valid. Otherwise its compare function and three operations
  // must not exceed the last enumerators, kAlways and kDecrementWrap; the masks may hold any bits.
  auto valid_stencil = [](const std::optional<StencilDescriptor>& s) {
    constexpr auto kLast = static_cast<uint64_t>(StencilOperation::kDecrementWrap);
    return !s || (static_cast<uint64_t>(s->stencilCompareFunction) <=
                      static_cast<uint64_t>(CompareFunction::kAlways) &&
                  static_cast<uint64_t>(s->stencilFailureOperation) <= kLast &&
                  static_cast<uint64_t>(s->depthFailureOperation) <= kLast &&
                  static_cast<uint64_t>(s->depthStencilPassOperation) <= kLast);
  };
  if (static_cast<uint64_t>(descriptor.depthCompareFunction) >
          static_cast<uint64_t>(CompareFunction::kAlways) ||
      !valid_stencil(descriptor.frontFaceStencil) || !valid_stencil(descriptor.backFaceStencil)) {
    // There is no error argument here, so this log entry is the only explanation a caller gets
    // besides null.
    LogRefusal("depth-stencil state refused: unknown compare function or stencil operation");
    return nullptr;
  }
  return std::make_shared<DepthStencilState>(shared_from_this(), descriptor);
}

}  // namespace platform::metal
