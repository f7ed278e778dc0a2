/*
 * Turns the outcome of comparing two device lists, or merging three, into terminal text, messages
 * and exit statuses. Diff loads both files, passes each change to a text buffer in the order the
 * comparison gives them, and writes the buffer once at the end, so a record that fails to convert
 * leaves standard output empty. Merge loads base, ours and theirs in that order, hands them over
 * to be merged, and saves only when no line is unmergeable and no conflict is left.
 */
#include "cli/compare_commands.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/command_support.h"
#include "core/device_record.h"
#include "core/list_compare.h"
#include "core/list_merge.h"
#include "names/usb_ids_file.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

// A record on a line of diff's output: converted as list converts it; a record
// that does not convert stops the comparison rather than print other bytes.
class DiffOutput {
 public:
  DiffOutput(const Terminal& terminal, ListNames names) : terminal_(terminal), names_(names) {}

  // Adds the line for a record that only one list has. Conversion comes before the first append,
  // so a failure leaves the text as it was; the message has then been given and the caller only
  // has to stop.
  bool Record(std::string_view prefix, std::string_view record) {
    const std::optional<std::string> shown = TerminalFromRecord(record, terminal_.mode);
    if (!shown) {
      return Unconvertible();
    }
    text_.append(prefix).append(*shown);
    AppendNames(record);
    text_.append("\n");
    return true;
  }

  // Adds one line for a record both lists have, the key spelled as in after. With two changed
  // fields it reads "~ KEY: a 0 -> 1, b 2 -> 3". A field that fails to convert can leave half a
  // line in the text, which does no harm because DiffCommand then returns without writing any of
  // it.
  bool Change(std::string_view before, std::string_view after) {
    const std::optional<std::string> key =
        TerminalFromRecord(after.substr(0, kIdentityKeyLength), terminal_.mode);
    if (!key) {
      return Unconvertible();
    }
    text_.append("~ ").append(*key).append(":");
    // A space sets off the first field and a comma the later ones, so no separator is left hanging
    // at the end.
    const char* separator = " ";
    for (const FieldChange& change : ChangedFields(before, after)) {
      const std::optional<std::string> was = TerminalFromRecord(change.before, terminal_.mode);
      const std::optional<std::string> is = TerminalFromRecord(change.after, terminal_.mode);
      if (!was || !is) {
        return Unconvertible();
      }
      text_.append(separator).append(change.name).append(" ");
      text_.append(*was).append(" -> ").append(*is);
      separator = ", ";
    }
    AppendNames(after);
    text_.append("\n");
    return true;
  }

  void Line(std::string_view line) { text_.append(line).append("\n"); }

  const std::string& Text() const { return text_; }

 private:
  // Gives the message and returns false, so that callers can report and give up in one statement.
  bool Unconvertible() {
    Fail(terminal_,
         "a record does not convert from code page 936 to UTF-8; use --raw to pass its "
         "bytes unchanged");
    return false;
  }

  // Both tabs are added even when a name is empty, so the line still ends in the same two fields
  // for a script to split.
  void AppendNames(std::string_view record) {
    if (names_ == ListNames::Without) {
      return;
    }
    const DeviceFields fields = ParseDeviceRecord(record);
    const UsbNames found = LookUpUsbNames(fields.vid, fields.pid);
    text_.append("\t").append(found.vendor).append("\t").append(found.product);
  }

  // Held by reference, so the terminal must outlive this object.
  const Terminal& terminal_;
  ListNames names_;
  std::string text_;
};

// For messages only: the key part of a record as it can be shown. A record shorter than a key
// gives what it has, since substr cuts the length to fit.
std::string Key(const Terminal& terminal, std::string_view record) {
  return ShownText(terminal, record.substr(0, kIdentityKeyLength));
}

// Words one conflict for the user. The key is taken from a side that still has the record: ours
// when theirs removed it, theirs when ours did.
std::string Describe(const Terminal& terminal, const MergeConflict& conflict) {
  const std::string ours = ShownText(terminal, conflict.ours);
  const std::string theirs = ShownText(terminal, conflict.theirs);
  switch (conflict.kind) {
    case MergeConflictKind::ChangedDifferently:
      return Key(terminal, conflict.ours) + " changed on both sides: ours " + ours + ", theirs " +
             theirs;
    case MergeConflictKind::ChangedAndRemoved:
      return Key(terminal, conflict.ours) + " changed in ours to " + ours + ", removed in theirs";
    case MergeConflictKind::RemovedAndChanged:
      return Key(terminal, conflict.theirs) + " removed in ours, changed in theirs to " + theirs;
    case MergeConflictKind::AddedDifferently:
      return Key(terminal, conflict.ours) + " added on both sides: ours " + ours + ", theirs " +
             theirs;
    // The place counts from 0 among the devices all three lists share, not among file lines, so
    // place 0 is shown as 1.
    case MergeConflictKind::OrderedDifferently:
      return "the devices are reordered differently on both sides: at place " +
             std::to_string(conflict.place + 1) + " of the devices all three have, ours has " +
             Key(terminal, conflict.ours) + ", theirs " + Key(terminal, conflict.theirs);
  }
  // The switch has no default, so a new kind needs its own case or its conflict is described by an
  // empty text.
  return "";
}

// A line that keeps the lists from being merged, named in its file.
void ReportUnmergeable(const Terminal& terminal, const UnmergeableLine& found, const fs::path& base,
                       const fs::path& ours, const fs::path& theirs) {
  const fs::path& file = found.side == MergeSide::Base   ? base
                         : found.side == MergeSide::Ours ? ours
                                                         : theirs;
  switch (found.kind) {
    case UnmergeableKind::NotANormalRecord:
      Fail(terminal, file.string() + ": line " + LineNumber(found.line) +
                         " is not a normal record (see dsv check), so the file cannot be merged");
      return;
    case UnmergeableKind::RepeatedKey:
      Fail(terminal, file.string() + ": line " + LineNumber(found.line) +
                         " has the same VID and PID as line " + LineNumber(found.first) +
                         ", so the file cannot be merged");
      return;
  }
}

}  // namespace

// Failure already means that the lists differ, so whatever goes wrong here, a failed write
// included, comes back as Trouble: 0 for the same, 1 for different, 2 for no answer.
ExitStatus DiffCommand(const Terminal& terminal, const fs::path& before, const fs::path& after,
                       const FileKey& key, ListNames names) {
  const std::optional<DeviceLines> a = Load(terminal, before, key);
  if (!a) {
    return ExitStatus::Trouble;
  }
  const std::optional<DeviceLines> b = Load(terminal, after, key);
  if (!b) {
    return ExitStatus::Trouble;
  }
  const ListComparison comparison = CompareLists(*a, *b);
  DiffOutput output(terminal, names);
  for (const LineChange& change : comparison.changes) {
    bool shown = false;
    // change.before indexes the first list and change.after the second; an added or removed line
    // is read only from the list that has it.
    switch (change.kind) {
      case LineChangeKind::Added:
        shown = output.Record("+ ", (*b)[change.after]);
        break;
      case LineChangeKind::Removed:
        shown = output.Record("- ", (*a)[change.before]);
        break;
      case LineChangeKind::Changed:
        shown = output.Change((*a)[change.before], (*b)[change.after]);
        break;
    }
    if (!shown) {
      return ExitStatus::Trouble;
    }
  }
  if (comparison.orderDiffers) {
    output.Line("order differs");
  }
  if (Write(terminal, output.Text()) != ExitStatus::Success) {
    return ExitStatus::Trouble;
  }
  return comparison.Same() ? ExitStatus::Success : ExitStatus::Failure;
}

ExitStatus MergeCommand(const Terminal& terminal, const fs::path& base, const fs::path& ours,
                        const fs::path& theirs, const fs::path& out, const FileKey& key) {
  // Each list is packed as it is read; no list's text is ever held whole.
  std::optional<PackedList> baseLines = LoadPacked(terminal, base, key);
  if (!baseLines) {
    return ExitStatus::Failure;
  }
  std::optional<PackedList> oursLines = LoadPacked(terminal, ours, key);
  if (!oursLines) {
    return ExitStatus::Failure;
  }
  std::optional<PackedList> theirsLines = LoadPacked(terminal, theirs, key);
  if (!theirsLines) {
    return ExitStatus::Failure;
  }
  // The lists are moved into the merge and must not be read afterwards; the messages below draw on
  // the result and the paths alone.
  const PackedMergeResult result =
      MergePackedLists(std::move(*baseLines), std::move(*oursLines), std::move(*theirsLines));
  if (result.unmergeable) {
    ReportUnmergeable(terminal, *result.unmergeable, base, ours, theirs);
    return ExitStatus::Failure;
  }
  if (!result.conflicts.empty()) {
    // Every conflict is reported before giving up, so one run shows all that has to be settled.
    for (const MergeConflict& conflict : result.conflicts) {
      Fail(terminal, "conflict: " + Describe(terminal, conflict));
    }
    return ExitStatus::Failure;
  }
  // Nothing has been written before this point, so ours is replaced only after the whole merge has
  // succeeded.
  return Save(terminal, out.empty() ? ours : out, result.merged, key);
}

}  // namespace devicesieve
