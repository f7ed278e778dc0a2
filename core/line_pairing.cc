#include "core/line_pairing.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <unordered_map>

#include "core/bulk_memory.h"
#include "core/identity_key.h"

namespace devicesieve {
namespace {

// How far ahead the table slot of a line is asked for, so that the lookups of a
// long list do not each wait for memory.
constexpr std::size_t kLookAhead = 8;

bool IsKeyed(std::string_view line, LineIdentity identity) {
  return identity == LineIdentity::RecordKeyOrText ? IsNormalRecord(line) : HasIdentityKey(line);
}

// The lines of one list that share an identity, as a chain through next: the
// first not yet taken and the last.
struct Chain {
  std::uint32_t head = kNoLine;
  std::uint32_t tail = kNoLine;
};

// The lines of a list by identity: an open-addressing table of folded identity
// keys for keyed lines, and a map of whole texts for the rest.
class LineTable {
 public:
  LineTable(const DeviceLines& lines, LineIdentity identity) : lines_(lines), identity_(identity) {
    std::size_t keyed = 0;
    for (const std::string_view line : lines) {
      keyed += IsKeyed(line, identity) ? 1 : 0;
    }
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, keyed + keyed / 2 + 1));
    shift_ = 64 - std::countr_zero(capacity);
    mask_ = capacity - 1;
    slots_.resize(capacity);
  }

  // Adds line i after the lines with its identity; gives the first of them, or
  // kNoLine when it is the first.
  std::uint32_t Add(std::uint32_t i) {
    const std::string_view line = lines_[i];
    Chain* chain = nullptr;
    if (IsKeyed(line, identity_)) {
      Slot& slot = Find(FoldedIdentityKey(line));
      chain = &slot.chain;
    } else if (identity_ == LineIdentity::RecordKeyOrText) {
      chain = &texts_[line];
    } else {
      return kNoLine;
    }
    if (chain->tail == kNoLine) {
      chain->head = chain->tail = i;
      return kNoLine;
    }
    if (next_.empty()) {
      next_.assign(lines_.size(), kNoLine);
    }
    next_[chain->tail] = i;
    chain->tail = i;
    return chain->head;
  }

  // Takes the first line not yet taken with the identity of the text.
  std::uint32_t Take(std::string_view line) {
    Chain* chain = nullptr;
    if (IsKeyed(line, identity_)) {
      chain = &Find(FoldedIdentityKey(line)).chain;
    } else if (identity_ == LineIdentity::RecordKeyOrText) {
      const auto found = texts_.find(line);
      if (found == texts_.end()) {
        return kNoLine;
      }
      chain = &found->second;
    } else {
      return kNoLine;
    }
    const std::uint32_t taken = chain->head;
    if (taken != kNoLine) {
      chain->head = next_.empty() ? kNoLine : next_[taken];
    }
    return taken;
  }

  void Prefetch(std::string_view line) const {
    if (IsKeyed(line, identity_)) {
      __builtin_prefetch(&slots_[Home(FoldedIdentityKey(line))]);
    }
  }

 private:
  // The key of a slot is that of its lines, read from the last of them.
  struct Slot {
    Chain chain;
  };

  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  // The slot of the key, claimed for it when no slot has it; a slot is free while
  // its chain has no last line.
  Slot& Find(std::uint64_t key) {
    for (std::size_t at = Home(key);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.chain.tail == kNoLine || FoldedIdentityKey(lines_[slot.chain.tail]) == key) {
        return slot;
      }
    }
  }

  const DeviceLines& lines_;
  LineIdentity identity_;
  int shift_ = 0;
  std::size_t mask_ = 0;
  BulkVector<Slot> slots_;
  std::unordered_map<std::string_view, Chain> texts_;
  std::vector<std::uint32_t> next_;
};

}  // namespace

IdentityKeyIndex::IdentityKeyIndex(const DeviceLines& lines) : lines_(&lines) {
  const std::size_t count = lines.size();
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, count + count / 2 + 1));
  shift_ = 64 - std::countr_zero(capacity);
  mask_ = capacity - 1;
  slots_.resize(capacity);
}

std::size_t IdentityKeyIndex::Home(std::uint64_t key) const {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

std::uint32_t IdentityKeyIndex::Add(std::uint32_t line) {
  const std::uint64_t key = FoldedIdentityKey((*lines_)[line]);
  for (std::size_t at = Home(key);; at = (at + 1) & mask_) {
    const std::uint32_t held = slots_[at];
    if (held == 0) {
      slots_[at] = line + 1;
      return kNoLine;
    }
    if (FoldedIdentityKey((*lines_)[held - 1]) == key) {
      return held - 1;
    }
  }
}

std::uint32_t IdentityKeyIndex::Find(std::uint64_t key) const {
  for (std::size_t at = Home(key);; at = (at + 1) & mask_) {
    const std::uint32_t held = slots_[at];
    if (held == 0) {
      return kNoLine;
    }
    if (FoldedIdentityKey((*lines_)[held - 1]) == key) {
      return held - 1;
    }
  }
}

void IdentityKeyIndex::Prefetch(std::uint64_t key) const {
  __builtin_prefetch(&slots_[Home(key)]);
}

std::vector<std::uint32_t> PairLines(const DeviceLines& earlier, const DeviceLines& later,
                                     LineIdentity identity) {
  LineTable table(earlier, identity);
  for (std::uint32_t i = 0; i < earlier.size(); ++i) {
    if (i + kLookAhead < earlier.size()) {
      table.Prefetch(earlier[i + kLookAhead]);
    }
    table.Add(i);
  }
  std::vector<std::uint32_t> pairs(later.size(), kNoLine);
  for (std::size_t i = 0; i < later.size(); ++i) {
    if (i + kLookAhead < later.size()) {
      table.Prefetch(later[i + kLookAhead]);
    }
    pairs[i] = table.Take(later[i]);
  }
  return pairs;
}

std::vector<RepeatedKey> FindRepeatedKeys(const DeviceLines& lines) {
  LineTable table(lines, LineIdentity::IdentityKeyOnly);
  std::vector<RepeatedKey> repeated;
  for (std::uint32_t i = 0; i < lines.size(); ++i) {
    const std::uint32_t first = table.Add(i);
    if (first != kNoLine) {
      repeated.push_back({i, first});
    }
  }
  return repeated;
}

}  // namespace devicesieve
