#pragma once

// Which local user owns the other end of a loopback TCP connection, read from the kernel's
// table of IPv4 TCP sockets (/proc/net/tcp).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace dev_frontend {

struct Endpoint {
    std::uint32_t address = 0;  // as in sockaddr_in::sin_addr.s_addr (network byte order)
    std::uint16_t port = 0;     // host byte order
};

// One accepted connection, seen from the server's side.
struct Connection {
    Endpoint server_end;
    Endpoint peer_end;
};

// Finds, in text laid out as /proc/net/tcp, the socket at the far end of `connection` (its
// local end is our peer, its remote end is us) and returns its uid column. Listening and
// TIME_WAIT rows are skipped: neither can be the live peer, and TIME_WAIT rows carry uid 0.
std::optional<uid_t> find_peer_owner(std::string_view proc_net_tcp, const Connection& connection);

// The same, reading the live table.
base::Result<uid_t> peer_owner(const Connection& connection);

}  // namespace dev_frontend
