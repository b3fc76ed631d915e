#pragma once

// Decoding one call from a POST on the "ipc" scheme, and the scheme's transport responses.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/body.hpp"
#include "bridge/http.hpp"
#include "url/url.hpp"

namespace bridge {

// One decoded call, from either transport.
struct CallRequest {
    std::string command;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    url::URL origin;
    Body body;
    HeaderList headers;  // the request's headers, or the headers the page passed in its options
    std::string invoke_key;
};

// The command name of an "ipc" URI: the path without its leading "/", percent-decoded, with
// invalid UTF-8 replaced by U+FFFD. The engine hands over its canonical URI; the path runs
// from the first "/" after the authority to a "?" or "#".
std::string command_name_from_uri(std::string_view uri);

// Decodes a POST whose web view the caller has already found. The parts are read in this
// order, and the first that fails ends the decoding with its text as the body of the 500
// reply: the command name from the URI; the content type (visible ASCII must parse as a MIME
// type, anything else means raw bytes); the invoke key; the Origin (an absolute URL); the
// callback identifier, then the error identifier (each present, visible ASCII, a decimal u32);
// the body (raw bytes, or JSON that must be valid; an empty JSON body is "{}"; any other
// content type is not implemented). The call keeps every request header. The request is taken
// by value so that a large body moves into the call without a copy.
base::Result<CallRequest> decode_ipc_post(HttpRequest request);

// Transport responses; every response of the scheme also carries the CORS headers.
void add_cors_headers(HttpResponse& response);
HttpResponse plain_text_response(int status, std::string_view text);
HttpResponse options_response();

}  // namespace bridge
