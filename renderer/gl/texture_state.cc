/*
 * Creates, fills, binds and releases the GL texture behind an entity's texture slot. The image
 * constructors funnel into Initialize, which has a strategy create and fill the texture and then
 * sets sampling on whatever that strategy left bound. Later uploads and PreDraw select the state's
 * own unit before binding, because GL binds to the active unit. A texture name of 0 marks a state
 * without a texture, and a null image_data_ marks one with nothing to upload again; the methods
 * test these two fields to decide what they can do.
 */
#include "renderer/gl/texture_state.h"

#include "base/class_name.h"
#include "base/report_error.h"
#include "model/geometry/string_printf.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

namespace kvtcore {
namespace renderer {
namespace {

math::Matrix3f IdentityMatrix3f() {
  math::Matrix3f m{};
  // The braces above zero the matrix, so only the diagonal needs writing.
  for (int i = 0; i < 3; ++i) m.columns[i][i] = 1;
  return m;
}

class DefaultStrategy final : public TextureState::InitTextureStrategy {
 public:
  unsigned InitTextureAndUploadImageData(const KVTx_base::reffed_ptr<ImageData>& image,
                                         unsigned unit) override {
    GLState* state = GLState::Current();
    unsigned texture = 0;
    state->GenTextures(1, &texture);
    // The unit is made active before the bind, and both come before the upload, because
    // ProvideTextureImage is given no texture name and can only fill the one that is bound.
    state->ActiveTexture(unit);
    state->BindTexture(texture);
    if (image->ProvideTextureImage()) return texture;
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr, "Unable to get image");
    // The name was generated before the upload was tried, so it has to be given back here; the 0
    // returned next makes Initialize stop before it sets sampling.
    GLState::DeleteTextures(1, &texture);
    return 0;
  }
};

}  // namespace

TextureState::InitTextureStrategy& TextureState::DefaultInitTextureStrategy() {
  // The object is allocated once and never destroyed, so the returned reference stays valid even
  // while other statics are torn down at exit.
  static DefaultStrategy* const strategy = new DefaultStrategy;
  return *strategy;
}

// A bare texture name carries no size, so width and height stay -1, meaning unknown.
TextureState::TextureState(unsigned texture) : TextureState(texture, 0, -1, -1, true) {}

TextureState::TextureState(unsigned texture, TextureUnit unit, int32_t width, int32_t height,
                           bool owns)
    : EntityState(unit), width_(width), height_(height), texture_(texture), owns_texture_(owns),
      min_filter_(GL_NEAREST), mag_filter_(GL_LINEAR), wrap_s_(GL_REPEAT), wrap_t_(GL_REPEAT),
      texture_unit_(GLTextureUnitForEntityState(unit)), texture_matrix_(IdentityMatrix3f()) {}

TextureState::TextureState(const KVTx_base::reffed_ptr<ImageData>& image)
    : TextureState(image, GL_REPEAT, GL_REPEAT) {}

TextureState::TextureState(const KVTx_base::reffed_ptr<ImageData>& image, WrapMode wrap_s,
                           WrapMode wrap_t)
    : TextureState(image, 0, false, GL_NEAREST, GL_LINEAR, wrap_s, wrap_t) {}

TextureState::TextureState(const KVTx_base::reffed_ptr<ImageData>& image, TextureUnit unit,
                           bool mipmap, Filter min_filter, Filter mag_filter, WrapMode wrap_s,
                           WrapMode wrap_t)
    : TextureState(DefaultInitTextureStrategy(), image, unit, mipmap, min_filter, mag_filter,
                   wrap_s, wrap_t) {}

// Size and texture are not in the initializer list: they keep the header's -1, -1 and 0 unless
// Initialize succeeds, so a failed construction still yields a well-defined state without a
// texture.
TextureState::TextureState(InitTextureStrategy& strategy,
                           const KVTx_base::reffed_ptr<ImageData>& image, TextureUnit unit,
                           bool mipmap, Filter min_filter, Filter mag_filter, WrapMode wrap_s,
                           WrapMode wrap_t)
    : EntityState(unit), image_data_(image), min_filter_(min_filter), mag_filter_(mag_filter),
      wrap_s_(wrap_s), wrap_t_(wrap_t), texture_unit_(GLTextureUnitForEntityState(unit)),
      mipmap_(mipmap), texture_matrix_(IdentityMatrix3f()) {
  Initialize(strategy);
}

// The copy holds no reference to the state it came from, so its texture name is good only while
// the owner keeps the texture. Unit and slot come from the argument, the rest from the other
// state; a SetTextureMatrix on one afterwards does not reach the other.
TextureState::TextureState(const TextureState& other, TextureUnit unit)
    : EntityState(unit), image_data_(other.image_data_), width_(other.width_),
      height_(other.height_), texture_(other.texture_), owns_texture_(false),
      min_filter_(other.min_filter_), mag_filter_(other.mag_filter_), wrap_s_(other.wrap_s_),
      wrap_t_(other.wrap_t_), texture_unit_(GLTextureUnitForEntityState(unit)),
      mipmap_(other.mipmap_), texture_matrix_(other.texture_matrix_) {}

TextureState::~TextureState() {
  // Copies and non-owning wrappers skip the delete, as do states whose upload failed or whose
  // subclass has set the name to 0.
  if (owns_texture_ && texture_ != 0) GLState::DeleteTextures(1, &texture_);
}

void TextureState::Initialize(InitTextureStrategy& strategy) {
  texture_unit_ = GLTextureUnitForEntityState(state_id());
  if (image_data_ == nullptr) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Image data can't be nullptr.");
    return;
  }
  texture_ = strategy.InitTextureAndUploadImageData(image_data_, texture_unit_);
  if (texture_ == 0) return;
  width_ = image_data_->GetWidth();
  height_ = image_data_->GetHeight();
  // The size is read first because this may drop the state's reference to the image. From here on
  // a null image_data_ makes both upload methods refuse.
  if (!image_data_->IsMutable()) image_data_ = nullptr;
  GLState* state = GLState::Current();
  // TexParameteri takes no texture name, so these settings land on the texture bound to the active
  // unit. A custom strategy must therefore return with its texture still bound there.
  state->TexParameteri(GL_TEXTURE_MIN_FILTER, static_cast<int>(min_filter_));
  state->TexParameteri(GL_TEXTURE_MAG_FILTER, static_cast<int>(mag_filter_));
  state->TexParameteri(GL_TEXTURE_WRAP_S, static_cast<int>(wrap_s_));
  state->TexParameteri(GL_TEXTURE_WRAP_T, static_cast<int>(wrap_t_));
  // Mipmaps are derived from the base level, so this has to follow the upload done by the
  // strategy.
  if (mipmap_) state->GenerateMipmap(GL_TEXTURE_2D);
}

bool TextureState::UploadImageData() {
  if (texture_ == 0) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Invalid texture state for %s.", name().c_str());
    return false;
  }
  // Reached for a state that released its immutable image in Initialize, and also for one that
  // wraps an existing texture and never had an image.
  if (image_data_ == nullptr) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Trying to upload texture data from an immutable ImageData %s",
                            name().c_str());
    return false;
  }
  GLState* state = GLState::Current();
  // Another state may have left a different unit active, and binding there would replace that
  // unit's texture instead.
  state->ActiveTexture(texture_unit_);
  state->BindTexture(texture_);
  return image_data_->ProvideTextureImage();
}

bool TextureState::UploadSubImageData(int first_row, int row_count) {
  if (image_data_ == nullptr) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Trying to upload texture data from an immutable ImageData");
    return false;
  }
  GLState* state = GLState::Current();
  state->ActiveTexture(texture_unit_);
  state->BindTexture(texture_);
  return image_data_->ProvideTextureSubImage(first_row, row_count);
}

void TextureState::SetImageData(const KVTx_base::reffed_ptr<ImageData>& image) {
  if (image == nullptr) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Image data can't be nullptr.");
    return;
  }
  // The image is kept whether mutable or not, unlike in Initialize. Until UploadImageData runs,
  // width() and height() describe the new image while the texture still holds the old pixels.
  image_data_ = image;
  width_ = image->GetWidth();
  height_ = image->GetHeight();
}

void TextureState::PreDraw(EntityRenderer*, const KVTx_base::reffed_ptr<EntityState>&) const {
  if (texture_ == 0) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Invalid texture state for %s.", name().c_str());
    return;
  }
  GLState* state = GLState::Current();
  state->ActiveTexture(texture_unit_);
  state->BindTexture(texture_);
}

void TextureState::PostDraw(EntityRenderer*, const KVTx_base::reffed_ptr<EntityState>&) const {}

void TextureState::set_name(const std::string& name) {
  // The name is stored before the texture check, so a state without a texture still carries it in
  // later reports.
  EntityState::set_name(name);
  if (texture_ != 0) {
    gl::LabelObject(gl::LabelType::kTexture, texture_, name);
  } else {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Invalid texture state for %s.", name.c_str());
  }
}

// A state that wraps a bare texture prints dim=-1x-1; filters and wrap modes appear as decimal GL
// enum values.
std::string TextureState::StringValue() const {
  return utils::kvtutils::StringPrintf(
      "<%s: name=%s dim=%dx%d tex=%d min/mag=%d/%d wraps/t=%d/%d mipmap:=%d>",
      KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__).c_str(), name().c_str(), width_,
      height_, static_cast<int>(texture_), static_cast<int>(min_filter_),
      static_cast<int>(mag_filter_), static_cast<int>(wrap_s_), static_cast<int>(wrap_t_), mipmap_);
}

}  // namespace renderer
}  // namespace kvtcore
