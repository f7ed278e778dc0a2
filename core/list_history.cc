/*
 * Each edit is made on the list first and then handed to Record as a step holding what its
 * reversal needs. Undo and Redo only move applied_ and pass one step to Apply, which trades
 * contents between step and list, so the same step serves both directions. That works only if the
 * list passed in is always the same one and is changed nowhere else, since steps refer to lines by
 * index.
 */
#include "core/list_history.h"

#include <algorithm>
#include <utility>

namespace devicesieve {
namespace {

bool IsIdentity(const LineOrder& order) {
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k] != k) {
      return false;
    }
  }
  return true;
}

// Needs a permutation of 0 to size - 1, as the values are used as indexes. For example {2, 0, 1}
// gives {1, 2, 0}.
LineOrder Inverse(const LineOrder& order) {
  LineOrder inverse(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    inverse[order[k]] = static_cast<std::uint32_t>(k);
  }
  return inverse;
}

// The line to bring into view once the line at the index has gone.
int LineNear(const DeviceList& list, int index) {
  // Removing the last of four lines, index 3, gives 2; an emptied list gives -1, meaning no line.
  return std::min(index, list.Count() - 1);
}

}  // namespace

std::size_t ListHistory::Step::MemoryBytes() const {
  // Capacities count rather than lengths, so the figure can move whenever a step's contents do.
  return sizeof(Step) + line.capacity() + lines.MemoryBytes() +
         order.capacity() * sizeof(std::uint32_t) +
         name.native().capacity() * sizeof(std::filesystem::path::value_type);
}

ListHistory::ListHistory(std::size_t memoryLimit) : memoryLimit_(memoryLimit) {}

void ListHistory::Append(DeviceList& list, std::string_view text) {
  list.Append(text);
  Step step;
  step.kind = Kind::kAppend;
  step.index = list.Count() - 1;
  Record(std::move(step));
}

bool ListHistory::ReplaceAt(DeviceList& list, int index, std::string_view text) {
  std::string previous(list.TextAt(index));
  list.ReplaceAt(index, text);
  // Compared with what the list now holds, not with the text passed in.
  if (list.TextAt(index) == previous) {
    return false;
  }
  Step step;
  step.kind = Kind::kReplace;
  step.index = index;
  step.line = std::move(previous);
  Record(std::move(step));
  return true;
}

bool ListHistory::RemoveAt(DeviceList& list, int index) {
  if (index < 0 || index >= list.Count()) {
    return false;
  }
  Step step;
  step.kind = Kind::kRemove;
  step.index = index;
  step.line = list.TextAt(index);
  list.RemoveAt(index);
  Record(std::move(step));
  return true;
}

bool ListHistory::Clear(DeviceList& list) {
  if (list.Count() == 0) {
    return false;
  }
  // The name is passed on unchanged, so an emptied list still belongs to its file.
  return ReplaceAll(list, DeviceLines(), name_);
}

bool ListHistory::Sort(DeviceList& list) {
  LineOrder order = list.SortOrder();
  if (IsIdentity(order)) {
    return false;
  }
  list.Reorder(order);
  Step step;
  step.kind = Kind::kSort;
  step.order = std::move(order);
  Record(std::move(step));
  return true;
}

bool ListHistory::ReplaceAll(DeviceList& list, DeviceLines lines, std::filesystem::path name) {
  if (list.Count() == 0 && lines.empty() && name == name_) {
    return false;
  }
  list.SwapLines(lines);
  Step step;
  step.kind = Kind::kWhole;
  // After the swap, lines holds the list's former contents.
  step.lines = std::move(lines);
  step.name = std::exchange(name_, std::move(name));
  Record(std::move(step));
  return true;
}

ListChange ListHistory::Undo(DeviceList& list) {
  if (!CanUndo()) {
    return {};
  }
  --applied_;
  return Apply(steps_[applied_], list, false);
}

ListChange ListHistory::Redo(DeviceList& list) {
  if (!CanRedo()) {
    return {};
  }
  ++applied_;
  return Apply(steps_[applied_ - 1], list, true);
}

void ListHistory::MarkSaved(std::filesystem::path name) {
  name_ = std::move(name);
  savedPlace_ = Place();
}

std::uint64_t ListHistory::Place() const {
  return applied_ == 0 ? basePlace_ : steps_[applied_ - 1].place;
}

void ListHistory::Record(Step step) {
  // A new edit ends the redo branch. Place numbers are not reused: save at place 2, undo to 1,
  // edit again, and the new step gets 3, so the list still counts as changed.
  while (steps_.size() > applied_) {
    memoryBytes_ -= steps_.back().MemoryBytes();
    steps_.pop_back();
  }
  step.place = nextPlace_++;
  memoryBytes_ += step.MemoryBytes();
  steps_.push_back(std::move(step));
  applied_ = steps_.size();
  while (memoryBytes_ > memoryLimit_ && steps_.size() > 1) {
    // All steps are applied here, so the front one is done for good and its place becomes the one
    // reached by undoing everything left.
    basePlace_ = steps_.front().place;
    memoryBytes_ -= steps_.front().MemoryBytes();
    steps_.pop_front();
    --applied_;
  }
}

ListChange ListHistory::Apply(Step& step, DeviceList& list, bool forward) {
  // Taken off before the trade and added back after it, or the total would drift from what the
  // steps hold.
  memoryBytes_ -= step.MemoryBytes();
  ListChange change;
  switch (step.kind) {
    case Kind::kAppend:
      if (forward) {
        list.Append(step.line);
        step.line = std::string();
        change = {ListChange::Kind::kAppended, step.index, step.index};
      } else {
        // The step has held no text until now; redo needs it.
        step.line = list.TextAt(step.index);
        list.RemoveAt(step.index);
        change = {ListChange::Kind::kRemoved, LineNear(list, step.index), step.index};
      }
      break;
    case Kind::kRemove:
      if (forward) {
        step.line = list.TextAt(step.index);
        list.RemoveAt(step.index);
        change = {ListChange::Kind::kRemoved, LineNear(list, step.index), step.index};
      } else {
        list.InsertAt(step.index, step.line);
        step.line = std::string();
        change = {ListChange::Kind::kReset, step.index, -1};
      }
      break;
    case Kind::kReplace: {
      std::string shown(list.TextAt(step.index));
      // Old and new text change places, so undo and redo are the same action.
      list.ReplaceAt(step.index, step.line);
      step.line = std::move(shown);
      change = {ListChange::Kind::kReplaced, step.index, step.index};
      break;
    }
    case Kind::kWhole:
      list.SwapLines(step.lines);
      std::swap(step.name, name_);
      change = {ListChange::Kind::kReset, -1, -1};
      break;
    case Kind::kSort:
      // The stored order stays as it is; undo works out the inverse each time.
      list.Reorder(forward ? step.order : Inverse(step.order));
      change = {ListChange::Kind::kReset, -1, -1};
      break;
  }
  memoryBytes_ += step.MemoryBytes();
  return change;
}

}  // namespace devicesieve
