/*
 * Draws into small atlases, or only reports rectangles, then checks what reaches GL and what stays
 * in the CPU buffer. Upload decisions are checked by comparing recorded GL calls as text, and
 * upload contents by reading texels back through a framebuffer. Each case makes its GLTestContext
 * before its atlas, because construction needs a current GL context. Where calls are counted, the
 * recorder is made after the atlas, so the calls of construction stay out of the counts.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/gl/texture_state.h"
#include "renderer/report_recorder_test_util.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/mutable_image_data.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/base/texture_atlas_layout.h"
#include "Vector/base/texture_atlas_layout_shelf.h"

#include <doctest/doctest.h>
#include <GLES2/gl2.h>

#include <cstring>
#include <string>
#include <vector>

namespace kvt_mutable_texture_atlas_test {

namespace cg = platform::coregraphics;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::gl::Call;
using kvtcore::renderer::gl::RecordingGLApi;
using kvtcore::vector::GLTextureAtlasIcon;
using kvtcore::vector::MutableTextureAtlas;
using kvtcore::vector::TextureAtlasElement;
using kvtcore::vector::TextureAtlasLayoutShelfFactory;
using kvtcore::vector::TextureAtlasRegion;

// The layout factory is a temporary here, which works because the atlas needs it only during
// construction. The raw pointer is adopted, so the returned pointer takes over the reference the
// new object starts with.
reffed_ptr<MutableTextureAtlas> NewAtlas(int width, int height, unsigned format = GL_RGBA) {
  return reffed_ptr<MutableTextureAtlas>(
      new MutableTextureAtlas("Atlas", width, height, format, GL_UNSIGNED_BYTE, true,
                              TextureAtlasLayoutShelfFactory()),
      kAdoptReference);
}

cg::Rect R(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

// Fills the rectangle with opaque colour and reports it as touched.
void Fill(MutableTextureAtlas& atlas, cg::Rect rect, double red = 1) {
  // The returned rectangle is what widens the changed band; the atlas does not work out by itself
  // which rows the fill reached.
  atlas.UseCGContext([&](cg::BitmapContext* context) {
    context->fillRect(rect, *cg::Color::create(cg::ColorSpace::deviceRGB(), {red, 0.5, 0, 1}));
    return rect;
  });
}

// Touches the rectangle without drawing.
void Touch(MutableTextureAtlas& atlas, cg::Rect rect) {
  atlas.UseCGContext([&](cg::BitmapContext*) { return rect; });
}

// Builds the text of an expected band upload. The real pixel pointer is not known here, so the
// address of width fills its place, and the comparison cuts that last argument off.
std::string SubImage(int first, int count, int width = 64, unsigned format = GL_RGBA) {
  return Call("glTexSubImage2D", GL_TEXTURE_2D, 0, 0, first, width, count, format,
              GL_UNSIGNED_BYTE, static_cast<const void*>(&width));
}

// A whole upload shows up as glTexImage2D and a band as glTexSubImage2D, so counting both tells
// which path an upload took.
size_t WholeUploads(const RecordingGLApi& gl) { return gl.calls("glTexImage2D").size(); }

// All cases share one atlas, so each upload must also leave the band empty: rows left over from
// one case would widen the band expected in the next.
TEST_CASE("uploads: whole at first, then one band covering every change") {
  GLTestContext context;
  auto atlas = NewAtlas(64, 256);
  RecordingGLApi gl;
  atlas->UploadToGLIfNeeded();
  CHECK(WholeUploads(gl) == 1);
  CHECK(gl.calls("glTexSubImage2D").empty());
  CHECK_FALSE(atlas->needs_upload());

  struct Case {
    std::string what;
    std::vector<cg::Rect> touched;
    size_t whole;
    std::vector<std::string> sub;
  };
  // Ends are computed before truncation: top 2.7 and height 1.9 end at 4.6, so rows 2 and 3 go, a
  // count of 2. A rectangle from 250 to 350 is cut at 256, leaving 6 rows. The empty rectangle at
  // row 9 sends nothing of its own, yet it still pulls the end of the band from 6 to 9, so rows 5
  // to 8 go. A band that covers all 256 rows takes the whole-image path.
  const Case cases[] = {
      {"rows 10-19 and 40-44 go as rows 10-44", {R(0, 10, 5, 10), R(30, 40, 2, 5)}, 0,
       {SubImage(10, 35)}},
      {"nothing drawn, nothing sent", {}, 0, {}},
      {"a rectangle of every row is a whole upload", {R(3, 0, 1, 256)}, 1, {}},
      {"fractions truncate", {R(0, 2.7, 1, 1.9)}, 0, {SubImage(2, 2)}},
      {"rows beyond the atlas are clamped", {R(0, 250, 1, 100)}, 0, {SubImage(250, 6)}},
      {"above and below the atlas: whole", {R(0, -20, 1, 400)}, 1, {}},
      {"a rectangle of no rows after a real one", {R(0, 5, 1, 1), R(0, 9, 1, 0)}, 0,
       {SubImage(5, 4)}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    for (const cg::Rect& r : c.touched) Touch(*atlas, r);
    // Clearing just before the upload leaves only the calls of that upload in the record.
    gl.clear();
    atlas->UploadToGLIfNeeded();
    CHECK(WholeUploads(gl) == c.whole);
    std::vector<std::string> sub = gl.calls("glTexSubImage2D");
    // Both sides lose everything from the last comma on, which is the pointer argument, and get
    // the closing bracket back.
    for (std::string& call : sub) call = call.substr(0, call.rfind(',')) + ")";
    std::vector<std::string> expected = c.sub;
    for (std::string& call : expected) call = call.substr(0, call.rfind(',')) + ")";
    CHECK(sub == expected);
  }
}

TEST_CASE("growth keeps the rows, adds transparent ones and sends the whole image next") {
  GLTestContext context;
  auto atlas = NewAtlas(16, 256);
  TextureAtlasRegion region;
  // The region takes rows 0 to 199 of 256, so only 56 rows are left below it until the atlas
  // grows.
  REQUIRE(atlas->AllocateRegion(16, 200, &region));
  Fill(*atlas, R(0, 0, 16, 256), 0.2);
  atlas->UploadToGLIfNeeded();
  const auto before = atlas->image();
  // The bytes are copied because the later check needs them as they were before growth, whatever
  // happens to the old buffer.
  std::vector<uint8_t> old_pixels(before->pixels(), before->pixels() + before->byte_length());

  atlas->ExpandToHeight(512);
  CHECK(atlas->height() == 512);
  CHECK(atlas->layout()->height() == 512);
  const auto after = atlas->image();
  // At 4 bytes a pixel the buffer goes from 16 * 256 * 4 = 16384 bytes to 32768, so the old bytes
  // must be the first half and zeros the second.
  REQUIRE(after->byte_length() == 2 * before->byte_length());
  CHECK(std::memcmp(after->pixels(), old_pixels.data(), old_pixels.size()) == 0);
  CHECK(std::vector<uint8_t>(after->pixels() + old_pixels.size(),
                             after->pixels() + after->byte_length()) ==
        std::vector<uint8_t>(old_pixels.size(), 0));
  // Growth replaces the image, so the texture state must point at the new one too, or the next
  // upload would send the old pixels.
  CHECK(atlas->texture_state()->image_data().get() == after.get());
  // The region's v moved with the height; positions did not.
  TextureAtlasRegion updated = region;
  atlas->UpdateTextureCoordinates(&updated);
  // The v coordinates are inverted: the region's top left carries the v of its end row, 200, now
  // divided by 512 instead of 256.
  CHECK(updated.top_left_texture_coordinate.y == doctest::Approx(200.0 / 512));
  // The new rows take a region the old height could not.
  TextureAtlasRegion below;
  // Rows 200 to 499 fit under 512 but would have passed 256, so this succeeds only if the layout
  // has learned the new height.
  CHECK(atlas->AllocateRegion(16, 300, &below));
  CHECK(below.y == 200);

  RecordingGLApi gl;
  atlas->UploadToGLIfNeeded();
  CHECK(WholeUploads(gl) == 1);
  CHECK(gl.calls("glTexSubImage2D").empty());
  // Drawing reaches the new rows through the new context.
  Fill(*atlas, R(0, 500, 1, 1));
  // Row 500 lies in the added half. Byte 3 of its first pixel is alpha, which is 255 for the
  // opaque fill.
  CHECK(after->pixels()[500 * 16 * 4 + 3] == 255);
}

// An equal height is refused like a smaller one. Each refusal is reported, and the image, the
// height and the clean upload state stay as they were.
TEST_CASE("shrinking is refused and changes nothing") {
  GLTestContext context;
  auto atlas = NewAtlas(8, 64);
  atlas->UploadToGLIfNeeded();
  const auto image = atlas->image();
  kvtcore::renderer::ReportRecorder reports;
  atlas->ExpandToHeight(64);
  atlas->ExpandToHeight(32);
  CHECK(reports.messages() ==
        std::vector<std::string>{"Texture atlas Atlas cannot go from 64 to 64 rows; it only grows",
                                 "Texture atlas Atlas cannot go from 64 to 32 rows; it only grows"});
  CHECK(atlas->height() == 64);
  CHECK(atlas->image().get() == image.get());
  CHECK_FALSE(atlas->needs_upload());
}

TEST_CASE("pixel layouts: RGBA premultiplied last, any other format one alpha byte") {
  GLTestContext context;
  auto rgba = NewAtlas(4, 4);
  auto alpha = NewAtlas(4, 4, GL_ALPHA);
  CHECK(rgba->image()->texel_size() == 4);
  CHECK(alpha->image()->texel_size() == 1);
  CHECK(rgba->image()->HasAlpha());
  CHECK(rgba->image()->IsPremultiplied());
  for (auto* atlas : {&rgba, &alpha}) {
    (*atlas)->UseCGContext([](cg::BitmapContext* c) {
      // Red at alpha 0.5 is stored premultiplied, so both the red and the alpha byte become 128.
      // The alpha-only atlas keeps just the 128.
      c->fillRect(R(1, 2, 1, 1), *cg::Color::create(cg::ColorSpace::deviceRGB(), {1, 0, 0, 0.5}));
      return R(1, 2, 1, 1);
    });
  }
  // User row 2 is memory row 2.
  const uint8_t* p = rgba->image()->pixels() + (2 * 4 + 1) * 4;
  CHECK(std::vector<uint8_t>(p, p + 4) == std::vector<uint8_t>{128, 0, 0, 128});
  // With one byte a pixel and 4 pixels a row, pixel (1, 2) is byte 9.
  CHECK(alpha->image()->pixels()[2 * 4 + 1] == 128);
}

// Reads an RGBA texture back through a framebuffer.
std::vector<uint8_t> ReadBack(unsigned texture, int width, int height) {
  const auto& api = kvtcore::renderer::gl::Api();
  GLuint framebuffer = 0;
  GLint previous = 0;
  // The current framebuffer binding is saved and put back below, so reading does not disturb the
  // GL state the atlas or the context relies on.
  api.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  api.GenFramebuffers(1, &framebuffer);
  api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // RGBA rows are a multiple of 4 bytes long, so the default pack alignment adds no padding and
  // the result compares byte for byte with the CPU buffer.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  api.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  api.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  api.DeleteFramebuffers(1, &framebuffer);
  return pixels;
}

TEST_CASE("texels read back from GL equal the CPU pixels after whole, band and growth uploads") {
  GLTestContext context;
  auto atlas = NewAtlas(8, 16);
  // Uploads first and then compares the full texture at its current height, so rows that an upload
  // should have left alone are checked as well.
  const auto check = [&] {
    atlas->UploadToGLIfNeeded();
    const auto image = atlas->image();
    const std::vector<uint8_t> cpu(image->pixels(), image->pixels() + image->byte_length());
    CHECK(ReadBack(atlas->texture_state()->texture(), 8, atlas->height()) == cpu);
  };
  Fill(*atlas, R(0, 0, 8, 16), 0.25);
  check();
  // These two fills make one band of rows 3 to 9, which includes the untouched rows 5 to 8. Each
  // step uses another red, so stale texels would differ.
  Fill(*atlas, R(2, 3, 3, 2), 1);
  Fill(*atlas, R(0, 9, 1, 1), 0.5);
  check();
  atlas->ExpandToHeight(32);
  Fill(*atlas, R(1, 20, 2, 2), 0.75);
  check();
}

TEST_CASE("an icon holds its atlas and texture; an element reports the content size") {
  GLTestContext context;
  auto atlas = NewAtlas(16, 16);
  TextureAtlasRegion region;
  REQUIRE(atlas->AllocateRegion(12, 10, &region));
  // The content size, 8 x 6, differs from the 12 x 10 region, so the checks below show that the
  // element reports the former.
  reffed_ptr<GLTextureAtlasIcon> icon(new GLTextureAtlasIcon(8, 6, 2, region, atlas, "icon"),
                                      kAdoptReference);
  CHECK(icon->texture_state().get() == atlas->texture_state().get());
  reffed_ptr<TextureAtlasElement> element(new TextureAtlasElement(icon), kAdoptReference);
  CHECK(element->width() == 8);
  CHECK(element->height() == 6);
  CHECK(element->texture() == atlas->texture_state().get());
  // An element around a null icon is valid: it answers a size of zero and no texture.
  reffed_ptr<TextureAtlasElement> empty(
      new TextureAtlasElement(reffed_ptr<GLTextureAtlasIcon>()), kAdoptReference);
  CHECK(empty->width() == 0);
  CHECK(empty->height() == 0);
  CHECK(empty->texture() == nullptr);
}

}  // namespace kvt_mutable_texture_atlas_test
