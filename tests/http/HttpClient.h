#pragma once
// A plain HTTP/1.1 client over a loopback socket for the server's tests: a
// request sent as written, byte for byte (hostile ones too), and the answer
// read until the server closes or it is as long as it says.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "../support/FreePort.h"

struct HttpAnswer {
  int status = 0;  // 0: closed, or no whole status line, within the limit
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// A connected loopback socket, or -1.
inline int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline HttpAnswer ParseAnswer(const std::string& raw) {
  HttpAnswer answer;
  const auto end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return answer;
  answer.status = std::atoi(raw.c_str() + 9);
  std::size_t at = raw.find("\r\n") + 2;
  while (at < end) {
    const auto next = raw.find("\r\n", at);
    const std::string line = raw.substr(at, next - at);
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    answer.headers[name] = colon == std::string::npos ? "" : line.substr(line.find_first_not_of(' ', colon + 1));
    at = next + 2;
  }
  answer.body = raw.substr(end + 4);
  return answer;
}

// Sends `request` and reads until the server closes, the answer has its
// whole length, or `limit` has passed.
inline HttpAnswer Exchange(int port, const std::string& request,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const int fd = Connect(port);
  if (fd < 0) return {};
  std::string raw;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
    // A server that keeps the connection: the answer is whole at its length.
    const HttpAnswer sofar = ParseAnswer(raw);
    const auto length = sofar.headers.find("content-length");
    if (sofar.status != 0 && length != sofar.headers.end() &&
        sofar.body.size() >= static_cast<std::size_t>(std::atoll(length->second.c_str()))) {
      break;
    }
  }
  ::close(fd);
  return ParseAnswer(raw);
}

inline HttpAnswer Get(int port, const std::string& path, const std::string& headers = "") {
  return Exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
}
