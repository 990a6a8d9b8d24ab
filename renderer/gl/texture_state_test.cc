/*
 * Checks texture states against a test GL context, looking at the GL calls they make, the messages
 * they report and the texture names they hand back. TestImage stands in for real image data and
 * counts uploads, which shows whether a state reached its image at all. Where a recorder is used,
 * its position matters: it is created just before the step under test, so that the expected list
 * holds that step's calls and not the setup's.
 */
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/gl/texture_state.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvtcore {
namespace renderer {
namespace {

using gl::Call;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// A 2 x 2 RGBA image that counts its uploads, or fails them.
class TestImage : public ImageData {
 public:
  TestImage(bool is_mutable, bool fails) : mutable_(is_mutable), fails_(fails) {}
  int GetWidth() const override { return 2; }
  int GetHeight() const override { return 2; }
  bool ProvideTextureImage() override {
    // Counted before the failure check, so a failed attempt counts too.
    ++uploads;
    if (fails_) return false;
    // Writes into whatever texture is bound, so the caller must bind one first. The source is 2 x
    // 2 pixels of 4 bytes, which is the 16 bytes pixels_ holds.
    GLState::Current()->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                   pixels_.data());
    return true;
  }
  bool ProvideTextureSubImage(int first_row, int row_count) override {
    ++sub_uploads;
    return true;
  }
  bool IsMutable() const override { return mutable_; }
  ImageDataSignature GetSignature() const override { return {2, 2, GL_RGBA, GL_UNSIGNED_BYTE}; }
  bool HasAlpha() const override { return true; }
  bool IsPremultiplied() const override { return false; }

  int uploads = 0;
  int sub_uploads = 0;

 private:
  const bool mutable_, fails_;
  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(16, 0xFF);
};

reffed_ptr<TestImage> NewImage(bool is_mutable, bool fails = false) {
  return reffed_ptr<TestImage>(new TestImage(is_mutable, fails), kAdoptReference);
}

// Forwards to whichever constructor matches the arguments. TextureState's destructor is protected,
// so a test cannot hold one as a plain local; the pointer adopts the reference the new object
// starts with instead of adding another.
template <typename... A>
reffed_ptr<TextureState> NewState(A&&... arguments) {
  return reffed_ptr<TextureState>(new TextureState(std::forward<A>(arguments)...), kAdoptReference);
}

TEST_CASE("a texture from an image samples with the defaults and keeps no immutable image") {
  GLTestContext context;
  auto image = NewImage(false);
  // Created before the state because the constructor itself issues the sampling calls checked
  // below.
  gl::RecordingGLApi recorder;
  auto state = NewState(reffed_ptr<ImageData>(image));
  CHECK(state->texture() != 0);
  CHECK(state->width() == 2);
  CHECK(state->height() == 2);
  CHECK(state->texture_unit() == GL_TEXTURE0);
  CHECK(state->image_data() == nullptr);
  // Comparing whole lists pins the order and the number of calls as well as the values.
  CHECK(recorder.calls("glTexParameteri") ==
        std::vector<std::string>{
            Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST),
            Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
            Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT),
            Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT),
        });
  CHECK(recorder.calls("glGenerateMipmap").empty());

  // The name is set so that the report expected below can be seen to include it.
  state->set_name("roads");
  ReportRecorder reports;
  CHECK_FALSE(state->UploadImageData());
  CHECK(
      reports.messages() ==
      std::vector<std::string>{"Trying to upload texture data from an immutable ImageData roads"});
  // The one upload is the constructor's; the refused call never reached the image. The test's own
  // reference keeps the image alive to be asked after the state has let go of it.
  CHECK(image->uploads == 1);
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("a mutable image stays for later uploads on the state's unit") {
  GLTestContext context;
  auto image = NewImage(true);
  auto state = NewState(reffed_ptr<ImageData>(image), 2, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR,
                        GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  CHECK(state->state_id() == 2);
  CHECK(state->image_data() == image);
  // Moves the active unit away from the state's, so the GL_TEXTURE2 check below passes only if the
  // uploads switch units themselves.
  context.state()->ActiveTexture(GL_TEXTURE0);
  CHECK(state->UploadImageData());
  CHECK(state->UploadSubImageData(0, 1));
  // One upload from construction plus the explicit one; the row upload has its own counter.
  CHECK(image->uploads == 2);
  CHECK(image->sub_uploads == 1);
  GLint unit = 0;
  gl::Api().GetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  CHECK(unit == GL_TEXTURE2);
  CHECK(context.state()->GetBoundTexture(GL_TEXTURE_2D) == state->texture());
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("a failed upload leaves a state that reports and binds nothing when drawn") {
  GLTestContext context;
  ReportRecorder reports;
  auto state = NewState(reffed_ptr<ImageData>(NewImage(false, true)));
  CHECK(state->texture() == 0);
  CHECK(reports.messages() == std::vector<std::string>{"Unable to get image"});

  // Starts after the failed construction, which did make GL calls, so an empty list speaks for
  // PreDraw alone.
  gl::RecordingGLApi recorder;
  state->PreDraw(nullptr, nullptr);
  CHECK(recorder.calls().empty());
  CHECK_MESSAGE(reports.messages().back() == "Invalid texture state for .", reports.messages());

  // A null image is reported by Initialize before the strategy runs, so the message differs from
  // that of a failed upload.
  auto empty = NewState(reffed_ptr<ImageData>());
  CHECK_MESSAGE(reports.messages().back() == "Image data can't be nullptr.", reports.messages());
}

TEST_CASE("a copy for another unit shares the texture and never deletes it") {
  GLTestContext context;
  auto original = NewState(reffed_ptr<ImageData>(NewImage(false)));
  const unsigned texture = original->texture();
  {
    // Slot 3 maps to GL_TEXTURE3, the unit expected in the recorded calls. The inner scope ends
    // the copy while the original is still alive.
    auto copy = NewState(*original, 3);
    CHECK(copy->texture() == texture);
    CHECK_FALSE(copy->owns_texture());
    gl::RecordingGLApi recorder;
    copy->PreDraw(nullptr, nullptr);
    CHECK(recorder.calls() ==
          std::vector<std::string>{Call("glActiveTexture", GL_TEXTURE3),
                                   Call("glBindTexture", GL_TEXTURE_2D, texture)});
  }
  // The copy returned nothing to the pool: a new name is not the shared one.
  unsigned fresh = 0;
  // Had the copy given the name back on its way out, the pool could hand it out again here.
  context.state()->GenTextures(1, &fresh);
  CHECK(fresh != texture);
  CHECK(gl::Api().IsTexture(texture) == GL_TRUE);
  GLState::DeleteTextures(1, &fresh);

  // The owner returns it.
  original = nullptr;
  unsigned reused = 0;
  context.state()->GenTextures(1, &reused);
  // The same number coming back shows that the last reference to the owner returned the name to
  // the pool, which reuses it.
  CHECK(reused == texture);
  GLState::DeleteTextures(1, &reused);
}

}  // namespace
}  // namespace renderer
}  // namespace kvtcore
