#include "sdk/utils/system_date_provider.h"

namespace {

using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::seconds;
using std::chrono::system_clock;

constexpr std::string_view kSystemDateProviderProtocols[] = {"KVTDateProvider"};
// Seconds from 1970 to the reference date 2001-01-01, to 4001-01-01 and to 0001-01-01.
constexpr int64_t kReferenceDate = 978307200;
constexpr int64_t kDistantFuture = 64092211200;
constexpr int64_t kDistantPast = -62135596800;

}  // namespace

constinit const platform::foundation::ObjectClass KVTSystemDateProvider::kClass{
    "KVTSystemDateProvider", &platform::foundation::Object::kClass, kSystemDateProviderProtocols};

std::shared_ptr<KVTSystemDateProvider> KVTSystemDateProvider::systemDateProvider() {
  return std::make_shared<KVTSystemDateProvider>();
}

KVTDateProvider::Date KVTSystemDateProvider::currentDate() const {
  return system_clock::now();
}

KVTDateProvider::Date KVTSystemDateProvider::dateWithTimeIntervalSinceNow(double interval) const {
  // Kept within the distant dates, so the conversion to clock ticks cannot overflow.
  constexpr double kSpan = static_cast<double>(kDistantFuture - kDistantPast);
  if (!(interval > -kSpan)) interval = -kSpan;  // also NaN
  if (interval > kSpan) interval = kSpan;
  return system_clock::now() + duration_cast<system_clock::duration>(duration<double>(interval));
}

double KVTSystemDateProvider::timeIntervalSinceReferenceDate() const {
  return duration<double>(system_clock::now().time_since_epoch()).count() -
         static_cast<double>(kReferenceDate);
}

KVTDateProvider::Date KVTSystemDateProvider::distantFuture() const {
  return Date(seconds(kDistantFuture));
}

KVTDateProvider::Date KVTSystemDateProvider::distantPast() const {
  return Date(seconds(kDistantPast));
}
