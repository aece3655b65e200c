/* A loaded library whose thread-local variable holds a heap block. Its
   thread-local block is small, so the C library allocates it with malloc,
   where it may start 16 bytes into a page. */
#include <stdint.h>
#include <stdlib.h>

static __thread void *held;

/* Page offset of this thread's block, after giving the thread its block. */
uintptr_t nv_hold_block(void) {
  held = malloc(100);
  return (uintptr_t)&held % 4096;
}
