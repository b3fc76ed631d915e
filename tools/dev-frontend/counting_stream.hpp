#pragma once

// A GIOStream that passes everything through to another one and counts the bytes its output
// stream has handed on. A WebSocket connection built on it lets the server see how much of what
// it sent is still waiting inside the connection: bytes queued minus bytes written.
//
// The output stream is pollable (the WebSocket connection writes without blocking and waits
// for the base stream to become writable); input passes through untouched. Closing the stream
// closes the base stream.

#include <gio/gio.h>

#include <optional>

namespace dev_frontend {

// Wraps `base` (adds a reference of its own). Returns a new reference.
GIOStream* counting_io_stream_new(GIOStream* base);

// Bytes written through `stream`'s output so far; nothing for a stream that is not a counting one.
std::optional<guint64> counting_io_stream_bytes_written(GIOStream* stream);

}  // namespace dev_frontend
