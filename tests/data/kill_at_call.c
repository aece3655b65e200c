/* Preloaded into a program to kill it as a power cut or kill -9 would, at
   one step of its saves: the program is killed just before its N-th call
   (N from NV_KILL_AT, counted from 1) of the calls that move a save on:
   fchmod, fsync, link, rename and unlink. Each call counted is appended, by
   name, to the file NV_KILL_LOG when that is set. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int calls;

static void step(const char* name) {
  const char* log = getenv("NV_KILL_LOG");
  if (log) {
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ssize_t ignored = write(fd, name, strlen(name));
      ignored = write(fd, "\n", 1);
      (void)ignored;
      close(fd);
    }
  }
  const char* at = getenv("NV_KILL_AT");
  if (at && ++calls == atoi(at)) raise(SIGKILL);
}

#define NEXT(type, name, args) ((type(*) args)dlsym(RTLD_NEXT, name))

int fchmod(int fd, mode_t mode) {
  step("fchmod");
  return NEXT(int, "fchmod", (int, mode_t))(fd, mode);
}

int fsync(int fd) {
  step("fsync");
  return NEXT(int, "fsync", (int))(fd);
}

int link(const char* from, const char* to) {
  step("link");
  return NEXT(int, "link", (const char*, const char*))(from, to);
}

int rename(const char* from, const char* to) {
  step("rename");
  return NEXT(int, "rename", (const char*, const char*))(from, to);
}

int unlink(const char* path) {
  step("unlink");
  return NEXT(int, "unlink", (const char*))(path);
}
