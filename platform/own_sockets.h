#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace orvanta::platform {

// The process's open sockets, each by its handle (a descriptor on Linux) and
// what tells it apart from a later socket given the same handle (the inode;
// Windows: the local address's port). Linux reads /proc/self/fd; Windows
// asks each handle value of the process's first 16384 whether it is a
// socket.
using OwnSocket = std::pair<std::intptr_t, std::uint64_t>;
std::vector<OwnSocket> openSockets();

// Shuts down reads and writes of a stream socket, so a call blocked in it
// returns; false when it is no stream socket (or no longer one).
bool shutStreamSocket(std::intptr_t handle);

}  // namespace orvanta::platform
