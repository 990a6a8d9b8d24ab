/*
 * Builds the glyph cache together with the context, adopting the new object's initial reference
 * instead of adding one that would never be released.
 */
#include "Vector/texture_atlases_context.h"

#include "Vector/glyph_cache.h"

namespace kvtcore::vector {

TextureAtlasesContext::TextureAtlasesContext(
    std::shared_ptr<platform::foundation::Thread> rendering_thread, double screen_scale)
    : glyph_cache_(new text::GlyphCache("GlyphCache", std::move(rendering_thread), screen_scale),
                   KVTx_base::kAdoptReference) {}

// Defined here because the header only forward-declares GlyphCache.
TextureAtlasesContext::~TextureAtlasesContext() = default;

}  // namespace kvtcore::vector
