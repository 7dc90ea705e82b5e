/*
 * Keeps names in entries_ and finds them through slots_, an index probed slot by slot from the low
 * bits of the hash. Erase only marks the slot and clears the strings; the next rebuild, which
 * Insert starts, drops them.
 */
#include "platform/name_table.h"

#include <functional>

namespace platform::listing {

uint64_t NameTable::Hash(std::string_view folded) { return std::hash<std::string_view>()(folded); }

// Needs an empty slot, or the loop never ends; erased slots are not reused.
void NameTable::Place(uint64_t hash, uint32_t entry) {
  size_t i = size_t(hash) & Mask();
  while (slots_[i].entry != kEmpty) i = (i + 1) & Mask();
  slots_[i] = {uint32_t(hash), entry};
}

void NameTable::Rebuild(size_t slot_count) {
  if (live_ != entries_.size()) {
    std::vector<Entry> kept;
    kept.reserve(live_);
    for (Entry& e : entries_) {
      if (!e.host.empty()) kept.push_back(std::move(e));
    }
    entries_ = std::move(kept);
  }
  // Compacting moves entries to new indexes, so every slot is filled anew.
  slots_.assign(slot_count, Slot());
  for (size_t i = 0; i < entries_.size(); ++i) Place(entries_[i].hash, uint32_t(i));
  taken_ = live_ = entries_.size();
}

void NameTable::Insert(std::string folded, std::string_view host) {
  if (host.empty()) return;  // no host name is empty; an empty one marks an erased entry
  bool there = false;
  ForEach(folded, [&](std::string_view h) { there = there || h == host; });
  if (there) return;
  // With 16 slots, the ninth taken one rebuilds: 8 live names lead to 64 slots (36 > 32), 3 keep
  // 16.
  if ((taken_ + 1) * 2 > slots_.size()) {
    // Doubled while live names fill it; rebuilt at its size when erased ones do.
    size_t count = slots_.empty() ? 16 : slots_.size();
    while ((live_ + 1) * 4 > count) count *= 2;
    Rebuild(count);
  }
  const uint64_t hash = Hash(folded);
  entries_.push_back({hash, std::move(folded), std::string(host)});
  Place(hash, uint32_t(entries_.size() - 1));
  ++taken_;
  ++live_;
}

void NameTable::Erase(std::string_view folded, std::string_view host) {
  if (slots_.empty()) return;
  const uint64_t hash = Hash(folded);
  for (size_t i = size_t(hash) & Mask();; i = (i + 1) & Mask()) {
    Slot& slot = slots_[i];
    if (slot.entry == kEmpty) return;
    if (slot.entry == kErased || slot.hash != uint32_t(hash)) continue;
    Entry& e = entries_[slot.entry];
    if (e.folded == folded && e.host == host) {
      e.host.clear();
      e.folded.clear();
      // Not kEmpty, which would end searches before names placed further along; taken_ therefore
      // still counts this slot.
      slot.entry = kErased;
      --live_;
      return;
    }
  }
}

}  // namespace platform::listing
