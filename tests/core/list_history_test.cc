/*
 * Checks undo and redo of edits to a DeviceList. An edit goes through ListHistory, which alters
 * the list it is handed and keeps a step, so the same list has to be passed to Undo and Redo
 * later. The history also carries the list's name and the point of the last save, from which
 * Changed is answered. Further tests cover edits that change nothing, the memory limit on kept
 * steps, and DeviceList::InsertAt on its own.
 */
#include "core/list_history.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace devicesieve {
namespace {

using Lines = std::vector<std::string>;

DeviceList ListOf(const Lines& lines) {
  DeviceList list;
  for (const std::string& line : lines) {
    list.Append(line);
  }
  return list;
}

// Builds the DeviceLines form that ReplaceAll takes, as opposed to the DeviceList being edited.
DeviceLines LinesOf(const Lines& lines) {
  DeviceLines held;
  for (const std::string& line : lines) {
    held.Append(line);
  }
  return held;
}

// Every kind of step, from the same list: done, undone, redone and undone again,
// the list and the name each time as expected and the change pointing at the
// line the step touched.
TEST(ListHistory, EveryStepUndoesAndRedoesToTheSameLists) {
  // Out of order on purpose: sorting an already sorted list would make no step.
  const Lines kBefore = {"b", "a", "c"};
  const struct {
    const char* name;
    std::function<bool(ListHistory&, DeviceList&)> change;
    Lines after;
    std::filesystem::path nameAfter;
    // What Undo reports: the kind, the line to point at and the index touched. Undoing the append
    // of "d" removes index 3 and points at 2, the new last line. Undoing a removal is a kReset
    // that points at the restored line, with index -1.
    ListChange undone;
    ListChange redone;
  } kCases[] = {
      {"append",
       [](ListHistory& h, DeviceList& l) {
         // The result of Append is not used; the row itself reports that a step was made.
         h.Append(l, "d");
         return true;
       },
       {"b", "a", "c", "d"},
       "old.dsv",
       {ListChange::Kind::kRemoved, 2, 3},
       {ListChange::Kind::kAppended, 3, 3}},
      {"replace",
       [](ListHistory& h, DeviceList& l) { return h.ReplaceAt(l, 1, "x"); },
       {"b", "x", "c"},
       "old.dsv",
       {ListChange::Kind::kReplaced, 1, 1},
       {ListChange::Kind::kReplaced, 1, 1}},
      {"remove a middle line",
       [](ListHistory& h, DeviceList& l) { return h.RemoveAt(l, 1); },
       {"b", "c"},
       "old.dsv",
       {ListChange::Kind::kReset, 1, -1},
       {ListChange::Kind::kRemoved, 1, 1}},
      {"remove the last line",
       [](ListHistory& h, DeviceList& l) { return h.RemoveAt(l, 2); },
       {"b", "a"},
       "old.dsv",
       {ListChange::Kind::kReset, 2, -1},
       {ListChange::Kind::kRemoved, 1, 2}},
      {"clear keeps the name",
       [](ListHistory& h, DeviceList& l) { return h.Clear(l); },
       {},
       "old.dsv",
       {ListChange::Kind::kReset, -1, -1},
       {ListChange::Kind::kReset, -1, -1}},
      {"sort",
       [](ListHistory& h, DeviceList& l) { return h.Sort(l); },
       {"a", "b", "c"},
       "old.dsv",
       {ListChange::Kind::kReset, -1, -1},
       {ListChange::Kind::kReset, -1, -1}},
      {"open",
       [](ListHistory& h, DeviceList& l) { return h.ReplaceAll(l, LinesOf({"n"}), "new.dsv"); },
       {"n"},
       "new.dsv",
       {ListChange::Kind::kReset, -1, -1},
       {ListChange::Kind::kReset, -1, -1}},
      {"failed open",
       [](ListHistory& h, DeviceList& l) { return h.ReplaceAll(l, {}, {}); },
       {},
       "",
       {ListChange::Kind::kReset, -1, -1},
       {ListChange::Kind::kReset, -1, -1}},
  };
  const auto same = [](const ListChange& a, const ListChange& b) {
    return a.kind == b.kind && a.line == b.line && a.index == b.index;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DeviceList list = ListOf(kBefore);
    ListHistory history;
    // Sets the name and the save point together, so undoing the one step must bring back "old.dsv"
    // and an unchanged state.
    history.MarkSaved("old.dsv");
    // Stops the row here if no step was made, as the undo below would have nothing to work on.
    ASSERT_TRUE(c.change(history, list));
    EXPECT_EQ(list.Lines(), c.after);
    EXPECT_EQ(history.Name(), c.nameAfter);
    EXPECT_TRUE(history.Changed());
    // The second round shows that undoing and redoing leave the step itself intact.
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(same(history.Undo(list), c.undone));
      EXPECT_EQ(list.Lines(), kBefore);
      EXPECT_EQ(history.Name(), "old.dsv");
      EXPECT_FALSE(history.Changed()) << "back where it was saved";
      EXPECT_FALSE(history.CanUndo());
      EXPECT_TRUE(same(history.Redo(list), c.redone));
      EXPECT_EQ(list.Lines(), c.after);
      EXPECT_EQ(history.Name(), c.nameAfter);
      EXPECT_TRUE(history.Changed());
      EXPECT_FALSE(history.CanRedo());
    }
  }
}

// An edit that leaves both list and name as they were returns false and adds no step. The failed
// open belongs here only because the list is already empty and unnamed; with lines or a name to
// lose, as in the table above, it is a step.
TEST(ListHistory, AChangeOfNothingIsNoStep) {
  const struct {
    const char* name;
    Lines lines;
    std::function<bool(ListHistory&, DeviceList&)> change;
  } kCases[] = {
      {"clear of an empty list", {}, [](ListHistory& h, DeviceList& l) { return h.Clear(l); }},
      {"sort of a sorted list",
       {"a", "b"},
       [](ListHistory& h, DeviceList& l) { return h.Sort(l); }},
      {"sort of one line", {"a"}, [](ListHistory& h, DeviceList& l) { return h.Sort(l); }},
      {"remove without a line",
       {"a"},
       [](ListHistory& h, DeviceList& l) { return h.RemoveAt(l, -1); }},
      {"replace by the same text",
       {"a"},
       [](ListHistory& h, DeviceList& l) { return h.ReplaceAt(l, 0, "a"); }},
      {"failed open of an unnamed empty list",
       {},
       [](ListHistory& h, DeviceList& l) { return h.ReplaceAll(l, {}, {}); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DeviceList list = ListOf(c.lines);
    ListHistory history;
    EXPECT_FALSE(c.change(history, list));
    EXPECT_EQ(list.Lines(), c.lines);
    EXPECT_FALSE(history.CanUndo());
    // A history that was never marked as saved starts out unchanged.
    EXPECT_FALSE(history.Changed());
  }
}

TEST(ListHistory, ANewChangeDropsTheRedoStepsAndAnUnreachableSaveStaysChanged) {
  DeviceList list;
  ListHistory history;
  history.Append(list, "a");
  history.Append(list, "b");
  history.MarkSaved("saved.dsv");
  history.Undo(list);
  EXPECT_TRUE(history.Changed());
  // Takes the place of the undone append of "b", which was the step leading to the saved list.
  history.Append(list, "c");
  EXPECT_FALSE(history.CanRedo());
  // Two steps again, as at the save, but the list is now a, c instead of a, b. The number of steps
  // alone therefore can't tell whether the list is the saved one.
  EXPECT_EQ(history.StepCount(), 2u);
  EXPECT_EQ(list.Lines(), (Lines{"a", "c"}));
  history.Undo(list);
  history.Undo(list);
  EXPECT_TRUE(list.Lines().empty());
  EXPECT_TRUE(history.Changed()) << "the saved list can no longer be reached";
}

// A sort step keeps 4 bytes a line; a whole-list step the list it replaced.
TEST(ListHistory, StepsStayWithinTheLimitOldestFirstAndTheLatestIsAlwaysKept) {
  // The sort step takes at least 10000 * 4 = 40000 bytes, well over the limit of 16384 given
  // below.
  constexpr int kLines = 10000;
  DeviceList list;
  // Counts down so that the sort has something to move.
  for (int i = kLines; i > 0; --i) {
    list.Append(std::to_string(i));
  }
  ListHistory history(16 * 1024);
  history.Append(list, "first");
  history.MarkSaved("saved.dsv");
  ASSERT_TRUE(history.Sort(list));
  // The latest step stays even when it exceeds the limit alone; older ones go first.
  EXPECT_EQ(history.StepCount(), 1u) << "the append was dropped for the sort";
  EXPECT_GE(history.MemoryBytes(), kLines * 4u);
  // Leaves 1024 bytes for what the step needs beyond its 4 bytes a line.
  EXPECT_LT(history.MemoryBytes(), kLines * 4u + 1024);
  EXPECT_TRUE(history.Changed());
  history.Append(list, "a");
  history.Append(list, "b");
  // Once "a" is appended the sort is no longer the latest step, so the limit applies to it.
  EXPECT_EQ(history.StepCount(), 2u) << "the sort was dropped once smaller steps came";
  EXPECT_LE(history.MemoryBytes(), 16u * 1024);
  history.Undo(list);
  history.Undo(list);
  EXPECT_FALSE(history.CanUndo());
  // Both appends are undone but the sort can't be: the 10000 numbers and "first" remain, in sorted
  // order.
  EXPECT_EQ(list.Count(), kLines + 1);
  EXPECT_EQ(list.TextAt(0), "1");
  // The save came before the dropped sort, so no undo leads back to it.
  EXPECT_TRUE(history.Changed());
}

TEST(DeviceListInsertAt, PutsTheLineAtAnyIndexUpToTheEnd) {
  DeviceList list = ListOf({"a", "c"});
  list.InsertAt(1, "b");
  // The list has three lines at this point, so index 3 is its end and the insert acts as an
  // append.
  list.InsertAt(3, "d");
  // The text is cut at its zero byte, so only "z" is stored.
  list.InsertAt(0, std::string("z\0y", 3));
  EXPECT_EQ(list.Lines(), (Lines{"z", "a", "b", "c", "d"}));
  // With five lines, 5 would be the last index accepted.
  EXPECT_THROW(list.InsertAt(6, "x"), InvalidArgumentError);
  EXPECT_THROW(list.InsertAt(-1, "x"), InvalidArgumentError);
  // A refused insert leaves the list as it was.
  EXPECT_EQ(list.Count(), 5);
}

}  // namespace
}  // namespace devicesieve
