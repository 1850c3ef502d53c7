// SPDX-License-Identifier: Apache-2.0
// The few socket calls the tests' raw loopback peers make, on Winsock and on POSIX sockets alike.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <stdexcept>

namespace travix::testing {

#ifdef _WIN32
using SocketFd = SOCKET;
inline constexpr SocketFd kNoSocket = INVALID_SOCKET;
inline constexpr int kSendFlags = 0;
inline void CloseSocket(SocketFd fd) { ::closesocket(fd); }
// Winsock must be started once per process before any socket call.
inline void StartSockets() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
using SocketFd = int;
inline constexpr SocketFd kNoSocket = -1;
inline constexpr int kSendFlags = MSG_NOSIGNAL;
inline void CloseSocket(SocketFd fd) { ::close(fd); }
inline void StartSockets() {}
#endif

// Waits up to `ms` for the socket to be readable (or to have a connection to accept).
inline bool Readable(SocketFd fd, int ms) {
#ifdef _WIN32
  WSAPOLLFD p{fd, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, ms) > 0;
#else
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
#endif
}

inline long Receive(SocketFd fd, char* buf, std::size_t size) {
  return static_cast<long>(::recv(fd, buf, static_cast<int>(size), 0));
}
inline long SendText(SocketFd fd, const char* data, std::size_t size) {
  return static_cast<long>(::send(fd, data, static_cast<int>(size), kSendFlags));
}

// A socket listening on 127.0.0.1 at a port the system picks; sets `port`.
inline SocketFd ListenLoopback(int& port) {
  StartSockets();
  const SocketFd fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd == kNoSocket || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 8) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen on a loopback port");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace travix::testing
