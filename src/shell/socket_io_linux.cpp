#include "shell/socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tallyglass::shell::net {
namespace {

void Address(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

long Outcome(ssize_t n) {
  if (n > 0) return static_cast<long>(n);
  if (n == 0) return kClosed;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kFailed;
}

}  // namespace

bool Wait(std::vector<Watched>& sockets, int timeout_ms) {
  std::vector<pollfd> fds(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    fds[i].fd = sockets[i].sock;
    fds[i].events = static_cast<short>(((sockets[i].want & kReadable) ? POLLIN : 0) |
                                       ((sockets[i].want & kWritable) ? POLLOUT : 0));
  }
  int n = ::poll(fds.data(), fds.size(), timeout_ms);
  if (n < 0 && errno != EINTR) return false;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const short r = n > 0 ? fds[i].revents : 0;
    sockets[i].got =
        static_cast<short>(((r & POLLIN) ? kReadable : 0) | ((r & POLLOUT) ? kWritable : 0) |
                           ((r & (POLLHUP | POLLERR | POLLNVAL)) ? kHungUp : 0));
  }
  return true;
}

bool Listen(socket_t sock) {
  const int flags = ::fcntl(sock, F_GETFL);
  return flags >= 0 && ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0 &&
         ::listen(sock, SOMAXCONN) == 0;
}

socket_t Accept(socket_t listener, std::string& peer_ip, int& peer_port, std::string& local_ip,
                int& local_port) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  int sock =
      ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (sock < 0) return INVALID_SOCKET;
  Address(peer, peer_ip, peer_port);
  sockaddr_storage local{};
  len = sizeof local;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
    Address(local, local_ip, local_port);
  }
  return sock;
}

long Receive(socket_t sock, char* data, std::size_t size) {
  return Outcome(::recv(sock, data, size, 0));
}

long Peek(socket_t sock) {
  char byte;
  return Outcome(::recv(sock, &byte, 1, MSG_PEEK));
}

long Send(socket_t sock, const char* data, std::size_t size) {
  ssize_t n = ::send(sock, data, size, MSG_NOSIGNAL);
  if (n == 0) return kWouldBlock;
  return Outcome(n);
}

void ShutdownWrite(socket_t sock) { ::shutdown(sock, SHUT_WR); }

void Close(socket_t sock) { ::close(sock); }

Waker::Waker() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    read_ = fds[0];
    write_ = fds[1];
  }
}

Waker::~Waker() {
  if (read_ != INVALID_SOCKET) ::close(read_);
  if (write_ != INVALID_SOCKET) ::close(write_);
}

void Waker::Wake() {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(write_, &byte, 1);  // a full pipe wakes all the same
}

void Waker::Drain() {
  char buf[256];
  while (::read(read_, buf, sizeof buf) > 0) {
  }
}

}  // namespace tallyglass::shell::net
