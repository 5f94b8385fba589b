// Starts a windowed program and reports, as one line of JSON, the milliseconds from process start
// until its top-level window titled TITLE is mapped (the programs measured show their window on
// the first completed load), and the resident memory of its whole process tree two seconds
// later. Then stops it with SIGTERM. Built and run by startup.sh.
//   startup_probe TITLE DIR PROGRAM [ARGS...]
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

bool Mapped(Display* d, const char* title) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned int n = 0;
  bool found = false;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return false;
  for (unsigned int i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (std::strcmp(name, title) == 0) {
        XWindowAttributes a;
        found = XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable;
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

struct Memory {
  long rss = 0, pss = 0;
  // VmRSS split by WebKit's helper processes; "ui" is the started program and anything else.
  long ui_rss = 0, web_rss = 0, net_rss = 0;
};

// Kilobytes of VmRSS and Pss summed over pid and all its descendants.
Memory TreeMemory(pid_t root) {
  std::map<pid_t, pid_t> parent;
  DIR* proc = opendir("/proc");
  for (dirent* e; (e = readdir(proc));) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[pid] = ppid;
  }
  closedir(proc);
  std::set<pid_t> tree = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : parent) {
      if (tree.count(ppid) && tree.insert(pid).second) grew = true;
    }
  }
  Memory m;
  for (pid_t pid : tree) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string name;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) name = line;
      if (line.rfind("VmRSS:", 0) == 0) {
        long kb = std::atol(line.c_str() + 6);
        m.rss += kb;
        // Name comes first in status and is cut to 15 characters.
        if (name.find("WebKitWebProces") != std::string::npos) {
          m.web_rss += kb;
        } else if (name.find("WebKitNetworkPr") != std::string::npos) {
          m.net_rss += kb;
        } else {
          m.ui_rss += kb;
        }
      }
    }
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Pss:", 0) == 0) m.pss += std::atol(line.c_str() + 4);
    }
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: startup_probe TITLE DIR PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  // Windows come and go while the tree is listed; Xlib's default handler would exit on that.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (!d) {
    std::fprintf(stderr, "startup_probe: no display\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(argv[2]) != 0) _exit(127);
    // Our standard output carries only the measurement: the program's own lines (its log, its
    // warnings) go nowhere.
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(127);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  double shown_ms = -1;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    if (Mapped(d, argv[1])) {
      shown_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Memory m = TreeMemory(pid);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf(
      "{\"shown_ms\": %.1f, \"rss_mib\": %.1f, \"pss_mib\": %.1f, \"ui_rss_mib\": %.1f, "
      "\"web_rss_mib\": %.1f, \"net_rss_mib\": %.1f}\n",
      shown_ms, m.rss / 1024.0, m.pss / 1024.0, m.ui_rss / 1024.0, m.web_rss / 1024.0,
      m.net_rss / 1024.0);
  XCloseDisplay(d);
  return shown_ms < 0 ? 1 : 0;
}
