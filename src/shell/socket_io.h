// The few socket calls the page server's connection handling makes itself (shell/guarded_server.h),
// over the system's sockets: BSD sockets here, Winsock on Windows. Every socket it is given is
// non-blocking. Safe from any thread for distinct sockets.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tallyglass::shell::net {

// What a read or a write did: a count of bytes (> 0), or one of these.
inline constexpr long kWouldBlock = -1;
inline constexpr long kClosed = 0;  // reads only: the peer ended its side
inline constexpr long kFailed = -2;

// Poll flags of the system, for Wait.
enum Event : short { kReadable = 1, kWritable = 2, kHungUp = 4 };

struct Watched {
  socket_t sock;
  short want;     // kReadable | kWritable
  short got = 0;  // what Wait found, kHungUp among it
};

// Waits up to timeout_ms (-1: without end) for any of the sockets; false on a failure of the
// call itself.
bool Wait(std::vector<Watched>& sockets, int timeout_ms);

// Makes a bound socket a non-blocking listener with the system's longest backlog (a burst of
// connections waits there instead of being turned away).
bool Listen(socket_t sock);

// A connection from the listening socket, non-blocking, with its peer's and its own address;
// INVALID_SOCKET when none is waiting (or the process is out of descriptors).
socket_t Accept(socket_t listener, std::string& peer_ip, int& peer_port, std::string& local_ip,
                int& local_port);

long Receive(socket_t sock, char* data, std::size_t size);
long Peek(socket_t sock);  // one byte left in place: > 0 something waits, kClosed, ...
long Send(socket_t sock, const char* data, std::size_t size);

// Ends the writing side (the peer reads to the end of what was sent), then, later, the socket.
void ShutdownWrite(socket_t sock);
void Close(socket_t sock);

// A socket another thread can make readable, to wake a thread that waits in Wait.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  bool valid() const { return read_ != INVALID_SOCKET; }
  socket_t socket() const { return read_; }
  void Wake();
  void Drain();

 private:
  socket_t read_ = INVALID_SOCKET;
  socket_t write_ = INVALID_SOCKET;
};

}  // namespace tallyglass::shell::net
