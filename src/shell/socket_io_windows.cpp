#include "shell/socket_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>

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

long Outcome(int n) {
  if (n > 0) return n;
  if (n == 0) return kClosed;
  const int e = WSAGetLastError();
  return e == WSAEWOULDBLOCK || e == WSAEINTR ? kWouldBlock : kFailed;
}

int Chunk(std::size_t size) { return size > (1u << 30) ? (1 << 30) : static_cast<int>(size); }

}  // namespace

bool Wait(std::vector<Watched>& sockets, int timeout_ms) {
  std::vector<WSAPOLLFD> fds(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    fds[i].fd = sockets[i].sock;
    fds[i].events = static_cast<short>(((sockets[i].want & kReadable) ? POLLRDNORM : 0) |
                                       ((sockets[i].want & kWritable) ? POLLWRNORM : 0));
  }
  int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout_ms);
  if (n == SOCKET_ERROR) return false;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const short r = n > 0 ? fds[i].revents : 0;
    sockets[i].got =
        static_cast<short>(((r & POLLRDNORM) ? kReadable : 0) | ((r & POLLWRNORM) ? kWritable : 0) |
                           ((r & (POLLHUP | POLLERR | POLLNVAL)) ? kHungUp : 0));
  }
  return true;
}

bool Listen(socket_t sock) {
  u_long on = 1;
  return ioctlsocket(sock, FIONBIO, &on) == 0 && ::listen(sock, SOMAXCONN) == 0;
}

socket_t Accept(socket_t listener, std::string& peer_ip, int& peer_port, std::string& local_ip,
                int& local_port) {
  sockaddr_storage peer{};
  int len = sizeof peer;
  SOCKET sock = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
  if (sock == INVALID_SOCKET) return INVALID_SOCKET;
  u_long on = 1;
  ioctlsocket(sock, FIONBIO, &on);
  Address(peer, peer_ip, peer_port);
  sockaddr_storage local{};
  len = sizeof local;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
    Address(local, local_ip, local_port);
  }
  return sock;
}

long Receive(socket_t sock, char* data, std::size_t size) {
  return Outcome(::recv(sock, data, Chunk(size), 0));
}

long Peek(socket_t sock) {
  char byte;
  return Outcome(::recv(sock, &byte, 1, MSG_PEEK));
}

long Send(socket_t sock, const char* data, std::size_t size) {
  int n = ::send(sock, data, Chunk(size), 0);
  if (n == 0) return kWouldBlock;
  return Outcome(n);
}

void ShutdownWrite(socket_t sock) { ::shutdown(sock, SD_SEND); }

void Close(socket_t sock) { ::closesocket(sock); }

// WSAPoll takes sockets only: a datagram socket on loopback that another sends itself to.
Waker::Waker() {
  SOCKET r = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  SOCKET w = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (r == INVALID_SOCKET || w == INVALID_SOCKET ||
      ::bind(r, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(r, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::connect(w, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (r != INVALID_SOCKET) ::closesocket(r);
    if (w != INVALID_SOCKET) ::closesocket(w);
    return;
  }
  u_long on = 1;
  ioctlsocket(r, FIONBIO, &on);
  ioctlsocket(w, FIONBIO, &on);
  read_ = r;
  write_ = w;
}

Waker::~Waker() {
  if (read_ != INVALID_SOCKET) ::closesocket(read_);
  if (write_ != INVALID_SOCKET) ::closesocket(write_);
}

void Waker::Wake() {
  const char byte = 1;
  ::send(write_, &byte, 1, 0);
}

void Waker::Drain() {
  char buf[256];
  while (::recv(read_, buf, sizeof buf, 0) > 0) {
  }
}

}  // namespace tallyglass::shell::net
