#include "corelib/debugging/symbolize.h"

#include "corelib/debugging/demangle.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace KVTx_corex {
namespace {

// Demangled names are produced into a buffer of this size before they are copied out.
constexpr int kDemangleBufferSize = 1024;

// A read-only mapping of a whole file, released on scope exit. Everything read from it is
// checked against its size first: symbol files are outside input.
class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    int fd;
    do {
      fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const char*>(p);
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    close(fd);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
  }

  bool ok() const { return data_ != nullptr; }

  // Leaves the file mapped for the rest of the process; the object no longer unmaps it.
  void Keep() { data_ = nullptr; }
  size_t size() const { return size_; }
  const char* data() const { return data_; }

  // True when [offset, offset + length) lies inside the file.
  bool Contains(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // Copies a record out of the file; memcpy because nothing guarantees its alignment.
  template <typename T>
  bool Read(uint64_t offset, T* out) const {
    if (!Contains(offset, sizeof(T))) return false;
    std::memcpy(out, data_ + offset, sizeof(T));
    return true;
  }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// Calls f(symbol, name) for every function or object symbol with a name and a size in the
// symbol tables of section type `table_type`. Symbol files are outside input: every table,
// string and name is checked against the file first.
template <typename F>
void ForEachSymbol(const MappedFile& file, const ElfW(Shdr) * sections, uint64_t count,
                   uint32_t table_type, F&& f) {
  for (uint64_t s = 0; s < count; ++s) {
    ElfW(Shdr) table;
    std::memcpy(&table, &sections[s], sizeof(table));
    if (table.sh_type != table_type || table.sh_link >= count) continue;
    if (table.sh_entsize != 0 && table.sh_entsize != sizeof(ElfW(Sym))) continue;
    if (!file.Contains(table.sh_offset, table.sh_size)) continue;
    ElfW(Shdr) strings;
    std::memcpy(&strings, &sections[table.sh_link], sizeof(strings));
    if (strings.sh_type != SHT_STRTAB || !file.Contains(strings.sh_offset, strings.sh_size)) {
      continue;
    }
    const char* const names = file.data() + strings.sh_offset;
    const uint64_t symbols = table.sh_size / sizeof(ElfW(Sym));
    for (uint64_t i = 0; i < symbols; ++i) {
      ElfW(Sym) sym;
      std::memcpy(&sym, file.data() + table.sh_offset + i * sizeof(ElfW(Sym)), sizeof(sym));
      const int type = ELF64_ST_TYPE(sym.st_info);
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_GNU_IFUNC) continue;
      if (sym.st_shndx == SHN_UNDEF || sym.st_size == 0) continue;
      if (sym.st_name >= strings.sh_size) continue;
      const char* name = names + sym.st_name;
      if (name[0] == '\0' || std::memchr(name, '\0', strings.sh_size - sym.st_name) == nullptr) {
        continue;
      }
      f(sym, name);
    }
  }
}

// The section headers of an ELF file of this process's class, checked against the file.
bool SectionHeaders(const MappedFile& file, const ElfW(Shdr) * *sections, uint64_t* count) {
  ElfW(Ehdr) header;
  if (!file.Read(0, &header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shoff == 0) {
    return false;
  }
  uint64_t n = header.e_shnum;
  if (n == 0) {
    // More sections than the header field holds: the count lives in section 0.
    ElfW(Shdr) first;
    if (!file.Read(header.e_shoff, &first)) return false;
    n = first.sh_size;
  }
  if (n > file.size() / sizeof(ElfW(Shdr)) ||
      !file.Contains(header.e_shoff, n * sizeof(ElfW(Shdr)))) {
    return false;
  }
  *sections = reinterpret_cast<const ElfW(Shdr)*>(file.data() + header.e_shoff);
  *count = n;
  return true;
}

// Of the symbols covering an address, the full symbol table's come before the dynamic
// table's (which only fills in for a stripped file), then functions before data, then global
// before weak before local, so that of several aliases the public one names the address;
// between equals the first in the file wins.
struct SymbolPreference {
  uint32_t rank;
  uint32_t order;

  static SymbolPreference Of(const ElfW(Sym) & sym, uint32_t table_type, uint32_t order) {
    const int type = ELF64_ST_TYPE(sym.st_info);
    const int bind = ELF64_ST_BIND(sym.st_info);
    uint32_t rank = table_type == SHT_SYMTAB ? 8 : 0;
    if (type == STT_FUNC || type == STT_GNU_IFUNC) rank += 4;
    if (bind == STB_GLOBAL) rank += 2;
    if (bind == STB_WEAK) rank += 1;
    return {rank, order};
  }
  bool Beats(const SymbolPreference& other) const {
    return rank != other.rank ? rank > other.rank : order < other.order;
  }
};

// Calls f(symbol, name, preference) for the symbols of both tables.
template <typename F>
void ForEachRankedSymbol(const MappedFile& file, const ElfW(Shdr) * sections, uint64_t count,
                         F&& f) {
  uint32_t order = 0;
  for (const uint32_t table_type : {uint32_t{SHT_SYMTAB}, uint32_t{SHT_DYNSYM}}) {
    ForEachSymbol(file, sections, count, table_type, [&](const ElfW(Sym) & sym, const char* name) {
      f(sym, name, SymbolPreference::Of(sym, table_type, order++));
    });
  }
}

uint64_t SymbolEnd(const ElfW(Sym) & sym) {
  const uint64_t end = sym.st_value + sym.st_size;
  return end < sym.st_value ? ~uint64_t{0} : end;
}

// Looks `address` (relative to the object's load bias) up by reading every symbol of the
// file: the way when no index of the object can be had.
const char* ScanForSymbol(const MappedFile& file, uint64_t address) {
  const ElfW(Shdr) * sections;
  uint64_t count;
  if (!SectionHeaders(file, &sections, &count)) return nullptr;
  const char* best = nullptr;
  SymbolPreference best_preference{0, 0};
  ForEachRankedSymbol(file, sections, count,
                      [&](const ElfW(Sym) & sym, const char* name, SymbolPreference preference) {
                        if (address < sym.st_value || address >= SymbolEnd(sym)) return;
                        if (best == nullptr || preference.Beats(best_preference)) {
                          best = name;
                          best_preference = preference;
                        }
                      });
  return best;
}

// ---------------------------------------------------------------------------------------------
// The symbol index of a loaded object.
//
// The first lookup in an object maps its file for good and sorts its symbols by address into
// memory of their own, also mapped; later lookups search that index. Nothing here uses the
// heap or a lock, so an index may be built, and used, in a signal handler too. An object's
// index is claimed by one builder; a lookup that finds it still being built (by another
// thread, or by the code this signal handler interrupted) reads the file the slow way instead
// of waiting. Objects are assumed to stay loaded: the kit never unloads one, and an index
// found for an object that no longer matches its loader entry is not used.

struct IndexEntry {
  uint64_t start;
  uint64_t end;
  // The largest end of this and every earlier entry: a search going down from an address can
  // stop at the first entry whose prefix ends at or below it.
  uint64_t max_end;
  uint64_t name_offset;  // into the mapped file
  SymbolPreference preference;
};

enum SlotState : int { kBuilding = 0, kReady = 1, kFailed = 2 };

struct ObjectIndex {
  // The loader's entry of the object; 0 while the slot is free. Claimed once, never released.
  std::atomic<uintptr_t> key;
  std::atomic<int> state;
  // Written by the builder before it publishes kReady.
  uintptr_t load_bias;
  const char* loader_name;
  const char* file;
  const IndexEntry* entries;
  size_t count;
};

// More objects than this are looked up the slow way.
constexpr int kMaxIndexedObjects = 128;
constinit ObjectIndex indexes[kMaxIndexedObjects] = {};

void* MapAnonymous(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Builds the index of the file at `path` into `slot`; false (and nothing kept) on failure.
bool BuildIndex(const char* path, ObjectIndex* slot) {
  MappedFile file(path);
  if (!file.ok()) return false;
  const ElfW(Shdr) * sections;
  uint64_t count;
  if (!SectionHeaders(file, &sections, &count)) return false;
  size_t n = 0;
  ForEachRankedSymbol(file, sections, count,
                      [&](const ElfW(Sym)&, const char*, SymbolPreference) { ++n; });
  IndexEntry* entries = nullptr;
  if (n > 0) {
    entries = static_cast<IndexEntry*>(MapAnonymous(n * sizeof(IndexEntry)));
    if (entries == nullptr) return false;
    size_t i = 0;
    ForEachRankedSymbol(file, sections, count,
                        [&](const ElfW(Sym) & sym, const char* name, SymbolPreference preference) {
                          entries[i++] = {sym.st_value, SymbolEnd(sym), 0,
                                          static_cast<uint64_t>(name - file.data()), preference};
                        });
    std::sort(entries, entries + n,
              [](const IndexEntry& a, const IndexEntry& b) { return a.start < b.start; });
    uint64_t max_end = 0;
    for (size_t j = 0; j < n; ++j) {
      max_end = std::max(max_end, entries[j].end);
      entries[j].max_end = max_end;
    }
  }
  slot->file = file.data();
  slot->entries = entries;
  slot->count = n;
  file.Keep();
  return true;
}

const char* FindInIndex(const ObjectIndex& index, uint64_t address) {
  const IndexEntry* const begin = index.entries;
  const IndexEntry* const end = index.entries + index.count;
  const IndexEntry* it = std::upper_bound(
      begin, end, address, [](uint64_t a, const IndexEntry& e) { return a < e.start; });
  const IndexEntry* best = nullptr;
  while (it != begin) {
    --it;
    if (it->max_end <= address) break;
    if (address < it->end && (best == nullptr || it->preference.Beats(best->preference))) {
      best = it;
    }
  }
  return best == nullptr ? nullptr : index.file + best->name_offset;
}

// The ready index of the object, building it on first use; null when the object has no
// index to offer right now.
const ObjectIndex* IndexFor(const link_map* map, const char* path) {
  const uintptr_t key = reinterpret_cast<uintptr_t>(map);
  for (ObjectIndex& slot : indexes) {
    uintptr_t owner = slot.key.load(std::memory_order_acquire);
    if (owner == 0) {
      if (slot.key.compare_exchange_strong(owner, key, std::memory_order_acq_rel)) {
        slot.load_bias = map->l_addr;
        slot.loader_name = map->l_name;
        const bool built = BuildIndex(path, &slot);
        slot.state.store(built ? kReady : kFailed, std::memory_order_release);
        return built ? &slot : nullptr;
      }
      // Another thread took this slot first; `owner` now says for which object.
    }
    if (owner != key) continue;
    if (slot.state.load(std::memory_order_acquire) != kReady) return nullptr;
    if (slot.load_bias != map->l_addr || slot.loader_name != map->l_name) return nullptr;
    return &slot;
  }
  return nullptr;
}

// Writes the demangled (or, failing that, raw) symbol into the caller's buffer, cutting it
// with a "..." marker when it does not fit.
bool EmitName(const char* symbol, char* out, int out_size) {
  const size_t size = static_cast<size_t>(out_size);
  char demangled[kDemangleBufferSize];
  if (debugging_internal::Demangle(symbol, demangled, sizeof(demangled))) {
    // A demangled name too long for the caller is cut like a raw one.
    std::strncpy(out, demangled, size);
  } else {
    std::strncpy(out, symbol, size);
  }
  if (out[size - 1] != '\0') {
    const size_t dots = size - 1 < 3 ? size - 1 : 3;
    std::memset(out + size - 1 - dots, '.', dots);
    out[size - 1] = '\0';
  }
  return true;
}

// For objects without a readable file (the kernel's virtual shared object, or a file removed
// since it was loaded): the loader's view of the dynamic symbols. It takes the loader's lock,
// which is why it is only the last resort.
bool FindDynamicSymbol(const void* pc, char* out, int out_size) {
  Dl_info info;
  void* entry = nullptr;
  if (dladdr1(pc, &info, &entry, RTLD_DL_SYMENT) == 0) return false;
  const auto* sym = static_cast<const ElfW(Sym)*>(entry);
  if (info.dli_sname == nullptr || info.dli_saddr == nullptr || sym == nullptr) return false;
  const uintptr_t start = reinterpret_cast<uintptr_t>(info.dli_saddr);
  const uintptr_t address = reinterpret_cast<uintptr_t>(pc);
  if (address < start || address - start >= sym->st_size) return false;
  return EmitName(info.dli_sname, out, out_size);
}

}  // namespace

namespace {

bool SymbolizeImpl(const void* pc, char* out, int out_size, bool use_index) {
  if (pc == nullptr || out == nullptr || out_size < 1) return false;
  // The loader's object lookup is lock-free and allocation-free.
  dl_find_object object;
  if (_dl_find_object(const_cast<void*>(pc), &object) != 0 || object.dlfo_link_map == nullptr) {
    return false;
  }
  const link_map* map = object.dlfo_link_map;
  // The main program has no name of its own in the loader's list. Objects without a path
  // (the kernel's virtual shared object is listed by its soname alone) have no file to read.
  const char* path = (map->l_name == nullptr || map->l_name[0] == '\0') ? "/proc/self/exe"
                     : map->l_name[0] == '/'                            ? map->l_name
                                                                        : nullptr;
  if (path == nullptr) return FindDynamicSymbol(pc, out, out_size);
  const uint64_t address = reinterpret_cast<uintptr_t>(pc) - map->l_addr;
  const char* symbol;
  if (const ObjectIndex* index = use_index ? IndexFor(map, path) : nullptr; index != nullptr) {
    symbol = FindInIndex(*index, address);
  } else {
    MappedFile file(path);
    if (!file.ok()) return FindDynamicSymbol(pc, out, out_size);
    // The name lives in the file: it is written out before the file is unmapped.
    symbol = ScanForSymbol(file, address);
    return symbol != nullptr && EmitName(symbol, out, out_size);
  }
  return symbol != nullptr && EmitName(symbol, out, out_size);
}

}  // namespace

bool Symbolize(const void* pc, char* out, int out_size) {
  return SymbolizeImpl(pc, out, out_size, true);
}

namespace debugging_internal {

bool SymbolizeByScan(const void* pc, char* out, int out_size) {
  return SymbolizeImpl(pc, out, out_size, false);
}

}  // namespace debugging_internal

void InitializeSymbolizer(const char*) {}

}  // namespace KVTx_corex
