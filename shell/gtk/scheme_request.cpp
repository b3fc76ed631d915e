#include "shell/gtk/scheme_request.hpp"

#include <libsoup/soup.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "bridge/json_text.hpp"
#include "bridge/limits.hpp"
#include "glib/gobject_ptr.hpp"

namespace shell {
namespace {

// The announced length, when the request names one that can be believed.
std::optional<std::size_t> announced_length(const bridge::HeaderList& headers) {
    std::optional<std::size_t> length;
    for (const auto& [name, value] : headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Length") != 0) continue;
        guint64 announced = g_ascii_strtoull(value.c_str(), nullptr, 10);
        if (announced > 0 && announced < k_body_length_limit)
            length = static_cast<std::size_t>(announced);
    }
    return length;
}

// A large body is written into memory that was never used: each 4 KiB page of it costs a
// page fault on the first write. The body's memory asks for huge pages (2 MiB) instead, where
// the system gives them on request; it is the string's own, freed with it.
void prefer_huge_pages(std::string& out) {
    constexpr std::uintptr_t k_huge_page = std::uintptr_t{2} * 1024 * 1024;
    auto begin = reinterpret_cast<std::uintptr_t>(out.data());
    std::uintptr_t first = (begin + k_huge_page - 1) & ~(k_huge_page - 1);
    std::uintptr_t last = (begin + out.capacity()) & ~(k_huge_page - 1);
    // madvise takes the address back as a pointer: the aligned address is one computed here.
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first,  // NOLINT(performance-no-int-to-ptr)
                MADV_HUGEPAGE);
}

void reserve_body(std::string& out, std::size_t capacity) {
    out.reserve(capacity + bridge::json_padding());
    if (capacity >= k_body_large_capacity) prefer_huge_pages(out);
}

// Reads the whole body into `out`; false, with `out` empty, when it is longer than the limit of
// one call.
bool read_body(GInputStream* body, std::optional<std::size_t> length, std::string& out) {
    if (length && *length > bridge::k_max_call_size) return false;
    std::size_t capacity = length ? *length + k_body_spare_capacity : k_body_spare_capacity;
    reserve_body(out, capacity);
    while (true) {
        if (out.size() == capacity) {
            capacity = capacity < k_body_medium_capacity
                           ? k_body_medium_capacity
                           : std::max(capacity * 2, k_body_large_capacity);
            reserve_body(out, capacity);
        }
        // Each piece is as large as the room left, up to the read size; the piece is written
        // twice (cleared by resize, then read into), so it stays small enough for the cache.
        std::size_t used = out.size();
        std::size_t piece = std::min(capacity - used, k_body_read_size);
        out.resize(used + piece);
        gssize n = g_input_stream_read(body, out.data() + used, piece, nullptr, nullptr);
        out.resize(used + static_cast<std::size_t>(n > 0 ? n : 0));
        if (out.size() > bridge::k_max_call_size) {
            std::string().swap(out);
            return false;
        }
        if (n <= 0) return true;
    }
}

void add_header_cb(const char* name, const char* value, gpointer data) {
    static_cast<bridge::HeaderList*>(data)->emplace_back(name, value);
}

void free_body_cb(gpointer data) {
    delete static_cast<std::string*>(data);
}

}  // namespace

bridge::HttpRequest to_bridge_request(WebKitURISchemeRequest* request) {
    bridge::HttpRequest out;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    out.method = method ? method : "GET";
    out.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        soup_message_headers_foreach(headers, add_header_cb, &out.headers);
    // The engine hands over a reference to the body's stream: it goes when the body is read.
    if (auto stream =
            glib::GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request)))
        out.body_over_limit = !read_body(stream.get(), announced_length(out.headers), out.body);
    return out;
}

void finish_request(WebKitURISchemeRequest* request, int status, const bridge::HeaderList& headers,
                    std::string body) {
    // The bytes keep the body string and free it when the engine is done with them.
    auto* owned = new std::string(std::move(body));
    g_autoptr(GBytes) bytes =
        g_bytes_new_with_free_func(owned->data(), owned->size(), free_body_cb, owned);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    }
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_request_cancelled(WebKitURISchemeRequest* request, std::string_view message) {
    g_autoptr(GError) error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, std::string(message).c_str());
    webkit_uri_scheme_request_finish_error(request, error);
}

}  // namespace shell
