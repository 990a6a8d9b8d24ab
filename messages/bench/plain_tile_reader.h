#pragma once

// A reader of the public vector tile format alone, the reference the real city tiles' parse is
// measured against: it reads every field and decodes every packed run with the parser's own run
// decoder, into plain records on a bump arena, and does nothing else. No tables, has-bits,
// message objects, unknown fields or nesting budget: what a reader written for this one format
// pays, with bound checks, so that the parser's time over it is what the general runtime adds.

#include "messages/bench/plain_arena.h"
#include "messages/bench/plain_varint.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kvt::bench {

struct PlainFeature {
  uint64_t id = 0;
  uint32_t kind = 0;
  PlainArray<uint32_t> tags;
  PlainArray<uint32_t> geometry;
};

// One value of a layer's table; `field` is the number of the field that set it last, and a
// signed integer is kept in its two's complement bits.
struct PlainValue {
  std::string_view string;
  double number = 0;
  uint64_t integer = 0;
  int field = 0;
};

struct PlainLayer {
  std::string_view name;
  uint32_t version = 1;
  uint32_t extent = 4096;
  PlainArray<PlainFeature*> features;
  PlainArray<std::string_view> keys;
  PlainArray<PlainValue*> values;
};

struct PlainTile {
  PlainArray<PlainLayer*> layers;
};

class PlainTileReader {
 public:
  // Reads into [arena, arena + size), from its start on every call.
  PlainTileReader(char* arena, size_t size) : arena_(arena, size) {}

  // Null when the bytes are not a tile of the format or the arena is full. The input must have
  // 48 readable bytes past its end: the run decoder's steps read past a short run at its end.
  const PlainTile* Read(std::string_view bytes) {
    arena_.Reset();
    auto* tile = arena_.New<PlainTile>();
    if (tile == nullptr) return nullptr;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
      const char* body;
      const char* body_end;
      if (static_cast<uint8_t>(*p) != 0x1A || !(body = PlainLength(p + 1, end, &body_end))) {
        return nullptr;
      }
      PlainLayer* const layer = arena_.New<PlainLayer>();
      if (layer == nullptr || !Add(tile->layers, layer) || !ReadLayer(body, body_end, layer)) {
        return nullptr;
      }
      p = body_end;
    }
    return tile;
  }

 private:
  template <typename T>
  bool Add(PlainArray<T>& array, T value) {
    T* const slot = PlainAppend(arena_, array, 8);
    if (slot == nullptr) return false;
    *slot = value;
    return true;
  }

  std::string_view String(const char* p, const char* end) {
    const size_t size = static_cast<size_t>(end - p);
    char* const copy = static_cast<char*>(arena_.Take(size + 1));
    if (copy == nullptr) return {};
    std::memcpy(copy, p, size);
    copy[size] = '\0';
    return {copy, size};
  }

  // A packed run of [p, end), decoded onto the arena.
  bool Run(const char* p, const char* end, PlainArray<uint32_t>& array) {
    if (p == end) return true;
    size_t count;
    array.data = PlainRun<uint32_t>(arena_, p, end, &count);
    if (array.data == nullptr) return false;
    array.size = array.capacity = static_cast<int>(count);
    return true;
  }

  bool ReadFeature(const char* p, const char* end, PlainFeature* feature) {
    while (p < end) {
      const uint8_t tag = static_cast<uint8_t>(*p++);
      uint64_t v;
      const char* body;
      const char* body_end;
      switch (tag) {
      case 0x08:
        if (!(p = PlainVarint(p, end, &v))) return false;
        feature->id = v;
        break;
      case 0x18:
        if (!(p = PlainVarint(p, end, &v))) return false;
        feature->kind = static_cast<uint32_t>(v);
        break;
      case 0x12:
      case 0x22: {
        // A packed field comes once.
        PlainArray<uint32_t>& run = tag == 0x12 ? feature->tags : feature->geometry;
        if (run.size != 0 || !(body = PlainLength(p, end, &body_end)) ||
            !Run(body, body_end, run)) {
          return false;
        }
        p = body_end;
        break;
      }
      default:
        return false;
      }
    }
    return true;
  }

  bool ReadValue(const char* p, const char* end, PlainValue* value) {
    while (p < end) {
      const uint8_t tag = static_cast<uint8_t>(*p++);
      value->field = tag >> 3;
      switch (tag) {
      case 0x0A: {
        const char* body_end;
        const char* const body = PlainLength(p, end, &body_end);
        if (body == nullptr) return false;
        value->string = String(body, body_end);
        if (value->string.data() == nullptr) return false;
        p = body_end;
        break;
      }
      case 0x15: {
        if (end - p < 4) return false;
        float f;
        std::memcpy(&f, p, 4);
        value->number = f;
        p += 4;
        break;
      }
      case 0x19:
        if (end - p < 8) return false;
        std::memcpy(&value->number, p, 8);
        p += 8;
        break;
      case 0x20:
      case 0x28:
      case 0x38:
        if (!(p = PlainVarint(p, end, &value->integer))) return false;
        break;
      case 0x30:
        if (!(p = PlainVarint(p, end, &value->integer))) return false;
        value->integer = (value->integer >> 1) ^ (~(value->integer & 1) + 1);
        break;
      default:
        return false;
      }
    }
    return true;
  }

  bool ReadLayer(const char* p, const char* end, PlainLayer* layer) {
    while (p < end) {
      const uint8_t tag = static_cast<uint8_t>(*p++);
      uint64_t v;
      if (tag == 0x28 || tag == 0x78) {
        if (!(p = PlainVarint(p, end, &v))) return false;
        (tag == 0x28 ? layer->extent : layer->version) = static_cast<uint32_t>(v);
        continue;
      }
      const char* body_end;
      const char* const body = PlainLength(p, end, &body_end);
      if (body == nullptr) return false;
      switch (tag) {
      case 0x0A:
        layer->name = String(body, body_end);
        if (layer->name.data() == nullptr) return false;
        break;
      case 0x12: {
        PlainFeature* const feature = arena_.New<PlainFeature>();
        if (feature == nullptr || !Add(layer->features, feature) ||
            !ReadFeature(body, body_end, feature)) {
          return false;
        }
        break;
      }
      case 0x1A: {
        const std::string_view key = String(body, body_end);
        if (key.data() == nullptr || !Add(layer->keys, key)) return false;
        break;
      }
      case 0x22: {
        PlainValue* const value = arena_.New<PlainValue>();
        if (value == nullptr || !Add(layer->values, value) || !ReadValue(body, body_end, value)) {
          return false;
        }
        break;
      }
      default:
        return false;
      }
      p = body_end;
    }
    return true;
  }

  PlainArena arena_;
};

}  // namespace kvt::bench
