// The host names of a directory by their folded code-page form (several host names may fold
// to one form: "a.txt" and "A.TXT").
//
// A flat table with open addressing over the hashes of the folded names. Melting 65,535 files
// into one directory looks a name up in it for every file and adds one; a map of strings to
// vectors of strings spent about a quarter of the melt's own processor time there (a node to
// allocate and a cache miss to follow for each name), this spends a fraction of that.
//
// Layer-internal: the directory listing's store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::listing {

class NameTable {
 public:
  // Adds the host name under its folded form, unless it is there already.
  void Insert(std::string folded, std::string_view host);
  // Removes the host name from under its folded form, if it is there.
  void Erase(std::string_view folded, std::string_view host);
  // Calls found(host) for every host name under the folded form.
  template <typename Found>
  void ForEach(std::string_view folded, Found found) const {
    if (slots_.empty()) return;
    const uint64_t hash = Hash(folded);
    for (size_t i = size_t(hash) & Mask();; i = (i + 1) & Mask()) {
      const Slot& slot = slots_[i];
      if (slot.entry == kEmpty) return;
      if (slot.entry == kErased || slot.hash != uint32_t(hash)) continue;
      const Entry& e = entries_[slot.entry];
      if (e.folded == folded) found(std::string_view(e.host));
    }
  }
  size_t size() const { return live_; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr uint32_t kErased = UINT32_MAX - 1;
  struct Slot {
    uint32_t hash = 0;  // the low half of the entry's hash, to pass over others quickly
    uint32_t entry = kEmpty;
  };
  struct Entry {
    uint64_t hash;
    std::string folded, host;  // host empty: erased, its place taken when the table is rebuilt
  };
  static uint64_t Hash(std::string_view folded);
  size_t Mask() const { return slots_.size() - 1; }
  void Place(uint64_t hash, uint32_t entry);
  // Drops the erased entries and spreads the rest over slot_count slots.
  void Rebuild(size_t slot_count);

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // a power of two of them, never more than half taken
  size_t taken_ = 0;         // slots not empty (erased ones count until a rebuild)
  size_t live_ = 0;
};

}  // namespace platform::listing
