#include "corelib/time/internal/time_zone_info.h"

#include "corelib/time/internal/time_zone_fixed.h"
#include "corelib/time/internal/time_zone_posix.h"
#include "corelib/time/internal/zone_info_source.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// An instant before any zone data, marking the start of time in zones that start with a
// sentinel transition; never reported as a real transition.
constexpr int64_t kBigBang = -(int64_t{1} << 59);

// The Gregorian calendar repeats exactly every 400 years, which hold this many seconds.
constexpr int64_t kSecsPer400Years = 146097LL * 86400;

constexpr int64_t kSecsPerYear[2] = {365 * 86400, 366 * 86400};
constexpr int kDaysPerYear[2] = {365, 366};

constexpr bool IsLeap(year_t y) {
  return detail::impl::is_leap_year(y);
}

// The zone-file header: magic, version, reserved bytes and six big-endian counts.
constexpr size_t kHeaderSize = 44;
constexpr size_t kVersionOffset = 4;

int32_t Decode32(const char* cp) {
  uint32_t v = 0;
  for (int i = 0; i != 4; ++i) v = (v << 8) | static_cast<uint8_t>(*cp++);
  return static_cast<int32_t>(v);
}

int64_t Decode64(const char* cp) {
  uint64_t v = 0;
  for (int i = 0; i != 8; ++i) v = (v << 8) | static_cast<uint8_t>(*cp++);
  return static_cast<int64_t>(v);
}

struct Header {
  size_t timecnt;     // transition times
  size_t typecnt;     // transition types
  size_t charcnt;     // abbreviation characters
  size_t leapcnt;     // leap-second records
  size_t ttisstdcnt;  // standard/wall indicators
  size_t ttisutcnt;   // UT/local indicators

  // False when a count has its top bit set.
  bool Build(const char* tzh) {
    const int32_t ttisutcnt32 = Decode32(tzh + 20);
    const int32_t ttisstdcnt32 = Decode32(tzh + 24);
    const int32_t leapcnt32 = Decode32(tzh + 28);
    const int32_t timecnt32 = Decode32(tzh + 32);
    const int32_t typecnt32 = Decode32(tzh + 36);
    const int32_t charcnt32 = Decode32(tzh + 40);
    if (ttisutcnt32 < 0 || ttisstdcnt32 < 0 || leapcnt32 < 0 || timecnt32 < 0 || typecnt32 < 0 ||
        charcnt32 < 0) {
      return false;
    }
    timecnt = static_cast<size_t>(timecnt32);
    typecnt = static_cast<size_t>(typecnt32);
    charcnt = static_cast<size_t>(charcnt32);
    leapcnt = static_cast<size_t>(leapcnt32);
    ttisstdcnt = static_cast<size_t>(ttisstdcnt32);
    ttisutcnt = static_cast<size_t>(ttisutcnt32);
    return true;
  }

  // The size of the data block that follows the header, with times of `time_len` bytes.
  size_t DataLength(size_t time_len) const {
    return timecnt * (time_len + 1) + typecnt * 6 + charcnt + leapcnt * (time_len + 4) +
           ttisstdcnt + ttisutcnt;
  }
};

bool HasMagic(const char* tzh) {
  return std::memcmp(tzh, "TZif", 4) == 0;
}

// Reads exactly `len` bytes. The buffer grows with the data actually read, so a corrupt header
// that announces gigabytes cannot make the loader allocate them up front.
bool ReadFully(ZoneInfoSource* zip, size_t len, std::vector<char>* buf) {
  constexpr size_t kChunk = 64 * 1024;
  buf->clear();
  while (buf->size() < len) {
    const size_t n = std::min(kChunk, len - buf->size());
    const size_t old_size = buf->size();
    buf->resize(old_size + n);
    if (zip->Read(buf->data() + old_size, n) != n) return false;
  }
  return true;
}

civil_second YearShift(const civil_second& cs, year_t shift) {
  return civil_second(detail::impl::WrapAdd(cs.year(), shift), cs.month(), cs.day(), cs.hour(),
                      cs.minute(), cs.second());
}

LocalLookup MakeUnique(int64_t unix_time) {
  return {LocalLookup::UNIQUE, unix_time, unix_time, unix_time};
}

LocalLookup MakeSkipped(const Transition& tr, const civil_second& cs) {
  return {LocalLookup::SKIPPED, tr.unix_time - 1 + (cs - tr.prev_civil_sec), tr.unix_time,
          tr.unix_time - (tr.civil_sec - cs)};
}

LocalLookup MakeRepeated(const Transition& tr, const civil_second& cs) {
  return {LocalLookup::REPEATED, tr.unix_time - 1 - (tr.prev_civil_sec - cs), tr.unix_time,
          tr.unix_time + (cs - tr.civil_sec)};
}

bool ByUnixTime(const Transition& lhs, const Transition& rhs) {
  return lhs.unix_time < rhs.unix_time;
}

// POSIX rules number the days from Sunday (0); the civil calendar starts its week on Monday.
int ToPosixWeekday(detail::weekday wd) {
  return (static_cast<int>(wd) + 1) % 7;
}

}  // namespace

std::unique_ptr<TimeZoneInfo> TimeZoneInfo::UTC() {
  std::unique_ptr<TimeZoneInfo> tz(new TimeZoneInfo);
  tz->ResetToBuiltinUTC(0);
  return tz;
}

std::unique_ptr<TimeZoneInfo> TimeZoneInfo::Make(const std::string& name) {
  std::unique_ptr<TimeZoneInfo> tz(new TimeZoneInfo);
  if (!tz->Load(name)) return nullptr;
  return tz;
}

bool TimeZoneInfo::ResetToBuiltinUTC(int64_t offset) {
  transition_types_.resize(1);
  TransitionType& tt(transition_types_.back());
  tt.utc_offset = static_cast<int32_t>(offset);
  tt.is_dst = false;
  tt.abbr_index = 0;

  // Yearly transitions around the present keep lookups there to a short search.
  transitions_.clear();
  transitions_.reserve(12);
  for (const int64_t unix_time : {
           kBigBang, int64_t{1420070400},  // 2015-01-01T00:00:00+00:00
           int64_t{1451606400},            // 2016-01-01T00:00:00+00:00
           int64_t{1483228800},            // 2017-01-01T00:00:00+00:00
           int64_t{1514764800},            // 2018-01-01T00:00:00+00:00
           int64_t{1546300800},            // 2019-01-01T00:00:00+00:00
           int64_t{1577836800},            // 2020-01-01T00:00:00+00:00
           int64_t{1609459200},            // 2021-01-01T00:00:00+00:00
           int64_t{1640995200},            // 2022-01-01T00:00:00+00:00
           int64_t{1672531200},            // 2023-01-01T00:00:00+00:00
           int64_t{1704067200},            // 2024-01-01T00:00:00+00:00
           int64_t{1735689600},            // 2025-01-01T00:00:00+00:00
       }) {
    Transition& tr(transitions_.emplace_back());
    tr.unix_time = unix_time;
    tr.type_index = 0;
    tr.civil_sec = LocalTime(unix_time, tt).cs;
    tr.prev_civil_sec = tr.civil_sec - 1;
  }

  default_transition_type_ = 0;
  abbreviations_ = FixedOffsetToAbbr(offset);
  abbreviations_.append(1, '\0');
  future_spec_.clear();
  extended_ = false;

  tt.civil_max = LocalTime(kInt64Max, tt).cs;
  tt.civil_min = LocalTime(kInt64Min, tt).cs;

  transitions_.shrink_to_fit();
  return true;
}

bool TimeZoneInfo::Load(const std::string& name) {
  // Fixed offsets need no data.
  int64_t offset = 0;
  if (FixedOffsetFromName(name, &offset)) return ResetToBuiltinUTC(offset);

  const std::unique_ptr<ZoneInfoSource> zip = ktz_extension::zone_info_source_factory(
      name, [](const std::string& n) { return DefaultZoneInfoSource(n); });
  return zip != nullptr && Load(zip.get());
}

bool TimeZoneInfo::Load(ZoneInfoSource* zip) {
  // The version 1 header; later versions repeat it before a block with 64-bit times.
  char tbuf[kHeaderSize];
  if (zip->Read(tbuf, kHeaderSize) != kHeaderSize) return false;
  if (!HasMagic(tbuf)) return false;
  Header hdr;
  if (!hdr.Build(tbuf)) return false;
  size_t time_len = 4;
  const bool has_footer = tbuf[kVersionOffset] != '\0';
  if (has_footer) {
    // Skip the version 1 data in favour of the 64-bit data that follows it.
    if (zip->Skip(hdr.DataLength(time_len)) != 0) return false;
    time_len = 8;
    if (zip->Read(tbuf, kHeaderSize) != kHeaderSize) return false;
    if (!HasMagic(tbuf) || tbuf[kVersionOffset] == '\0') return false;
    if (!hdr.Build(tbuf)) return false;
  }

  if (hdr.typecnt == 0) return false;
  // Leap-second data is refused: instants here count seconds without leap seconds.
  if (hdr.leapcnt != 0) return false;
  if (hdr.ttisstdcnt != 0 && hdr.ttisstdcnt != hdr.typecnt) return false;
  if (hdr.ttisutcnt != 0 && hdr.ttisutcnt != hdr.typecnt) return false;

  std::vector<char> buf;
  if (!ReadFully(zip, hdr.DataLength(time_len), &buf)) return false;
  const char* bp = buf.data();

  // Transition times, strictly increasing.
  transitions_.reserve(hdr.timecnt + 2);
  for (size_t i = 0; i != hdr.timecnt; ++i) {
    Transition tr{};
    tr.unix_time = (time_len == 4) ? Decode32(bp) : Decode64(bp);
    bp += time_len;
    if (!transitions_.empty() && tr.unix_time <= transitions_.back().unix_time) return false;
    transitions_.push_back(tr);
  }
  bool seen_type_0 = false;
  for (size_t i = 0; i != hdr.timecnt; ++i) {
    const uint8_t type_index = static_cast<uint8_t>(*bp++);
    if (type_index >= hdr.typecnt) return false;
    if (type_index == 0) seen_type_0 = true;
    transitions_[i].type_index = type_index;
  }

  // Transition types.
  transition_types_.reserve(hdr.typecnt + 2);
  for (size_t i = 0; i != hdr.typecnt; ++i) {
    TransitionType tt{};
    tt.utc_offset = Decode32(bp);
    if (tt.utc_offset <= -24 * 3600 || tt.utc_offset >= 24 * 3600) return false;
    bp += 4;
    tt.is_dst = (*bp++ != 0);
    tt.abbr_index = static_cast<uint8_t>(*bp++);
    if (tt.abbr_index >= hdr.charcnt) return false;
    transition_types_.push_back(tt);
  }

  // The type before the first transition: normally type 0, but when type 0 is a daylight type
  // that transitions use, the nearest standard type around the first transition's type.
  default_transition_type_ = 0;
  if (seen_type_0 && hdr.timecnt != 0) {
    size_t index = 0;
    if (transition_types_[0].is_dst) {
      index = transitions_[0].type_index;
      while (index != 0 && transition_types_[index].is_dst) --index;
    }
    while (index != hdr.typecnt && transition_types_[index].is_dst) ++index;
    if (index != hdr.typecnt) default_transition_type_ = static_cast<uint8_t>(index);
  }

  // Room for the abbreviations that future transitions may add.
  abbreviations_.reserve(hdr.charcnt + 10);
  abbreviations_.assign(bp, hdr.charcnt);
  bp += hdr.charcnt;
  // The standard/wall and UT/local indicators only matter to the compiler of the data.
  bp += hdr.ttisstdcnt + hdr.ttisutcnt;

  // The footer: the POSIX rule for instants after the last transition, between newlines.
  if (has_footer) {
    char c = '\0';
    if (zip->Read(&c, 1) != 1 || c != '\n') return false;
    future_spec_.clear();
    for (;;) {
      if (zip->Read(&c, 1) != 1) return false;
      if (c == '\n') break;
      future_spec_.push_back(c);
    }
  }

  if (version_.empty()) version_ = zip->Version();

  // A transition at the start of time makes every later instant fall after a transition.
  if (transitions_.empty() || transitions_.front().unix_time >= 0) {
    Transition& tr(*transitions_.emplace(transitions_.begin()));
    tr.unix_time = kBigBang;
    tr.type_index = default_transition_type_;
  }

  if (!ExtendTransitions()) return false;

  // Old zones whose last change was long ago get a late transition so that lookups after the
  // epoch find one. Not for extended zones: their generated transitions govern every later
  // instant through the 400-year cycle, and a fixed transition after them would hide their
  // daylight time.
  if (!extended_ && transitions_.back().unix_time < 0) {
    const uint8_t type_index = transitions_.back().type_index;
    Transition& tr(transitions_.emplace_back());
    tr.unix_time = 2147483647;  // 2038-01-19T03:14:07+00:00
    tr.type_index = type_index;
  }

  // Local times of the transitions. An offset change may not carry local time back across the
  // one before it, or civil lookups could not be ordered.
  for (size_t i = 0; i != transitions_.size(); ++i) {
    Transition& tr(transitions_[i]);
    const uint8_t prev_type_index =
        (i == 0) ? default_transition_type_ : transitions_[i - 1].type_index;
    tr.prev_civil_sec = LocalTime(tr.unix_time, transition_types_[prev_type_index]).cs - 1;
    tr.civil_sec = LocalTime(tr.unix_time, transition_types_[tr.type_index]).cs;
    if (i != 0 && !(tr.civil_sec > transitions_[i - 1].civil_sec)) return false;
  }

  for (TransitionType& tt : transition_types_) {
    tt.civil_max = LocalTime(kInt64Max, tt).cs;
    tt.civil_min = LocalTime(kInt64Min, tt).cs;
  }

  transitions_.shrink_to_fit();
  return true;
}

bool TimeZoneInfo::GetTransitionType(int32_t utc_offset, bool is_dst, const std::string& abbr,
                                     uint8_t* index) {
  size_t type_index = 0;
  size_t abbr_index = abbreviations_.size();
  for (; type_index != transition_types_.size(); ++type_index) {
    const TransitionType& tt(transition_types_[type_index]);
    const char* tt_abbr = &abbreviations_[tt.abbr_index];
    if (abbr == tt_abbr) abbr_index = tt.abbr_index;
    if (tt.utc_offset == utc_offset && tt.is_dst == is_dst && abbr_index == tt.abbr_index) {
      break;  // reuse
    }
  }
  if (type_index > 255 || abbr_index > 255) return false;  // no 8-bit index left
  if (type_index == transition_types_.size()) {
    TransitionType& tt(transition_types_.emplace_back());
    tt.utc_offset = utc_offset;
    tt.is_dst = is_dst;
    if (abbr_index == abbreviations_.size()) {
      abbreviations_.append(abbr);
      abbreviations_.append(1, '\0');
    }
    tt.abbr_index = static_cast<uint8_t>(abbr_index);
  }
  *index = static_cast<uint8_t>(type_index);
  return true;
}

bool TimeZoneInfo::EquivTransitions(uint8_t tt1_index, uint8_t tt2_index) const {
  if (tt1_index == tt2_index) return true;
  const TransitionType& tt1(transition_types_[tt1_index]);
  const TransitionType& tt2(transition_types_[tt2_index]);
  return tt1.utc_offset == tt2.utc_offset && tt1.is_dst == tt2.is_dst &&
         tt1.abbr_index == tt2.abbr_index;
}

bool TimeZoneInfo::ExtendTransitions() {
  extended_ = false;
  if (future_spec_.empty()) return true;  // the last transition stays in force for ever

  PosixTimeZone posix;
  if (!ParsePosixSpec(future_spec_, &posix)) return false;

  uint8_t std_ti;
  if (!GetTransitionType(posix.std_offset, false, posix.std_abbr, &std_ti)) return false;

  if (posix.dst_abbr.empty()) {  // standard time only
    // The rule must agree with the last explicit transition.
    return EquivTransitions(transitions_.back().type_index, std_ti);
  }

  uint8_t dst_ti;
  if (!GetTransitionType(posix.dst_offset, true, posix.dst_abbr, &dst_ti)) return false;

  // Daylight time all year: from day 0 at 00:00 to day 365 at the end of the day in standard
  // time (24 h plus the daylight saving).
  if (posix.dst_start.date_format == PosixTransition::N && posix.dst_start.day == 0 &&
      posix.dst_start.time == 0 && posix.dst_end.date_format == PosixTransition::J &&
      posix.dst_end.day == 365 &&
      posix.dst_end.time == 24 * 60 * 60 + posix.dst_offset - posix.std_offset) {
    return EquivTransitions(transitions_.back().type_index, dst_ti);
  }

  // Two transitions a year for 402 years from the year of the last explicit one; later years
  // map onto these through the 400-year cycle.
  transitions_.reserve(transitions_.size() + 2 + 401 * 2);
  extended_ = true;

  const Transition& last(transitions_.back());
  const int64_t last_time = last.unix_time;
  const TransitionType& last_tt(transition_types_[last.type_index]);
  last_year_ = LocalTime(last_time, last_tt).cs.year();
  bool leap_year = IsLeap(last_year_);
  const civil_second jan1(last_year_);
  int64_t jan1_time = jan1 - civil_second();
  int jan1_weekday = ToPosixWeekday(detail::get_weekday(jan1));

  Transition dst{0, dst_ti, civil_second(), civil_second()};
  Transition std{0, std_ti, civil_second(), civil_second()};
  for (const year_t limit = last_year_ + 401;; ++last_year_) {
    const int64_t dst_trans_off = TransOffset(leap_year, jan1_weekday, posix.dst_start);
    const int64_t std_trans_off = TransOffset(leap_year, jan1_weekday, posix.dst_end);
    dst.unix_time = jan1_time + dst_trans_off - posix.std_offset;
    std.unix_time = jan1_time + std_trans_off - posix.dst_offset;
    const Transition* ta = dst.unix_time < std.unix_time ? &dst : &std;
    const Transition* tb = dst.unix_time < std.unix_time ? &std : &dst;
    if (last_time < tb->unix_time) {
      if (last_time < ta->unix_time) transitions_.push_back(*ta);
      transitions_.push_back(*tb);
    }
    if (last_year_ == limit) break;
    jan1_time += kSecsPerYear[leap_year];
    jan1_weekday = (jan1_weekday + kDaysPerYear[leap_year]) % 7;
    leap_year = !leap_year && IsLeap(last_year_ + 1);
  }
  return true;
}

InstantLookup TimeZoneInfo::LocalTime(int64_t unix_time, const TransitionType& tt) const {
  // Two steps, so that the sum of the instant and the offset cannot overflow.
  return {(civil_second() + unix_time) + tt.utc_offset, tt.utc_offset, tt.is_dst,
          &abbreviations_[tt.abbr_index]};
}

InstantLookup TimeZoneInfo::LocalTime(int64_t unix_time, const Transition& tr) const {
  return LocalTime(unix_time, transition_types_[tr.type_index]);
}

InstantLookup TimeZoneInfo::BreakTime(int64_t unix_time) const {
  const size_t timecnt = transitions_.size();
  if (unix_time < transitions_[0].unix_time) {
    return LocalTime(unix_time, transition_types_[default_transition_type_]);
  }
  if (unix_time >= transitions_[timecnt - 1].unix_time) {
    // After the last transition. Extended zones repeat every 400 years, so the lookup moves
    // back into the generated years by whole cycles and the year moves forward again.
    if (extended_) {
      const uint64_t diff = static_cast<uint64_t>(unix_time) -
                            static_cast<uint64_t>(transitions_[timecnt - 1].unix_time);
      const uint64_t shift = diff / kSecsPer400Years + 1;
      const int64_t shifted =
          static_cast<int64_t>(static_cast<uint64_t>(unix_time) - shift * kSecsPer400Years);
      InstantLookup al = BreakTime(shifted);
      al.cs = YearShift(al.cs, static_cast<year_t>(shift * 400));
      return al;
    }
    return LocalTime(unix_time, transitions_[timecnt - 1]);
  }

  const size_t hint = local_time_hint_.load(std::memory_order_relaxed);
  if (0 < hint && hint < timecnt) {
    if (transitions_[hint - 1].unix_time <= unix_time && unix_time < transitions_[hint].unix_time) {
      return LocalTime(unix_time, transitions_[hint - 1]);
    }
  }

  Transition target{};
  target.unix_time = unix_time;
  const Transition* begin = transitions_.data();
  const Transition* tr = std::upper_bound(begin, begin + timecnt, target, ByUnixTime);
  local_time_hint_.store(static_cast<size_t>(tr - begin), std::memory_order_relaxed);
  return LocalTime(unix_time, *--tr);
}

LocalLookup TimeZoneInfo::MakeTime(const civil_second& cs) const {
  const size_t timecnt = transitions_.size();
  const Transition* const begin = transitions_.data();
  const Transition* const end = begin + timecnt;
  const Transition* tr = nullptr;
  if (cs < begin->civil_sec) {
    tr = begin;
  } else if (cs >= transitions_[timecnt - 1].civil_sec) {
    tr = end;
  } else {
    const size_t hint = time_local_hint_.load(std::memory_order_relaxed);
    if (0 < hint && hint < timecnt && transitions_[hint - 1].civil_sec <= cs &&
        cs < transitions_[hint].civil_sec) {
      tr = begin + hint;
    } else {
      tr = std::upper_bound(begin, end, cs, [](const civil_second& c, const Transition& t) {
        return c < t.civil_sec;
      });
      time_local_hint_.store(static_cast<size_t>(tr - begin), std::memory_order_relaxed);
    }
  }

  if (tr == begin) {
    if (cs <= tr->prev_civil_sec) {
      // Before the first transition: the default type applies.
      const TransitionType& tt(transition_types_[default_transition_type_]);
      if (cs < tt.civil_min) return MakeUnique(kInt64Min);
      return MakeUnique(cs - (civil_second() + tt.utc_offset));
    }
    // tr->prev_civil_sec < cs < tr->civil_sec
    return MakeSkipped(*tr, cs);
  }

  if (tr == end) {
    if (cs > (--tr)->prev_civil_sec) {
      // After the last transition. Extended zones move the year back into the generated years
      // by whole 400-year cycles and the instants forward by as many cycles.
      if (extended_ && cs.year() > last_year_) {
        const uint64_t years_after =
            static_cast<uint64_t>(cs.year()) - static_cast<uint64_t>(last_year_) - 1;
        const int64_t shift = static_cast<int64_t>(years_after / 400 + 1);
        return TimeLocal(YearShift(cs, detail::impl::WrapMul(shift, -400)), shift);
      }
      const TransitionType& tt(transition_types_[tr->type_index]);
      if (cs > tt.civil_max) return MakeUnique(kInt64Max);
      return MakeUnique(tr->unix_time + (cs - tr->civil_sec));
    }
    // tr->civil_sec <= cs <= tr->prev_civil_sec
    return MakeRepeated(*tr, cs);
  }

  if (tr->prev_civil_sec < cs) {
    // tr->prev_civil_sec < cs < tr->civil_sec
    return MakeSkipped(*tr, cs);
  }

  if (cs <= (--tr)->prev_civil_sec) {
    // tr->civil_sec <= cs <= tr->prev_civil_sec
    return MakeRepeated(*tr, cs);
  }

  // In between transitions.
  return MakeUnique(tr->unix_time + (cs - tr->civil_sec));
}

LocalLookup TimeZoneInfo::TimeLocal(const civil_second& cs, int64_t cycles) const {
  LocalLookup cl = MakeTime(cs);
  constexpr int64_t kMaxCycles = kInt64Max / kSecsPer400Years;
  if (cycles > kMaxCycles) {
    cl.pre = cl.trans = cl.post = kInt64Max;
    return cl;
  }
  const int64_t offset = cycles * kSecsPer400Years;
  for (int64_t* t : {&cl.pre, &cl.trans, &cl.post}) {
    *t = (*t > kInt64Max - offset) ? kInt64Max : *t + offset;
  }
  return cl;
}

bool TimeZoneInfo::NextTransition(int64_t instant, time_zone::civil_transition* trans) const {
  if (transitions_.empty()) return false;
  const Transition* begin = transitions_.data();
  const Transition* const end = begin + transitions_.size();
  if (begin->unix_time <= kBigBang) ++begin;  // a sentinel, not a change
  Transition target{};
  target.unix_time = instant;
  const Transition* tr = std::upper_bound(begin, end, target, ByUnixTime);
  for (; tr != end; ++tr) {
    const uint8_t prev_type_index =
        (tr == transitions_.data()) ? default_transition_type_ : tr[-1].type_index;
    if (!EquivTransitions(prev_type_index, tr->type_index)) break;
  }
  // Past the generated transitions the rule is not consulted.
  if (tr == end) return false;
  trans->from = tr->prev_civil_sec + 1;
  trans->to = tr->civil_sec;
  return true;
}

bool TimeZoneInfo::PrevTransition(int64_t instant, time_zone::civil_transition* trans) const {
  if (transitions_.empty()) return false;
  const Transition* begin = transitions_.data();
  const Transition* const end = begin + transitions_.size();
  if (begin->unix_time <= kBigBang) ++begin;  // a sentinel, not a change
  Transition target{};
  target.unix_time = instant;
  const Transition* tr = std::lower_bound(begin, end, target, ByUnixTime);
  for (; tr != begin; --tr) {
    const uint8_t prev_type_index =
        (tr - 1 == transitions_.data()) ? default_transition_type_ : tr[-2].type_index;
    if (!EquivTransitions(prev_type_index, tr[-1].type_index)) break;
  }
  if (tr == begin) return false;
  trans->from = tr[-1].prev_civil_sec + 1;
  trans->to = tr[-1].civil_sec;
  return true;
}

std::string TimeZoneInfo::Version() const {
  return version_;
}

std::string TimeZoneInfo::Description() const {
  std::string s = "#trans=";
  s += std::to_string(transitions_.size());
  s += " #types=";
  s += std::to_string(transition_types_.size());
  s += " spec='";
  s += future_spec_;
  s += "'";
  return s;
}

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
