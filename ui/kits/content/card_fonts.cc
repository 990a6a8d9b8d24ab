/*
 * Serves two fixed fonts from the shared typography loader; the unnamed resources argument has no
 * influence on which font comes back.
 */
#include "ui/kits/content/card_fonts.h"

#include "platform/coretext/font.h"
#include "ui/design/typography.h"

std::shared_ptr<const platform::coretext::Font> cardTextFont(const KVTx_TQFResources&) {
  return KVTx_VKCTypography::fontLoader()->lightFontOfSize(16);
}

std::shared_ptr<const platform::coretext::Font> cardDetailTextFont(const KVTx_TQFResources&) {
  return KVTx_VKCTypography::fontLoader()->regularFontOfSize(13);
}
