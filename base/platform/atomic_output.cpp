#include "platform/atomic_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/file_units.hpp"

namespace tavro::platform {
namespace {

bool g_namedTemporariesOnly = false;

// ---------------------------------------------------------------------------------------------------------
// Removing named temporary files when a signal ends the process
// ---------------------------------------------------------------------------------------------------------

// The handler may only make async-signal-safe calls (getpid, unlink, sigaction, raise), so the names live in
// fixed slots; several outputs may be open at once (a report writes two files, a program several HDF5
// files). Each slot remembers the process that made it: a forked child inherits the slots and must not
// remove its parent's files.
struct CleanupSlot {
  char path[PATH_MAX];
  volatile std::sig_atomic_t armed;
  pid_t owner;
};
constexpr int kCleanupSlots = 16;
CleanupSlot g_slots[kCleanupSlots] = {};
int g_armedSlots = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
constexpr std::size_t kSignalCount = std::size(kCleanupSignals);
struct sigaction g_previousActions[kSignalCount];
bool g_installed[kSignalCount] = {};

void RemoveOnSignal(int signalNumber) {
  const pid_t self = getpid();
  for (CleanupSlot& slot : g_slots) {
    if (slot.armed != 0 && slot.owner == self) ::unlink(slot.path);
    slot.armed = 0;
  }
  // The signal then does what it would have done: its default action ends the process with that signal.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  raise(signalNumber);
}

// Takes the signals whose action is still the default one (which would end the process and leave the file):
// an ignored signal stays ignored (nohup, trap '' INT), and a handler the caller set is left in charge.
void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = RemoveOnSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t k = 0; k < kSignalCount; ++k) {
    struct sigaction current {};
    g_installed[k] = false;
    if (sigaction(kCleanupSignals[k], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    g_installed[k] = sigaction(kCleanupSignals[k], &action, &g_previousActions[k]) == 0;
  }
}

void RestoreHandlers() {
  for (std::size_t k = 0; k < kSignalCount; ++k) {
    if (g_installed[k]) sigaction(kCleanupSignals[k], &g_previousActions[k], nullptr);
    g_installed[k] = false;
  }
}

// The slot now guarding `path`, or -1 when every slot is taken (the file is then removed by its owner only).
int ArmCleanup(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;  // cannot happen: the file system took the name
  for (int k = 0; k < kCleanupSlots; ++k) {
    CleanupSlot& slot = g_slots[k];
    if (slot.armed != 0 && slot.owner == getpid()) continue;
    slot.armed = 0;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.owner = getpid();
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is complete before the slot counts
    slot.armed = 1;
    if (g_armedSlots++ == 0) InstallHandlers();
    return k;
  }
  return -1;
}

void DisarmCleanup(int& slot) {
  if (slot < 0) return;
  g_slots[slot].armed = 0;
  slot = -1;
  if (--g_armedSlots == 0) RestoreHandlers();
}

// ---------------------------------------------------------------------------------------------------------
// File steps
// ---------------------------------------------------------------------------------------------------------

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A new named temporary file beside `path`: "<path>.tmp-XXXXXX", or, where the target's own name is close to
// the file-system limit, a short hidden name in its directory. Created with the owner's read and write
// permission only (mkstemp's), which the finished file trades for the target's. Its name goes into `name`
// (cleared on failure); returns the descriptor, or -1 with errno set.
int MakeTemporaryBeside(const std::string& path, std::string& name) {
  name = path + ".tmp-XXXXXX";
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0 && errno == ENAMETOOLONG) {
    name = DirectoryOf(path) + ".tavro-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
  }
  if (fd < 0) {
    const int error = errno;
    name.clear();
    errno = error;
  }
  return fd;
}

// Gives the file `source` the name `destination`. With `replace`, an existing `destination` is replaced in
// one step. Without it an existing `destination` is never touched: the call fails with EEXIST, also when it
// appears while the call runs (on file systems without hard links or RENAME_NOREPLACE the last check and the
// rename are two steps).
bool MoveNamed(const std::string& source, const std::string& destination, bool replace, int& error) {
  error = 0;
  if (replace) {
    if (std::rename(source.c_str(), destination.c_str()) == 0) return true;
    error = errno;
    return false;
  }
  // A hard link fails when the name exists, atomically; the source name is then dropped.
  if (::link(source.c_str(), destination.c_str()) == 0) {
    ::unlink(source.c_str());
    return true;
  }
  error = errno;
  if (error == EEXIST) return false;
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS)
    return false;
  // No hard links on this file system (FAT, some network mounts): ask the kernel for a rename that refuses to
  // replace.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  error = errno;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EOPNOTSUPP) return false;
  // Neither is available: check, then rename. Another process could create the name in between; nothing
  // better is possible there.
  if (FileExists(destination)) {
    error = EEXIST;
    return false;
  }
  if (std::rename(source.c_str(), destination.c_str()) == 0) return true;
  error = errno;
  return false;
}

// Gives the unnamed file open on `fd` the name `name` (fails with EEXIST when the name exists).
bool LinkUnnamed(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  // Without /proc, a process that may read any file (root) can still link the descriptor itself.
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// The rename is in the directory's data: synced too, so that the new name is there after a crash. Some file
// systems cannot sync a directory; the file itself is on disk either way, so that is not a failure.
void SyncDirectoryOf(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string WriteFailureReason(std::string_view name, int error) {
  if (error == kReadOnlyTarget) return "it is read-only";
  // Writing into a FIFO that nobody reads would hold the run forever, so the open does not wait.
  if (error == ENXIO && IsSpecialFile(ResolveWriteTarget(name)))
    return "it is a pipe that no process has open for reading";
  return std::strerror(error > 0 ? error : EIO);
}

std::string CannotWriteText(std::string_view name, int error) {
  std::string line = "Cannot write ";
  line.append(name);
  line += ": ";
  line += WriteFailureReason(name, error);
  return line;
}

void UseNamedTemporaryFilesForTesting(bool named) { g_namedTemporariesOnly = named; }

bool IsReadOnlyFile(std::string_view name) {
  const std::string path(name);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (::access(path.c_str(), W_OK) != 0) return errno == EACCES || errno == EROFS;
  return (info.st_mode & 0222) == 0;
}

void IgnoreFileSizeSignal() {
  struct sigaction current {};
  if (sigaction(SIGXFSZ, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

AtomicOutput::~AtomicOutput() { Discard(); }

void AtomicOutput::ForgetTemporary() {
  DisarmCleanup(m_slot);
  m_temporary.clear();
}

void AtomicOutput::Discard() {
  if (m_unit >= 0 && IsUnitOpen(m_unit)) CloseUnit(m_unit);
  m_unit = -1;
  if (m_fd >= 0) ::close(m_fd);  // an unnamed file goes with its last descriptor
  m_fd = -1;
  if (!m_temporary.empty() && !m_direct) ::unlink(m_temporary.c_str());
  ForgetTemporary();
  m_direct = false;
  m_finished = false;
}

// The checks every output starts with; `error` says why the target is refused.
bool AtomicOutput::Prepare(std::string_view target, int& error) {
  error = 0;
  if (m_unit >= 0 || m_fd >= 0 || !m_temporary.empty()) {
    error = EBUSY;
    return false;
  }
  if (target.empty()) {
    error = ENOENT;
    return false;
  }
  if (target.find('\0') != std::string_view::npos) {
    error = EINVAL;  // a name the system would read only up to the NUL
    return false;
  }
  m_target = ResolveWriteTarget(target);
  m_finished = false;
  m_direct = IsSpecialFile(m_target);
  // Renaming over a file ignores its mode: a file its owner made read-only is refused, as other tools refuse
  // it, instead of being replaced.
  if (IsReadOnlyFile(m_target)) {
    error = kReadOnlyTarget;
    return false;
  }
  // A directory of that name would only refuse the file at the very end, when it takes its name.
  if (IsDirectory(m_target)) {
    error = EISDIR;
    return false;
  }
  return true;
}

bool AtomicOutput::Open(int unit, std::string_view target, int& error) {
  if (unit < 0 || IsUnitOpen(unit)) {
    error = EBADF;
    return false;
  }
  if (!Prepare(target, error)) return false;
  if (m_direct) {
    errno = 0;
    if (!OpenUnit(unit, m_target, OpenMode::WriteReplace)) {
      error = errno != 0 ? errno : EIO;
      m_direct = false;
      return false;
    }
    m_temporary = m_target;
    m_unit = unit;
    return true;
  }

  int fd = -1;
  const std::string directory = DirectoryOf(m_target);
  if (!g_namedTemporariesOnly) {
    fd = ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Without O_TMPFILE on this file system (or kernel) the named file below takes over; a directory that is
    // missing or may not be written into fails either way.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) {
      error = errno;
      return false;
    }
    // Linking it into place needs /proc (or root); without it the named file is the safer choice.
    if (fd >= 0 && ::access("/proc/self/fd", X_OK) != 0 && ::geteuid() != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd >= 0) {
    m_fd = ::dup(fd);
    if (m_fd < 0) {
      error = errno;
      ::close(fd);
      return false;
    }
  } else {
    fd = MakeTemporaryBeside(m_target, m_temporary);
    if (fd < 0) {
      error = errno;
      return false;
    }
    m_slot = ArmCleanup(m_temporary);
  }
  if (!AdoptWriteDescriptor(unit, fd, m_temporary.empty() ? m_target : m_temporary, error)) {
    ::close(fd);
    Discard();
    return false;
  }
  m_unit = unit;
  return true;
}

bool AtomicOutput::OpenNamed(std::string_view target, int& error) {
  if (!Prepare(target, error)) return false;
  if (m_direct) {
    m_temporary = m_target;
    return true;
  }
  const int fd = MakeTemporaryBeside(m_target, m_temporary);
  if (fd < 0) {
    error = errno;
    return false;
  }
  m_slot = ArmCleanup(m_temporary);
  ::close(fd);
  return true;
}

// Links the unnamed file to a fresh name beside the target: the name the library writes through, or the
// last step before the rename over the target.
bool AtomicOutput::NameUnnamed(int& error) {
  std::string base = m_target + ".tmp-";
  bool shortened = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = base + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    if (LinkUnnamed(m_fd, name)) {
      m_temporary = name;
      m_slot = ArmCleanup(m_temporary);
      ::close(m_fd);
      m_fd = -1;
      return true;
    }
    error = errno;
    if (error == ENAMETOOLONG && !shortened) {
      // The target's own name is close to the file-system limit: a short hidden name beside it.
      shortened = true;
      base = DirectoryOf(m_target) + ".tavro-";
      attempt = -1;
      continue;
    }
    if (error != EEXIST) return false;
  }
  return false;
}

bool AtomicOutput::CloseWrittenUnit(int& error) {
  const int unit = m_unit;
  // A device or a pipe cannot be synced; what was written is handed over when the unit closes.
  bool done = m_direct ? FlushUnit(unit, error) : SyncUnit(unit, error);
  m_unit = -1;
  if (!CloseUnit(unit) && done) {
    error = errno != 0 ? errno : EIO;
    done = false;
  }
  return done;
}

bool AtomicOutput::ReleaseUnit(int& error) {
  error = 0;
  if (m_unit < 0) {
    error = EBADF;
    return false;
  }
  bool done = CloseWrittenUnit(error);
  if (done && m_fd >= 0) done = NameUnnamed(error);
  if (!done) Discard();
  return done;
}

bool AtomicOutput::Finish(int& error) {
  error = 0;
  if (m_unit >= 0) {
    if (!CloseWrittenUnit(error)) {
      Discard();
      return false;
    }
    m_finished = true;
    return true;
  }
  if (m_temporary.empty()) {
    error = EBADF;
    return false;
  }
  if (!m_direct) {
    // Written by another library through the name: on disk before it takes the target's name, so that a
    // crash cannot leave an empty file under that name.
    const int fd = ::open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      error = errno;
      if (fd >= 0) ::close(fd);
      Discard();
      return false;
    }
    ::close(fd);
  }
  m_finished = true;
  return true;
}

// The finished file looks like a file written in place: the mode, owner and group of the file it replaces
// (the owner only where the process may give it, as root may), or the mode a new file gets under the umask.
void AtomicOutput::ApplyTargetMode(int fd) const {
  struct stat info {};
  mode_t mode = 0;
  if (stat(m_target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    // chown before chmod: a change of owner clears the set-user-ID and set-group-ID bits.
    if (fd >= 0) {
      if (::fchown(fd, info.st_uid, info.st_gid) != 0)
        static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), info.st_gid));
    } else if (::chown(m_temporary.c_str(), info.st_uid, info.st_gid) != 0) {
      static_cast<void>(::chown(m_temporary.c_str(), static_cast<uid_t>(-1), info.st_gid));
    }
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = static_cast<mode_t>(0666 & ~mask);
  }
  if (fd >= 0)
    ::fchmod(fd, mode);
  else
    ::chmod(m_temporary.c_str(), mode);
}

bool AtomicOutput::Publish(bool replace, int& error) {
  error = 0;
  if (!m_finished || (m_fd < 0 && m_temporary.empty())) {
    error = EBADF;
    return false;
  }
  if (m_direct) {
    // Written in place: nothing to rename.
    m_temporary.clear();
    m_direct = false;
    m_finished = false;
    return true;
  }
  ApplyTargetMode(m_fd);
  bool done = false;
  if (m_fd >= 0 && !replace) {
    // The link refuses an existing name atomically.
    done = LinkUnnamed(m_fd, m_target);
    if (!done) error = errno;
  } else {
    // An unnamed file that replaces the target gets a name beside it first; between the link and the
    // rename a signal must not leave that name behind, so it is guarded like any named temporary file.
    done = m_fd < 0 || NameUnnamed(error);
    if (done) done = MoveNamed(m_temporary, m_target, replace, error);
    if (done) ForgetTemporary();
  }
  if (done) SyncDirectoryOf(m_target);
  Discard();
  return done;
}

}  // namespace tavro::platform
