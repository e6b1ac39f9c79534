/*
 * Forks a child that runs a callable, after dropping root if need be, and brings the returned
 * string back through a pipe. The parent reads until the pipe closes, then collects the exit
 * status and puts a "<child" marker before the text if the child failed. Under root, the directory
 * changes owner before the fork and goes back to root after a successful run.
 */
#include "support/unprivileged.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tavro::test {
namespace {

// The user and group of "nobody", or the usual numbers where the system has no such entry.
void UnprivilegedIds(uid_t& uid, gid_t& gid) {
  uid = 65534;
  gid = 65534;
  if (const passwd* entry = getpwnam("nobody")) {
    uid = entry->pw_uid;
    gid = entry->pw_gid;
  }
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop goes on from where the last one ended.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string AsUnprivilegedUser(const std::filesystem::path& dir, const std::function<std::string()>& body) {
  const bool root = geteuid() == 0;
  uid_t uid = 0;
  gid_t gid = 0;
  UnprivilegedIds(uid, gid);
  if (root) {
    if (::chown(dir.c_str(), uid, gid) != 0) return "<child not started: cannot hand the directory over>";
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error))
      if (::lchown(entry.path().c_str(), uid, gid) != 0)
        return "<child not started: cannot hand a file over>";
  }
  int channel[2];
  if (::pipe(channel) != 0) return "<child not started: no pipe>";
  // Emptied before the fork, or the child would inherit pending output and could print it a second
  // time.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return "<child not started: fork failed>";
  if (child == 0) {
    ::close(channel[0]);
    // The user goes last: once setuid has given up root, the groups could no longer be changed.
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      WriteAll(channel[1], "<child could not drop to an unprivileged user>");
      _exit(3);
    }
    const std::string text = body();
    // _exit skips the atexit hooks and static destructors inherited from the parent.
    _exit(WriteAll(channel[1], text) ? 0 : 4);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    // Reading comes before waitpid, since a child with more text than the pipe holds blocks until
    // it is read.
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "<child ended by signal " + std::to_string(WTERMSIG(status)) + "> " + text;
  if (WEXITSTATUS(status) != 0) return "<child failed> " + text;
  if (root) {
    // Back to root's, so that the directory's owner can remove it as before.
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error))
      static_cast<void>(::lchown(entry.path().c_str(), 0, 0));
    static_cast<void>(::chown(dir.c_str(), 0, 0));
  }
  return text;
}

}  // namespace tavro::test
