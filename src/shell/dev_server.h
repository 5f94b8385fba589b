// The dev host's HTTP server: the page and its calls for an ordinary browser, on 127.0.0.1 only.
//   GET  <any path>   the embedded page as the web view's asset server serves it
//   POST /call        {"name": "handler.App.GetVersion", "args": []} with header
//                     X-Tallyglass-Token: <token>  ->  200 {"result": <JSON>, "error": <text>}
//   GET  /events      the backend's page events as Server-Sent Events (shell/event_stream.h), with
//                     the token in the header or, for a browser's EventSource, as ?token=<token>
//   POST /import      as /call, for the import's two calls (PreviewImport, ImportHistory), whose
//                     argument is the file: the one route with a body longer than kMaxCallBody
//   POST /quit        with the token: the page's Close; ends the program that set a quit handler
// A call without the run's token is refused with 403, so no other page on this machine can reach
// the backend: the token is only in the address printed at start, never in a served file.
// Any page the player visits can send requests to 127.0.0.1, so two more refusals (403) stand in
// front of the token: a Host other than 127.0.0.1:PORT or localhost:PORT (a name of an outside
// site that its DNS points at 127.0.0.1), and, on /call, /events and /quit, an Origin other than
// the server's own. All three are checked on the request's head, before any of its body is read.
// Each call runs on a thread of its own; the connections are GuardedServer's (deadlines, bounds,
// strict framing).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "handler/app.h"
#include "handler/registry.h"
#include "shell/asset_server.h"
#include "shell/call_bridge.h"
#include "shell/event_stream.h"
#include "util/result.h"

namespace httplib {
struct Request;
struct Response;
class DataSink;
}  // namespace httplib

namespace tallyglass::shell {

inline constexpr const char* kTokenHeader = "X-Tallyglass-Token";

// The longest body of a call (its arguments are small), and of an import's call, which carries
// the file: a 100,000-pull interchange file is about 25 MB as a call's argument.
inline constexpr std::size_t kMaxCallBody = 1 << 20;
inline constexpr std::size_t kMaxImportBody = 96 << 20;

class GuardedServer;

// A fresh random token (hex) for one run.
Result<std::string> NewToken();

// The call in the body of POST /call: {"name": "<method>", "args": <JSON>}, args null when
// absent (the registry then refuses it). Any other body is an error whose text the 400 answer
// carries.
Result<PageMessage> ParseCallBody(std::string_view body);

class DevServer {
 public:
  // Binds 127.0.0.1:port (0: any free port). registry and assets must outlive the server; calls,
  // when given, counts the calls while they run and must outlive every call.
  static Result<std::unique_ptr<DevServer>> Bind(const handler::Registry& registry,
                                                 const AssetServer& assets, std::string token,
                                                 int port, CallTracker* calls = nullptr);
  ~DevServer();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // The address to open: http://127.0.0.1:PORT/?token=TOKEN
  std::string Address() const;

  // Serves until Stop (from any thread); returns once every connection has been let go, which can
  // take a few seconds while a client keeps an idle connection open.
  void Run();
  // Also ends every event stream.
  void Stop();
  bool running() const;

  // The sink whose events the /events subscribers receive.
  handler::EventSink& events() { return events_; }

  // Set before Run. on_quit runs (on a server thread) for each POST /quit that passes the checks;
  // without it /quit is answered (200, not 204) and does nothing. on_streams runs with the number
  // of open /events streams whenever it changes.
  void SetQuitHandler(std::function<void()> on_quit) { on_quit_ = std::move(on_quit); }
  void SetStreamsHandler(std::function<void(std::size_t)> on_streams) {
    on_streams_ = std::move(on_streams);
  }
  // Set before Run. How often an event stream with nothing to send writes a comment, which is how
  // a page that went away is noticed (15 s unless set): a program that ends with its window sets
  // it short, to notice a window that closed within a second or two.
  void SetStreamCheckInterval(std::chrono::milliseconds interval) { stream_check_ = interval; }

 private:
  DevServer(const handler::Registry& registry, const AssetServer& assets, std::string token,
            CallTracker* calls);
  void Routes();
  // The routes' answers, each after its own token check.
  void AnswerCall(const httplib::Request& req, httplib::Response& res, bool import);
  void AnswerEvents(const httplib::Request& req, httplib::Response& res);
  void AnswerQuit(const httplib::Request& req, httplib::Response& res);
  // One turn of the event stream of the subscriber at cursor, which it moves on; false ends the
  // stream.
  bool StreamTurn(std::uint64_t& cursor, httplib::DataSink& sink);
  // The checks of a request's head (Host, Origin, token), and the answers made from the head
  // alone (the page's files); true when res is the answer.
  bool PreRoute(const httplib::Request& req, httplib::Response& res) const;
  bool FromOwnOrigin(const httplib::Request& req) const;
  void StreamsChanged(int delta);

  const handler::Registry& registry_;
  const AssetServer& assets_;
  std::string token_;
  CallTracker* calls_;
  EventStream events_;
  int port_ = 0;
  std::unique_ptr<GuardedServer> server_;
  std::function<void()> on_quit_;
  std::function<void(std::size_t)> on_streams_;
  std::chrono::milliseconds stream_check_{std::chrono::seconds(15)};
  std::mutex streams_mu_;
  std::size_t streams_ = 0;  // guarded by streams_mu_
};

// Ends a server that Run serves on `serving`, the way the program ends: running calls are asked
// to stop (app.Stop) and given a moment, and whatever still runs after it is cut off by ending the
// process without destructors (status 0). Returns when everything ended in time.
void StopServing(handler::App& app, DevServer& server, std::future<void>& serving,
                 CallTracker& calls);

}  // namespace tallyglass::shell
