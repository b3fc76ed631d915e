// https://url.spec.whatwg.org/#concept-basic-url-parser
//
// The parser walks the input byte by byte. The input is UTF-8, every code point the state
// machine compares against is ASCII, and every percent-encode set encodes all non-ASCII bytes,
// so working on bytes gives the same result as working on code points.

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "url/host_parser.hpp"
#include "url/percent_encoding.hpp"
#include "url/url.hpp"

namespace url {

namespace {

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

constexpr int eof = -1;

bool is_c0_control_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
bool is_ascii_tab_or_newline(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
    // 1. Its length is greater than or equal to 2.
    // 2. Its first two code points are a Windows drive letter.
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    // 3. Its length is 2, or its third code point is '/', '\', '?' or '#'.
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
    return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
           equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

std::vector<std::string>& segments_of(URL& url) {
    return std::get<std::vector<std::string>>(url.path);
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(URL& url) {
    // 1. Assert: url does not have an opaque path.
    assert(!url.has_opaque_path());
    // 2. Let path be url's path.
    auto& path = segments_of(url);
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows
    //    drive letter, then return.
    if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
        return;
    }
    // 4. Remove path's last item, if any.
    if (!path.empty()) path.pop_back();
}

// What one pass over the input finds: a byte from 0x80 up, and an ASCII tab or newline.
struct InputScan {
    bool non_ascii = false;
    bool tab_or_newline = false;
};

// Looks at eight bytes at a time; only a word with a byte below 0x20 is looked at byte by
// byte for a tab or newline.
InputScan scan_input(std::string_view input) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    InputScan scan;
    std::uint64_t seen_high = 0;
    const char* data = input.data();
    const std::size_t size = input.size();
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        seen_high |= word;
        // Some byte is below 0x20 (exact for the question whether there is one).
        if (((word - 0x20 * ones) & ~word & high_bits) != 0) {
            for (std::size_t k = i; k < i + 8; ++k)
                scan.tab_or_newline |= is_ascii_tab_or_newline(data[k]);
        }
    }
    for (; i < size; ++i) {
        seen_high |= static_cast<unsigned char>(data[i]);
        scan.tab_or_newline |= is_ascii_tab_or_newline(data[i]);
    }
    scan.non_ascii = (seen_high & high_bits) != 0;
    return scan;
}

// The input with invalid UTF-8 replaced, the leading and trailing C0 control or space
// removed, and every ASCII tab or newline removed. `storage` holds the text when it had to
// change; otherwise the result views the input itself.
// NOTE: The Standard's input is a string of code points; this one is bytes, so invalid UTF-8 is
// replaced here first. Replacing it maps every ASCII byte to itself and every other byte to
// non-ASCII bytes, so trimming before it gives the same text.
std::string_view prepare_input(std::string_view input, std::string& storage) {
    // 1-2. Remove any leading and trailing C0 control or space from input.
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
    const InputScan scan = scan_input(input);
    std::string valid;
    if (scan.non_ascii && !is_valid_utf8(input)) {
        valid = utf8_decode_lossy(input);
        input = valid;
    }
    // 3. Remove all ASCII tab or newline from input.
    if (!scan.tab_or_newline) {
        if (valid.empty()) return input;
        storage = std::move(valid);
        return storage;
    }
    storage.reserve(input.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (!is_ascii_tab_or_newline(input[i])) continue;
        storage.append(input.substr(start, i - start));
        start = i + 1;
    }
    storage.append(input.substr(start));
    return storage;
}

// What a run of the input does with each byte: keep it, percent-encode it, or stop before it.
enum class RunAction : std::uint8_t { Copy, Encode, Stop };
using RunTable = std::array<RunAction, 256>;

// (The set is an optional value, not a pointer: a pointer compared with null is not a constant
// expression under the undefined-behaviour sanitizer.)
constexpr RunTable make_run_table(std::string_view stops,
                                  std::optional<PercentEncodeSet> set = std::nullopt) {
    RunTable table{};
    for (int b = 0; b < 256; ++b) {
        if (set && set->contains(static_cast<unsigned char>(b))) {
            table[static_cast<std::size_t>(b)] = RunAction::Encode;
        }
    }
    for (char c : stops) table[static_cast<unsigned char>(c)] = RunAction::Stop;
    return table;
}

// The code points that end each state's run, for special URLs (with '\') and for others.
constexpr RunTable authority_run[2] = {make_run_table("@/?#"), make_run_table("@/?#\\")};
constexpr RunTable host_run[2] = {make_run_table(":[]/?#"), make_run_table(":[]/?#\\")};
constexpr RunTable path_run[2] = {make_run_table("/?#", path_percent_encode_set),
                                  make_run_table("/?#\\", path_percent_encode_set)};
constexpr RunTable opaque_path_run = make_run_table("?# ", c0_control_percent_encode_set);
constexpr RunTable query_run[2] = {make_run_table("#", query_percent_encode_set),
                                   make_run_table("#", special_query_percent_encode_set)};
constexpr RunTable fragment_run = make_run_table("", fragment_percent_encode_set);

// https://url.spec.whatwg.org/#scheme-state (step 1's code points)
constexpr std::array<bool, 256> make_scheme_code_points() {
    std::array<bool, 256> table{};
    for (int b = 0; b < 256; ++b) {
        auto c = static_cast<char>(b);
        table[static_cast<std::size_t>(b)] =
            is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.';
    }
    return table;
}
constexpr std::array<bool, 256> scheme_code_points = make_scheme_code_points();

class Parser {
public:
    Parser(std::string_view input, const URL* base) : m_input(input), m_base(base) {}

    std::optional<URL> run();

private:
    int c() const {
        return m_pointer < static_cast<std::ptrdiff_t>(m_input.size())
                   ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(m_pointer)])
                   : eof;
    }
    // https://url.spec.whatwg.org/#remaining
    std::string_view remaining() const {
        auto next = static_cast<std::size_t>(m_pointer + 1);
        return next <= m_input.size() ? m_input.substr(next) : std::string_view();
    }
    std::string_view from_pointer() const {
        return m_input.substr(static_cast<std::size_t>(m_pointer));
    }
    bool is_special() const { return m_special; }
    void set_scheme(std::string_view scheme) {
        m_url.scheme.assign(scheme);
        m_special = is_special_scheme(m_url.scheme);
        m_file = m_url.scheme == "file";
    }
    // The code point c is '\' in a special URL.
    bool is_special_backslash() const { return m_special && c() == '\\'; }

    // Appends the run of code points from pointer up to the first one that `table` stops
    // at (or the end), percent-encoding those it encodes, and leaves pointer on the run's
    // last code point so that the state machine goes on with the stopping one. Bulk appends
    // keep long paths, queries and fragments fast.
    void append_run(std::string& output, const RunTable& table) {
        static constexpr char hex_upper[] = "0123456789ABCDEF";
        const std::size_t size = m_input.size();
        const char* data = m_input.data();
        auto i = static_cast<std::size_t>(m_pointer);
        while (i < size) {
            const std::size_t start = i;
            i = find_non_copy(table, i);
            output.append(data + start, i - start);
            if (i == size || table[static_cast<unsigned char>(data[i])] == RunAction::Stop) break;
            const auto byte = static_cast<unsigned char>(data[i]);
            const char encoded[3] = {'%', hex_upper[byte >> 4], hex_upper[byte & 0xF]};
            output.append(encoded, 3);
            ++i;
        }
        m_pointer = static_cast<std::ptrdiff_t>(i) - 1;
    }
    // Moves pointer over the same run without copying it, for the states whose buffer is a
    // stretch of the input (see input_buffer()).
    void skip_run(const RunTable& table) {
        m_pointer =
            static_cast<std::ptrdiff_t>(find_non_copy(table, static_cast<std::size_t>(m_pointer))) -
            1;
    }
    // The index of the first byte from `i` on that `table` does not simply copy, or the
    // input's size. (The tables skip_run uses have no bytes to encode.)
    std::size_t find_non_copy(const RunTable& table, std::size_t i) const {
        const std::size_t size = m_input.size();
        const auto* data = reinterpret_cast<const unsigned char*>(m_input.data());
        for (; i + 4 <= size; i += 4) {
            if (table[data[i]] != RunAction::Copy) return i;
            if (table[data[i + 1]] != RunAction::Copy) return i + 1;
            if (table[data[i + 2]] != RunAction::Copy) return i + 2;
            if (table[data[i + 3]] != RunAction::Copy) return i + 3;
        }
        for (; i < size; ++i) {
            if (table[data[i]] != RunAction::Copy) return i;
        }
        return size;
    }
    // The authority and host states only ever append the code point at pointer to an empty or
    // growing buffer, so their buffer is the input from m_buffer_start up to pointer; it is
    // kept as that view instead of a copy. m_buffer_start is -1 while the buffer is empty.
    std::string_view input_buffer() const {
        if (m_buffer_start < 0) return {};
        return m_input.substr(static_cast<std::size_t>(m_buffer_start),
                              static_cast<std::size_t>(m_pointer - m_buffer_start));
    }

    bool scheme_start_state();
    bool scheme_state();
    bool no_scheme_state();
    void special_relative_or_authority_state();
    void path_or_authority_state();
    void relative_state();
    void relative_slash_state();
    void special_authority_slashes_state();
    void special_authority_ignore_slashes_state();
    bool authority_state();
    bool host_state();
    bool port_state();
    void file_state();
    void file_slash_state();
    bool file_host_state();
    void path_start_state();
    void path_state();
    void opaque_path_state();
    void query_state();
    void fragment_state();

    std::string_view m_input;
    const URL* m_base;
    URL m_url;
    bool m_special = false;
    bool m_file = false;  // url's scheme is "file"
    State m_state = State::SchemeStart;
    std::string m_buffer;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    std::ptrdiff_t m_pointer = 0;
    std::ptrdiff_t m_buffer_start = -1;
};

std::optional<URL> Parser::run() {
    // Keep running the state machine by switching on state; after each step, if pointer
    // points to the EOF code point, stop, otherwise increase pointer by 1 and continue.
    for (;; ++m_pointer) {
        bool ok = true;
        switch (m_state) {
            case State::SchemeStart:
                ok = scheme_start_state();
                break;
            case State::Scheme:
                ok = scheme_state();
                break;
            case State::NoScheme:
                ok = no_scheme_state();
                break;
            case State::SpecialRelativeOrAuthority:
                special_relative_or_authority_state();
                break;
            case State::PathOrAuthority:
                path_or_authority_state();
                break;
            case State::Relative:
                relative_state();
                break;
            case State::RelativeSlash:
                relative_slash_state();
                break;
            case State::SpecialAuthoritySlashes:
                special_authority_slashes_state();
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                special_authority_ignore_slashes_state();
                break;
            case State::Authority:
                ok = authority_state();
                break;
            case State::Host:
                ok = host_state();
                break;
            case State::Port:
                ok = port_state();
                break;
            case State::File:
                file_state();
                break;
            case State::FileSlash:
                file_slash_state();
                break;
            case State::FileHost:
                ok = file_host_state();
                break;
            case State::PathStart:
                path_start_state();
                break;
            case State::Path:
                path_state();
                break;
            case State::OpaquePath:
                opaque_path_state();
                break;
            case State::Query:
                query_state();
                break;
            case State::Fragment:
                fragment_state();
                break;
        }
        if (!ok) return std::nullopt;
        if (m_pointer >= static_cast<std::ptrdiff_t>(m_input.size())) break;
    }
    return std::move(m_url);
}

// https://url.spec.whatwg.org/#scheme-start-state
bool Parser::scheme_start_state() {
    // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
    if (c() != eof && is_ascii_alpha(static_cast<char>(c()))) {
        m_buffer += to_ascii_lower(static_cast<char>(c()));
        m_state = State::Scheme;
        return true;
    }
    // 2. Otherwise, set state to no scheme state and decrease pointer by 1.
    m_state = State::NoScheme;
    --m_pointer;
    return true;
}

// https://url.spec.whatwg.org/#scheme-state
bool Parser::scheme_state() {
    int ch = c();
    // 1. If c is an ASCII alphanumeric, '+', '-', or '.', append c, lowercased, to buffer.
    // NOTE: The run of such code points from c on is appended at once.
    if (ch != eof && scheme_code_points[static_cast<std::size_t>(ch)]) {
        const std::size_t start = static_cast<std::size_t>(m_pointer);
        std::size_t end = start + 1;
        while (end < m_input.size() &&
               scheme_code_points[static_cast<unsigned char>(m_input[end])]) {
            ++end;
        }
        const std::size_t old_size = m_buffer.size();
        m_buffer.append(m_input.substr(start, end - start));
        for (std::size_t k = old_size; k < m_buffer.size(); ++k)
            m_buffer[k] = to_ascii_lower(m_buffer[k]);
        m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
        return true;
    }
    // 2. Otherwise, if c is ':':
    if (ch == ':') {
        // NOTE: Steps 1 to 4 and 6 serve a state override, which this parser has none of.
        // 5. Set url's scheme to buffer.
        // 7. Set buffer to the empty string.
        set_scheme(m_buffer);
        m_buffer.clear();
        // 8. If url's scheme is "file": set state to file state.
        if (m_file) {
            m_state = State::File;
        } else if (is_special() && m_base && m_base->scheme == m_url.scheme) {
            // 9. Otherwise, if url is special, base is non-null, and base's scheme is url's
            //    scheme:
            //    1. Assert: base is special (and therefore does not have an opaque path).
            assert(is_special_scheme(m_base->scheme) && !m_base->has_opaque_path());
            //    2. Set state to special relative or authority state.
            m_state = State::SpecialRelativeOrAuthority;
        } else if (is_special()) {
            // 10. Otherwise, if url is special, set state to special authority slashes state.
            m_state = State::SpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
            // 11. Otherwise, if remaining starts with '/', set state to path or authority
            //     state and increase pointer by 1.
            m_state = State::PathOrAuthority;
            ++m_pointer;
        } else {
            // 12. Otherwise, set url's path to the empty string and set state to opaque path
            //     state.
            m_url.path = std::string();
            m_state = State::OpaquePath;
        }
        return true;
    }
    // 3. Otherwise, set buffer to the empty string, state to no scheme state, and start over
    //    (from the first code point in input).
    m_buffer.clear();
    m_state = State::NoScheme;
    m_pointer = -1;
    return true;
}

// https://url.spec.whatwg.org/#no-scheme-state
bool Parser::no_scheme_state() {
    // 1. If base is null, or base has an opaque path and c is not '#', return failure.
    if (!m_base || (m_base->has_opaque_path() && c() != '#')) return false;
    // 2. Otherwise, if base has an opaque path and c is '#': take base's scheme, path and
    //    query, set url's fragment to the empty string, and set state to fragment state.
    if (m_base->has_opaque_path()) {
        set_scheme(m_base->scheme);
        m_url.path = m_base->path;
        m_url.query = m_base->query;
        m_url.fragment = std::string();
        m_state = State::Fragment;
        return true;
    }
    // 3. Otherwise, if base's scheme is not "file", set state to relative state and decrease
    //    pointer by 1.
    // 4. Otherwise, set state to file state and decrease pointer by 1.
    m_state = m_base->scheme != "file" ? State::Relative : State::File;
    --m_pointer;
    return true;
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
void Parser::special_relative_or_authority_state() {
    // 1. If c is '/' and remaining starts with '/', set state to special authority ignore
    //    slashes state and increase pointer by 1.
    if (c() == '/' && remaining().starts_with('/')) {
        m_state = State::SpecialAuthorityIgnoreSlashes;
        ++m_pointer;
        return;
    }
    // 2. Otherwise, set state to relative state and decrease pointer by 1.
    m_state = State::Relative;
    --m_pointer;
}

// https://url.spec.whatwg.org/#path-or-authority-state
void Parser::path_or_authority_state() {
    // 1. If c is '/', then set state to authority state.
    if (c() == '/') {
        m_state = State::Authority;
        return;
    }
    // 2. Otherwise, set state to path state, and decrease pointer by 1.
    m_state = State::Path;
    --m_pointer;
}

// https://url.spec.whatwg.org/#relative-state
void Parser::relative_state() {
    // 1. Assert: base's scheme is not "file".
    assert(m_base->scheme != "file");
    // 2. Set url's scheme to base's scheme.
    set_scheme(m_base->scheme);
    // 3. If c is '/', then set state to relative slash state.
    // 4. Otherwise, if url is special and c is '\', set state to relative slash state.
    if (c() == '/' || is_special_backslash()) {
        m_state = State::RelativeSlash;
        return;
    }
    // 5. Otherwise:
    {
        // 1. Copy base's username, password, host, port, path and query.
        m_url.username = m_base->username;
        m_url.password = m_base->password;
        m_url.host = m_base->host;
        m_url.port = m_base->port;
        m_url.path = m_base->path;
        m_url.query = m_base->query;
        if (c() == '?') {
            // 2. If c is '?', then set url's query to the empty string, and state to query
            //    state.
            m_url.query = std::string();
            m_state = State::Query;
        } else if (c() == '#') {
            // 3. Otherwise, if c is '#', set url's fragment to the empty string and state to
            //    fragment state.
            m_url.fragment = std::string();
            m_state = State::Fragment;
        } else if (c() != eof) {
            // 4. Otherwise, if c is not the EOF code point: set url's query to null, shorten
            //    url's path, set state to path state and decrease pointer by 1.
            m_url.query.reset();
            shorten_path(m_url);
            m_state = State::Path;
            --m_pointer;
        }
    }
}

// https://url.spec.whatwg.org/#relative-slash-state
void Parser::relative_slash_state() {
    // 1. If url is special and c is '/' or '\', set state to special authority ignore slashes
    //    state.
    if (is_special() && (c() == '/' || c() == '\\')) {
        m_state = State::SpecialAuthorityIgnoreSlashes;
        return;
    }
    // 2. Otherwise, if c is '/', then set state to authority state.
    if (c() == '/') {
        m_state = State::Authority;
        return;
    }
    // 3. Otherwise, copy base's username, password, host and port, set state to path state,
    //    and then, decrease pointer by 1.
    m_url.username = m_base->username;
    m_url.password = m_base->password;
    m_url.host = m_base->host;
    m_url.port = m_base->port;
    m_state = State::Path;
    --m_pointer;
}

// https://url.spec.whatwg.org/#special-authority-slashes-state
void Parser::special_authority_slashes_state() {
    // 1. If c is '/' and remaining starts with '/', set state to special authority ignore
    //    slashes state and increase pointer by 1.
    if (c() == '/' && remaining().starts_with('/')) {
        m_state = State::SpecialAuthorityIgnoreSlashes;
        ++m_pointer;
        return;
    }
    // 2. Otherwise, set state to special authority ignore slashes state and decrease pointer
    //    by 1.
    m_state = State::SpecialAuthorityIgnoreSlashes;
    --m_pointer;
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
void Parser::special_authority_ignore_slashes_state() {
    // 1. If c is neither '/' nor '\', then set state to authority state and decrease pointer
    //    by 1.
    if (c() != '/' && c() != '\\') {
        m_state = State::Authority;
        --m_pointer;
    }
    // 2. Otherwise, validation error.
}

// https://url.spec.whatwg.org/#authority-state
bool Parser::authority_state() {
    // 1. If c is '@':
    if (c() == '@') {
        // 2. If atSignSeen is true, then prepend "%40" to buffer.
        // NOTE: Appending it to the field the buffer starts in is the same, as "%40" holds
        //       no ':' and encodes to itself.
        if (m_at_sign_seen) (m_password_token_seen ? m_url.password : m_url.username) += "%40";
        // 3. Set atSignSeen to true.
        m_at_sign_seen = true;
        // 4. For each codePoint in buffer:
        for (char code_point : input_buffer()) {
            // 1. If codePoint is ':' and passwordTokenSeen is false, then set
            //    passwordTokenSeen to true and continue.
            if (code_point == ':' && !m_password_token_seen) {
                m_password_token_seen = true;
                continue;
            }
            // 2-3. UTF-8 percent-encode codePoint using the userinfo percent-encode set and
            //      append it to url's password if passwordTokenSeen, to its username otherwise.
            append_percent_encoded(m_password_token_seen ? m_url.password : m_url.username,
                                   code_point, userinfo_percent_encode_set);
        }
        // 5. Set buffer to the empty string.
        m_buffer_start = -1;
        return true;
    }
    // 2. Otherwise, if c is the EOF code point, '/', '?', or '#', or url is special and c is
    //    '\':
    if (c() == eof || c() == '/' || c() == '?' || c() == '#' || is_special_backslash()) {
        const std::string_view buffer = input_buffer();
        // 1. If atSignSeen is true and buffer is the empty string, return failure.
        if (m_at_sign_seen && buffer.empty()) return false;
        // 2. Decrease pointer by buffer's code point length + 1, set buffer to the empty
        //    string, and set state to host state.
        m_pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
        m_buffer_start = -1;
        m_state = State::Host;
        return true;
    }
    // 3. Otherwise, append c to buffer.
    // NOTE: The code points up to the next one of those go in at once, and the buffer is
    //       kept as a view of the input (see input_buffer()).
    if (m_buffer_start < 0) m_buffer_start = m_pointer;
    skip_run(authority_run[is_special()]);
    return true;
}

// https://url.spec.whatwg.org/#host-state
bool Parser::host_state() {
    const std::string_view buffer = input_buffer();
    // NOTE: Step 1 serves a state override, which this parser has none of.
    // 2. Otherwise, if c is ':' and insideBrackets is false:
    if (c() == ':' && !m_inside_brackets) {
        // 1. If buffer is the empty string, return failure.
        if (buffer.empty()) return false;
        // 3-4. Let host be the result of host parsing buffer with url is not special.
        auto host = parse_host(buffer, !is_special());
        if (!host) return false;
        // 5. Set url's host to host, buffer to the empty string, and state to port state.
        m_url.host = std::move(*host);
        m_buffer_start = -1;
        m_state = State::Port;
        return true;
    }
    // 3. Otherwise, if c is the EOF code point, '/', '?', or '#', or url is special and c is
    //    '\', then decrease pointer by 1, and then:
    if (c() == eof || c() == '/' || c() == '?' || c() == '#' || is_special_backslash()) {
        --m_pointer;
        // 1. If url is special and buffer is the empty string, return failure.
        if (is_special() && buffer.empty()) return false;
        // 3-4. Let host be the result of host parsing buffer with url is not special.
        // NOTE: An empty buffer in a URL that is not special is the empty host, which is what
        //       host parsing would return for it.
        if (buffer.empty()) {
            m_url.host = EmptyHost{};
        } else {
            auto host = parse_host(buffer, !is_special());
            if (!host) return false;
            m_url.host = std::move(*host);
        }
        // 5. Set url's host to host, buffer to the empty string, and state to path start state.
        m_buffer_start = -1;
        m_state = State::PathStart;
        return true;
    }
    // 4. Otherwise:
    //    1. If c is '[', then set insideBrackets to true.
    //    2. If c is ']', then set insideBrackets to false.
    //    3. Append c to buffer.
    // NOTE: The code points up to the next one of those or a bracket go in at once.
    if (c() == '[') m_inside_brackets = true;
    if (c() == ']') m_inside_brackets = false;
    if (m_buffer_start < 0) m_buffer_start = m_pointer;
    ++m_pointer;
    skip_run(host_run[is_special()]);
    return true;
}

// https://url.spec.whatwg.org/#port-state
bool Parser::port_state() {
    // 1. If c is an ASCII digit, append c to buffer.
    // NOTE: The digits after it go in at once.
    if (c() != eof && is_ascii_digit(static_cast<char>(c()))) {
        const auto start = static_cast<std::size_t>(m_pointer);
        std::size_t end = start + 1;
        while (end < m_input.size() && is_ascii_digit(m_input[end])) ++end;
        m_buffer.append(m_input.substr(start, end - start));
        m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
        return true;
    }
    // 2. Otherwise, if c is the EOF code point, '/', '?', or '#', or url is special and c is
    //    '\':
    if (c() == eof || c() == '/' || c() == '?' || c() == '#' || is_special_backslash()) {
        // 1. If buffer is not the empty string:
        if (!m_buffer.empty()) {
            // 1. Let port be the value buffer represents in radix-10.
            // 2. If port is greater than 2^16 - 1, return failure.
            // NOTE: Checked digit by digit, so no buffer of digits can overflow.
            std::uint32_t port = 0;
            for (char digit : m_buffer) {
                port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                if (port > 0xFFFF) return false;
            }
            // 3. Set url's port to null, if port is url's scheme's default port; otherwise
            //    to port.
            auto value = static_cast<std::uint16_t>(port);
            if (default_port(m_url.scheme) == value) {
                m_url.port.reset();
            } else {
                m_url.port = value;
            }
            // 4. Set buffer to the empty string.
            m_buffer.clear();
        }
        // 3. Set state to path start state and decrease pointer by 1.
        m_state = State::PathStart;
        --m_pointer;
        return true;
    }
    // 3. Otherwise, return failure.
    return false;
}

// https://url.spec.whatwg.org/#file-state
void Parser::file_state() {
    // 1. Set url's scheme to "file".
    set_scheme("file");
    // 2. Set url's host to the empty string.
    m_url.host = EmptyHost{};
    // 3. If c is '/' or '\', then set state to file slash state.
    if (c() == '/' || c() == '\\') {
        m_state = State::FileSlash;
        return;
    }
    // 4. Otherwise, if base is non-null and base's scheme is "file":
    if (m_base && m_base->scheme == "file") {
        // 1. Set url's host to base's host, url's path to a clone of base's path, and url's
        //    query to base's query.
        m_url.host = m_base->host;
        m_url.path = m_base->path;
        m_url.query = m_base->query;
        if (c() == '?') {
            // 2. If c is '?', set url's query to the empty string and state to query state.
            m_url.query = std::string();
            m_state = State::Query;
        } else if (c() == '#') {
            // 3. Otherwise, if c is '#', set url's fragment to the empty string and state to
            //    fragment state.
            m_url.fragment = std::string();
            m_state = State::Fragment;
        } else if (c() != eof) {
            // 4. Otherwise, if c is not the EOF code point:
            //    1. Set url's query to null.
            m_url.query.reset();
            //    2. If the code point substring from pointer to the end of input does not
            //       start with a Windows drive letter, then shorten url's path.
            //    3. Otherwise, set url's path to an empty list.
            if (!starts_with_windows_drive_letter(from_pointer())) {
                shorten_path(m_url);
            } else {
                segments_of(m_url).clear();
            }
            //    4. Set state to path state and decrease pointer by 1.
            m_state = State::Path;
            --m_pointer;
        }
        return;
    }
    // 5. Otherwise, set state to path state, and decrease pointer by 1.
    m_state = State::Path;
    --m_pointer;
}

// https://url.spec.whatwg.org/#file-slash-state
void Parser::file_slash_state() {
    // 1. If c is '/' or '\', then set state to file host state.
    if (c() == '/' || c() == '\\') {
        m_state = State::FileHost;
        return;
    }
    // 2. Otherwise:
    {
        // 1. If base is non-null and base's scheme is "file":
        if (m_base && m_base->scheme == "file") {
            // 1. Set url's host to base's host.
            m_url.host = m_base->host;
            // 2. If the code point substring from pointer to the end of input does not start
            //    with a Windows drive letter and base's path[0] is a normalized Windows drive
            //    letter, then append base's path[0] to url's path.
            if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->has_opaque_path()) {
                const auto& base_path = std::get<std::vector<std::string>>(m_base->path);
                if (!base_path.empty() && is_normalized_windows_drive_letter(base_path[0])) {
                    segments_of(m_url).push_back(base_path[0]);
                }
            }
        }
        // 2. Set state to path state, and decrease pointer by 1.
        m_state = State::Path;
        --m_pointer;
    }
}

// https://url.spec.whatwg.org/#file-host-state
bool Parser::file_host_state() {
    // 1. If c is the EOF code point, '/', '\', '?', or '#', then decrease pointer by 1 and:
    if (c() == eof || c() == '/' || c() == '\\' || c() == '?' || c() == '#') {
        --m_pointer;
        if (is_windows_drive_letter(m_buffer)) {
            // 1. If buffer is a Windows drive letter, set state to path state. (buffer is not
            //    reset here and instead used in the path state.)
            m_state = State::Path;
        } else if (m_buffer.empty()) {
            // 2. Otherwise, if buffer is the empty string: set url's host to the empty string
            //    and state to path start state.
            m_url.host = EmptyHost{};
            m_state = State::PathStart;
        } else {
            // 3. Otherwise:
            //    1-2. Let host be the result of host parsing buffer with url is not special.
            auto host = parse_host(m_buffer, !is_special());
            if (!host) return false;
            //    3. If host is "localhost", then set host to the empty string.
            if (const auto* domain = std::get_if<Domain>(&*host);
                domain && domain->ascii == "localhost") {
                host = EmptyHost{};
            }
            // NOTE: Step 4 serves a state override, which this parser has none of.
            //    5. Set url's host to host, buffer to the empty string and state to path start
            //       state.
            m_url.host = std::move(*host);
            m_buffer.clear();
            m_state = State::PathStart;
        }
        return true;
    }
    // 2. Otherwise, append c to buffer.
    m_buffer += static_cast<char>(c());
    return true;
}

// https://url.spec.whatwg.org/#path-start-state
void Parser::path_start_state() {
    // 1. If url is special: set state to path state, and if c is neither '/' nor '\',
    //    decrease pointer by 1.
    if (is_special()) {
        m_state = State::Path;
        if (c() != '/' && c() != '\\') --m_pointer;
    } else if (c() == '?') {
        // 2. Otherwise, if c is '?', set url's query to the empty string and state to query
        //    state.
        m_url.query = std::string();
        m_state = State::Query;
    } else if (c() == '#') {
        // 3. Otherwise, if c is '#', set url's fragment to the empty string and state to
        //    fragment state.
        m_url.fragment = std::string();
        m_state = State::Fragment;
    } else if (c() != eof) {
        // 4. Otherwise, if c is not the EOF code point: set state to path state and if c is
        //    not '/', decrease pointer by 1.
        m_state = State::Path;
        if (c() != '/') --m_pointer;
    }
}

// https://url.spec.whatwg.org/#path-state
void Parser::path_state() {
    // 1. If c is the EOF code point or '/', or url is special and c is '\', or c is '?' or
    //    '#':
    const bool slash = c() == '/' || is_special_backslash();
    if (c() == eof || slash || c() == '?' || c() == '#') {
        auto& path = segments_of(m_url);
        if (is_double_dot_segment(m_buffer)) {
            // 2. If buffer is a double-dot URL path segment: shorten url's path, and unless c
            //    is a slash, append the empty string to url's path.
            shorten_path(m_url);
            if (!slash) path.emplace_back();
        } else if (is_single_dot_segment(m_buffer) && !slash) {
            // 3. Otherwise, if buffer is a single-dot URL path segment and c is not a slash,
            //    append the empty string to url's path.
            path.emplace_back();
        } else if (!is_single_dot_segment(m_buffer)) {
            // 4. Otherwise, if buffer is not a single-dot URL path segment:
            //    1. If url's scheme is "file", url's path is empty, and buffer is a Windows
            //       drive letter, then replace the second code point in buffer with ':'.
            if (m_file && path.empty() && is_windows_drive_letter(m_buffer)) {
                m_buffer[1] = ':';
            }
            //    2. Append buffer to url's path.
            path.push_back(std::move(m_buffer));
        }
        // 5. Set buffer to the empty string.
        m_buffer.clear();
        // 6. If c is '?', then set url's query to the empty string and state to query state.
        if (c() == '?') {
            m_url.query = std::string();
            m_state = State::Query;
        }
        // 7. If c is '#', then set url's fragment to the empty string and state to fragment
        //    state.
        if (c() == '#') {
            m_url.fragment = std::string();
            m_state = State::Fragment;
        }
        return;
    }
    // 2. Otherwise: UTF-8 percent-encode c using the path percent-encode set and append the
    //    result to buffer.
    append_run(m_buffer, path_run[is_special()]);
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
void Parser::opaque_path_state() {
    auto& path = std::get<std::string>(m_url.path);
    if (c() == '?') {
        // 1. If c is '?', then set url's query to the empty string and state to query state.
        m_url.query = std::string();
        m_state = State::Query;
    } else if (c() == '#') {
        // 2. Otherwise, if c is '#', then set url's fragment to the empty string and state to
        //    fragment state.
        m_url.fragment = std::string();
        m_state = State::Fragment;
    } else if (c() == ' ') {
        // 3. Otherwise, if c is U+0020 SPACE: if remaining starts with '?' or '#', append
        //    "%20" to url's path; otherwise append U+0020 SPACE.
        std::string_view rest = remaining();
        path += (rest.starts_with('?') || rest.starts_with('#')) ? "%20" : " ";
    } else if (c() != eof) {
        // 4. Otherwise, if c is not the EOF code point: UTF-8 percent-encode c using the C0
        //    control percent-encode set and append the result to url's path.
        append_run(path, opaque_path_run);
    }
}

// https://url.spec.whatwg.org/#query-state
void Parser::query_state() {
    // NOTE: Step 1 (the encoding) is UTF-8 always, as the parser is never given another.
    // 2. If c is '#' or the EOF code point: percent-encode buffer with the special-query
    //    percent-encode set if url is special and the query percent-encode set otherwise,
    //    and append it to url's query.
    // NOTE: Encoding each byte as it comes (step 3's append) gives the same query, so there
    //       is no buffer.
    if (c() == '#') {
        //    4. If c is '#', then set url's fragment to the empty string and state to
        //       fragment state.
        m_url.fragment = std::string();
        m_state = State::Fragment;
        return;
    }
    // 3. Otherwise, if c is not the EOF code point: append c to buffer.
    if (c() != eof) {
        append_run(*m_url.query, query_run[is_special()]);
    }
}

// https://url.spec.whatwg.org/#fragment-state
void Parser::fragment_state() {
    // 1. If c is not the EOF code point: UTF-8 percent-encode c using the fragment
    //    percent-encode set and append the result to url's fragment.
    if (c() != eof) {
        append_run(*m_url.fragment, fragment_run);
    }
}

}  // namespace

// https://url.spec.whatwg.org/#concept-basic-url-parser
std::optional<URL> parse(std::string_view input, const URL* base) {
    // NOTE: This parser takes no url and no state override, so step 1 is "set url to a new URL"
    //       and the state machine runs with no override.
    // 1. If url is not given: set url to a new URL, and remove any leading and trailing C0
    //    control or space from input.
    // 2-3. Remove all ASCII tab or newline from input.
    std::string storage;
    std::string_view prepared = prepare_input(input, storage);
    // 4-12. Let state be scheme start state, pointer point at input's start, and run the
    //       state machine.
    return Parser(prepared, base).run();
}

}  // namespace url
