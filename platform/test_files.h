// The test back end's faults on files: a host that refuses a call, or a disk that fills up
// or cannot be read any further, at exactly the moment a test chooses.
#pragma once

#include <cstdint>

namespace platform {

// The kinds of call that can be made to fail.
enum class FileCall : uint8_t {
  kCreate,  // creating a file: CreateFile, CreateNewFile, a replacement's new file
  kRename,  // RenameFile, RenameReplacing, putting a replacement in place or back
  kOpen,    // OpenFile
  kCommit,  // CommitFile and a replacement's flush to disk
  kCount,
};

namespace test {

// The nth call of that kind from now on (1: the next one) fails, as the host would refuse
// it; 0 takes the fault back. One fault per kind is pending at a time.
void FailFileCall(FileCall call, int nth);

// From now on reads of files come back short once this many more bytes were read (-1: no
// limit); the same for writes, as on a full disk. CopyFileBytes counts against both.
void LimitFileReads(int64_t bytes);
void LimitFileWrites(int64_t bytes);

}  // namespace test
}  // namespace platform
