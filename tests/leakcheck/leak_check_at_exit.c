/* Starts threads that each hold a heap block in a loaded library's
   thread-local variable and then wait, and ends the process while they
   still wait, so that the leak checker runs with them alive. Arguments: the
   library, the number of threads, and 1 to also drop one block of 77 bytes
   (which the checker must report). */
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uintptr_t (*hold_block)(void);
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int started, at_offset_16;

static void *run(void *arg) {
  (void)arg;
  uintptr_t offset = hold_block();
  pthread_mutex_lock(&lock);
  ++started;
  if (offset == 16)
    ++at_offset_16;
  pthread_cond_broadcast(&changed);
  /* Wait for ever: the process ends around this thread. */
  for (;;)
    pthread_cond_wait(&changed, &lock);
  return NULL;
}

static void drop_a_block(void) {
  void *volatile lost = malloc(77);
  memset(lost, 1, 77);
  lost = NULL;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s LIBRARY THREADS DROP\n", argv[0]);
    return 2;
  }
  void *library = dlopen(argv[1], RTLD_NOW);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  *(void **)&hold_block = dlsym(library, "nv_hold_block");
  if (!hold_block) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  int threads = atoi(argv[2]);
  for (int i = 0; i < threads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, run, NULL) != 0) {
      fprintf(stderr, "cannot start thread %d\n", i);
      return 2;
    }
    pthread_detach(thread);
  }
  pthread_mutex_lock(&lock);
  while (started < threads)
    pthread_cond_wait(&changed, &lock);
  printf("%d threads, %d blocks 16 bytes into a page\n", started, at_offset_16);
  fflush(stdout);
  int shown = at_offset_16 > 0;
  pthread_mutex_unlock(&lock);
  /* Without such a block the case this check is for never arose. */
  if (!shown) {
    fprintf(stderr, "no thread-local block started 16 bytes into a page\n");
    return 3;
  }
  if (atoi(argv[3]))
    drop_a_block();
  return 0;
}
