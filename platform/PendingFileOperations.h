// Moves and deletions put off until the next restart of the machine.
//
// A program that cannot remove a file now (its own program file, an update
// it just ran) records the operation; `vantrel-svc boot`, which stands for
// the machine's start-up, carries out every record in the order recorded
// and then empties the record. Paths are host paths, made absolute when
// recorded. The record is the file "pending-file-operations" under the
// machine root (format in PendingFileOperations.cpp), mode 0600, changed
// under an exclusive lock so that several processes can record at once.
//
// Thread contract: every call is safe from any thread and any process.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct PendingFileOperation {
  enum class Kind { kDelete, kMove };
  Kind kind = Kind::kDelete;
  std::string from;      // absolute host path
  std::string to;        // kMove only
  bool replace = false;  // kMove: an existing `to` is replaced
};

// The record file's host path.
std::string PendingFileOperationsPath();

// Appends one operation to the record; relative paths are taken from the
// current folder. False when a path is empty or the record cannot be
// written.
bool RecordPendingFileOperation(const PendingFileOperation& operation);

// The recorded operations in order; empty when there are none. False when
// the record exists but cannot be read.
bool ReadPendingFileOperations(std::vector<PendingFileOperation>* operations);

// The outcome of one operation carried out.
struct PendingFileOutcome {
  PendingFileOperation operation;
  bool done = false;    // a file already gone counts as done for a deletion
  std::string problem;  // why not, when not done
};

// Carries out every recorded operation in order and empties the record
// (an operation that fails is reported and dropped, as a start-up would).
// A deletion removes a file, or a folder when it is empty; a move renames,
// refusing to replace an existing target unless `replace` is set. Returns
// the outcomes in order; false when the record could not be read or
// emptied.
bool CarryOutPendingFileOperations(std::vector<PendingFileOutcome>* outcomes);

}  // namespace platform
