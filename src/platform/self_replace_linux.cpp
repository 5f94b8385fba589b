#include "platform/self_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tallyglass::platform {
namespace {

std::unexpected<Error> SystemError(int err) { return Fail(std::strerror(err)); }

Result<void> WriteNewFile(const std::filesystem::path& file, std::string_view bytes) {
  // Executable, since it is started right after the swap.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return SystemError(errno);
  // A partial file left by an earlier attempt keeps its old mode unless we set it.
  if (::fchmod(fd, 0755) != 0) {
    int err = errno;
    ::close(fd);
    return SystemError(err);
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return SystemError(err);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // On disk before the rename makes it the program, so a crash cannot leave a truncated one.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return SystemError(err);
  }
  if (::close(fd) != 0) return SystemError(errno);
  return {};
}

}  // namespace

Result<std::filesystem::path> RunningExecutable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail(ec.message());
  return path;
}

Result<void> ReplaceExecutable(const std::filesystem::path& target, std::string_view bytes) {
  auto new_file = NewFileFor(target);
  auto old_file = OldFileFor(target);
  if (auto r = WriteNewFile(new_file, bytes); !r) return r;
  ::unlink(old_file.c_str());  // left by an earlier update; failing here changes nothing
  if (::rename(target.c_str(), old_file.c_str()) != 0) return SystemError(errno);
  if (::rename(new_file.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::rename(old_file.c_str(), target.c_str());
    return SystemError(err);
  }
  ::unlink(old_file.c_str());
  return {};
}

Result<void> StartDetached(const std::filesystem::path& path) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The caller may be a thread that blocks or ignores signals (the dev host blocks SIGINT and
  // SIGTERM in all its threads to take them on one); the new program must start with neither,
  // or it could not be stopped.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string program = path.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return SystemError(rc);
  return {};
}

bool EndReplacedProcess(std::chrono::milliseconds) { return false; }

void ExitNow(int status) { std::_Exit(status); }

bool ServeExitGuard(const std::vector<std::string>&, std::chrono::milliseconds) { return false; }

}  // namespace tallyglass::platform
