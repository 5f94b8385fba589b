// An HTTP or HTTPS server on 127.0.0.1 serving on a thread of its own for the life of the object;
// routes may be added while it serves. The HTTPS one presents a certificate for 127.0.0.1 made at
// start and signed by itself, which a client trusts through CaFile().
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace tallyglass::testing {

class LocalServer {
 public:
  enum class Scheme { Http, Https };

  explicit LocalServer(Scheme scheme = Scheme::Http);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& operator*() { return *server_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string Url() const;
  // The PEM file of the HTTPS server's certificate; empty for HTTP.
  std::string CaFile() const;

 private:
  Scheme scheme_;
  TempDir dir_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::thread thread_;
};

}  // namespace tallyglass::testing
