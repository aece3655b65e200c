// Reading a large piece of a file into fresh memory.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Reads n bytes at offset of the open file fd into `into` and gives how many
// of them, from the first, arrived without a gap: fewer than n only at the
// end of the file or on a read error. The bytes are read in `parts` pieces
// of whole huge pages, the first on the caller's thread and the others at
// the same time on threads of the program's thread cache (on the caller's
// when none can be had).
size_t read_in_parts(int fd, void* into, size_t n, off_t offset, int parts);

// The parts for n bytes of fresh memory, whose first touch (the system
// zeroing it) costs about as much as the copy: one per 4 MiB, at most four,
// and no more than the CPUs other processes leave free.
int read_parts_for(size_t n);
