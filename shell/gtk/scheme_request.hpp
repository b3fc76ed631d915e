#pragma once

// The edge between WebKit's custom-scheme requests and the bridge's plain request and response
// records: an engine request becomes a bridge::HttpRequest on the first line that touches it,
// and a status, headers and body become the engine's response.

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/http.hpp"
#include "bridge/limits.hpp"

namespace shell {

// The request body is read in pieces of at most this size.
inline constexpr std::size_t k_body_read_size = std::size_t{1024} * 1024;
// Room the body string starts with beyond the announced length (or alone, without one).
inline constexpr std::size_t k_body_spare_capacity = std::size_t{64} * 1024;
// The engine announces no length for a request body. A body that outgrows the first room
// moves to a string of k_body_medium_capacity, and one that outgrows that to one of
// k_body_large_capacity at once: capacity that is never written maps no memory, while every
// doubling copies the body read so far into fresh memory. The medium step keeps bodies of a
// megabyte or two out of the large string, whose memory is mapped anew (and asks for huge
// pages) every time.
inline constexpr std::size_t k_body_medium_capacity = std::size_t{2} * 1024 * 1024;
// The large string is the size limit of one call and one more piece, so a body over the limit
// is found without growing again.
inline constexpr std::size_t k_body_large_capacity = bridge::k_max_call_size + k_body_read_size;
// An announced length at or above this (16 GiB) is not believed: the string grows instead.
inline constexpr std::uint64_t k_body_length_limit = std::uint64_t{1} << 34;

// Method (GET when the engine names none), URI, headers in order, and the whole body. The body
// is read straight into its final string with room for the JSON check to read it in place, so
// a large call is copied once: its announced length sizes the string at once; without one a
// body past the first room grows in the two steps above. A body longer than the limit of one
// call (bridge/limits.hpp) is not kept: when its announced length is over the limit nothing of
// it is read, and when the bytes pass the limit while it is read the reading stops and what was
// read goes; either way the request is marked `body_over_limit` and its body is empty.
bridge::HttpRequest to_bridge_request(WebKitURISchemeRequest* request);

// Finishes the request with this status, these headers (a Content-Type among them also sets the
// response's content type) and body.
void finish_request(WebKitURISchemeRequest* request, int status, const bridge::HeaderList& headers,
                    std::string body);

// Finishes the request with a cancellation error carrying `message`.
void finish_request_cancelled(WebKitURISchemeRequest* request, std::string_view message);

}  // namespace shell
