#include "Vector/lines/Metal/metal_entity_run.h"

#include "corelib/scheduling/per_thread.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/metal/metal_run_streams.h"
#include "renderer/narrow_indices.h"
#include "renderer/render_bin.h"
#include "renderer/run_index_rooms.h"
#include "renderer/run_ranges.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kvtcore::vector {
namespace {

using renderer::MetalRunStreams;

class MetalEntityRunStreams : public renderer::RunStreams {
 public:
  explicit MetalEntityRunStreams(const MetalRunKind& kind) : kind_(kind) {}

  bool Of(const MetalRunKind& kind) const { return &kind == &kind_; }

  void Draw(const renderer::MetalPipelineRenderState& pipeline, renderer::EntityRenderer* renderer,
            renderer::RenderBin* bin, renderer::KVTPassID pass, MetalRunEntity* const* entities,
            size_t count, renderer::MetalRenderTarget& target, const renderer::Camera3D& camera) {
    if (!renderer::SameRunMembers(order_serials_, entities, count) &&
        !Rebuild(entities, count, target)) {
      // A page's buffers could not be had: drawn one by one, and laid out afresh next time.
      members_.clear();
      pages_.clear();
      order_serials_.clear();
      order_.clear();
      for (size_t i = 0; i < count; ++i) entities[i]->Draw(renderer, bin, pass);
      return;
    }
    // Records and placements are written every frame and compared by the streams: they are
    // small, and a pan changes only the placements. The shared bytes go with the draws.
    const size_t shared_size = kind_.shared_size;
    shared_.resize(count * shared_size);
    for (size_t i = 0; i < count; ++i) {
      const Member& member = *order_[i];
      MetalRunStreams& streams = *pages_[member.page].streams;
      uint8_t* const placement = kind_.placement_size == 0 ? nullptr
                                                           : streams.placements.data() +
                                                                 member.slot * kind_.placement_size;
      entities[i]->WriteRunRecord(pass, camera, static_cast<uint32_t>(member.table_word),
                                  streams.records.data() + member.slot * kind_.record_size,
                                  placement,
                                  shared_size == 0 ? nullptr : &shared_[i * shared_size]);
    }
    for (size_t i = 0; i < count;) {
      const uint32_t page = order_[i]->page;
      size_t end = i + 1;
      while (end < count && order_[end]->page == page) ++end;
      // A page draws at once unless neighbours' shared bytes differ: then each stretch of equal
      // ones draws its own indices (which follow the run's order) with its bytes.
      for (size_t part_start = i; part_start < end;) {
        size_t part_end = part_start + 1;
        const uint8_t* const shared = shared_.data() + part_start * shared_size;
        while (part_end < end &&
               (shared_size == 0 ||
                std::memcmp(shared_.data() + part_end * shared_size, shared, shared_size) == 0)) {
          ++part_end;
        }
        MetalRunStreams::DrawPart part;
        if (shared_size != 0) {
          part.shared = shared;
          part.shared_size = shared_size;
        }
        part.again = part_start != i;
        // From the first member's indices to the last's own: what lies before and after them in
        // the page's stream is room the layout keeps, not always written.
        const Member& last = *order_[part_end - 1];
        part.first_index = order_[part_start]->index_at;
        part.index_count =
            last.index_at + entities[part_end - 1]->RunIndexCount() - part.first_index;
        if (!pages_[page].streams->DrawTriangles(target, pipeline, *entities[part_start], pass,
                                                 nullptr, part)) {
          // Nothing of the page was brought up to date: the rest of it draws one by one.
          for (size_t k = part_start; k < end; ++k) entities[k]->Draw(renderer, bin, pass);
          break;
        }
        part_start = part_end;
      }
      i = end;
    }
  }

 private:
  // No index of a member written yet.
  static constexpr uint64_t kNotIndexed = renderer::IndexRoom::kUnplaced;

  struct Member {
    uint32_t page = 0;
    uint32_t slot = 0;
    uint64_t first = 0;  // vertex
    uint64_t count = 0;
    // Where the page's index stream holds the member's indices, written for its vertices at
    // `indexed_first`: a rebuilt stream takes them from there, moved by how far the vertices
    // moved, instead of asking the member again.
    uint64_t index_at = kNotIndexed;
    uint64_t indexed_first = 0;
    // Where its room of the stream ends (run_index_rooms.h): degenerate triangles from its own
    // indices' end on.
    uint64_t index_end = 0;
    uint64_t table_word = 0;
    uint64_t table_words = 0;
    size_t table_hash = 0;
    uint32_t visit = 0;
  };
  // A table the members of a page whose tables are equal share (lines of one style): written
  // once, at `word`, and freed with its last user.
  struct SharedTable {
    uint64_t word = 0;
    uint64_t words = 0;
    uint32_t users = 0;
    // Its bytes until they are written.
    std::vector<uint8_t> pending;
  };
  struct Page {
    std::unique_ptr<MetalRunStreams> streams = std::make_unique<MetalRunStreams>();
    renderer::RunRanges vertices;
    renderer::RunRanges table_words;
    // By the hash of their bytes.
    std::unordered_multimap<size_t, SharedTable> tables;
    std::vector<uint32_t> free_slots;
    uint32_t next_slot = 0;
    // Bytes of the index stream as last written.
    size_t index_bytes = 0;
    // Laid out again from its start in this rebuild: every member's vertices moved.
    bool laid_again = false;
  };

  // Pages are filled in run order; an entity keeps its ranges while it stays in its page, the
  // others' are freed and newcomers get room. The index streams follow the run's order. A
  // page's vertices and tables are written straight into its buffers. False when those cannot
  // be had.
  bool Rebuild(MetalRunEntity* const* entities, size_t count, renderer::MetalRenderTarget& target) {
    ++visit_;
    // Pages are filled to three quarters: a member replaced by a larger one (a line simplified
    // a zoom finer) takes room in its page's last quarter instead of its page being laid out
    // again, and a page's members move to the next only where the members before outgrew it.
    const uint64_t fill = kind_.page_vertices - kind_.page_vertices / 4;
    std::vector<uint32_t> page_of(count);
    uint32_t page = 0;
    uint64_t used = 0;
    for (size_t i = 0; i < count; ++i) {
      const uint64_t vertices = entities[i]->RunVertexCount();
      if (used > 0 && used + vertices > fill) {
        ++page;
        used = 0;
      }
      page_of[i] = page;
      used += vertices;
    }
    if (pages_.size() < page + size_t{1}) pages_.resize(page + size_t{1});

    order_serials_.resize(count);
    order_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      order_serials_[i] = entities[i]->run_serial();
      const auto found = members_.find(order_serials_[i]);
      if (found != members_.end() && found->second.page == page_of[i]) {
        found->second.visit = visit_;
      }
    }
    for (auto it = members_.begin(); it != members_.end();) {
      if (it->second.visit == visit_) {
        ++it;
        continue;
      }
      Free(it->second);
      it = members_.erase(it);
    }
    pages_.resize(page + size_t{1});

    // Newcomers by page, in run order.
    std::vector<std::vector<size_t>> joining(pages_.size());
    for (size_t i = 0; i < count; ++i) {
      auto [it, added] = members_.try_emplace(order_serials_[i]);
      order_[i] = &it->second;
      if (!added) continue;
      it->second.page = page_of[i];
      it->second.visit = visit_;
      joining[page_of[i]].push_back(i);
    }
    for (uint32_t p = 0; p < pages_.size(); ++p) {
      if (joining[p].empty()) continue;
      bool fits = true;
      for (const size_t i : joining[p])
        fits = fits && Allocate(pages_[p], *entities[i], *order_[i]);
      if (fits) {
        Storage storage;
        if (!Prepare(pages_[p], target, &storage)) return false;
        for (const size_t i : joining[p]) Write(pages_[p], storage, *entities[i], *order_[i]);
        continue;
      }
      // Freed ranges left no room in one piece: the page is laid out again from its start.
      Page& laid = pages_[p];
      laid.laid_again = true;
      laid.vertices.Clear();
      laid.table_words.Clear();
      laid.tables.clear();
      laid.free_slots.clear();
      laid.next_slot = 0;
      for (size_t i = 0; i < count; ++i) {
        if (page_of[i] == p) Allocate(laid, *entities[i], *order_[i]);
      }
      Storage storage;
      if (!Prepare(laid, target, &storage)) return false;
      for (size_t i = 0; i < count; ++i) {
        if (page_of[i] == p) Write(laid, storage, *entities[i], *order_[i]);
      }
    }

    // Each page's index stream, in run order, written in place: 16-bit where every id its
    // vertices stand for lies below the all-ones index. Each member keeps its room while the
    // members before it leave it there (run_index_rooms.h), so a line replaced by one simplified
    // otherwise writes and marks its own room alone; a member moved takes its indices from where
    // the stream held them, and only newcomers are asked for theirs (a stroke makes them afresh).
    std::vector<std::vector<renderer::IndexRoom>> rooms(pages_.size());
    std::vector<std::vector<size_t>> members_of(pages_.size());
    for (size_t i = 0; i < count; ++i) {
      const Member& member = *order_[i];
      rooms[member.page].push_back(
          {entities[i]->RunIndexCount(), member.index_at, member.index_end});
      members_of[member.page].push_back(i);
    }
    std::vector<uint32_t> wide;
    std::vector<uint8_t> held;
    for (size_t p = 0; p < pages_.size(); ++p) {
      Page& page = pages_[p];
      MetalRunStreams& streams = *page.streams;
      const uint8_t* old = streams.InPlaceContents(MetalRunStreams::kIndexStream);
      const size_t held_size = old != nullptr ? streams.index_size : 0;
      const size_t index_size =
          renderer::FitsNarrowIndices(page.vertices.end() * kind_.vertex_ids_per_vertex)
              ? sizeof(uint16_t)
              : sizeof(uint32_t);
      const bool fresh = page.laid_again || held_size != index_size;
      page.laid_again = false;
      const uint64_t length = renderer::LayIndexRooms(rooms[p], fresh);
      bool moves = false;
      for (const renderer::IndexRoom& room : rooms[p]) moves = moves || room.write_own;
      // The stream is about to be written over in place: what members moved keep is read first.
      held.clear();
      if (moves && old != nullptr) held.assign(old, old + page.index_bytes);
      streams.index_size = index_size;
      uint8_t* const out =
          streams.InPlace(target, MetalRunStreams::kIndexStream, length * index_size);
      if (out == nullptr) return false;
      page.index_bytes = length * index_size;
      const auto put = [&](uint64_t at, const uint32_t* indices, size_t n) {
        if (index_size == sizeof(uint32_t)) {
          std::memcpy(out + at * index_size, indices, n * sizeof(uint32_t));
        } else {
          auto* narrow = reinterpret_cast<uint16_t*>(out + at * index_size);
          for (size_t k = 0; k < n; ++k) narrow[k] = static_cast<uint16_t>(indices[k]);
        }
        streams.MarkChanged(MetalRunStreams::kIndexStream, at * index_size, n * index_size);
      };
      for (size_t r = 0; r < rooms[p].size(); ++r) {
        const renderer::IndexRoom& room = rooms[p][r];
        const size_t i = members_of[p][r];
        Member& member = *order_[i];
        const auto indices = static_cast<uint32_t>(room.own);
        if (room.write_own) {
          wide.resize(indices);
          if (member.index_at != kNotIndexed && held_size != 0 &&
              (member.index_at + indices) * held_size <= held.size()) {
            const uint8_t* from = held.data() + member.index_at * held_size;
            // Its ids move by as many as its vertices stand for.
            const auto moved = static_cast<uint32_t>((member.first - member.indexed_first) *
                                                     kind_.vertex_ids_per_vertex);
            for (uint32_t k = 0; k < indices; ++k) {
              uint32_t index;
              if (held_size == sizeof(uint16_t)) {
                uint16_t narrow;
                std::memcpy(&narrow, from + k * sizeof narrow, sizeof narrow);
                index = narrow;
              } else {
                std::memcpy(&index, from + k * sizeof index, sizeof index);
              }
              wide[k] = index + moved;
            }
          } else {
            entities[i]->WriteRunIndices(static_cast<uint32_t>(member.first), wide.data());
          }
          put(room.at, wide.data(), indices);
          member.indexed_first = member.first;
        }
        if (room.padding_from < room.end) {
          // Triangles of one of its own vertices: nothing drawn, the members' order kept.
          wide.assign(room.end - room.padding_from,
                      static_cast<uint32_t>(member.first * kind_.vertex_ids_per_vertex));
          put(room.padding_from, wide.data(), wide.size());
        }
        member.index_at = room.at;
        member.index_end = room.end;
      }
    }
    return true;
  }

  // Gives the member a slot and its ranges in `page`; false when its vertices do not fit.
  bool Allocate(Page& page, const MetalRunEntity& entity, Member& member) {
    member.count = entity.RunVertexCount();
    member.first = page.vertices.Allocate(member.count, kind_.page_vertices);
    if (member.first == renderer::RunRanges::kNone) {
      member.count = 0;
      return false;
    }
    member.table_words = entity.RunTableSize() / 4;
    member.table_word = 0;
    if (member.table_words != 0) {
      std::vector<uint8_t> bytes(member.table_words * 4);
      entity.WriteRunTable(bytes.data());
      member.table_hash = std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      SharedTable* shared = FindTable(page, member.table_hash, bytes);
      if (shared == nullptr) {
        const uint64_t word =
            page.table_words.Allocate(member.table_words, renderer::RunRanges::kNone - 1);
        shared = &page.tables
                      .emplace(member.table_hash,
                               SharedTable{word, member.table_words, 0, std::move(bytes)})
                      ->second;
      }
      ++shared->users;
      member.table_word = shared->word;
    }
    if (!page.free_slots.empty()) {
      member.slot = page.free_slots.back();
      page.free_slots.pop_back();
    } else {
      member.slot = page.next_slot++;
    }
    return true;
  }

  // The page's table of `bytes`, or null.
  SharedTable* FindTable(Page& page, size_t hash, const std::vector<uint8_t>& bytes) const {
    const uint8_t* written = page.streams->InPlaceContents(MetalRunStreams::kTableStream);
    for (auto [it, end] = page.tables.equal_range(hash); it != end; ++it) {
      SharedTable& table = it->second;
      if (table.words * 4 != bytes.size()) continue;
      const uint8_t* held = !table.pending.empty() ? table.pending.data()
                            : written != nullptr   ? written + table.word * 4
                                                   : nullptr;
      if (held != nullptr && std::memcmp(held, bytes.data(), bytes.size()) == 0) return &table;
    }
    return nullptr;
  }

  // The shared table member `member` of `page` reads (every member with a table has one).
  SharedTable* TableOf(Page& page, const Member& member) const {
    for (auto [it, end] = page.tables.equal_range(member.table_hash); it != end; ++it) {
      if (it->second.word == member.table_word) return &it->second;
    }
    return nullptr;
  }

  // Where a page's vertices and tables are written.
  struct Storage {
    uint8_t* vertices = nullptr;
    uint8_t* tables = nullptr;
  };

  // The page's vertex and table buffers, as large as what is allocated in them (they grow
  // only when members join, to the room of all of them at once); false when they cannot be
  // had.
  bool Prepare(Page& page, renderer::MetalRenderTarget& target, Storage* storage) const {
    MetalRunStreams& streams = *page.streams;
    streams.vertex_size = kind_.vertex_stride;
    storage->vertices = streams.InPlace(target, MetalRunStreams::kVertexStream,
                                        page.vertices.end() * kind_.vertex_stride);
    if (storage->vertices == nullptr) return false;
    if (page.table_words.end() == 0) return true;
    storage->tables =
        streams.InPlace(target, MetalRunStreams::kTableStream, page.table_words.end() * 4);
    return storage->tables != nullptr;
  }

  // Writes the member's vertices and table and gives its record room.
  void Write(Page& page, const Storage& storage, const MetalRunEntity& entity,
             const Member& member) {
    MetalRunStreams& streams = *page.streams;
    const size_t at = member.first * kind_.vertex_stride;
    const size_t size = member.count * kind_.vertex_stride;
    entity.WriteRunVertices(member.slot, storage.vertices + at);
    streams.MarkChanged(MetalRunStreams::kVertexStream, at, size);
    if (member.table_words != 0) {
      SharedTable* table = TableOf(page, member);
      if (table != nullptr && !table->pending.empty()) {
        const size_t table_at = table->word * 4;
        std::memcpy(storage.tables + table_at, table->pending.data(), table->pending.size());
        streams.MarkChanged(MetalRunStreams::kTableStream, table_at, table->pending.size());
        std::vector<uint8_t>().swap(table->pending);
      }
    }
    const size_t slots = member.slot + size_t{1};
    if (streams.records.size() < slots * kind_.record_size) {
      streams.records.resize(slots * kind_.record_size);
    }
    if (streams.placements.size() < slots * kind_.placement_size) {
      streams.placements.resize(slots * kind_.placement_size);
    }
  }

  void Free(const Member& member) {
    if (member.page >= pages_.size()) return;
    Page& page = pages_[member.page];
    page.vertices.Free(member.first, member.count);
    if (member.table_words != 0) {
      for (auto [it, end] = page.tables.equal_range(member.table_hash); it != end; ++it) {
        if (it->second.word != member.table_word) continue;
        if (--it->second.users == 0) {
          page.table_words.Free(member.table_word, member.table_words);
          page.tables.erase(it);
        }
        break;
      }
    }
    page.free_slots.push_back(member.slot);
  }

  const MetalRunKind& kind_;
  std::vector<Page> pages_;
  std::unordered_map<uint64_t, Member> members_;
  std::vector<uint64_t> order_serials_;
  // The members in run order; an unordered map's elements stay where they are.
  std::vector<Member*> order_;
  // This draw's shared bytes, the kind's shared size for each entity in run order.
  std::vector<uint8_t> shared_;
  uint32_t visit_ = 0;
};

}  // namespace

MetalRunEntity::MetalRunEntity() : serial_(renderer::NewRunSerial()) {
  MarkDrawsInRuns();
}

void MetalRunEntity::SetTransform(const math::Matrix4f& transform) {
  anchored_ = false;
  MetalEntity::SetTransform(transform);
}

void MetalRunEntity::SetAnchoredTransform(const math::Matrix4f& transform,
                                          const renderer::WorldAnchor& anchor) {
  MetalEntity::SetTransform(transform);
  anchor_ = anchor;
  anchored_ = true;
}

void WriteMetalRunPlacement(const MetalRunEntity& entity, const math::Matrix4f& mvp,
                            const renderer::Camera3D& camera, uint8_t* placement,
                            MetalRunAnchorShared* shared) {
  *shared = {};
  const renderer::WorldAnchor* anchor = entity.anchor();
  if (anchor == nullptr) {
    std::memcpy(placement, &mvp.columns[3][0], 4 * sizeof(float));
    return;
  }
  // The anchor's low 32 bits: the function's difference from the target wraps as they do, and
  // is exact while the two lie within 2^31 units (two worlds) of each other.
  const uint32_t words[4] = {static_cast<uint32_t>(anchor->x), static_cast<uint32_t>(anchor->y), 0,
                             0};
  std::memcpy(placement, words, sizeof words);
  std::memcpy(shared->camera_column, &camera.view_projection().columns[3][0],
              sizeof shared->camera_column);
  shared->target[0] = anchor->target_x;
  shared->target[1] = anchor->target_y;
  shared->anchored = 1;
}

void DrawMetalEntityRun(const MetalRunKind& kind,
                        const renderer::MetalPipelineRenderState& pipeline,
                        renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                        renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                        std::unique_ptr<renderer::RunStreams>* streams) {
  // Equal keys: every member is a run entity of the kind.
  static constinit PerThreadValue<std::vector<MetalRunEntity*>> entities_slot;
  std::vector<MetalRunEntity*>& entities = entities_slot.get();
  entities.resize(count);
  for (size_t i = 0; i < count; ++i) entities[i] = static_cast<MetalRunEntity*>(run[i]);
  const KVTx_base::reffed_ptr<renderer::Camera3D> camera = bin->camera();
  auto* target = camera != nullptr
                     ? dynamic_cast<renderer::MetalRenderTarget*>(camera->render_target().get())
                     : nullptr;
  if (target == nullptr) {
    for (size_t i = 0; i < count; ++i) entities[i]->Draw(renderer, bin, pass);
    return;
  }
  auto* kept = dynamic_cast<MetalEntityRunStreams*>(streams->get());
  if (kept == nullptr || !kept->Of(kind)) {
    *streams = std::make_unique<MetalEntityRunStreams>(kind);
    kept = static_cast<MetalEntityRunStreams*>(streams->get());
  }
  kept->Draw(pipeline, renderer, bin, pass, entities.data(), count, *target, *camera);
}

}  // namespace kvtcore::vector
