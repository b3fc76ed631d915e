/*
 * Finds which local user owns the far end of a loopback TCP connection by searching the kernel's
 * IPv4 socket table. With both ends on one host, the connection has a row for each socket, and the
 * search picks the client's. The search works on plain text, apart from the reading of
 * /proc/net/tcp, and reports no owner when no usable row matches.
 */
#include "tools/dev-frontend/socket_owner.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace dev_frontend {

namespace {

// Row states, as include/net/tcp_states.h numbers them.
constexpr std::string_view k_state_time_wait = "06";
constexpr std::string_view k_state_listen = "0A";

// The whole text must be used: "1F" gives 31, while "1G" and "0x1F" stop early and are rejected,
// as are values too large for Integer.
template <typename Integer>
std::optional<Integer> parse_hex(std::string_view text) {
    Integer value{};
    auto const* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || error != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// "0100007F:1AE1": the kernel prints the address as the 32-bit word it stores (network byte
// order, read as a host integer) and the port as a number.
std::optional<Endpoint> parse_endpoint(std::string_view text) {
    auto colon = text.find(':');
    // Eight digits, a colon and four digits make 13; a missing colon gives npos and fails too.
    if (colon != 8 || text.size() != 13) return std::nullopt;
    auto address = parse_hex<std::uint32_t>(text.substr(0, colon));
    auto port = parse_hex<std::uint16_t>(text.substr(colon + 1));
    if (!address || !port) return std::nullopt;
    return Endpoint{*address, *port};
}

bool same(const Endpoint& a, const Endpoint& b) {
    return a.address == b.address && a.port == b.port;
}

}  // namespace

std::optional<uid_t> find_peer_owner(std::string_view proc_net_tcp, const Connection& connection) {
    std::istringstream lines{std::string(proc_net_tcp)};
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        // Time-wait rows show uid 0 whoever owned the socket, so a match there would name root.
        if (state == k_state_time_wait || state == k_state_listen) continue;
        auto local_end = parse_endpoint(local);
        auto remote_end = parse_endpoint(remote);
        if (!local_end || !remote_end) continue;
        // For server port 7681 (1E01) and client port 51000 (C738), the wanted row has C738 as
        // local and 1E01 as remote. The swapped row is the server's own socket and would always
        // name the server's user.
        if (!same(*local_end, connection.peer_end) || !same(*remote_end, connection.server_end))
            continue;
        uid_t owner = 0;
        auto [ptr, error] = std::from_chars(uid.data(), uid.data() + uid.size(), owner);
        // An unreadable uid must not fall through as the initial 0, which is root.
        if (error != std::errc{} || ptr != uid.data() + uid.size()) continue;
        return owner;
    }
    return std::nullopt;
}

base::Result<uid_t> peer_owner(const Connection& connection) {
    std::ifstream file("/proc/net/tcp");
    if (!file) return base::unexpected("cannot read /proc/net/tcp");
    std::ostringstream text;
    text << file.rdbuf();
    if (auto owner = find_peer_owner(text.str(), connection)) return *owner;
    return base::unexpected("peer socket not found in /proc/net/tcp");
}

}  // namespace dev_frontend
