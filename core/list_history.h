// The undo history of a device list: every change goes through it as a step
// that can be undone and redone, and it knows whether the list differs from
// the one last opened or saved. A step keeps only what it needs to go the other
// way: one line, the order of a sort, or the whole list it replaced (in the
// list's compact form, traded without a copy). The steps stay within a memory
// limit, the oldest dropped first; the latest one is always kept. Which file
// the list came from is held here as its name, since undoing an open brings the
// earlier name back; reading and writing files is left to others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/device_list.h"

namespace devicesieve {

inline constexpr std::size_t kDefaultHistoryMemory = std::size_t{256} << 20;

// What an undo or a redo did to the list, for a view to show it: the kind of
// change, the line to bring into view (-1 for none), and the index that was
// appended, removed or replaced (-1 for a reset).
struct ListChange {
  enum class Kind { kAppended, kRemoved, kReplaced, kReset };
  Kind kind = Kind::kReset;
  int line = -1;
  int index = -1;
};

class ListHistory {
 public:
  explicit ListHistory(std::size_t memoryLimit = kDefaultHistoryMemory);

  // Each changes the list as DeviceList does and records the step. One that
  // would change nothing records nothing and returns false.
  void Append(DeviceList& list, std::string_view text);
  // The index must hold a line: InvalidArgumentError otherwise, nothing changed.
  bool ReplaceAt(DeviceList& list, int index, std::string_view text);
  bool RemoveAt(DeviceList& list, int index);
  bool Clear(DeviceList& list);
  bool Sort(DeviceList& list);
  // The lines take the list's place whole, and the name the history's: an
  // open, a failed open (no lines, no name), a restore.
  bool ReplaceAll(DeviceList& list, DeviceLines lines, std::filesystem::path name);

  bool CanUndo() const { return applied_ > 0; }
  bool CanRedo() const { return applied_ < steps_.size(); }
  // Nothing happens, and kReset with line -1 is returned, when there is no step.
  ListChange Undo(DeviceList& list);
  ListChange Redo(DeviceList& list);

  // The name of the file the list was last opened from or saved to, empty for
  // none; undo and redo of a whole-list step bring theirs back.
  const std::filesystem::path& Name() const { return name_; }
  // The list as it stands is the one in the file: it is unchanged from here on
  // until it moves away from this place in the history.
  void MarkSaved(std::filesystem::path name);
  bool Changed() const { return Place() != savedPlace_; }

  // The memory the steps hold, and how many there are, undone ones included.
  std::size_t MemoryBytes() const { return memoryBytes_; }
  std::size_t StepCount() const { return steps_.size(); }

 private:
  enum class Kind { kAppend, kRemove, kReplace, kWhole, kSort };

  struct Step {
    Kind kind = Kind::kWhole;
    int index = -1;
    // The line that is not in the list while the step stands as it is: the
    // removed one while done, the appended one while undone; the other text of
    // a replacement.
    std::string line;
    // The whole list, and its name, that the list does not show right now.
    DeviceLines lines;
    std::filesystem::path name;
    LineOrder order;
    std::uint64_t place = 0;

    std::size_t MemoryBytes() const;
  };

  // The place in the history: the last applied step's, or the one before the
  // oldest kept step.
  std::uint64_t Place() const;
  void Record(Step step);
  // Trades the list, or a line of it, with what the step holds.
  ListChange Apply(Step& step, DeviceList& list, bool forward);

  std::size_t memoryLimit_;
  std::deque<Step> steps_;
  // steps_[0, applied_) are done; the rest can be redone.
  std::size_t applied_ = 0;
  std::size_t memoryBytes_ = 0;
  std::uint64_t nextPlace_ = 1;
  std::uint64_t basePlace_ = 0;
  std::uint64_t savedPlace_ = 0;
  std::filesystem::path name_;
};

}  // namespace devicesieve
