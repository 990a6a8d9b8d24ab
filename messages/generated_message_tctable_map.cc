// Map fields in the table-driven parser: consecutive entries of one map field are read into
// freshly allocated nodes, key and value parsed in place, and each node is linked into the map.

#include "messages/arena.h"
#include "messages/generated_enum_util.h"
#include "messages/generated_message_tctable_decl.h"
#include "messages/generated_message_tctable_impl.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/map.h"
#include "messages/message_lite.h"
#include "messages/parse_context.h"
#include "messages/wire_format_lite.h"
#include "util/utf8/internal/utf8_range.h"

#include <cstring>
#include <string>

namespace KVTx_proto2 {
namespace internal {

namespace {

using MapAuxInfo = TcParseTableBase::MapAuxInfo;
using TypeKind = UntypedMapBase::TypeKind;
using WFL = WireFormatLite;

// Builds an empty key and value in a new node: numbers and bools start at zero, strings empty,
// a message value as a default object of its type on the map's arena.
NodeBase* NewEntryNode(UntypedMapBase& map, const TcParseTableBase::FieldAux* aux) {
  NodeBase* const node = map.AllocNode();
  const size_t node_size = map.type_info().node_size;
  std::memset(reinterpret_cast<char*>(node) + 8, 0, 8);
  std::memset(reinterpret_cast<char*>(node) + node_size - 8, 0, 8);
  Arena* const arena = map.arena();
  const auto construct_string = [arena](void* p) {
    std::string* s = ::new (p) std::string();
    if (arena != nullptr) arena->AddCleanup(s, &cleanup::KVTx_arena_destruct_object<std::string>);
  };
  if (map.type_info().key_type_kind() == TypeKind::kString) construct_string(node->GetVoidKey());
  switch (map.type_info().value_type_kind()) {
  case TypeKind::kString:
    construct_string(map.GetVoidValue(node));
    break;
  case TypeKind::kMessage:
    aux[1].table->class_data->PlacementNew(map.GetVoidValue(node), arena);
    break;
  default:
    break;
  }
  return node;
}

// Stores a varint into a key or value of the given kind and flags.
void StoreVarint(void* target, TypeKind kind, uint8_t flags, uint64_t value) {
  const bool zigzag = (flags & MapAuxInfo::kZigZag) != 0;
  switch (kind) {
  case TypeKind::kU64: {
    const uint64_t v = zigzag ? static_cast<uint64_t>(WFL::ZigZagDecode64(value)) : value;
    std::memcpy(target, &v, 8);
    break;
  }
  case TypeKind::kU32: {
    const uint32_t low = static_cast<uint32_t>(value);
    const uint32_t v = zigzag ? static_cast<uint32_t>(WFL::ZigZagDecode32(low)) : low;
    std::memcpy(target, &v, 4);
    break;
  }
  default:
    *static_cast<uint8_t*>(target) = value != 0 ? 1 : 0;
    break;
  }
}

// Reads one field of an entry (key or value) of the tag's declared wire type into target.
const char* ParseMapField(const char* ptr, ParseContext* ctx, uint8_t tag, void* target,
                          TypeKind kind, uint8_t flags, MapAuxInfo map_info,
                          const TcParseTableBase::FieldAux* aux, const TcParseTableBase* table,
                          const TcParseTableBase::FieldEntry& entry) {
  switch (tag & 7) {
  case WFL::WIRETYPE_VARINT: {
    uint64_t value;
    ptr = VarintParse(ptr, &value);
    if (ptr == nullptr) return nullptr;
    StoreVarint(target, kind, flags, value);
    return ptr;
  }
  case WFL::WIRETYPE_FIXED64:
    std::memcpy(target, ptr, 8);
    return ptr + 8;
  case WFL::WIRETYPE_FIXED32:
    std::memcpy(target, ptr, 4);
    return ptr + 4;
  default:
    break;
  }
  if (kind == TypeKind::kString) {
    const int size = ReadSize(&ptr);
    if (ptr == nullptr) return nullptr;
    auto* s = static_cast<std::string*>(target);
    ptr = ctx->ReadString(ptr, size, s);
    if (ptr == nullptr) return nullptr;
    if ((flags & MapAuxInfo::kUtf8) != 0 && (map_info.map_flags & MapAuxInfo::kFailOnUtf8) != 0 &&
        !KVTx_utf8_range_IsValid(s->data(), s->size())) {
      PrintUTF8ErrorLog(TcParser::MessageName(table), TcParser::FieldName(table, &entry), "parsing",
                        false);
      return nullptr;
    }
    return ptr;
  }
  // A message value, parsed with its own table.
  auto* value = static_cast<KVTx_MessageLite*>(target);
  return ctx->ParseMessage(value, aux[1].table, ptr);
}

}  // namespace

const char* TcParser::ParseOneMapEntry(NodeBase* node, const char* ptr, ParseContext* ctx,
                                       const TcParseTableBase::FieldAux* aux,
                                       const TcParseTableBase* table, const FieldEntry& entry,
                                       UntypedMapBase& map, bool* has_value) {
  const MapAuxInfo map_info = aux[0].map_info;
  while (!ctx->Done(&ptr)) {
    uint32_t tag = static_cast<uint8_t>(*ptr);
    if (tag == map_info.key_tag || tag == map_info.value_tag) {
      ++ptr;
    } else {
      ptr = ReadTag(ptr, &tag);
      if (ptr == nullptr) return nullptr;
      if (tag != map_info.key_tag && tag != map_info.value_tag) {
        if (tag == 0 || (tag & 7) == WFL::WIRETYPE_END_GROUP) {
          ctx->SetLastTag(tag);
          return ptr;
        }
        // Other fields of an entry are dropped, not kept as unknown fields.
        ptr = UnknownFieldParse(tag, nullptr, ptr, ctx);
        if (ptr == nullptr) return nullptr;
        continue;
      }
    }
    if (tag == map_info.key_tag) {
      ptr = ParseMapField(ptr, ctx, map_info.key_tag, node->GetVoidKey(),
                          map.type_info().key_type_kind(), map_info.key_flags, map_info, aux, table,
                          entry);
    } else {
      *has_value = true;
      ptr = ParseMapField(ptr, ctx, map_info.value_tag, map.GetVoidValue(node),
                          map.type_info().value_type_kind(), map_info.value_flags, map_info, aux,
                          table, entry);
    }
    if (ptr == nullptr) return nullptr;
  }
  return ptr;
}

void TcParser::WriteMapEntryAsUnknown(KVTx_MessageLite* msg, const TcParseTableBase* table,
                                      UntypedMapBase& map, uint32_t tag, NodeBase* node,
                                      MapAuxInfo map_info) {
  std::string serialized;
  {
    io::StringOutputStream string_output(&serialized);
    io::CodedOutputStream coded_output(&string_output);
    coded_output.SetSerializationDeterministic(
        io::CodedOutputStream::IsDefaultSerializationDeterministic());
    void* const key = node->GetVoidKey();
    switch (map_info.key_tag & 7) {
    case WFL::WIRETYPE_LENGTH_DELIMITED:
      WFL::WriteString(1, *static_cast<const std::string*>(key), &coded_output);
      break;
    case WFL::WIRETYPE_FIXED64:
      WFL::WriteFixed64(1, *static_cast<const uint64_t*>(key), &coded_output);
      break;
    case WFL::WIRETYPE_VARINT: {
      const bool zigzag = (map_info.key_flags & MapAuxInfo::kZigZag) != 0;
      const bool is_signed = (map_info.key_flags & MapAuxInfo::kSigned) != 0;
      switch (map.type_info().key_type_kind()) {
      case TypeKind::kU64: {
        const uint64_t v = *static_cast<const uint64_t*>(key);
        if (zigzag) {
          WFL::WriteSInt64(1, static_cast<int64_t>(v), &coded_output);
        } else if (is_signed) {
          WFL::WriteInt64(1, static_cast<int64_t>(v), &coded_output);
        } else {
          WFL::WriteUInt64(1, v, &coded_output);
        }
        break;
      }
      case TypeKind::kU32: {
        const uint32_t v = *static_cast<const uint32_t*>(key);
        if (zigzag) {
          WFL::WriteSInt32(1, static_cast<int32_t>(v), &coded_output);
        } else if (is_signed) {
          WFL::WriteInt32(1, static_cast<int32_t>(v), &coded_output);
        } else {
          WFL::WriteUInt32(1, v, &coded_output);
        }
        break;
      }
      default:
        WFL::WriteBool(1, *static_cast<const uint8_t*>(key) != 0, &coded_output);
        break;
      }
      break;
    }
    default:
      WFL::WriteFixed32(1, *static_cast<const uint32_t*>(key), &coded_output);
      break;
    }
    WFL::WriteInt32(2, *map.GetValue<int32_t>(node), &coded_output);
  }
  GetUnknownFieldOps(table).write_length_delimited(msg, static_cast<int>(tag >> 3), serialized);
  if (map.arena() == nullptr) map.DeleteNode(node);
}

template <bool is_split>
const char* TcParser::MpMap(KVTX_TC_PARAM_DECL) {
  const auto& entry = RefAt<FieldEntry>(table, data.entry_offset());
  const TcParseTableBase::FieldAux* const aux = table->field_aux(entry.aux_idx);
  const MapAuxInfo map_info = aux[0].map_info;
  if ((map_info.map_flags & MapAuxInfo::kSupported) == 0 ||
      (data.tag() & 7) != WFL::WIRETYPE_LENGTH_DELIMITED) {
    KVTX_MUSTTAIL return MpFallback(KVTX_TC_PARAM_PASS);
  }
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  void* const field = static_cast<char*>(base) + entry.offset;
  UntypedMapBase* map;
  if ((map_info.map_flags & MapAuxInfo::kLite) != 0) {
    map = static_cast<UntypedMapBase*>(field);
  } else {
    auto* wrapper = static_cast<MapFieldBaseForParse*>(field);
    if ((wrapper->state.load(std::memory_order_acquire) & 1) != 0) {
      if (MapFieldBaseForParse::SyncMapWithRepeated sync =
              MapFieldBaseForParse::sync_map_with_repeated.load(std::memory_order_acquire)) {
        sync(*wrapper, true);
      }
    }
    map = &wrapper->map();
  }
  if (entry.has_idx != -1) SetHas(msg, entry.has_idx);

  const uint32_t expected_tag = data.tag();
  for (;;) {
    NodeBase* const node = NewEntryNode(*map, aux);
    bool has_value = false;
    ptr = ctx->ParseLengthDelimitedInlined(ptr, [&](const char* p) {
      return ParseOneMapEntry(node, p, ctx, aux, table, entry, *map, &has_value);
    });
    if (KVTX_PREDICT_FALSE(ptr == nullptr)) {
      if (map->arena() == nullptr) map->DeleteNode(node);
      KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    }
    // A message value that was parsed had its required fields checked by its own loop; one that
    // never came is a default object, which may lack them.
    if (!has_value && map->type_info().value_type_kind() == TypeKind::kMessage &&
        !static_cast<const KVTx_MessageLite*>(map->GetVoidValue(node))->IsInitialized()) {
      ctx->SetMissingRequired();
    }
    if ((map_info.map_flags & MapAuxInfo::kClosedEnum) != 0 &&
        !ValidateEnum(*map->GetValue<int32_t>(node), aux[1].enum_data)) {
      WriteMapEntryAsUnknown(msg, table, *map, expected_tag, node, map_info);
    } else {
      map->InsertOrReplaceNodeDynamic(node);
    }
    if (ptr >= ctx->stop_at()) KVTX_MUSTTAIL return ToParseLoop(KVTX_TC_PARAM_PASS);
    uint32_t next_tag;
    const char* const next = ReadTag(ptr, &next_tag);
    if (next == nullptr || next_tag != expected_tag) {
      KVTX_MUSTTAIL return ToTagDispatch(KVTX_TC_PARAM_PASS);
    }
    ptr = next;
  }
}

template const char* TcParser::MpMap<false>(KVTX_TC_PARAM_DECL);
template const char* TcParser::MpMap<true>(KVTX_TC_PARAM_DECL);

}  // namespace internal
}  // namespace KVTx_proto2
