// The "ipc" scheme path end to end: method, URI, headers and body through the dispatcher.
// Input: "<method>\n<uri>\n<Name>: <value>\n...\n\n<body>".

#include <cstdint>
#include <string_view>

#include "tests/fuzz/program_dispatcher.hpp"

namespace {

// Cuts the input in one pass, each step taking its part off the front, so the order method, URI,
// headers, body is fixed. Nothing is rejected: input that ends early leaves the later fields
// empty. "POST\nx\nA: b\n\nhi" gives method POST, URI x, a header A with value b, and body hi.
bridge::HttpRequest split_request(std::string_view input) {
    bridge::HttpRequest request;
    auto take_line = [&input]() {
        auto end = input.find('\n');
        std::string_view line = input.substr(0, end);
        // With no newline left, end is npos and end + 1 wraps to 0, which would hand back the same
        // text for ever. The empty view ends the header loop instead.
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        return line;
    };
    request.method = std::string(take_line());
    request.uri = std::string(take_line());
    while (!input.empty()) {
        auto line = take_line();
        // The blank line is already consumed here, so what remains is exactly the body, with any
        // newlines it holds.
        if (line.empty()) break;
        auto colon = line.find(": ");
        // The first ": " splits, so "A: b: c" has the value "b: c". A line without one still
        // reaches the dispatcher, as a name with an empty value.
        if (colon == std::string_view::npos)
            request.headers.emplace_back(std::string(line), "");
        else
            request.headers.emplace_back(std::string(line.substr(0, colon)),
                                         std::string(line.substr(colon + 2)));
    }
    request.body = std::string(input);
    return request;
}

// The program's strongest property: no call is ever answered as a success.
bool answered_ok(const bridge::HttpResponse& response) {
    auto value = response.header("Oriel-Response");
    return value && *value == "ok";
}

bool has_cors_headers(const bridge::HttpResponse& response) {
    return response.header("Access-Control-Allow-Origin") == "*" &&
           response.header("Access-Control-Expose-Headers") == "Oriel-Response";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bridge::Dispatcher& dispatcher = program_dispatcher();

    std::string_view input(reinterpret_cast<const char*>(data), size);
    int responses = 0;
    bool well_formed = true;
    auto disposition =
        dispatcher.handle_ipc(bridge::CallerLabels{"main", "main"}, split_request(input),
                              [&](bridge::HttpResponse response) {
                                  ++responses;
                                  well_formed = well_formed && has_cors_headers(response);
                                  if (answered_ok(response)) __builtin_trap();
                              });
    // Every answered request gets exactly one response, the others none; all carry CORS.
    int expected = disposition == bridge::Disposition::Answered ? 1 : 0;
    // Pending counts as a failure because the responder holds references to locals of this call,
    // which must not be used after it returns.
    if (responses != expected || !well_formed || disposition == bridge::Disposition::Pending)
        __builtin_trap();
    return 0;
}
