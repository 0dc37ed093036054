/*
 * Gives tests a throwaway folder and temporary changes of working directory or folder rights, each
 * undone by a destructor. ScratchDir makes a unique folder and deletes its tree at the end. An
 * UnwritableFolder placed inside a ScratchDir must be declared after it, so that it is destroyed
 * first and the tree can be removed.
 */
#include "support/scratch_dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace mirovex::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mirovex-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder");
  path_ = name.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A folder left at 0555 would keep its entries from being removed, so owner rights come back
  // first; errors are dropped because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::MakeFolder(const std::string& name) const {
  const std::string folder = *this / name;
  std::filesystem::create_directories(folder);
  return folder;
}

std::string ScratchDir::Write(const std::string& relative, const std::string& contents) const {
  const std::filesystem::path target = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + target.string());
  return target.string();
}

WorkingDirectoryGuard::WorkingDirectoryGuard(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

WorkingDirectoryGuard::~WorkingDirectoryGuard() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

namespace {

// Sets or clears the immutable flag of a folder; false when the file system refuses.
bool SetImmutable(const std::string& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // Starts from the flags just read, so the folder's other attributes are kept.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

UnwritableFolder::UnwritableFolder(std::string folder) : folder_(std::move(folder)) {
  ::chmod(folder_.c_str(), 0555);
  // Comes after chmod, which an immutable folder refuses; the destructor clears the flag before
  // its chmod for the same reason.
  if (::geteuid() == 0) immutable_ = SetImmutable(folder_, true);
  ok_ = ::access(folder_.c_str(), W_OK) != 0;
}

UnwritableFolder::~UnwritableFolder() {
  if (immutable_) SetImmutable(folder_, false);
  ::chmod(folder_.c_str(), 0755);
}

}  // namespace mirovex::testing
