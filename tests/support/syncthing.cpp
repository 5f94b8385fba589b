#include "support/syncthing.h"

#include <signal.h>
#include <unistd.h>

#include <httplib.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tallyglass::testing {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The program on PATH, so that the test follows the system's package rather than a path of ours.
std::optional<std::string> FindSyncthing() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / "syncthing";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

std::string EscapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Replaces the text of the first <element>…</element> at or after `from`; false when there is
// none, so that a configuration layout this code does not know fails the test instead of
// leaving a setting that reaches the network as it was.
bool SetElement(std::string& xml, const std::string& element, const std::string& value,
                size_t from = 0) {
  const std::string open = "<" + element + ">", close = "</" + element + ">";
  size_t begin = xml.find(open, from);
  if (begin == std::string::npos) return false;
  begin += open.size();
  size_t end = xml.find(close, begin);
  if (end == std::string::npos) return false;
  xml.replace(begin, end - begin, EscapeXml(value));
  return true;
}

// Removes every <element>…</element> with the indentation before it; answers how many.
int RemoveElements(std::string& xml, const std::string& element) {
  const std::string open = "<" + element + ">", close = "</" + element + ">";
  int removed = 0;
  for (size_t at; (at = xml.find(open)) != std::string::npos; ++removed) {
    size_t end = xml.find(close, at);
    if (end == std::string::npos) break;
    size_t begin = at;
    while (begin > 0 && (xml[begin - 1] == ' ' || xml[begin - 1] == '\t')) --begin;
    if (begin > 0 && xml[begin - 1] == '\n') --begin;
    xml.erase(begin, end + close.size() - begin);
  }
  return removed;
}

// The number after `prefix` in the log, e.g. the port in "TCP listener (127.0.0.1:41234)".
std::optional<int> NumberAfter(const std::string& log, const std::string& prefix) {
  size_t at = log.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  at += prefix.size();
  size_t end = at;
  while (end < log.size() && std::isdigit(static_cast<unsigned char>(log[end]))) ++end;
  if (end == at) return std::nullopt;
  return std::stoi(log.substr(at, end - at));
}

std::string Tail(const std::string& text, size_t lines) {
  size_t at = text.size();
  for (size_t n = 0; n <= lines && at > 0; ++n) {
    size_t nl = text.rfind('\n', at - 1);
    if (nl == std::string::npos) return text;
    at = nl;
  }
  return text.substr(at);
}

// The files of a shared folder (paths relative to it) and their bytes, Syncthing's own aside.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsSyncthingOwnName(name)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files[fs::relative(it->path(), dir).string()] = ReadFile(it->path());
  }
  return files;
}

}  // namespace

bool IsSyncthingOwnName(const std::string& name) {
  if (name == ".stfolder" || name == ".stversions" || name == ".stignore") return true;
  auto endsWith = [&](const std::string& s) {
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  // A file being received: ".syncthing.NAME.tmp", or "~syncthing~NAME.tmp" where dot names are
  // not hidden.
  return (name.rfind(".syncthing.", 0) == 0 || name.rfind("~syncthing~", 0) == 0) &&
         endsWith(".tmp");
}

struct SyncthingPair::Peer {
  std::string label;
  fs::path home, folder, log;
  std::string deviceId, apiKey;
  int listenPort = 0, guiPort = 0;
  std::unique_ptr<ChildProcess> process;

  // One REST call on loopback; the parsed answer, or nullopt with the reason in error.
  std::optional<Json> Call(const std::string& method, const std::string& path,
                           const std::string& body, std::string& error) const {
    httplib::Client client("127.0.0.1", guiPort);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(60));
    httplib::Headers headers = {{"X-API-Key", apiKey}};
    httplib::Result r = method == "GET"    ? client.Get(path, headers)
                        : method == "POST" ? client.Post(path, headers, body, "application/json")
                                           : client.Patch(path, headers, body, "application/json");
    if (!r) {
      error = label + ": " + method + " " + path + ": " + httplib::to_string(r.error());
      return std::nullopt;
    }
    if (r->status != 200) {
      error = label + ": " + method + " " + path + ": HTTP " + std::to_string(r->status) + " " +
              r->body;
      return std::nullopt;
    }
    if (r->body.empty()) return Json::object();
    Json parsed = Json::parse(r->body, nullptr, false);
    if (parsed.is_discarded()) {
      error = label + ": " + path + ": not JSON: " + r->body.substr(0, 200);
      return std::nullopt;
    }
    return parsed;
  }
};

SyncthingPair::SyncthingPair(fs::path work, fs::path sideA, fs::path sideB)
    : work_(std::move(work)) {
  const fs::path sides[2] = {std::move(sideA), std::move(sideB)};
  for (int i = 0; i < 2; ++i) {
    peers_[i] = std::make_unique<Peer>();
    peers_[i]->label = i == 0 ? "a" : "b";
    peers_[i]->home = work_ / ("syncthing-" + peers_[i]->label);
    peers_[i]->folder = sides[i];
    peers_[i]->log = peers_[i]->home / "syncthing.log";
  }
}

SyncthingPair::~SyncthingPair() {
  // SIGTERM lets Syncthing close its database, both at once; one that does not end is killed.
  for (auto& peer : peers_) {
    if (peer && peer->process) peer->process->Stop(SIGTERM, std::chrono::milliseconds(0));
  }
  for (auto& peer : peers_) {
    if (peer && peer->process) peer->process->Stop(0, std::chrono::seconds(15));
  }
}

const std::string& SyncthingPair::DeviceId(Side side) const { return peers_[side]->deviceId; }
const fs::path& SyncthingPair::Folder(Side side) const { return peers_[side]->folder; }

int SyncthingPair::Pid(Side side) const {
  return peers_[side]->process ? peers_[side]->process->pid() : -1;
}

std::string SyncthingPair::LogTail(Side side) const {
  return Tail(ReadFile(peers_[side]->log), 25);
}

std::string SyncthingPair::Failure(const std::string& what) const {
  return what + "\n--- syncthing a:" + LogTail(A) + "\n--- syncthing b:" + LogTail(B);
}

std::string SyncthingPair::Start() {
  auto binary = FindSyncthing();
  if (!binary) return "syncthing is not installed (tools/setup installs Debian's package)";
  for (auto& peer : peers_) {
    std::error_code ec;
    fs::create_directories(peer->home, ec);
    // The marker Syncthing looks for before it trusts a folder's contents.
    fs::create_directories(peer->folder / ".stfolder", ec);
    if (ec) return "cannot make " + peer->folder.string() + ": " + ec.message();
    // Its report (on standard error) kept for a message, out of the test's output.
    auto generated =
        RunProcess({"/bin/sh", "-c", "exec \"$0\" generate --home=\"$1\" --no-default-folder 2>&1",
                    *binary, peer->home.string()},
                   peer->home, {{"HOME", peer->home.string()}});
    std::string config = ReadFile(peer->home / "config.xml");
    const std::string marker = "<device id=\"";
    size_t at = config.find(marker);
    if (generated.exit_code != 0 || at == std::string::npos) {
      return "syncthing generate failed (" + std::to_string(generated.exit_code) +
             "): " + generated.out;
    }
    at += marker.size();
    peer->deviceId = config.substr(at, config.find('"', at) - at);
    size_t gui = config.find("<gui ");
    const std::string keyOpen = "<apikey>";
    size_t key = config.find(keyOpen, gui);
    if (gui == std::string::npos || key == std::string::npos) return "no API key in config.xml";
    key += keyOpen.size();
    peer->apiKey = config.substr(key, config.find('<', key) - key);
  }
  // b dials a at the port a chose; a waits to be dialled, so only a's port must be known first.
  if (auto e = StartPeer(*peers_[A], *peers_[B], "dynamic"); !e.empty()) return e;
  if (auto e = StartPeer(*peers_[B], *peers_[A],
                         "tcp://127.0.0.1:" + std::to_string(peers_[A]->listenPort));
      !e.empty()) {
    return e;
  }

  // Connected, both ways, and the folder scanned on both sides.
  auto deadline = Clock::now() + std::chrono::seconds(60);
  std::string last;
  while (Clock::now() < deadline) {
    bool ready = true;
    for (int i = 0; i < 2 && ready; ++i) {
      const Peer& me = *peers_[i];
      const Peer& other = *peers_[1 - i];
      auto connections = me.Call("GET", "/rest/system/connections", "", last);
      ready = connections && connections->contains("connections") &&
              (*connections)["connections"].contains(other.deviceId) &&
              (*connections)["connections"][other.deviceId].value("connected", false);
      if (!ready) break;
      auto status = me.Call("GET", std::string("/rest/db/status?folder=") + kFolderId, "", last);
      ready = status && status->value("state", "") == "idle";
    }
    if (ready) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Failure("the two instances did not connect within 60 s" +
                 (last.empty() ? "" : " (last error: " + last + ")"));
}

std::string SyncthingPair::StartPeer(Peer& peer, const Peer& other,
                                     const std::string& otherAddress) {
  fs::path path = peer.home / "config.xml";
  std::string xml = ReadFile(path);
  size_t options = xml.find("<options>");
  if (options == std::string::npos) return "no <options> in " + path.string();
  // Every way out of this machine off; the only listener on loopback, on a port of the system's
  // choosing.
  const std::pair<const char*, const char*> settings[] = {
      {"listenAddress", "tcp://127.0.0.1:0"},
      {"globalAnnounceEnabled", "false"},
      {"localAnnounceEnabled", "false"},
      {"relaysEnabled", "false"},
      {"natEnabled", "false"},
      {"crashReportingEnabled", "false"},
      {"announceLANAddresses", "false"},
      {"startBrowser", "false"},
      {"urAccepted", "-1"},
      {"autoUpgradeIntervalH", "0"},
      {"stunKeepaliveStartS", "0"},
      // The dialling side retries soon when a's listener is not up yet.
      {"reconnectionIntervalS", "1"},
  };
  for (const auto& [element, value] : settings) {
    if (!SetElement(xml, element, value, options)) {
      return std::string("no <") + element + "> in " + path.string();
    }
  }
  RemoveElements(xml, "globalAnnounceServer");
  size_t gui = xml.find("<gui ");
  if (gui == std::string::npos || !SetElement(xml, "address", "127.0.0.1:0", gui)) {
    return "no <gui><address> in " + path.string();
  }
  // The other device and the shared folder, as a player pairs them in the GUI. maxConflicts is
  // the GUI's default for a new folder (a folder written into config.xml would keep no conflict
  // copies at all).
  std::string pairing = "    <device id=\"" + other.deviceId + "\" name=\"" + other.label +
                        "\" compression=\"metadata\" introducer=\"false\">\n"
                        "        <address>" +
                        EscapeXml(otherAddress) +
                        "</address>\n"
                        "        <autoAcceptFolders>false</autoAcceptFolders>\n"
                        "    </device>\n"
                        "    <folder id=\"" +
                        std::string(kFolderId) + "\" label=\"" + kFolderId + "\" path=\"" +
                        EscapeXml(peer.folder.string()) +
                        "\" type=\"sendreceive\" rescanIntervalS=\"10\" fsWatcherEnabled=\"true\" "
                        "fsWatcherDelayS=\"1\">\n"
                        "        <device id=\"" +
                        peer.deviceId +
                        "\"></device>\n"
                        "        <device id=\"" +
                        other.deviceId +
                        "\"></device>\n"
                        "        <maxConflicts>10</maxConflicts>\n"
                        "    </folder>\n";
  xml.insert(gui, pairing);
  WriteFile(path, xml);

  std::map<std::string, std::optional<std::string>> env = {
      {"HOME", peer.home.string()},
      {"STNOUPGRADE", "1"},
      {"STNORESTART", "1"},
      {"STNODEFAULTFOLDER", "1"},
      // No monitor process: the pid we hold is Syncthing itself, which SIGTERM ends.
      {"STMONITORED", "1"},
      // Loopback only, also past a proxy the environment may name.
      {"all_proxy", std::nullopt},
      {"ALL_PROXY", std::nullopt},
  };
  auto binary = FindSyncthing();
  // Ended with this process too, should a timeout kill the test before its teardown, so that no
  // instance lingers on the machine.
  peer.process = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c",
                               "exec setpriv --pdeathsig TERM \"$0\" serve --home=\"$1\" "
                               "--no-browser --no-restart --no-upgrade --logflags=0 >\"$2\" 2>&1",
                               *binary, peer.home.string(), peer.log.string()},
      peer.home, env);

  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    std::string log = ReadFile(peer.log);
    auto listen = NumberAfter(log, "TCP listener (127.0.0.1:");
    auto gui = NumberAfter(log, "GUI and API listening on 127.0.0.1:");
    if (listen && gui) {
      peer.listenPort = *listen;
      peer.guiPort = *gui;
      return "";
    }
    if (!peer.process->Running()) {
      return "syncthing " + peer.label + " ended at start:" + Tail(log, 25);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "syncthing " + peer.label +
         " did not start listening within 60 s:" + Tail(ReadFile(peer.log), 25);
}

std::string SyncthingPair::WaitInSync(std::chrono::seconds timeout) {
  const std::string folder = std::string("folder=") + kFolderId;
  std::string error;
  // A scan now rather than when the watcher gets to it; the call returns when it is done.
  for (auto& peer : peers_) {
    if (!peer->Call("POST", "/rest/db/scan?" + folder, "", error)) return Failure(error);
  }
  auto deadline = Clock::now() + timeout;
  int steady = 0;
  std::string why;
  while (Clock::now() < deadline) {
    why.clear();
    for (int i = 0; i < 2 && why.empty(); ++i) {
      const Peer& me = *peers_[i];
      const Peer& other = *peers_[1 - i];
      auto status = me.Call("GET", "/rest/db/status?" + folder, "", error);
      auto completion =
          me.Call("GET", "/rest/db/completion?" + folder + "&device=" + other.deviceId, "", error);
      if (!status || !completion) {
        why = error;
      } else if (status->value("state", "") != "idle" || status->value("needTotalItems", 1) != 0) {
        why = me.label + " is " + status->value("state", "?") + ", needing " +
              std::to_string(status->value("needTotalItems", -1)) + " items";
      } else if (completion->value("completion", 0.0) != 100.0 ||
                 completion->value("needItems", 1) != 0) {
        why = me.label + " sees " + other.label + " at " +
              std::to_string(completion->value("completion", 0.0)) + "%";
      }
    }
    if (why.empty()) {
      auto a = Snapshot(peers_[A]->folder), b = Snapshot(peers_[B]->folder);
      if (a != b) {
        why = "the two folders differ:";
        for (const auto* side : {&a, &b}) {
          why += side == &a ? "\n  a:" : "\n  b:";
          for (const auto& [name, bytes] : *side) {
            why += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
          }
        }
      }
    }
    // Twice in a row, a moment apart: an index on its way can make both sides look done.
    steady = why.empty() ? steady + 1 : 0;
    if (steady >= 2) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return Failure("not in sync within " + std::to_string(timeout.count()) + " s: " + why);
}

std::string SyncthingPair::Pause(Side side) {
  const Peer& peer = *peers_[side];
  std::string error;
  const std::string config = std::string("/rest/config/folders/") + kFolderId;
  if (!peer.Call("PATCH", config, R"({"paused":true})", error)) return Failure(error);
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    // A paused folder has no state at all.
    auto folder = peer.Call("GET", config, "", error);
    auto status = peer.Call("GET", std::string("/rest/db/status?folder=") + kFolderId, "", error);
    if (folder && folder->value("paused", false) && status && status->value("state", "?").empty()) {
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Failure("folder on " + peer.label + " not paused within 30 s: " + error);
}

std::string SyncthingPair::Resume(Side side) {
  const Peer& peer = *peers_[side];
  std::string error;
  const std::string config = std::string("/rest/config/folders/") + kFolderId;
  if (!peer.Call("PATCH", config, R"({"paused":false})", error)) return Failure(error);
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    auto status = peer.Call("GET", std::string("/rest/db/status?folder=") + kFolderId, "", error);
    if (status && !status->value("state", "").empty()) {
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Failure("folder on " + peer.label + " not resumed within 30 s: " + error);
}

}  // namespace tallyglass::testing
