#pragma once

// The resources object's card fonts: the light 16-point text font and the regular 13-point
// detail font of the design system's font loader (the typography facade's, whatever loader the
// host installed). They live here, above the design system, because the resources object sits
// below it.
//
// Thread safety: as the font loader; the facade's loader is read on the calling thread.

#include <memory>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext
class KVTx_TQFResources;

std::shared_ptr<const platform::coretext::Font> cardTextFont(const KVTx_TQFResources& resources);
std::shared_ptr<const platform::coretext::Font>
cardDetailTextFont(const KVTx_TQFResources& resources);
