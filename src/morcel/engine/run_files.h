// The files one split or join writes, from the first one it creates to its
// commit. Whatever was not committed when the holder goes (a failure, a
// cancel, a stop signal) is removed: this run's pieces and temporary
// files, and nothing else. A file that must appear only once it is whole
// (piece 1 of a set, the checksum file, the rebuilt file) is written
// unnamed where the file system allows it, or else under a hidden
// temporary name, and gets its name with place(). Every name is one in the
// run's folder, reached through its descriptor.
#ifndef RUN_FILES_H
#define RUN_FILES_H

#include "files.h"
#include "workers.h"

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class RunFiles {
public:
  // The files go in the folder held by the descriptor folder, which
  // outlives the run, with the permissions mode less the umask.
  RunFiles(int folder, mode_t mode);
  ~RunFiles();
  RunFiles(const RunFiles &) = delete;
  RunFiles &operator=(const RunFiles &) = delete;

  // Creates name for writing, where nothing may sit: null (errno) when
  // something does, or it cannot be made.
  FILE *create(const std::string &name);
  // Creates the file that will be name once it is whole, under no name or
  // a hidden one in the folder. Null (errno) when it cannot be made.
  FILE *create_unplaced(const std::string &name);
  // Gives the file created for name its name: over whatever sits there
  // when replace, else only where nothing does. False (errno) on failure.
  bool place(const std::string &name, bool replace);
  // The folder the run's files go in.
  int folder() const { return folder_; }
  // The descriptor kept for the file created for name and not yet placed,
  // open for reading and writing; -1 when there is none.
  int unplaced_fd(const std::string &name);
  // Files of the folder that another writer made for this run (the
  // recovery files of a set): removed with the run's own unless it is
  // committed. The room is taken first, so that noting them cannot fail
  // once they are made.
  void reserve_made(size_t more) { made_.reserve(made_.size() + more); }
  void note_made(std::string &&name) { made_.push_back(std::move(name)); }
  // Flushes the folder's names to the disk, after the places.
  bool sync_folder();
  // Everything written stays as it is.
  void commit();
  // Removes everything this run made, once its workers are stopped.
  void discard();

  // Hashing and flushing beside the copy; stopped before anything is
  // removed, since their jobs read this run's files.
  Workers workers;

private:
  struct Unplaced {
    std::string name;  // the name it is to have
    Descriptor fd;     // kept open: an unnamed file lives only through it
    std::string temp;  // its hidden name, empty while it has none
  };
  Unplaced *unplaced(const std::string &name);
  void finish(bool remove_made);

  int folder_;
  mode_t mode_;
  std::vector<std::string> made_;  // the names this run gave files
  std::vector<Unplaced> unplaced_;
  bool committed_ = false;
};

// What the workers find for a run, and the run whose workers find it. The
// run is the last member, so that it goes first: its workers are stopped
// before the findings they write into are freed.
template <class Findings> struct CheckedRun {
  template <class... Arguments>
  CheckedRun(int folder, mode_t mode, Arguments &&...arguments)
      : found(std::forward<Arguments>(arguments)...), run(folder, mode)
  {
  }
  Findings found;
  RunFiles run;
};

// The run in progress, if any: a stop signal removes its files.
extern RunFiles *current_run;

// Makes an unnamed file in a folder held open (O_TMPFILE), with the
// permissions mode less the umask: the descriptor, or -1 where the file
// system cannot (FAT). The program's own hook (hooks.h).
int open_tmpfile(int folder, mode_t mode);

// Hidden temporary files of runs that were killed: removes every one in
// the folder held open that no running program holds.
void remove_leftovers(int folder);

#endif
