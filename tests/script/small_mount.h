// A real small or read-only file system at a folder, for the failures a full
// disk or a read-only folder give: a tmpfs mounted in a mount namespace of
// this process's own (so that nothing outside sees it, and nothing stays
// mounted should the test die). Mounting needs root; a test that is not
// root skips. Programs this process starts see the mount too.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

class small_mount {
 public:
  // A tmpfs of `bytes` at folder (made when missing); read_only mounts it
  // so after files have been put in by `fill`.
  template <class Fill>
  small_mount(const std::filesystem::path& folder, long bytes, bool read_only, Fill fill) : folder_(folder) {
    std::filesystem::create_directories(folder);
    if (::geteuid() != 0) return;
    static const bool own_namespace =
        ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!own_namespace) return;
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) return;
    mounted_ = true;
    fill();
    if (read_only && ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, size.c_str()) != 0) {
      ADD_FAILURE() << "the tmpfs at " << folder << " could not be made read-only";
    }
  }
  ~small_mount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  small_mount(const small_mount&) = delete;
  small_mount& operator=(const small_mount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

#define NV_NEED_MOUNT(m) \
  if (!(m).mounted()) GTEST_SKIP() << "mounting a small file system needs root"
