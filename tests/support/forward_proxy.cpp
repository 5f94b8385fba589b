#include "support/forward_proxy.h"

#include <httplib.h>

namespace tallyglass::testing {

ForwardProxy::ForwardProxy() : server_(std::make_unique<httplib::Server>()) {
  auto forward = [this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu_);
      targets_.push_back(req.target);
    }
    // Only absolute targets of plain http are forwarded; anything else is not for a proxy.
    const std::string prefix = "http://";
    if (req.target.rfind(prefix, 0) != 0) {
      res.status = 400;
      return;
    }
    size_t slash = req.target.find('/', prefix.size());
    std::string authority = req.target.substr(prefix.size(), slash - prefix.size());
    std::string path = slash == std::string::npos ? "/" : req.target.substr(slash);
    size_t colon = authority.rfind(':');
    std::string host = authority.substr(0, colon);
    int port = colon == std::string::npos ? 80 : std::stoi(authority.substr(colon + 1));
    httplib::Client upstream(host, port);
    httplib::Headers headers;
    if (req.has_header("Authorization")) {
      headers.emplace("Authorization", req.get_header_value("Authorization"));
    }
    auto answer = req.method == "GET"
                      ? upstream.Get(path.c_str(), headers)
                      : upstream.Post(path.c_str(), headers, req.body,
                                      req.get_header_value("Content-Type").c_str());
    if (!answer) {
      res.status = 502;
      return;
    }
    res.status = answer->status;
    res.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
  };
  server_->Get(".*", forward);
  server_->Post(".*", forward);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect once the server runs; wait for that so a quick Stop can't be lost.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ForwardProxy::~ForwardProxy() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> ForwardProxy::Targets() const {
  std::lock_guard lock(mu_);
  return targets_;
}

}  // namespace tallyglass::testing
