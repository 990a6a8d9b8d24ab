/*
 * Indexes a serialized style table without decoding its styles, then decodes single entries on
 * request. Loading runs one shallow pass over bytes the table owns and leaves offsets, ids and
 * small maps; the lookups go from an id or index to an offset, and from there to a parsed message.
 * Format 0 holds whole styles, while formats 1 and 2 hold styles that name shared components by
 * index. The last part builds self-contained styles for the label engine, inlining those
 * components under a byte budget because many key zooms can name the same one.
 */
#include "model/style/KVTLazyMultiZoomStyleTable.h"

#include "base/report_error.h"
#include "messages/message_lite.h"
#include "model/geometry/string_printf.h"
#include "model/style/stroke.h"
#include "platform_messages/coded_input_stream.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/epoch_resources.schema.h"

#include <algorithm>
#include <climits>

using kvtcore::utils::kvtutils::StringPrintf;

namespace {

constexpr int32_t kWireVarint = 0;
constexpr int32_t kWireFixed64 = 1;
constexpr int32_t kWireLengthDelimited = 2;

// The protobuf tag layout: the field number above three bits of wire type. Field 1 as a
// length-delimited value is 10, field 13 is 106. Being constexpr, the result can serve as a case
// label.
constexpr int32_t Tag(int32_t field, int32_t wire_type) {
  return (field << 3) | wire_type;
}

// Stores the reason under the same key that the shallow pass reads from a stream error, so the
// stream's own wording reaches the caller of tableFromData.
platform::foundation::Error ParseError(std::string reason) {
  platform::foundation::Dictionary info;
  info.emplace(ZRCErrorReasonKey, std::move(reason));
  return platform::foundation::Error(kKVTLazyMultiZoomStyleTableErrorDomain,
                                     kKVTLazyMultiZoomStyleTableParseError, std::move(info));
}

}  // namespace

// The shallow pass over the table's bytes. Every read goes through the coded input stream,
// which raises on anything that would leave the data or the current limit.
struct KVTLazyMultiZoomStyleTableShallowPass {
  // Borrowed: the pass lives only inside shallowParse, which the table itself runs.
  KVTLazyMultiZoomStyleTable* table;
  ZRCCodedInputStreamState state;
  // Once set, the whole table is rejected; the field loops return as soon as they see it.
  std::optional<std::string> failure;

  // One multi-zoom style: its data offset, length and id (the last id field wins).
  void shallowParseMultiZoomStyleInInput(int32_t id_tag) {
    const uint64_t length = ZRCCodedInputStreamReadLength(&state);
    // Taken after the length has been read, so it points at the first byte of the style's body.
    // The component lists store the position of the length prefix instead, and the two kinds of
    // offset must not be mixed.
    const uint64_t offset = state.bufferPos;
    // Under this limit the loop below ends with this style and cannot read on into the next field
    // of the table.
    const uint64_t old_limit = ZRCCodedInputStreamPushLimit(&state, length);
    std::optional<uint64_t> id;
    while (int32_t tag = ZRCCodedInputStreamReadTag(&state)) {
      if (tag == id_tag) {
        // The low three bits of the tag select the read: format 0 writes ids as fixed64 (tag 9),
        // compact tables as varints (tag 8).
        id = (id_tag & 7) == kWireFixed64 ? ZRCCodedInputStreamReadFixed64(&state)
                                          : ZRCCodedInputStreamReadUInt64(&state);
      } else if (!ZRCCodedInputStreamSkipField(&state, tag)) {
        break;
      }
    }
    ZRCCodedInputStreamPopLimit(&state, old_limit);
    // Goes to the end of the style even when the loop stopped early at a field it could not skip,
    // so that the outer loop resumes at the next table field.
    state.bufferPos = offset + length;
    // One style without an id fails the table, since no lookup by id could ever reach it.
    if (!id) {
      failure = StringPrintf("No StyleID field found in multizoom style at offset %zu",
                             static_cast<size_t>(offset));
      return;
    }
    // Must come before the push, while size() is still the new style's index. A repeated id keeps
    // its first index: ids 5, 7, 5 make three styles, and looking up 5 gives index 0.
    table->idToStyleIndexMap_.try_emplace(*id, table->styles_.size());
    table->styles_.push_back({offset, length, *id});
  }

  // One legend named style: the first mapping of a named id wins; a missing field reads 0.
  void shallowParseNamedStyleInInput() {
    const uint64_t length = ZRCCodedInputStreamReadLength(&state);
    // Worked out before any field is read, because the reads below move bufferPos.
    const uint64_t end = state.bufferPos + length;
    const uint64_t old_limit = ZRCCodedInputStreamPushLimit(&state, length);
    int32_t named = 0;
    uint64_t global = 0;
    while (int32_t tag = ZRCCodedInputStreamReadTag(&state)) {
      if (tag == Tag(1, kWireVarint)) {
        named = ZRCCodedInputStreamReadInt32(&state);
      } else if (tag == Tag(2, kWireVarint)) {
        global = ZRCCodedInputStreamReadUInt64(&state);
      } else if (!ZRCCodedInputStreamSkipField(&state, tag)) {
        break;
      }
    }
    ZRCCodedInputStreamPopLimit(&state, old_limit);
    state.bufferPos = end;
    table->namedStyleIDToStyleIDMap_.try_emplace(named, global);
  }

  // One sub-style entry: tag -> global id pairs, up to the shorter of the two lists; the first
  // occurrence of a tag wins.
  void shallowParseSubStylesStyleTableInInput() {
    // The tag has been read and the length has not, so this is the position of the length prefix,
    // where EntryAtOffset starts.
    table->compactSubStyleOffsets_.push_back(state.bufferPos);
    const uint64_t length = ZRCCodedInputStreamReadLength(&state);
    const std::string_view bytes(reinterpret_cast<const char*>(state.bytes) + state.bufferPos,
                                 length);
    state.bufferPos += length;
    // Added before the entry is parsed. An entry that fails to parse thus keeps an empty map, and
    // later entries keep the same index here as in compactSubStyleOffsets_.
    std::unordered_map<int32_t, uint64_t>& map =
        table->substyleTagToStyleIdMapArray_.emplace_back();
    std::optional<platform::foundation::Error> error;
    ZRCRef<KVTx_LQVCSubStyles> entry = KVTx_LQVCSubStyles::parseFromData(bytes, &error);
    // A bad entry does not fail the table; its tags are just not found.
    if (!entry) return;
    const uint64_t n = std::min(entry->subStyleTagArray_Count(), entry->globalStyleIdArray_Count());
    for (uint64_t i = 0; i < n; ++i) {
      // Going through int64_t keeps the sign of a negative id: -1 becomes UINT64_MAX, which is
      // also what styleIDForSubStyleTag answers for an absent tag.
      map.try_emplace(entry->subStyleTagArray()->valueAtIndex(i),
                      static_cast<uint64_t>(
                          static_cast<int64_t>(entry->globalStyleIdArray()->valueAtIndex(i))));
    }
  }

  void Record(std::vector<uint64_t>* offsets, int32_t tag) {
    // The offset has to be stored before the skip moves past the entry. The skip's result can be
    // ignored because the callers pass only length-delimited tags, and the skip returns false only
    // at an end-group tag.
    offsets->push_back(state.bufferPos);
    ZRCCodedInputStreamSkipField(&state, tag);
  }

  std::string ReadString() {
    ZRCRef<ZRCString> s = ZRCCodedInputStreamReadRetainedString(&state);
    return std::string(s->view());
  }

  // The fields of a format-0 table, up to tag 0, a field that cannot be skipped or a failure.
  void shallowParseMultiZoomData() {
    while (int32_t tag = ZRCCodedInputStreamReadTag(&state)) {
      // Stays true for the fields handled here, which have consumed their own bytes; only the
      // default branch can clear it.
      bool skipped = true;
      switch (tag) {
      case Tag(1, kWireLengthDelimited):
        shallowParseMultiZoomStyleInInput(Tag(1, kWireFixed64));
        break;
      case Tag(2, kWireLengthDelimited):
        shallowParseNamedStyleInInput();
        break;
      default:
        skipped = ZRCCodedInputStreamSkipField(&state, tag);
      }
      if (failure || !skipped) return;
    }
  }

  // The fields of a compact table: styles and the small entries are read, every shared
  // component only located. Fields match by their whole tag, so a listed field of another wire
  // type is skipped like any other.
  void shallowParseCompactMultiZoomData() {
    KVTLazyMultiZoomStyleTable& t = *table;
    while (int32_t tag = ZRCCodedInputStreamReadTag(&state)) {
      bool skipped = true;
      switch (tag) {
      case Tag(1, kWireLengthDelimited):
        shallowParseMultiZoomStyleInInput(Tag(1, kWireVarint));
        break;
      case Tag(2, kWireLengthDelimited):
        // Entries are numbered by their order within one field, and styles refer to them by that
        // number: the third area style in the data gets index 2. Dropping an unreadable entry here
        // would shift all later ones.
        Record(&t.compactAreaStyleTableOffsets_, tag);
        break;
      case Tag(3, kWireLengthDelimited):
        Record(&t.compactLabelStyleTableOffsets_, tag);
        break;
      case Tag(4, kWireLengthDelimited):
        Record(&t.compactLineStyleTableOffsets_, tag);
        break;
      case Tag(6, kWireLengthDelimited):
        Record(&t.compactVolumeStyleTableOffsets_, tag);
        break;
      case Tag(7, kWireLengthDelimited):
        Record(&t.compactRasterStyleTableOffsets_, tag);
        break;
      case Tag(8, kWireLengthDelimited):
        Record(&t.compactStrokeStyleTableOffsets_, tag);
        break;
      case Tag(9, kWireLengthDelimited):
        Record(&t.compactIconStyleTableOffsets_, tag);
        break;
      case Tag(10, kWireLengthDelimited):
        Record(&t.compactURLTableOffsets_, tag);
        break;
      case Tag(11, kWireLengthDelimited):
        // A repeated prefix replaces the one before it; the suffix behaves the same way.
        t.compactURLPrefix_ = ReadString();
        break;
      case Tag(12, kWireLengthDelimited):
        t.compactURLSuffix_ = ReadString();
        break;
      case Tag(13, kWireLengthDelimited):
        shallowParseNamedStyleInInput();
        break;
      case Tag(16, kWireLengthDelimited):
        Record(&t.compactAnnotationRankingOptionsOffsets_, tag);
        break;
      case Tag(17, kWireLengthDelimited):
        // Read in full, unlike the other components, because lookups by tag need the map; the
        // offset is kept as well for the label engine's copy.
        shallowParseSubStylesStyleTableInInput();
        break;
      case Tag(18, kWireLengthDelimited):
        Record(&t.compactAnimationTableOffsets_, tag);
        break;
      default:
        skipped = ZRCCodedInputStreamSkipField(&state, tag);
      }
      if (failure || !skipped) return;
    }
  }

  // False when the bytes do not read as a table; `failure` then says why.
  bool Run() {
    try {
      if (IsCompactStyleTableFormat(table->format_)) {
        shallowParseCompactMultiZoomData();
      } else {
        shallowParseMultiZoomData();
      }
      if (failure) return false;
      // At the end of the data the last tag is 0. Any other value means that the loop stopped at a
      // field it could not skip, so the rest of the table was not read.
      if (state.lastTag != 0) {
        failure = "Unexpected end-group tag in style table";
        return false;
      }
    } catch (const ZRCStreamException& e) {
      // Prefers the reason stored in the stream error and falls back to its general description
      // when there is none or it is not a string.
      const platform::foundation::Value* reason = e.error().userInfoValue(ZRCErrorReasonKey);
      const std::string* text = reason != nullptr ? reason->getIf<std::string>() : nullptr;
      failure = text != nullptr ? *text : e.error().localizedDescription();
      return false;
    }
    return true;
  }
};

std::shared_ptr<KVTLazyMultiZoomStyleTable> KVTLazyMultiZoomStyleTable::tableFromData(
    std::string_view data, int32_t format, std::optional<platform::foundation::Error>* error) {
  // Checked before the bytes are copied. Later code relies on it: a format that is not compact is
  // read as format 0.
  if (format < 0 || format > 2) {
    if (error != nullptr) *error = ParseError(StringPrintf("Unsupported StyleTable format %d", format));
    return nullptr;
  }
  // The table takes its own copy of the bytes, since its offsets are followed long after the
  // caller's view may have ended.
  auto table = std::make_shared<KVTLazyMultiZoomStyleTable>(Private{}, std::string(data), format);
  // A table that failed part-way is dropped here, so no caller sees a half-filled index.
  if (!table->shallowParse(error)) return nullptr;
  return table;
}

KVTLazyMultiZoomStyleTable::KVTLazyMultiZoomStyleTable(Private, std::string data, int32_t format)
    : data_(std::move(data)), format_(format) {}

bool KVTLazyMultiZoomStyleTable::shallowParse(std::optional<platform::foundation::Error>* error) {
  KVTLazyMultiZoomStyleTableShallowPass pass{
      this,
      ZRCCodedInputStreamStateMake(reinterpret_cast<const uint8_t*>(data_.data()), data_.size()),
      std::nullopt};
  if (pass.Run()) return true;
  // Run sets a failure on each path that returns false, so there is always a value to move from.
  if (error != nullptr) *error = ParseError(std::move(*pass.failure));
  return false;
}

uint64_t KVTLazyMultiZoomStyleTable::styleIDAtIndex(uint64_t index) const {
  // An index past the end gives 0. The pass accepts 0 as a style id too, so callers that must tell
  // the two apart have to check the index themselves.
  return index < styles_.size() ? styles_[index].styleID : 0;
}

uint64_t KVTLazyMultiZoomStyleTable::indexForStyleID(uint64_t style_id) const {
  auto it = idToStyleIndexMap_.find(style_id);
  return it == idToStyleIndexMap_.end() ? kKVTLazyStyleTableNotFound : it->second;
}

uint64_t KVTLazyMultiZoomStyleTable::styleIDForNamedStyle(int32_t named_style) const {
  auto it = namedStyleIDToStyleIDMap_.find(named_style);
  return it == namedStyleIDToStyleIDMap_.end() ? UINT64_MAX : it->second;
}

uint64_t KVTLazyMultiZoomStyleTable::styleIDForSubStyleTag(int64_t tag,
                                                           uint64_t substyle_index) const {
  if (substyle_index >= substyleTagToStyleIdMapArray_.size()) return UINT64_MAX;
  // Tags are 32-bit in the table; a wider one is in no map.
  if (tag < INT32_MIN || tag > INT32_MAX) return UINT64_MAX;
  const auto& map = substyleTagToStyleIdMapArray_[substyle_index];
  // The range check above makes this cast exact; without it the tag 4294967301 would be cut to 5
  // and find another tag's style.
  auto it = map.find(static_cast<int32_t>(tag));
  return it == map.end() ? UINT64_MAX : it->second;
}

// Reads the length prefix at `offset` and returns a view of the bytes after it. The view points
// into data_, so it is good only while the table lives. Nothing is returned for an offset past the
// data, an unreadable length or an entry that runs over the end.
std::optional<std::string_view> KVTLazyMultiZoomStyleTable::EntryAtOffset(uint64_t offset) const {
  if (offset >= data_.size()) return std::nullopt;
  ZRCCodedInputStreamState state =
      ZRCCodedInputStreamStateMake(reinterpret_cast<const uint8_t*>(data_.data()), data_.size());
  // The stream still starts at the first byte of data_, which keeps bufferPos comparable with the
  // stored offsets.
  state.bufferPos = offset;
  uint64_t length = 0;
  try {
    length = ZRCCodedInputStreamReadUInt64(&state);
  } catch (const ZRCStreamException&) {
    return std::nullopt;
  }
  // Compares with the bytes left instead of adding, as a huge length could wrap the sum. With 100
  // bytes and the position at 90, a length of 10 passes and 11 does not.
  if (length > data_.size() - state.bufferPos) return std::nullopt;
  return std::string_view(data_).substr(state.bufferPos, length);
}

std::optional<std::string_view> KVTLazyMultiZoomStyleTable::stringFromDataAtOffset(
    uint64_t offset) const {
  return EntryAtOffset(offset);
}

template <typename Message>
ZRCRef<Message> KVTLazyMultiZoomStyleTable::ParseReporting(std::string_view bytes) const {
  std::optional<platform::foundation::Error> error;
  ZRCRef<Message> message = Message::parseFromData(bytes, &error);
  // The caller gets null for a parse failure just as for a bad index; the report is what sets the
  // two apart.
  if (!message) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "%s failed to parse %s proto from data: %s", description().c_str(),
                            std::string(Message::classDescriptor()->name()).c_str(),
                            error ? error->localizedDescription().c_str() : "");
  }
  return message;
}

template <typename Message>
ZRCRef<Message> KVTLazyMultiZoomStyleTable::parsedCompactStyleAtDataOffset(uint64_t offset) const {
  std::optional<std::string_view> bytes = EntryAtOffset(offset);
  if (!bytes) return nullptr;
  return ParseReporting<Message>(*bytes);
}

template <typename Message>
ZRCRef<Message>
KVTLazyMultiZoomStyleTable::parsedCompactStyleAtIndex(const std::vector<uint64_t>& offsets,
                                                      uint64_t index) const {
  // An index past the list gives null without a report, so callers may probe for entries.
  if (!IsCompactStyleTableFormat(format_) || index >= offsets.size()) return nullptr;
  return parsedCompactStyleAtDataOffset<Message>(offsets[index]);
}

ZRCRef<KVTx_LQVCMultiZoomStyle> KVTLazyMultiZoomStyleTable::multiZoomStyleAtIndex(
    uint64_t index) const {
  // Compact tables store another message type under the same style list, so they answer null here
  // and are served by compactMultiZoomStyleAtIndex.
  if (format_ != 0 || index >= styles_.size()) return nullptr;
  const KVTLazyMultiZoomStyle& s = styles_[index];
  // Written with a subtraction, like the check in EntryAtOffset, so that offset plus length cannot
  // overflow. The first comparison keeps the subtraction from wrapping.
  if (s.dataOffset > data_.size() || s.dataLength > data_.size() - s.dataOffset) return nullptr;
  return ParseReporting<KVTx_LQVCMultiZoomStyle>(
      std::string_view(data_).substr(s.dataOffset, s.dataLength));
}

ZRCRef<KVTx_LQVCCompactMultiZoomStyle> KVTLazyMultiZoomStyleTable::compactMultiZoomStyleAtIndex(
    uint64_t index) const {
  if (!IsCompactStyleTableFormat(format_) || index >= styles_.size()) return nullptr;
  const KVTLazyMultiZoomStyle& s = styles_[index];
  if (s.dataOffset > data_.size() || s.dataLength > data_.size() - s.dataOffset) return nullptr;
  return ParseReporting<KVTx_LQVCCompactMultiZoomStyle>(
      std::string_view(data_).substr(s.dataOffset, s.dataLength));
}

// This and the wrappers after it tie one offset list to the message type of its entries. The list
// carries no type of its own, so a wrong pairing would compile and parse the bytes as another
// message.
ZRCRef<KVTx_LQVCAreaStyle> KVTLazyMultiZoomStyleTable::parsedCompactAreaStyleAtIndex(
    uint64_t index) const {
  return parsedCompactStyleAtIndex<KVTx_LQVCAreaStyle>(compactAreaStyleTableOffsets_, index);
}
ZRCRef<KVTx_LQVCLabelStyle> KVTLazyMultiZoomStyleTable::parsedCompactLabelStyleAtIndex(
    uint64_t index) const {
  return parsedCompactStyleAtIndex<KVTx_LQVCLabelStyle>(compactLabelStyleTableOffsets_, index);
}
ZRCRef<KVTx_LQVCLineStyle> KVTLazyMultiZoomStyleTable::parsedCompactLineStyleAtIndex(
    uint64_t index) const {
  return parsedCompactStyleAtIndex<KVTx_LQVCLineStyle>(compactLineStyleTableOffsets_, index);
}
ZRCRef<KVTx_LQVCVolumeStyle> KVTLazyMultiZoomStyleTable::parsedCompactVolumeStyleAtIndex(
    uint64_t index) const {
  return parsedCompactStyleAtIndex<KVTx_LQVCVolumeStyle>(compactVolumeStyleTableOffsets_, index);
}
ZRCRef<KVTx_LQVCRasterStyle> KVTLazyMultiZoomStyleTable::parsedCompactRasterStyleAtIndex(
    uint64_t index) const {
  return parsedCompactStyleAtIndex<KVTx_LQVCRasterStyle>(compactRasterStyleTableOffsets_, index);
}
ZRCRef<KVTx_LQVCIconStyle> KVTLazyMultiZoomStyleTable::parsedIconAtIndex(uint64_t index) const {
  return parsedCompactStyleAtIndex<KVTx_LQVCIconStyle>(compactIconStyleTableOffsets_, index);
}
ZRCRef<KVTx_LQVCAnnotationRankingOptions>
KVTLazyMultiZoomStyleTable::parsedAnnotationRankingOptionsAtIndex(uint64_t index) const {
  return parsedCompactStyleAtIndex<KVTx_LQVCAnnotationRankingOptions>(
      compactAnnotationRankingOptionsOffsets_, index);
}
ZRCRef<KVTx_LQVCAnimation> KVTLazyMultiZoomStyleTable::parsedAnimationAtIndex(
    uint64_t index) const {
  return parsedCompactStyleAtIndex<KVTx_LQVCAnimation>(compactAnimationTableOffsets_, index);
}

std::optional<std::string> KVTLazyMultiZoomStyleTable::URL(
    const std::optional<std::string_view>& url, uint64_t index) const {
  if (index >= compactURLTableOffsets_.size()) return std::nullopt;
  std::optional<std::string_view> entry = stringFromDataAtOffset(compactURLTableOffsets_[index]);
  if (!entry) return std::nullopt;
  // With the entry "icons/", the url "a" and the suffix ".png", the result is the prefix followed
  // by "icons/a.png".
  return KVTCompleteCompactStyleURL(*entry, url, compactURLPrefix_, compactURLSuffix_);
}

template <typename SubStyle>
bool KVTLazyMultiZoomStyleTable::extractStrokesFromStyleProto(
    const SubStyle& style, const KVTLazyMultiZoomStyleTable* table,
    std::vector<kvtcore::model::Stroke>* strokes_out) {
  // Stroke indices take precedence: when a compact table is given and the style has indices, its
  // inline strokes are not looked at. The result tells whether the style lists strokes, not
  // whether one was added, so a list of nothing but bad indices still returns true.
  if (table != nullptr && IsCompactStyleTableFormat(table->format()) &&
      style.strokeStyleIndexArray_Count() > 0) {
    const KVTx_ZRCInt32Array* indices = style.strokeStyleIndexArray();
    for (uint64_t i = 0; i < indices->count(); ++i) {
      const int32_t index = indices->valueAtIndex(i);
      // The sign is tested before the cast, which would turn a negative index into a huge one. Bad
      // indices are passed over, so the strokes after them move up in the output.
      if (index < 0 ||
          static_cast<uint64_t>(index) >= table->compactStrokeStyleTableOffsets_.size()) {
        continue;
      }
      if (ZRCRef<KVTx_LQVCStrokeStyle> stroke =
              table->parsedCompactStyleAtDataOffset<KVTx_LQVCStrokeStyle>(
                  table->compactStrokeStyleTableOffsets_[static_cast<uint64_t>(index)])) {
        strokes_out->push_back(kvtcore::model::MakeStrokeFromStrokeStyle(*stroke, table));
      }
    }
    return true;
  }
  // Also reached for a compact table whose style has no stroke indices, and for a null table.
  if (style.strokeStyleArray_Count() > 0) {
    const ZRCObjectArray* strokes = style.strokeStyleArray();
    for (uint64_t i = 0; i < strokes->count(); ++i) {
      strokes_out->push_back(kvtcore::model::MakeStrokeFromStrokeStyle(
          *strokes->objectAtIndexAs<KVTx_LQVCStrokeStyle>(i), table));
    }
    return true;
  }
  return false;
}

// The template's body is visible in this file alone, so callers elsewhere can link only against
// the types instantiated here. A new style type needs its own line.
template bool KVTLazyMultiZoomStyleTable::extractStrokesFromStyleProto<KVTx_LQVCAreaStyle>(
    const KVTx_LQVCAreaStyle&, const KVTLazyMultiZoomStyleTable*,
    std::vector<kvtcore::model::Stroke>*);
template bool KVTLazyMultiZoomStyleTable::extractStrokesFromStyleProto<KVTx_LQVCLineStyle>(
    const KVTx_LQVCLineStyle&, const KVTLazyMultiZoomStyleTable*,
    std::vector<kvtcore::model::Stroke>*);

std::string KVTLazyMultiZoomStyleTable::description() const {
  return StringPrintf("KVTLazyMultiZoomStyleTable %p: format:%d styles:%zu bytes:%zu",
                      static_cast<const void*>(this), format_, styles_.size(), data_.size());
}

// --- The label engine's copy ---

void KVTLazyMultiZoomStyleTable::ReportBadLabelerEntry() const {
  // The exchange hands the old value to each caller, so of several threads arriving together
  // exactly one reports. Relaxed order is enough because the flag guards no other data.
  if (reported_bad_labeler_entry_.exchange(true, std::memory_order_relaxed)) return;
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "%s names a style entry outside the table; skipped",
                          description().c_str());
}

bool KVTLazyMultiZoomStyleTable::deserializeCppProto(KVTx_proto2::KVTx_MessageLite* message,
                                                     const char* bytes, uint64_t length) const {
  // The parser takes an int, so the length is tested first; past INT_MAX the cast would no longer
  // give the real size.
  if (length > static_cast<uint64_t>(INT_MAX) || !message->ParseFromArray(bytes, static_cast<int>(length))) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "%s failed to parse proto %s from data.", description().c_str(),
                            std::string(message->GetTypeName()).c_str());
    // A parse that failed part-way leaves whatever it had read: none of it is handed on.
    message->Clear();
    return false;
  }
  return true;
}

bool KVTLazyMultiZoomStyleTable::deserializeCompactCppProto(KVTx_proto2::KVTx_MessageLite* message,
                                                            uint64_t offset) const {
  std::optional<std::string_view> bytes = EntryAtOffset(offset);
  if (!bytes) {
    ReportBadLabelerEntry();
    return false;
  }
  return deserializeCppProto(message, bytes->data(), bytes->size());
}

void KVTLazyMultiZoomStyleTable::maybeCompleteIconURLWithPrefixFromStyle(
    dive_raved_client::IconStyle* icon) const {
  if (!icon->has_icon_url_prefix_index()) return;
  // A negative prefix index is widened with its sign: -1 becomes the largest 64-bit value, which
  // is past the URL table and so ends in the branch that clears the URL.
  std::optional<std::string> completed =
      URL(icon->icon_url(), static_cast<uint64_t>(static_cast<int64_t>(icon->icon_url_prefix_index())));
  // An out-of-range prefix index leaves no URL to give: the icon gets no image.
  if (completed) {
    icon->set_icon_url(*completed);
  } else {
    icon->clear_icon_url();
  }
}

namespace {

// Entry `index` of `offsets`, or none (reported by the caller) when the index is outside.
std::optional<uint64_t> OffsetAt(const std::vector<uint64_t>& offsets, int64_t index) {
  if (index < 0 || static_cast<uint64_t>(index) >= offsets.size()) return std::nullopt;
  return offsets[static_cast<size_t>(index)];
}

}  // namespace

void KVTLazyMultiZoomStyleTable::multiZoomStyleForLabelerFromCompactProto(
    const dive_raved_client::CompactMultiZoomStyle& compact,
    dive_raved_client::MultiZoomStyle* style) const {
  // Without key zooms the output stays exactly as it was passed in, with no id set.
  if (compact.key_zoom_size() == 0) return;
  style->set_id(static_cast<uint64_t>(compact.id()));
  // Every key zoom may name the same label style and every label the same icons thousands of
  // times: the copy could grow by orders of magnitude past the table. Past this many bytes it
  // is abandoned (reported once per table); a real style is a small part of its table.
  const uint64_t budget = kLabelerCopyPerTableByte * data_.size() + kLabelerCopySlack;
  uint64_t spent = 0;
  bool over_budget = false;
  // Charges bytes before they are copied and says whether to go on. The state is sticky: with a
  // budget of 1000 and 900 spent, a charge of 200 fails, and so does every later one, however
  // small.
  auto spend = [&](uint64_t bytes) {
    spent += bytes;
    over_budget = over_budget || spent > budget;
    return !over_budget;
  };
  // Inlines the icon styles named by `indices` into `icons`, then empties the index list.
  auto inline_icons = [&](auto* indices, auto* icons) {
    for (int32_t index : *indices) {
      std::optional<uint64_t> offset = OffsetAt(compactIconStyleTableOffsets_, index);
      std::optional<std::string_view> entry = offset ? EntryAtOffset(*offset) : std::nullopt;
      if (!entry) {
        ReportBadLabelerEntry();
        continue;
      }
      // Leaving here keeps the index list and a partly filled icon list. That does no harm, as a
      // style over budget is cleared at the end.
      if (!spend(entry->size())) return;
      dive_raved_client::IconStyle* icon = icons->Add();
      if (!deserializeCppProto(icon, entry->data(), entry->size())) {
        // Takes back the element added for this entry; otherwise a failed parse would leave a
        // blank icon in the list.
        icons->RemoveLast();
        continue;
      }
      maybeCompleteIconURLWithPrefixFromStyle(icon);
    }
    // The styles now stand in the message itself, so the indices into this table are removed.
    indices->Clear();
  };
  // Each label style is read and expanded once per style, then copied to its other key zooms.
  struct Expanded {
    dive_raved_client::LabelStyle label;
    // Serialized size of the expanded label, charged again for each key zoom that receives a copy.
    uint64_t size;
  };
  // An empty optional marks a label that could not be read. Key zooms that name it again find the
  // mark, so it is neither parsed nor reported a second time.
  std::unordered_map<int32_t, std::optional<Expanded>> labels;
  auto expand_label = [&](int32_t index) -> const std::optional<Expanded>& {
    auto [it, added] = labels.try_emplace(index);
    if (!added) return it->second;
    std::optional<uint64_t> label_offset = OffsetAt(compactLabelStyleTableOffsets_, index);
    if (!label_offset) {
      ReportBadLabelerEntry();
      return it->second;
    }
    dive_raved_client::LabelStyle label;
    if (!deserializeCompactCppProto(&label, *label_offset)) return it->second;
    inline_icons(label.mutable_icon_index(), label.mutable_icon());
    // Tested before the mutable call, which would create a text box in a label that has none.
    if (label.has_text_box_style() && label.text_box_style().label_box_raster_index_size() > 0) {
      dive_raved_client::TextBoxStyle* box = label.mutable_text_box_style();
      inline_icons(box->mutable_label_box_raster_index(), box->mutable_label_box_raster());
    }
    if (label.has_annotation_ranking_options_index()) {
      if (std::optional<uint64_t> offset = OffsetAt(compactAnnotationRankingOptionsOffsets_,
                                                    label.annotation_ranking_options_index())) {
        deserializeCompactCppProto(label.mutable_annotation_ranking_options(), *offset);
      } else {
        ReportBadLabelerEntry();
      }
      // Removed whether or not the options were found, so the copy never carries an index into
      // this table. The animation index below is treated alike.
      label.clear_annotation_ranking_options_index();
    }
    if (label.has_animation_index()) {
      if (std::optional<uint64_t> offset =
              OffsetAt(compactAnimationTableOffsets_, label.animation_index())) {
        deserializeCompactCppProto(label.mutable_animation(), *offset);
      } else {
        ReportBadLabelerEntry();
      }
      label.clear_animation_index();
    }
    // Measured once everything is inlined, so that icons, ranking options and animation all count.
    const uint64_t size = label.ByteSizeLong();
    it->second = Expanded{std::move(label), size};
    return it->second;
  };
  for (const dive_raved_client::CompactKeyZoom& compact_zoom : compact.key_zoom()) {
    // Tile zooms run 0 to 31: any other key zoom is bad input.
    if (compact_zoom.zoom() < 0 || compact_zoom.zoom() > kMaxLabelerKeyZoom) continue;
    // A flat charge for each key zoom, so that a long list of zooms without labels also runs into
    // the budget.
    if (!spend(kLabelerKeyZoomCost)) break;
    dive_raved_client::KeyZoom* zoom = style->add_key_zoom();
    zoom->set_zoom(compact_zoom.zoom());
    if (!compact_zoom.has_label_style()) continue;
    const std::optional<Expanded>& label = expand_label(compact_zoom.label_style());
    // An unreadable label leaves the key zoom in place without a style. Past the budget this also
    // continues, and the next key zoom's charge then ends the loop. A label of 300 bytes named by
    // ten key zooms costs 3000 here, besides the icon bytes charged when it was expanded.
    if (!label || !spend(label->size)) continue;
    zoom->mutable_label_style()->CopyFrom(label->label);
  }
  // Copied at most once per style, so it is not charged, and it is left out when the style is
  // about to be dropped.
  if (!over_budget && compact.has_sub_styles()) {
    if (std::optional<uint64_t> offset = OffsetAt(compactSubStyleOffsets_, compact.sub_styles())) {
      deserializeCompactCppProto(style->mutable_sub_styles(), *offset);
    } else {
      ReportBadLabelerEntry();
    }
  }
  if (over_budget) {
    // Drops the whole style, id included, instead of handing on one that lacks some of its key
    // zooms.
    style->Clear();
    if (!reported_labeler_budget_.exchange(true, std::memory_order_relaxed)) {
      KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                              "%s: style %llu expands past %llu bytes for the labeler; dropped",
                              description().c_str(), static_cast<unsigned long long>(compact.id()),
                              static_cast<unsigned long long>(budget));
    }
  }
}

// Fills `style` from the entry with this id, by a direct parse for format 0 and by expansion for
// compact tables. An unknown id or a compact entry that cannot be parsed leaves `style` as it was,
// while a failed parse in format 0 leaves it empty.
void KVTLazyMultiZoomStyleTable::initializeMultiZoomStyle(dive_raved_client::MultiZoomStyle* style,
                                                          uint64_t style_id) const {
  const uint64_t index = indexForStyleID(style_id);
  if (index >= styles_.size()) return;
  const KVTLazyMultiZoomStyle& s = styles_[index];
  if (s.dataOffset > data_.size() || s.dataLength > data_.size() - s.dataOffset) return;
  const char* bytes = data_.data() + s.dataOffset;
  if (format_ == 0) {
    if (!deserializeCppProto(style, bytes, s.dataLength)) return;
    // Tile zooms run 0 to 31, as for the compact tables below: any other key zoom is bad input.
    auto* zooms = style->mutable_key_zoom();
    // Moves the kept zooms forward in their order and cuts off the tail in one step: zooms -1, 3,
    // 40 leave just 3.
    zooms->erase(std::remove_if(zooms->begin(), zooms->end(),
                                [](const dive_raved_client::KeyZoom& zoom) {
                                  return zoom.zoom() < 0 || zoom.zoom() > kMaxLabelerKeyZoom;
                                }),
                 zooms->end());
    return;
  }
  // Compact styles need a message of their own first, because their fields hold indices that the
  // output type has no use for.
  dive_raved_client::CompactMultiZoomStyle compact;
  if (deserializeCppProto(&compact, bytes, s.dataLength)) {
    multiZoomStyleForLabelerFromCompactProto(compact, style);
  }
}

void KVTLazyMultiZoomStyleTable::addLegendNamedStyleMappingToResources(
    vuvizar::labeler::EpochResources* resources) const {
  for (const auto& [named, global] : namedStyleIDToStyleIDMap_) {
    dive_raved_client::LegendNamedStyleMapping* mapping = resources->add_named_style();
    mapping->set_named_style_id(named);
    // The message field has 32 bits. An id of -1, which a varint carries as UINT64_MAX, comes out
    // as -1 again.
    mapping->set_global_style_id(static_cast<int32_t>(global));
  }
}
