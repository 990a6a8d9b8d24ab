#include "corelib/debugging/symbolize.h"

#include "corelib/debugging/demangle.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Ranks the symbols that cover an address: functions before data, global before weak before
// local bindings, so that of several aliases the public one names the address.
int SymbolRank(const ElfW(Sym) & sym) {
  const int type = ELF64_ST_TYPE(sym.st_info);
  const int bind = ELF64_ST_BIND(sym.st_info);
  int rank = (type == STT_FUNC || type == STT_GNU_IFUNC) ? 4 : 0;
  if (bind == STB_GLOBAL) rank += 2;
  if (bind == STB_WEAK) rank += 1;
  return rank;
}

// Finds, in the symbol table of section type `table_type`, the function or object symbol whose
// range covers `address` (an address relative to the object's load bias). Returns its name,
// which stays valid as long as the mapping, or null.
const char* FindSymbol(const MappedFile& file, const ElfW(Shdr) * sections, uint64_t count,
                       uint32_t table_type, uint64_t address) {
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

    const char* best = nullptr;
    int best_rank = -1;
    const uint64_t symbols = table.sh_size / sizeof(ElfW(Sym));
    for (uint64_t i = 0; i < symbols; ++i) {
      ElfW(Sym) sym;
      std::memcpy(&sym, file.data() + table.sh_offset + i * sizeof(ElfW(Sym)), sizeof(sym));
      const int type = ELF64_ST_TYPE(sym.st_info);
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_GNU_IFUNC) continue;
      if (sym.st_shndx == SHN_UNDEF || address < sym.st_value ||
          address - sym.st_value >= sym.st_size) {
        continue;
      }
      if (sym.st_name >= strings.sh_size) continue;
      const char* name = names + sym.st_name;
      if (name[0] == '\0' || std::memchr(name, '\0', strings.sh_size - sym.st_name) == nullptr) {
        continue;
      }
      const int rank = SymbolRank(sym);
      if (rank > best_rank) {
        best = name;
        best_rank = rank;
      }
    }
    if (best != nullptr) return best;
  }
  return nullptr;
}

// Looks `address` up in the full symbol table of an ELF file, or in its dynamic symbol table
// when the full one is stripped or does not cover it.
const char* FindSymbolInFile(const MappedFile& file, uint64_t address) {
  ElfW(Ehdr) header;
  if (!file.Read(0, &header)) return nullptr;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shoff == 0) {
    return nullptr;
  }
  uint64_t count = header.e_shnum;
  if (count == 0) {
    // More sections than the header field holds: the count lives in section 0.
    ElfW(Shdr) first;
    if (!file.Read(header.e_shoff, &first)) return nullptr;
    count = first.sh_size;
  }
  if (count > file.size() / sizeof(ElfW(Shdr)) ||
      !file.Contains(header.e_shoff, count * sizeof(ElfW(Shdr)))) {
    return nullptr;
  }
  const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(file.data() + header.e_shoff);
  const char* name = FindSymbol(file, sections, count, SHT_SYMTAB, address);
  if (name == nullptr) name = FindSymbol(file, sections, count, SHT_DYNSYM, address);
  return name;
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

bool Symbolize(const void* pc, char* out, int out_size) {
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
  MappedFile file(path);
  if (!file.ok()) return FindDynamicSymbol(pc, out, out_size);
  const uint64_t address = reinterpret_cast<uintptr_t>(pc) - map->l_addr;
  const char* symbol = FindSymbolInFile(file, address);
  if (symbol == nullptr) return false;
  return EmitName(symbol, out, out_size);
}

void InitializeSymbolizer(const char*) {}

}  // namespace KVTx_corex
