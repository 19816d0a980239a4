// Recovery files for a set of pieces, readable by any tool of the format:
// NAME.par2 (what the pieces should be) and NAME.volXX+YY.par2 (the
// recovery slices), written beside the pieces, and the reading, checking
// and rebuilding of lost or damaged pieces from them. Nothing here talks to
// the user: every call gives back what happened and to which file, and the
// caller words it.
#ifndef MORCEL_ENGINE_RECOVERY_H
#define MORCEL_ENGINE_RECOVERY_H

#include "files.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace recovery {

// The engine's owner of a descriptor (files.h), by the name the callers
// of the recovery files know.
using Fd = Descriptor;

enum class Outcome {
  done,
  stopped,         // the stop flag was raised
  bad_request,     // no pieces, a piece of no byte, sizes not those of a set, k not 1 to the pieces' count
  no_memory,
  cannot_read,     // file, error: a piece or a recovery file
  cannot_write,    // file, error: a recovery file or a rebuilt piece
  exists,          // file: a recovery file of that name is already there
  changed,         // file: a piece changed while it was read
  no_index,        // no intact description of the set in NAME.par2 or its volumes
  too_few,         // fewer intact recovery slices than slices to rebuild
  not_rebuilt,     // file: the rebuilt data does not match the sum the set gives
};

struct Result {
  Outcome outcome = Outcome::done;
  std::string file;  // the file concerned, when there is one
  int error = 0;     // errno, when the system refused
  bool ok() const { return outcome == Outcome::done; }
};

// What the caller sees of a long run, from the calling thread only: the
// fraction done, now and then; and a flag it may raise to stop.
struct Progress {
  std::function<void(double)> report;
  const std::atomic<bool> *stop = nullptr;
};

struct Piece {
  std::string name;
  uint64_t size = 0;
  // Open for reading when the piece has no name in the folder yet (a
  // set's first piece, which is named last): read through it instead.
  int fd = -1;
};

// The names of the recovery files for k slices of the set: the index first,
// then the volumes (exponents from 0, each volume twice the one before).
std::vector<std::string> recovery_names(const std::string &set_name, uint32_t k);

// The recovery files of the set in the folder, whoever wrote them: its
// index NAME.par2 when there is one, then every NAME.vol<digits>+<digits>.par2
// in name order.
std::vector<std::string> find_recovery_files(int dir, const std::string &set_name);

// Writes the recovery files of the pieces (in the folder dir, their order
// is the set's) so that any k of them can be rebuilt: one slice a piece,
// the size of the first rounded up to 4 bytes. Every file is written under
// a hidden name, flushed, and only then named; when anything fails, none
// is left, hidden or named.
Result write_recovery(int dir, const std::string &set_name, const std::vector<Piece> &pieces,
                      uint32_t k, const Progress &progress = {});

// A file of a set as read from its recovery files, and what was found of it.
struct SetFile {
  std::string name;
  uint8_t md5[16] = {};
  uint8_t md5_16k[16] = {};
  uint64_t size = 0;
  uint32_t first_slice = 0;   // its first slice's place among all the set's
  uint32_t slices = 0;        // ceil(size / slice size)
  bool present = false;       // a file of that name is in the folder
  bool intact = false;        // it has the size and the sum it should
  std::vector<uint8_t> slice_ok;  // each slice found intact in place
  bool has_checksums = false;
  std::vector<uint8_t> slice_md5;   // 16 bytes a slice
  std::vector<uint32_t> slice_crc;
};

struct RecoverySlice {
  uint32_t exponent = 0;
  std::string file;
  uint64_t offset = 0;  // of its data in that file
};

struct SetState {
  uint64_t slice_size = 0;
  std::vector<SetFile> files;            // the set's order
  std::vector<RecoverySlice> recovery;   // intact ones, each exponent once
  uint32_t slices_needed = 0;            // lost or damaged input slices
  uint32_t slices_available() const { return static_cast<uint32_t>(recovery.size()); }
  // The files to rebuild, by their place in files.
  std::vector<size_t> damaged() const;
};

// Reads NAME.par2 and every NAME.*.par2 of the folder (damaged packets are
// passed over), then checks each file of the set in the folder.
Result check_set(int dir, const std::string &set_name, SetState &state,
                 const Progress &progress = {});

// Writes the whole data of each damaged file (its place in state.files and
// a descriptor open for writing, empty or not) from the intact slices and
// the recovery slices, and checks it against the file's sum. With fewer
// recovery slices than needed, gives too_few and writes nothing.
struct Target {
  size_t file = 0;
  int fd = -1;
};
Result repair(int dir, const SetState &state, const std::vector<Target> &targets,
              const Progress &progress = {});

}  // namespace recovery

#endif
