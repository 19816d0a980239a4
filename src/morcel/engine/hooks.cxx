// The program's own ways, as the hooks start.
#include "hooks.h"

#include "copy.h"
#include "files.h"
#include "run_files.h"

#include <unistd.h>

// The program's own ways: tests and the benchmark put theirs in place.
Hooks hooks = {
    share_blocks, pipe_copy,     range_copy,    open_tmpfile,
    fsync,        name_max_of,   free_space_of, file_system_of,
    true,
    INT64_C(1) << 20,   // pieces of 1 MiB and more side by side,
    INT64_C(64) << 20,  // once each way has copied 64 MiB
    false,
};
