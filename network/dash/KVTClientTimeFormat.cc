#include "network/dash/KVTClientTimeFormat.h"

#include "corelib/time/local_zone_lock.h"
#include "platform/foundation/locale.h"
#include "platform_messages/message.h"
#include "platform_messages/zrc_string.h"
#include "schemas/mobile_protocol/client_time_format.schema.platform.h"

#include <unicode/udatpg.h>
#include <unicode/ustring.h>

#include <algorithm>

bool KVTLocaleIs24HourTimeFormat(const platform::foundation::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  UDateTimePatternGenerator* generator = nullptr;
  {
    // The generator's calendar may be the first to ask for the default zone.
    const KVTx_corex::LocalZoneLock lock;
    generator = udatpg_open(locale.localeIdentifier().c_str(), &status);
  }
  if (U_FAILURE(status) || generator == nullptr) return false;
  static const UChar kSkeleton[] = {u'j', 0};
  UChar pattern[64];
  const int32_t length =
      udatpg_getBestPattern(generator, kSkeleton, -1, pattern, std::size(pattern), &status);
  udatpg_close(generator);
  // An unusable answer keeps the 12-hour default, the one every client understands.
  if (U_FAILURE(status) || length <= 0 || length > static_cast<int32_t>(std::size(pattern))) {
    return false;
  }
  return std::find(pattern, pattern + length, u'a') == pattern + length;
}

std::string KVTHTTPHeaderClientTimeFormatContextDataFor24Hour(bool is24Hour) {
  auto context = KVTx_WVSClientTimeFormatContext::create();
  context->setClientTimeFormat(is24Hour
                                   ? WVSClientTimeFormatContext_ClientTimeFormat_TwentyFourHourTime
                                   : WVSClientTimeFormatContext_ClientTimeFormat_TwelveHourTime);
  return std::string(context->data()->view());
}

std::string KVTHTTPHeaderClientTimeFormatContextData() {
  return KVTHTTPHeaderClientTimeFormatContextDataFor24Hour(
      KVTLocaleIs24HourTimeFormat(*platform::foundation::Locale::currentLocale()));
}
