/*
 * Wraps a GIOStream so that the bytes its output accepts can be counted. One GObject type forwards
 * writes to the base output and adds up what was taken; a second pairs that output with the base's
 * own input. Blocking and non-blocking writes feed the same counter, which
 * counting_io_stream_bytes_written reads through the pair. Closing the pair closes the base
 * GIOStream, while closing the counting output by itself leaves the base open.
 */
#include "tools/dev-frontend/counting_stream.hpp"

namespace dev_frontend {

namespace {

// --- output: counts, and passes pollability through ---------------------------------------

struct DevFrontendCountingOutput {
    // GObject casts between parent and child pointers, so the parent structure must stay the first
    // member.
    GOutputStream parent_instance;
    // An owned reference, null until counting_io_stream_new fills it and again after dispose.
    GOutputStream* base;
    guint64 written;
};

struct DevFrontendCountingOutputClass {
    GOutputStreamClass parent_class;
};

GType counting_output_stream_get_type();
// Declared ahead because the type definition below names it, while its body needs functions that
// come later.
void counting_output_stream_pollable_init(GPollableOutputStreamInterface* iface);

// Generates the get_type function and the parent_class pointer that dispose uses; it finds the
// _init and _class_init functions by their name prefix.
G_DEFINE_TYPE_WITH_CODE(DevFrontendCountingOutput, counting_output_stream, G_TYPE_OUTPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_OUTPUT_STREAM,
                                              counting_output_stream_pollable_init))

DevFrontendCountingOutput* as_counting_output(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, counting_output_stream_get_type(),
                                      DevFrontendCountingOutput);
}

void counting_output_stream_init(DevFrontendCountingOutput* self) {
    self->base = nullptr;
    self->written = 0;
}

void counting_output_stream_dispose(GObject* object) {
    // The parent closes a stream still open, which flushes: the base must still be there.
    G_OBJECT_CLASS(counting_output_stream_parent_class)->dispose(object);
    // Also nulls the field, so a repeated dispose cannot drop the reference twice.
    g_clear_object(&as_counting_output(object)->base);
}

gssize counting_output_write(GOutputStream* stream, const void* buffer, gsize count,
                             GCancellable* cancellable, GError** error) {
    auto* self = as_counting_output(stream);
    gssize written = g_output_stream_write(self->base, buffer, count, cancellable, error);
    // Counts what the base took, not what was offered: if 400 of 1000 bytes are accepted, 400 are
    // added and the caller offers the rest again. An error returns -1, which must be kept out of
    // the unsigned sum.
    if (written > 0) self->written += static_cast<guint64>(written);
    return written;
}

gboolean counting_output_flush(GOutputStream* stream, GCancellable* cancellable, GError** error) {
    // The wrapper can outlive the base's closing and is flushed when it is disposed; flushing a
    // closed stream would report an error.
    GOutputStream* base = as_counting_output(stream)->base;
    // Once the base connection is closed there is nothing left to flush.
    if (!base || g_output_stream_is_closed(base)) return TRUE;
    return g_output_stream_flush(base, cancellable, error);
}

// The base stream belongs to the base GIOStream, which closes it.
gboolean counting_output_close(GOutputStream*, GCancellable*, GError**) {
    return TRUE;
}

// False when the base output lacks the pollable interface. GIO requires a true answer here before
// the other pollable calls, which is why those cast the base without a check.
gboolean counting_output_can_poll(GPollableOutputStream* stream) {
    GOutputStream* base = as_counting_output(stream)->base;
    return G_IS_POLLABLE_OUTPUT_STREAM(base) &&
           g_pollable_output_stream_can_poll(G_POLLABLE_OUTPUT_STREAM(base));
}

gboolean counting_output_is_writable(GPollableOutputStream* stream) {
    return g_pollable_output_stream_is_writable(
        G_POLLABLE_OUTPUT_STREAM(as_counting_output(stream)->base));
}

GSource* counting_output_create_source(GPollableOutputStream* stream, GCancellable* cancellable) {
    // The base source gets no cancellable because the wrapping source below watches it.
    GSource* base_source = g_pollable_output_stream_create_source(
        G_POLLABLE_OUTPUT_STREAM(as_counting_output(stream)->base), nullptr);
    // The callback is told about this stream, not the base one.
    GSource* source = g_pollable_source_new_full(stream, base_source, cancellable);
    // The wrapping source holds its own reference to its child, so the local one is dropped; the
    // caller owns the returned source.
    g_source_unref(base_source);
    return source;
}

gssize counting_output_write_nonblocking(GPollableOutputStream* stream, const void* buffer,
                                         gsize count, GError** error) {
    auto* self = as_counting_output(stream);
    gssize written = g_pollable_output_stream_write_nonblocking(
        G_POLLABLE_OUTPUT_STREAM(self->base), buffer, count, nullptr, error);
    // A base that would block returns -1 with an error, so a retried write is not counted twice.
    if (written > 0) self->written += static_cast<guint64>(written);
    return written;
}

// Sets the blocking operations; the non-blocking ones belong to the interface and are installed by
// counting_output_stream_pollable_init.
void counting_output_stream_class_init(DevFrontendCountingOutputClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = counting_output_stream_dispose;
    auto* output_class = G_OUTPUT_STREAM_CLASS(klass);
    output_class->write_fn = counting_output_write;
    output_class->flush = counting_output_flush;
    output_class->close_fn = counting_output_close;
}

void counting_output_stream_pollable_init(GPollableOutputStreamInterface* iface) {
    iface->can_poll = counting_output_can_poll;
    iface->is_writable = counting_output_is_writable;
    iface->create_source = counting_output_create_source;
    iface->write_nonblocking = counting_output_write_nonblocking;
}

// --- the pair: base input, counting output -------------------------------------------------

struct DevFrontendCountingIO {
    GIOStream parent_instance;
    // Both this and output are owned references.
    GIOStream* base;
    DevFrontendCountingOutput* output;
};

struct DevFrontendCountingIOClass {
    GIOStreamClass parent_class;
};

GType counting_io_stream_get_type();

G_DEFINE_TYPE(DevFrontendCountingIO, counting_io_stream, G_TYPE_IO_STREAM)

DevFrontendCountingIO* as_counting_io(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, counting_io_stream_get_type(), DevFrontendCountingIO);
}

void counting_io_stream_init(DevFrontendCountingIO* self) {
    self->base = nullptr;
    self->output = nullptr;
}

void counting_io_stream_dispose(GObject* object) {
    auto* self = as_counting_io(object);
    g_clear_object(&self->output);
    g_clear_object(&self->base);
    G_OBJECT_CLASS(counting_io_stream_parent_class)->dispose(object);
}

GInputStream* counting_io_get_input_stream(GIOStream* stream) {
    // Hands out the base's own input object without adding a reference, so reads bypass the
    // wrapper entirely.
    return g_io_stream_get_input_stream(as_counting_io(stream)->base);
}

GOutputStream* counting_io_get_output_stream(GIOStream* stream) {
    return G_OUTPUT_STREAM(as_counting_io(stream)->output);
}

gboolean counting_io_close(GIOStream* stream, GCancellable* cancellable, GError** error) {
    // Replaces the default close, which would close the input and output streams one by one
    // instead of the base connection as a whole.
    return g_io_stream_close(as_counting_io(stream)->base, cancellable, error);
}

// Completes the task that counting_io_close_async passed as data. Returning the error gives it to
// the task, so it is not freed here; the unref drops the reference made by g_task_new.
void on_base_closed(GObject* base, GAsyncResult* result, gpointer data) {
    GTask* task = static_cast<GTask*>(data);
    GError* error = nullptr;
    if (g_io_stream_close_finish(G_IO_STREAM(base), result, &error))
        g_task_return_boolean(task, TRUE);
    else
        g_task_return_error(task, error);
    g_object_unref(task);
}

// Closing goes through the base stream's own asynchronous close (a TLS connection sends its
// close notification there), never through a worker thread.
void counting_io_close_async(GIOStream* stream, int priority, GCancellable* cancellable,
                             GAsyncReadyCallback callback, gpointer data) {
    // The task keeps a reference to the stream, and so to its base, until the close has finished.
    GTask* task = g_task_new(stream, cancellable, callback, data);
    g_io_stream_close_async(as_counting_io(stream)->base, priority, cancellable, on_base_closed,
                            task);
}

gboolean counting_io_close_finish(GIOStream*, GAsyncResult* result, GError** error) {
    // Moves the stored error to the caller and returns FALSE if the base failed to close.
    return g_task_propagate_boolean(G_TASK(result), error);
}

void counting_io_stream_class_init(DevFrontendCountingIOClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = counting_io_stream_dispose;
    auto* io_class = G_IO_STREAM_CLASS(klass);
    io_class->get_input_stream = counting_io_get_input_stream;
    io_class->get_output_stream = counting_io_get_output_stream;
    io_class->close_fn = counting_io_close;
    // Must be replaced together with close_finish, which expects the GTask created here.
    io_class->close_async = counting_io_close_async;
    io_class->close_finish = counting_io_close_finish;
}

}  // namespace

GIOStream* counting_io_stream_new(GIOStream* base) {
    auto* output = as_counting_output(g_object_new(counting_output_stream_get_type(), nullptr));
    // The getter lends its result, so a reference is added to match the one dispose releases.
    output->base = G_OUTPUT_STREAM(g_object_ref(g_io_stream_get_output_stream(base)));
    auto* stream = as_counting_io(g_object_new(counting_io_stream_get_type(), nullptr));
    stream->base = G_IO_STREAM(g_object_ref(base));
    // Hands over the reference from g_object_new, so neither a ref nor an unref belongs here.
    stream->output = output;
    return G_IO_STREAM(stream);
}

std::optional<guint64> counting_io_stream_bytes_written(GIOStream* stream) {
    // Accepts null and foreign stream types, so callers can pass whatever stream a connection has.
    // A counting stream with no writes yet gives 0, not an empty result.
    if (!stream || !G_TYPE_CHECK_INSTANCE_TYPE(stream, counting_io_stream_get_type()))
        return std::nullopt;
    return as_counting_io(stream)->output->written;
}

}  // namespace dev_frontend
