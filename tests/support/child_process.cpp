#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "support/temp_dir.h"

namespace tallyglass::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                           const std::map<std::string, std::optional<std::string>>& env,
                           Output output) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // As a shell starts it: this process ignores SIGPIPE (the HTTP library's doing), and an
    // ignored signal would stay ignored across exec.
    signal(SIGPIPE, SIG_DFL);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : env) {
      if (v)
        setenv(k.c_str(), v->c_str(), 1);
      else
        unsetenv(k.c_str());
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  if (output == Output::Closed) {
    close(fds[0]);
    return;
  }
  out_fd_ = fds[0];
  fcntl(out_fd_, F_SETFL, fcntl(out_fd_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (Running()) Stop(SIGKILL, std::chrono::seconds(10));
  if (out_fd_ >= 0) close(out_fd_);
}

void ChildProcess::ReadAvailable(int timeout_ms) {
  if (out_fd_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return;
  }
  pollfd p{out_fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buf[4096];
  for (ssize_t n; (n = read(out_fd_, buf, sizeof buf)) > 0;)
    out_.append(buf, static_cast<size_t>(n));
}

std::optional<std::string> ChildProcess::WaitForLine(const std::string& text,
                                                     std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    bool last_chance = std::chrono::steady_clock::now() >= deadline || !Running();
    ReadAvailable(last_chance ? 0 : 50);
    size_t at = out_.find(text);
    if (at != std::string::npos) {
      size_t begin = out_.rfind('\n', at);
      begin = begin == std::string::npos ? 0 : begin + 1;
      size_t end = out_.find('\n', at);
      if (end != std::string::npos || last_chance) {
        return out_.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      }
    }
    if (last_chance) return std::nullopt;
  }
}

bool ChildProcess::Running() {
  if (status_ || pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  return r == 0;
}

std::optional<int> ChildProcess::Stop(int signal, std::chrono::milliseconds timeout) {
  if (Running() && signal != 0) kill(pid_, signal);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running() && std::chrono::steady_clock::now() < deadline) ReadAvailable(20);
  ReadAvailable(0);
  return status_;
}

std::set<pid_t> Descendants(pid_t root, const std::string& comm) {
  std::map<pid_t, std::pair<pid_t, std::string>> procs;
  std::set<pid_t> zombies;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFile(entry.path() / "stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    pid_t ppid = std::atoi(stat.c_str() + close + 4);
    procs[std::stoi(name)] = {ppid, stat.substr(open + 1, close - open - 1)};
    if (stat[close + 2] == 'Z') zombies.insert(std::stoi(name));
  }
  std::set<pid_t> found;
  for (const auto& [pid, info] : procs) {
    if (info.second != comm || zombies.contains(pid)) continue;
    for (pid_t p = info.first; p > 1 && procs.contains(p); p = procs[p].first) {
      if (p == root) found.insert(pid);
    }
  }
  return found;
}

std::optional<pid_t> Descendant(pid_t root, const std::string& comm) {
  auto found = Descendants(root, comm);
  if (found.empty()) return std::nullopt;
  return *found.begin();
}

}  // namespace tallyglass::testing
