// The development front end's pure logic: command line, peer-socket owner lookup and the
// messages the terminal page sends.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/dev-frontend/client_message.hpp"
#include "tools/dev-frontend/options.hpp"
#include "tools/dev-frontend/socket_owner.hpp"
#include "tools/dev-frontend/texts.hpp"

namespace dev_frontend {
namespace {

// --- command line -----------------------------------------------------------------------

struct OptionsCase {
    const char* name;
    // These views point at string literals, which live for the whole run, so a case can be copied
    // into the parameter list without its arguments dangling.
    std::vector<std::string_view> arguments;
    std::uint16_t port;
    // In this and the other string fields, an empty string is the expected result when the option
    // is not given.
    std::string tls_certificate_file;
    std::string tls_key_file;
    std::string shell;
    std::string log_output_file;
    std::string assets_dir;
    // Defaulted so that a row which leaves it out expects WebGL, the renderer used when no option
    // names one.
    Renderer renderer = Renderer::WebGL;
};

// The case's name in test names and failure messages.
void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseOptionsAccepts : public testing::TestWithParam<OptionsCase> {};

TEST_P(ParseOptionsAccepts, FillsEveryField) {
    const auto& c = GetParam();
    auto options = parse_options(c.arguments);
    // Stops the test here on a refusal, because the checks below read through options and need a
    // value; the error text says why parsing failed.
    ASSERT_TRUE(options.has_value()) << options.error();
    EXPECT_EQ(options->port, c.port);
    EXPECT_EQ(options->tls_certificate_file, c.tls_certificate_file);
    EXPECT_EQ(options->tls_key_file, c.tls_key_file);
    // The certificate alone decides the expectation. That works because the rows give both TLS
    // files or neither, and half a pair is refused by the cases further down.
    EXPECT_EQ(options->uses_tls(), !c.tls_certificate_file.empty());
    EXPECT_EQ(options->shell, c.shell);
    EXPECT_EQ(options->log_output_file, c.log_output_file);
    EXPECT_EQ(options->assets_dir, c.assets_dir);
    EXPECT_EQ(options->renderer, c.renderer);
    EXPECT_FALSE(options->show_help);
}

// The rows mark the edges of what is accepted. Ports 0 and 65535 both pass, and 7681 is expected
// without --port. "--log-output=a=b.log" must yield "a=b.log", so only the first equals sign
// separates name from value. WebGLRenderer first asks for dom, because webgl alone would give the
// same result as the default and prove nothing.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseOptionsAccepts,
    testing::Values(
        OptionsCase{"Defaults", {}, 7681, "", "", "", "", ""},
        OptionsCase{"AnyFreePort", {"--port", "0"}, 0, "", "", "", "", ""},
        OptionsCase{"HighestPort", {"--port=65535"}, 65535, "", "", "", "", ""},
        OptionsCase{"EverythingSeparate",
                    {"--port", "8443", "--tls-cert", "c.pem", "--tls-key", "k.pem", "--shell",
                     "/bin/sh", "--log-output", "out.log", "--assets", "web", "--renderer", "dom"},
                    8443,
                    "c.pem",
                    "k.pem",
                    "/bin/sh",
                    "out.log",
                    "web",
                    Renderer::Dom},
        OptionsCase{"EverythingJoined",
                    {"--tls-key=k.pem", "--tls-cert=c.pem", "--log-output=a=b.log"},
                    7681,
                    "c.pem",
                    "k.pem",
                    "",
                    "a=b.log",
                    ""},
        OptionsCase{"LastOneWins", {"--port", "1", "--port", "2"}, 2, "", "", "", "", ""},
        OptionsCase{"WebGLRenderer",
                    {"--renderer=dom", "--renderer=webgl"},
                    7681,
                    "",
                    "",
                    "",
                    "",
                    "",
                    Renderer::WebGL}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected error is the whole text: a fixed message, followed in most rows by the argument at
// fault.
struct OptionsErrorCase {
    const char* name;
    std::vector<std::string_view> arguments;
    std::string error;
};

// The case's name in test names and failure messages.
void PrintTo(const OptionsErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseOptionsRefuses : public testing::TestWithParam<OptionsErrorCase> {};

TEST_P(ParseOptionsRefuses, WithItsText) {
    const auto& c = GetParam();
    auto options = parse_options(c.arguments);
    ASSERT_FALSE(options.has_value());
    // Compares the complete text, so a refusal for the wrong reason or one that names the wrong
    // argument fails as well.
    EXPECT_EQ(options.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseOptionsRefuses,
    testing::Values(
        OptionsErrorCase{
            "PortTooLarge", {"--port", "65536"}, std::string(k_invalid_port) + "65536"},
        OptionsErrorCase{"PortNegative", {"--port=-1"}, std::string(k_invalid_port) + "-1"},
        OptionsErrorCase{
            "PortTrailingText", {"--port", "80x"}, std::string(k_invalid_port) + "80x"},
        OptionsErrorCase{"PortWithoutValue", {"--port"}, std::string(k_missing_value) + "--port"},
        OptionsErrorCase{"EmptyShell", {"--shell="}, std::string(k_empty_value) + "--shell"},
        OptionsErrorCase{"CertificateWithoutKey", {"--tls-cert", "c.pem"}, std::string(k_tls_pair)},
        OptionsErrorCase{"KeyWithoutCertificate", {"--tls-key=k.pem"}, std::string(k_tls_pair)},
        OptionsErrorCase{
            "UnknownOption", {"--bind", "0.0.0.0"}, std::string(k_unknown_option) + "--bind"},
        OptionsErrorCase{"UnknownRenderer",
                         {"--renderer", "canvas"},
                         std::string(k_invalid_renderer) + "canvas"},
        OptionsErrorCase{
            "RendererNameIsExact", {"--renderer=WebGL"}, std::string(k_invalid_renderer) + "WebGL"},
        OptionsErrorCase{"StrayArgument", {"7681"}, std::string(k_unknown_option) + "7681"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseOptions, HelpNeedsNothingElse) {
    // Help comes after another option here, so the flag has to survive alongside values that were
    // already parsed.
    auto options = parse_options({"--port", "1", "--help"});
    ASSERT_TRUE(options.has_value());
    EXPECT_TRUE(options->show_help);
}

// --- owner of the peer socket -----------------------------------------------------------

Endpoint endpoint(const char* address, std::uint16_t port) {
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, address, &parsed), 1);
    return Endpoint{parsed.s_addr, port};
}

// A server listening on 127.0.0.1:7777 (0x1E61) with one client on port 41668 (0xA2C4),
// laid out as the kernel prints it on a little-endian machine. Row 2 is the server's own end
// of the connection and belongs to uid 1000; row 3 is the client's end, uid 1001.
constexpr std::string_view k_table =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:1E61 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 "
    "1 0 100 0 0 10 0\n"
    "   1: garbage\n"
    "   2: 0100007F:1E61 0100007F:A2C4 01 00000000:00000000 00:00000000 00000000  1000        0 12 "
    "1 0 20 4 30 10 -1\n"
    "   3: 0100007F:A2C4 0100007F:1E61 01 00000000:00000000 00:00000000 00000000  1001        0 13 "
    "1 0 20 4 30 10 -1\n"
    "   4: 0200007F:A2C4 0100007F:1E61 01 00000000:00000000 00:00000000 00000000  1002        0 14 "
    "1 0 20 4 30 10 -1\n"
    "   5: 0100007F:B000 0100007F:1E61 06 00000000:00000000 03:00001770 00000000     0        0 0 "
    "3 0\n"
    "   6: 0100007F:C350 0100007F:1E61 01 00000000:00000000 00:00000000 00000000  12x4        0 15 "
    "1 0 20 4 30 10 -1\n";

struct OwnerCase {
    const char* name;
    const char* peer_address;
    std::uint16_t peer_port;
    // Empty when no row may be taken as the peer's, which is different from uid 0.
    std::optional<uid_t> owner;
};

// The case's name in test names and failure messages.
void PrintTo(const OwnerCase& c, std::ostream* os) {
    *os << c.name;
}

class FindPeerOwner : public testing::TestWithParam<OwnerCase> {};

TEST_P(FindPeerOwner, ReadsTheFarEndsRow) {
    // htonl changes nothing on a big-endian machine, so this holds only there; the table's address
    // digits would then stand for other addresses.
    if (htonl(1) == 1) GTEST_SKIP() << "the table above is laid out for a little-endian machine";
    const auto& c = GetParam();
    // The server's own end comes first and the peer second. The row wanted has them the other way
    // round: its local address is the peer and its remote address is the server.
    Connection connection{endpoint("127.0.0.1", 7777), endpoint(c.peer_address, c.peer_port)};
    EXPECT_EQ(find_peer_owner(k_table, connection), c.owner);
}

INSTANTIATE_TEST_SUITE_P(
    ProcNetTcp, FindPeerOwner,
    testing::Values(OwnerCase{"ClientRowNotServerRow", "127.0.0.1", 41668, 1001},
                    OwnerCase{"AddressMatters", "127.0.0.2", 41668, 1002},
                    OwnerCase{"TimeWaitIsNotAPeer", "127.0.0.1", 0xB000, std::nullopt},
                    OwnerCase{"UnreadableUid", "127.0.0.1", 0xC350, std::nullopt},
                    OwnerCase{"NoSuchPeer", "127.0.0.1", 1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindPeerOwner, ServerPortIsPartOfTheMatch) {
    // Row 3 has this client as its local end, but its remote port is 7777, not 7778. Matching on
    // the client's end alone would wrongly return 1001.
    Connection other_server{endpoint("127.0.0.1", 7778), endpoint("127.0.0.1", 41668)};
    EXPECT_EQ(find_peer_owner(k_table, other_server), std::nullopt);
}

// Closes the descriptor on scope exit, so an ASSERT that returns early from the test does not
// leave sockets open.
class SocketFd {
public:
    explicit SocketFd(int fd) : m_fd(fd) {}
    ~SocketFd() {
        // A failed socket or accept call leaves -1 here, which must not be passed to close.
        if (m_fd >= 0) close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Asks the kernel which address and port the socket really has, which is the only way to learn a
// port picked by bind. The port is converted to host order and the address is not, matching
// endpoint above.
Endpoint local_end(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return Endpoint{address.sin_addr.s_addr, ntohs(address.sin_port)};
}

TEST(PeerOwner, FindsALiveLoopbackConnectionInTheKernelTable) {
    SocketFd listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    // sin_port is left at 0, so the kernel picks a free port and parallel runs do not collide.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a listening socket the kernel completes the handshake by itself, so the blocking
    // connect below returns before accept is called and one thread is enough.
    ASSERT_EQ(listen(listener.get(), 1), 0);
    Endpoint server_address = local_end(listener.get());

    SocketFd client(socket(AF_INET, SOCK_STREAM, 0));
    // Reuses the loopback address from the bind and fills in just the port that was learned
    // afterwards.
    address.sin_port = htons(server_address.port);
    ASSERT_EQ(connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    SocketFd accepted(accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(accepted.get(), 0);

    // The accepted socket's local end is the server side and the client's local end is the peer,
    // the same order as in the table tests.
    auto owner = peer_owner({local_end(accepted.get()), local_end(client.get())});
    ASSERT_TRUE(owner.has_value()) << owner.error();
    // This process opened the client socket itself, so the kernel must list it under our own uid.
    EXPECT_EQ(*owner, getuid());

    // A port nobody uses on this connection is not found.
    auto missing =
        peer_owner({local_end(accepted.get()), Endpoint{local_end(client.get()).address, 1}});
    EXPECT_FALSE(missing.has_value());
}

// --- messages from the page -------------------------------------------------------------

struct MessageCase {
    const char* name;
    std::string_view text;
    // When set, the message must decode to this size and error is not looked at; when empty, error
    // is the text expected.
    std::optional<Resize> resize;
    std::string_view error;
};

// The case's name in test names and failure messages.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseClientMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(ParseClientMessage, DecodesResizeOrNamesTheFault) {
    const auto& c = GetParam();
    auto message = parse_client_message(c.text);
    if (c.resize) {
        ASSERT_TRUE(message.has_value()) << message.error();
        EXPECT_EQ(message->cols, c.resize->cols);
        EXPECT_EQ(message->rows, c.resize->rows);
    } else {
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error(), c.error);
    }
}

// The limits are checked from both sides: 1 and 4096 pass, 0 and 4097 do not. "[80,24]" is valid
// JSON but is expected to give the same error as text that is not JSON at all. NoType carries a
// good size, so the missing type is its only fault, and unknown keys such as "extra" are ignored.
INSTANTIATE_TEST_SUITE_P(
    PageMessages, ParseClientMessage,
    testing::Values(
        MessageCase{"Resize", R"({"type":"resize","cols":123,"rows":45})", Resize{123, 45}, {}},
        MessageCase{"KeysInAnyOrder",
                    R"({"rows":1,"cols":4096,"type":"resize","extra":true})",
                    Resize{4096, 1},
                    {}},
        MessageCase{"NotJson", "resize 80 24", std::nullopt, k_message_not_json},
        MessageCase{"NotAnObject", "[80,24]", std::nullopt, k_message_not_json},
        MessageCase{"NoType", R"({"cols":80,"rows":24})", std::nullopt, k_message_unknown_type},
        MessageCase{"OtherType", R"({"type":"input","data":"ls"})", std::nullopt,
                    k_message_unknown_type},
        MessageCase{"ZeroCols", R"({"type":"resize","cols":0,"rows":24})", std::nullopt,
                    k_message_bad_size},
        MessageCase{"TooManyRows", R"({"type":"resize","cols":80,"rows":4097})", std::nullopt,
                    k_message_bad_size},
        MessageCase{"NegativeRows", R"({"type":"resize","cols":80,"rows":-24})", std::nullopt,
                    k_message_bad_size},
        MessageCase{"SizeAsString", R"({"type":"resize","cols":"80","rows":24})", std::nullopt,
                    k_message_bad_size},
        MessageCase{"MissingRows", R"({"type":"resize","cols":80})", std::nullopt,
                    k_message_bad_size}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dev_frontend
