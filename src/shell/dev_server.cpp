#include "shell/dev_server.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "logger/logger.h"
#include "platform/self_replace.h"
#include "shell/guarded_server.h"

namespace tallyglass::shell {
namespace {

// Compares without stopping at the first difference, so timing tells nothing about the token.
bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Sends a body as it is. httplib compresses a body it is given whole whenever the browser
// accepts it, with brotli at its slowest setting: seconds for a long pull list or the page's
// script, on a loopback connection where compression saves nothing. A body handed over through a
// content provider is sent uncompressed.
void SendAsIs(httplib::Response& res, std::string body, const char* content_type) {
  if (body.empty()) {
    res.set_content("", 0, content_type);
    return;
  }
  auto kept = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(kept->size(), content_type,
                           [kept](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(kept->data() + offset, length);
                           });
}

void Refuse(httplib::Response& res) {
  res.status = 403;
  res.set_content("Forbidden", "text/plain; charset=utf-8");
}

// The calls whose argument is the file to import.
bool IsImportCall(std::string_view name) {
  return name == "handler.App.PreviewImport" || name == "handler.App.ImportHistory";
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

void Answer(httplib::Response& res, int status, const handler::Json& result,
            const handler::Json& error, const std::optional<std::string>& cause = std::nullopt) {
  handler::Json body = handler::Json::object();
  body["result"] = result;
  body["error"] = error;
  if (cause) body["cause"] = *cause;
  res.status = status;
  SendAsIs(res, body.dump(-1, ' ', false, handler::Json::error_handler_t::replace),
           "application/json");
}

// Counts one call as running for as long as it lives.
class Counted {
 public:
  explicit Counted(CallTracker* calls) : calls_(calls) {
    if (calls_) calls_->Begin();
  }
  ~Counted() {
    if (calls_) calls_->End();
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 private:
  CallTracker* calls_;
};

}  // namespace

Result<std::string> NewToken() {
  // The system's random source on either system (getrandom, BCryptGenRandom).
  if (sodium_init() < 0) return Fail("cannot make a token: no random source");
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

Result<PageMessage> ParseCallBody(std::string_view body) {
  auto parsed = handler::ParsePageJson(body);
  if (!parsed && parsed.error() == handler::JsonRefusal::TooDeep) {
    return Fail("the body nests deeper than " + std::to_string(handler::kMaxJsonDepth) + " levels");
  }
  handler::Json j = parsed ? std::move(*parsed) : handler::Json();
  auto name = j.is_object() ? j.find("name") : j.end();
  if (!j.is_object() || name == j.end() || !name->is_string()) {
    return Fail("the body is not {\"name\": ..., \"args\": [...]}");
  }
  PageMessage m;
  m.is_call = true;
  m.name = name->get<std::string>();
  if (auto args = j.find("args"); args != j.end()) m.args = std::move(*args);
  return m;
}

DevServer::DevServer(const handler::Registry& registry, const AssetServer& assets,
                     std::string token, CallTracker* calls)
    : registry_(registry),
      assets_(assets),
      token_(std::move(token)),
      calls_(calls),
      server_(std::make_unique<GuardedServer>(GuardedServer::Limits{}, [](const RequestHead& h) {
        // Each route's longest body; the page's files and the event stream take none.
        if (h.path == "/import") return GuardedServer::Route{kMaxImportBody, false};
        if (h.path == "/events") return GuardedServer::Route{0, true};
        return GuardedServer::Route{kMaxCallBody, false};
      })) {}

DevServer::~DevServer() = default;

Result<std::unique_ptr<DevServer>> DevServer::Bind(const handler::Registry& registry,
                                                   const AssetServer& assets, std::string token,
                                                   int port, CallTracker* calls) {
  if (token.empty()) return Fail("the dev host needs a token");
  std::unique_ptr<DevServer> s(new DevServer(registry, assets, std::move(token), calls));
  s->Routes();
  if (port == 0) {
    s->port_ = s->server_->bind_to_any_port("127.0.0.1");
    if (s->port_ <= 0) return Fail("cannot listen on 127.0.0.1");
  } else {
    if (!s->server_->bind_to_port("127.0.0.1", port)) {
      return Fail("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    s->port_ = port;
  }
  return s;
}

std::string DevServer::Address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

void DevServer::Run() { server_->Serve(); }

void DevServer::Stop() {
  // A stream waits for its next event on a worker the server joins while it stops.
  events_.Close();
  server_->Shutdown();
}

bool DevServer::running() const { return server_->serving(); }

bool DevServer::FromOwnOrigin(const httplib::Request& req) const {
  // A page's script sends Origin with every POST and with a cross-origin EventSource; a program
  // (or a same-origin EventSource) sends none and is held to the token alone.
  if (!req.has_header("Origin")) return true;
  return req.get_header_value("Origin") == "http://" + req.get_header_value("Host");
}

void DevServer::StreamsChanged(int delta) {
  std::size_t open;
  {
    std::lock_guard lock(streams_mu_);
    streams_ = delta > 0 ? streams_ + 1 : streams_ - 1;
    open = streams_;
  }
  if (on_streams_) on_streams_(open);
}

void StopServing(handler::App& app, DevServer& server, std::future<void>& serving,
                 CallTracker& calls) {
  app.Stop();
  // A stop before the server loop started would otherwise be lost.
  while (!server.running() &&
         serving.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
  }
  server.Stop();
  // A browser's idle connection keeps the server for a few seconds more; nothing of the
  // program's is working then, so that end is cut short the same way as a call that overruns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  bool calls_ended = calls.WaitIdle(std::chrono::seconds(2));
  bool served = serving.wait_until(deadline) == std::future_status::ready;
  if (!calls_ended || !served) {
    if (!calls_ended) {
      logger::Warn()
          .Uint("calls", calls.running())
          .Msg("quitting while calls still run; they are cut off");
    }
    std::fflush(nullptr);
    platform::ExitNow(0);
  }
}

// A page call: the token, the body's framing, then the registry's answer. Only the import's calls
// come through /import, and only they, since only they carry a file.
void DevServer::AnswerCall(const httplib::Request& req, httplib::Response& res, bool import) {
  if (!SameToken(req.get_header_value(kTokenHeader), token_)) return Refuse(res);
  auto call = ParseCallBody(req.body);
  if (!call) {
    Answer(res, 400, nullptr, call.error().text);
    return;
  }
  // A call's arguments are small; only the import's calls carry a file, through their route.
  if (import != IsImportCall(call->name)) {
    Answer(res, 400, nullptr,
           import ? "only the import's calls go to /import" : "the import's calls go to /import");
    return;
  }
  Counted running(calls_);
  handler::Reply reply = registry_.Call(call->name, call->args);
  Answer(res, 200, reply.error ? handler::Json(nullptr) : reply.result,
         reply.error ? handler::Json(*reply.error) : handler::Json(nullptr),
         reply.error ? reply.cause : std::nullopt);
}

// One turn of an event stream: what the subscriber at cursor has waiting (the cursor moves past
// it), within the check interval. It waits in short turns and looks between them whether the
// subscriber is still there, so one that went away frees its worker at once; a comment after each
// check interval keeps a quiet stream open through proxies and finds a peer that is gone.
bool DevServer::StreamTurn(std::uint64_t& cursor, httplib::DataSink& sink) {
  const auto turn = std::min(stream_check_, std::chrono::milliseconds(100));
  for (auto waited = turn; waited <= stream_check_; waited += turn) {
    auto messages = events_.Next(cursor, turn);
    if (!messages) {
      sink.done();
      return true;
    }
    if (!messages->empty()) {
      for (const std::string& m : *messages) {
        if (!sink.write(m.data(), m.size())) return false;
      }
      return true;
    }
    if (!sink.is_writable()) return false;
  }
  return sink.write(": idle\n\n", 8);
}

void DevServer::AnswerEvents(const httplib::Request& req, httplib::Response& res) {
  // An EventSource cannot send headers, so the token may come in the address instead.
  const std::string given = req.has_header(kTokenHeader) ? req.get_header_value(kTokenHeader)
                                                         : req.get_param_value("token");
  if (!SameToken(given, token_)) return Refuse(res);
  res.set_header("Cache-Control", "no-store");
  StreamsChanged(+1);
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, cursor = events_.Subscribe()](size_t, httplib::DataSink& sink) mutable {
        return StreamTurn(cursor, sink);
      },
      // Runs once the stream's response is let go, however the stream ended.
      [this](bool) { StreamsChanged(-1); });
}

void DevServer::AnswerQuit(const httplib::Request& req, httplib::Response& res) {
  if (!SameToken(req.get_header_value(kTokenHeader), token_)) return Refuse(res);
  // 204 says the program ends; the dev host, which has no quit, answers an empty 200.
  res.status = on_quit_ ? 204 : 200;
  if (on_quit_) on_quit_();
}

void DevServer::Routes() {
  // The call routes need their bodies read, which happens only after pre-routing (where the
  // token was checked); everything else is answered in pre-routing, so every method and path
  // gets the asset server's answer.
  server_->Post("/call", [this](const httplib::Request& req, httplib::Response& res) {
    AnswerCall(req, res, false);
  });
  server_->Post("/import", [this](const httplib::Request& req, httplib::Response& res) {
    AnswerCall(req, res, true);
  });
  server_->Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    AnswerEvents(req, res);
  });
  server_->Post("/quit", [this](const httplib::Request& req, httplib::Response& res) {
    AnswerQuit(req, res);
  });
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return PreRoute(req, res) ? httplib::Server::HandlerResponse::Handled
                              : httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that asks before it sends its body (curl does for a large one) is answered from
  // the head: refused ones never send it.
  server_->set_expect_100_continue_handler(
      [this](const httplib::Request& req, httplib::Response& res) {
        return PreRoute(req, res) ? res.status : 100;
      });
}

bool DevServer::PreRoute(const httplib::Request& req, httplib::Response& res) const {
  // Against DNS rebinding: a site whose name resolves to 127.0.0.1 reaches this server with its
  // own name in Host, and its pages count as same-origin with that name.
  const std::string host = req.get_header_value("Host");
  const std::string port = ":" + std::to_string(port_);
  if (!SameTextIgnoringCase(host, "127.0.0.1" + port) &&
      !SameTextIgnoringCase(host, "localhost" + port)) {
    Refuse(res);
    return true;
  }
  const bool call = req.path == "/call" || req.path == "/import";
  const bool backend = call || req.path == "/events" || req.path == "/quit";
  if (backend && !FromOwnOrigin(req)) {
    Refuse(res);
    return true;
  }
  if (req.path == "/events" && req.method == "GET") return false;
  if ((call || req.path == "/quit") && req.method == "POST") {
    // Here, on the head: a body sent without the token is never read.
    if (!SameToken(req.get_header_value(kTokenHeader), token_)) {
      Refuse(res);
      return true;
    }
    return false;
  }
  if (call) {
    // Refused before anything else, so a token check cannot be probed with another method.
    if (!SameToken(req.get_header_value(kTokenHeader), token_)) {
      Refuse(res);
    } else {
      res.status = 405;
      res.set_content("Method Not Allowed", "text/plain; charset=utf-8");
    }
    return true;
  }
  bool upgrade = req.has_header("Upgrade") &&
                 SameTextIgnoringCase(req.get_header_value("Upgrade"), "websocket");
  AssetResponse r = assets_.Serve(req.method, req.path, upgrade);
  res.status = r.status;
  for (const auto& [k, v] : r.headers) res.set_header(k.c_str(), v.c_str());
  SendAsIs(res, std::string(r.Body()), r.content_type.c_str());
  return true;
}

}  // namespace tallyglass::shell
