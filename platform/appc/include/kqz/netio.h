/*
 * Whole sends and receives on a stream socket, and connecting to a host and
 * port with a time-out: what the network transports of this system share.
 */
#ifndef KQZ_NETIO_H
#define KQZ_NETIO_H

#include <chrono>
#include <cstddef>
#include <string>

namespace kqz::net {

// Each answers false on an error or a closed partner.
bool SendAll(int fd, const void *p, size_t n);
bool RecvAll(int fd, void *p, size_t n);
// As RecvAll, and false once the time has passed: one limit for a whole
// exchange, however its bytes trickle in.
bool RecvAllBy(int fd, void *p, size_t n, std::chrono::steady_clock::time_point by);
// A connected socket with TCP_NODELAY, or -1.
int Connect(const std::string &host, const std::string &port, int timeoutMs);

} // namespace kqz::net

#endif
