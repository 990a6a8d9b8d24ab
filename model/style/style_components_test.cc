// Strokes, text styles, icons and textures as the tile's style messages make them.

#include "model/style/KVTCompactStyleComponentResolver.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTModelStyleTexture.h"
#include "model/style/stroke.h"
#include "model/style/text_style.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/uikit/image.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"
#include "testing/standard_error.h"

#include <doctest/doctest.h>

namespace kvt_style_components_test {

using kvtcore::model::Stroke;

// Builds one stroke from a tile stroke style and one from plain numbers. The expectations pin down
// the units: widths and orthogonal offsets are held in eighths, so the reader has to divide by 8.
TEST_CASE("stroke styles become strokes: dashes, offset, URLs, truncated width") {
  auto style = KVTx_LQVCStrokeStyle::create();
  style->setColorArgb(0xFF102030);
  style->setWidth(0x10010);  // past 16 bits: truncated
  style->dashArray()->addValue(8);
  style->dashArray()->addValue(4);
  style->setOrthogonalOffset(-3);
  // The second argument may be null for a style like this one, which names no texture or cap URL.
  const Stroke stroke = kvtcore::model::MakeStrokeFromStrokeStyle(*style, nullptr);
  CHECK(stroke.color() == 0xFF102030);
  // No end colour was set on the style, so the stroke ends in the colour it starts with.
  CHECK(stroke.end_color() == 0xFF102030);
  // 0x10010 keeps its low 16 bits, 0x10, which is 16 eighths; width() gives 16 / 8 = 2.0.
  CHECK(stroke.width_eighths() == 0x10);
  CHECK(stroke.width() == 2.0f);
  CHECK(stroke.dashes() == std::vector<int16_t>{8, 4});
  CHECK(stroke.orthogonal_offset_eighths() == -3);
  // A URL that was not given reads back as the literal text "kNoTextureURL", not as an empty
  // string. Code that wants to know whether there is a texture has to ask has_texture_url().
  CHECK(stroke.texture_url() == "kNoTextureURL");
  CHECK(stroke.start_cap_url() == "kNoTextureURL");
  CHECK_FALSE(stroke.has_texture_url());

  // The second argument is in eighths as well: 16 gives a width of 2.0, not 16.
  const Stroke simple = kvtcore::model::MakeSimpleStroke(0xFF00FF00, 16);
  CHECK(simple.width() == 2.0f);
  CHECK(simple.end_color() == 0xFF00FF00);
}

// Each stroke differs from the first in one constructor argument, so a failing check points at the
// field whose part in the comparison changed.
TEST_CASE("strokes compare without width in points or duration; hash by URL lengths") {
  const Stroke a(1, 1, 8, {}, 0, "u", "kNoTextureURL", "kNoTextureURL", 1.0f);
  const Stroke same_but_duration(1, 1, 8, {}, 0, "u", "kNoTextureURL", "kNoTextureURL", 9.0f);
  const Stroke wider(1, 1, 9, {}, 0, "u", "kNoTextureURL", "kNoTextureURL", 1.0f);
  const Stroke other_url(1, 1, 8, {}, 0, "v", "kNoTextureURL", "kNoTextureURL", 1.0f);
  CHECK(a == same_but_duration);
  CHECK_FALSE(a == wider);
  CHECK_FALSE(a == other_url);
  // "u" and "v" have the same length, so these unequal strokes share a hash. That is allowed:
  // equal strokes need equal hashes, while unequal ones may collide and are then told apart by ==.
  CHECK(a.Hash() == other_url.Hash());
}

// Runs the whole conversion for each case, so that presence, scaling and truncation are checked
// together with the flag mapping.
TEST_CASE("label styles give text styles: flags, leading, outline and size") {
  struct Case {
    int32_t flags;
    int32_t attributes;
    bool has_leading;
    int32_t leading_percent;
    float leading;
  };
  // Flags 9 are 1 + 8: bit 1 stays and 8 moves to 0x20, giving 0x21. The last two columns separate
  // an absent leading, which gives 1.0, from a leading set to 0, which gives 0.0; 120 percent
  // gives 1.2.
  const Case cases[] = {{9, 0x21, false, 0, 1.0f}, {16, 0x10, true, 120, 1.2f}, {7, 0x07, true, 0, 0.0f}};
  for (const Case& c : cases) {
    auto label = KVTx_LQVCLabelStyle::create();
    label->setTextColor(0xFF010203);
    label->font()->setTextFlags(c.flags);
    label->font()->setOutlineWidth(20);
    label->font()->setTextSize(300);
    // Set only on request, because calling the setter with 0 would make the field present and lose
    // the case of an absent leading.
    if (c.has_leading) label->font()->setTextLeadingPercent(c.leading_percent);
    const kvtcore::model::TextStyle text = kvtcore::model::MakeTextStyleFromLabelStyle(*label);
    CHECK(text.attributes() == c.attributes);
    CHECK(text.leading_ratio() == doctest::Approx(c.leading));
    // The outline is sent in eighths: 20 / 8 = 2.5.
    CHECK(text.outline_width() == 2.5f);
    // The size keeps 8 bits, so 300 becomes 300 - 256 = 44.
    CHECK(text.size() == 300 % 256);
    CHECK(text.color() == 0xFF010203);
  }
}

// A resolver over one URL-table entry "icons/a" with prefix "P/" and suffix ".png".
class OneURLResolver : public KVTCompactStyleComponentResolver {
 public:
  // The tests here look up URLs and nothing else, so this lookup and the two after it answer null
  // for every index.
  ZRCRef<KVTx_LQVCIconStyle> parsedIconAtIndex(uint64_t) const override { return nullptr; }
  ZRCRef<KVTx_LQVCAnnotationRankingOptions> parsedAnnotationRankingOptionsAtIndex(uint64_t) const override {
    return nullptr;
  }
  ZRCRef<KVTx_LQVCAnimation> parsedAnimationAtIndex(uint64_t) const override { return nullptr; }
  std::optional<std::string> URL(const std::optional<std::string_view>& url,
                                 uint64_t index) const override {
    // The table has a single entry, index 0. A larger index gives no value, which callers can tell
    // apart from an empty URL.
    if (index >= 1) return std::nullopt;
    return KVTCompleteCompactStyleURL("icons/a", url, "P/", ".png");
  }
};

// Covers the limits of the scale factor, what survives when a single layer is rebuilt, and which
// layers make an icon need composition.
TEST_CASE("icon factors clamp to 1-255; a plain single layer is rebuilt from its URL") {
  // Padding of 3 on every side is given here so that the loop can show it does not survive the
  // rebuild.
  const auto padded = KVTModelStyleIconLayer::initWithURLString("u", 4, 0xFF000000, 0, 0, 7, {3, 3, 3, 3});
  struct Case {
    int32_t factor;
    uint8_t expected;
  };
  // 300 is cut to 255, while -2 and 0 are raised to 1. The lower limit matters because
  // iconScaleFactor() is the reciprocal: 4 gives 0.25, and a factor of 0 would have none.
  for (const Case& c : {Case{300, 255}, Case{-2, 1}, Case{0, 1}, Case{4, 4}}) {
    auto icon = KVTModelStyleIcon::iconStyleWithIconLayers({padded}, c.factor);
    CHECK(icon->scaleDownFactor() == c.expected);
    CHECK(icon->iconScaleFactor() == doctest::Approx(1.0 / c.expected));
    // REQUIRE, not CHECK: the lines below index layers()[0], which must not run on an empty list.
    REQUIRE(icon->layers().size() == 1);
    CHECK(icon->layers()[0]->iconPadding() == KVTModelStyleIconPadding{});
    CHECK(icon->layers()[0]->filterBlendMode() == 1);
    CHECK_FALSE(icon->needsComposition());
  }
  const auto tinted = KVTModelStyleIconLayer::initWithURLString("u", 0, 0xFF00FF00, 0, 0, {});
  // One layer is enough to need composition when its colour is 0xFF00FF00; the layers above, with
  // 0xFF000000, needed none.
  CHECK(KVTModelStyleIcon::iconStyleWithIconLayers({tinted}, 1)->needsComposition());
  // Data-binding keys take no part in layer equality; an empty URL equals no URL.
  const auto keyed = KVTModelStyleIconLayer::initWithURLString("u", 9, 0xFF00FF00, 3, 0, {});
  CHECK(tinted->isEqual(*keyed));
  // Layers that compare equal have to hash alike, or a hashed container would keep both.
  CHECK(tinted->hash() == keyed->hash());
  CHECK(KVTModelStyleIconLayer::init()->isEqual(*KVTModelStyleIconLayer::initWithURLString("", 0, 0, 0, 0, 0, {})));
}

// Goes through both steps of unpacking icon styles: choosing one scale for the whole icon, and
// turning a URL with a prefix index into a complete one.
TEST_CASE("icon styles: the first non-zero scale wins; prefix indices complete URLs") {
  auto unscaled = KVTx_LQVCIconStyle::create();
  unscaled->setIconURL("a");
  auto zero = KVTx_LQVCIconStyle::create();
  zero->setIconURL("b");
  zero->setIconScale(0);
  auto two = KVTx_LQVCIconStyle::create();
  two->setIconURL("c");
  two->setIconScale(2);
  // The first style has no scale and the second has an explicit 0; both are passed over and the
  // third supplies 2. The call takes raw pointers, so the three local references keep the styles
  // alive during it.
  auto icon = KVTModelStyleIcon::unpackedIconWithIconStyles({unscaled.get(), zero.get(), two.get()});
  CHECK(icon->scaleDownFactor() == 2);
  // Being passed over for the scale does not drop a style: each of the three still gives a layer.
  CHECK(icon->layers().size() == 3);

  const OneURLResolver resolver;
  struct Case {
    std::optional<std::string_view> url;
    uint64_t index;
    std::optional<std::string> expected;
  };
  // The completed URL is prefix, table entry, given URL, suffix: "P/" + "icons/a" + "x" + ".png".
  // Without a given URL that part is left out, and index 1 is past the table, so nothing comes
  // back.
  const Case cases[] = {{"x", 0, "P/icons/ax.png"}, {std::nullopt, 0, "P/icons/a.png"}, {"x", 1, std::nullopt}};
  for (const Case& c : cases) CHECK(resolver.URL(c.url, c.index) == c.expected);
  // With an entry that is already a full https address, the given URL is appended and neither
  // prefix nor suffix is added.
  CHECK(KVTCompleteCompactStyleURL("https://h/", "a", "P/", ".png") == "https://h/a");

  auto prefixed = KVTx_LQVCIconStyle::create();
  prefixed->setIconURL("x");
  // Index 0 is a real table index, so it must not be taken for an unset one.
  prefixed->setIconURLPrefixIndex(0);
  CHECK(KVTModelStyleIconLayer::unpackedLayerWithIconStyle(*prefixed, &resolver)->URLString() ==
        "P/icons/ax.png");
  // An index the resolver cannot answer leaves the layer with an empty URL; the bare "x" is not
  // used in its place.
  prefixed->setIconURLPrefixIndex(5);
  CHECK(KVTModelStyleIconLayer::unpackedLayerWithIconStyle(*prefixed, &resolver)->URLString().empty());
}

// Checks that an area style gives a texture only for a supported type and version, and that
// refusal is a null result.
TEST_CASE("area textures need a type and a version this build draws") {
  struct Case {
    bool has_version;
    int32_t version;
    int32_t type;
    bool built;
  };
  // Version 2 is refused and version 1 accepted; a style without a version is accepted too. In the
  // last row the version is fine, so type 0 alone causes the refusal.
  const Case cases[] = {{true, 2, 2, false}, {true, 1, 2, true}, {false, 0, 2, true}, {true, 1, 0, false}};
  for (const Case& c : cases) {
    auto area = KVTx_LQVCAreaStyle::create();
    area->setConfigurableTextureURL("t.png");
    area->setTextureType(static_cast<LQVCAreaStyle_TextureType>(c.type));
    if (c.has_version) area->setTextureMinimumVersion(c.version);
    auto texture = KVTModelStyleTexture::unpackedTextureWithAreaStyle(*area, nullptr);
    CHECK((texture != nullptr) == c.built);
    if (texture) {
      CHECK(texture->URLString() == "t.png");
      // A texture whose style had no version reports 0.
      CHECK(texture->version() == (c.has_version ? c.version : 0));
    }
  }
}

// Encodes an image two pixels wide and one high, at 4 bytes a pixel, so a row is 2 * 4 = 8 bytes.
std::string RedPNG() {
  // The explicit length is needed: the bytes contain zeros, and without it the string would end at
  // the first one, after a single byte.
  auto pixels = platform::foundation::Data::create(std::string("\xff\x00\x00\xff\xff\x00\x00\xff", 8));
  auto image = platform::coregraphics::Image::create(
      2, 1, 8, 32, 8, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(platform::coregraphics::ImageAlphaInfo::kLast),
      pixels);
  return std::string(platform::coregraphics::CreatePNGDataWithImage(*image)->view());
}

TEST_CASE("placed icons: a layer URL that is not UTF-8 fails the parse") {
  // layers { description { icon_layer_url: <bytes> } }
  const auto wire = [](std::string url) {
    // Each level is a tag byte, one length byte and the content. An 11-byte URL gives a 13-byte
    // description, a 15-byte layer and a 17-byte message. One length byte holds up to 127, and the
    // outer length is the URL's plus 4, so URLs passed here may have at most 123 bytes.
    const std::string description = std::string("\x0A") + char(url.size()) + url;
    const std::string layer = std::string("\x0A") + char(description.size()) + description;
    return std::string("\x0A") + char(layer.size()) + layer;
  };
  vuvizar::labeler::PlacedIcon placed;
  CHECK(placed.ParseFromString(wire("icons/a.png")));
  CHECK(placed.layers(0).description().icon_layer_url() == "icons/a.png");
  // The refusals are logged (thinned by a process-wide count, so whether these two lines show
  // depends on what ran before); the log names the field when it speaks.
  const std::string logged = kvt_testing::StandardErrorOf([&] {
    // 0xFF occurs nowhere in valid UTF-8, so one such byte within an otherwise plain URL is enough
    // to fail the whole parse.
    CHECK_FALSE(placed.ParseFromString(wire("icons/\xFF.png")));
    CHECK_FALSE(placed.ParseFromString(wire("\xC0\xAF")));  // an overlong '/'
  });
  if (!logged.empty()) {
    CHECK(logged.find("IconLayerDescription.icon_layer_url holds invalid UTF-8") !=
          std::string::npos);
  }
}

// Mixes an image layer, a URL layer and a layer with undecodable bytes in one icon, to show that
// they are unpacked independently and keep their order.
TEST_CASE("placed icons: image bytes become image layers with a stable identifier") {
  vuvizar::labeler::PlacedIcon placed;
  auto* image_layer = placed.add_layers();
  image_layer->mutable_description()->set_icon_layer_data(KVTx_corex::Cord(RedPNG()));
  image_layer->set_icon_scale(3.9f);
  image_layer->set_padding_top(2);
  auto* url_layer = placed.add_layers();
  url_layer->mutable_description()->set_icon_layer_url("u.png");
  url_layer->set_highlight_color_rgb(0xFF00FF00);
  auto* broken = placed.add_layers();
  broken->mutable_description()->set_icon_layer_data(KVTx_corex::Cord(std::string("\x89PNG junk")));

  auto icon = KVTModelStyleIcon::unpackedIconWithPlacedIcon(placed);
  REQUIRE(icon->layers().size() == 3);
  // The scale 3.9 loses its fraction instead of being rounded to 4.
  CHECK(icon->scaleDownFactor() == 3);
  const auto& first = icon->layers()[0];
  REQUIRE(first->image() != nullptr);
  CHECK(first->iconPadding().top == 2);
  const std::optional<std::string> id = first->identifier();
  // Stops the test when there is no identifier, since the next line dereferences it.
  REQUIRE(id);
  CHECK(id->size() == 64);
  CHECK(first->identifier() == id);
  // Another image of the same pixels gets the same identifier.
  auto again = KVTModelStyleIconLayer::initWithImage(platform::uikit::Image::imageWithData(RedPNG()),
                                                     0xFF000000, 0, {});
  CHECK(again->identifier() == id);
  CHECK(icon->layers()[1]->URLString() == "u.png");
  CHECK(icon->layers()[1]->hasHighlightColor());
  // Bytes that do not decode leave an empty layer in place, with neither image nor URL, so the
  // layer count still matches the message.
  CHECK(icon->layers()[2]->image() == nullptr);
  CHECK(icon->layers()[2]->URLString().empty());

  // A message without layers still gives an icon, so the result can be dereferenced.
  CHECK(KVTModelStyleIcon::unpackedIconWithPlacedIcon(vuvizar::labeler::PlacedIcon())->layers().empty());
}

}  // namespace kvt_style_components_test
