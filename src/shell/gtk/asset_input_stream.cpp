/*
 * Wraps an AssetStream in a GObject type so that GIO can read it: asset_input_stream moves the
 * stream to the heap, the read function forwards to it, and finalize deletes it when the last
 * reference goes.
 */
#include "shell/gtk/asset_input_stream.hpp"

#include <new>
#include <utility>

namespace vistora {

namespace {

struct AssetInputStream {
  // Must stay the first member, since GObject and the casts below treat a pointer to the instance
  // as a pointer to its parent.
  GInputStream parent;
  AssetStream* stream;
};

struct AssetInputStreamClass {
  GInputStreamClass parent_class;
};

GType asset_input_stream_get_type();
G_DEFINE_TYPE(AssetInputStream, asset_input_stream, G_TYPE_INPUT_STREAM)

gssize asset_input_stream_read(GInputStream* self, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* s = reinterpret_cast<AssetInputStream*>(self);
  auto n = s->stream->read({static_cast<char*>(buffer), count});
  // GIO expects -1 with `error` set on failure; 0 means the end of the content.
  if (!n) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the embedded entry does not decompress");
    return -1;
  }
  return static_cast<gssize>(*n);
}

void asset_input_stream_finalize(GObject* self) {
  delete reinterpret_cast<AssetInputStream*>(self)->stream;
  G_OBJECT_CLASS(asset_input_stream_parent_class)->finalize(self);
}

void asset_input_stream_class_init(AssetInputStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = asset_input_stream_read;
  G_OBJECT_CLASS(klass)->finalize = asset_input_stream_finalize;
}

// Null until asset_input_stream fills it in, so finalize can delete it at any point.
void asset_input_stream_init(AssetInputStream* self) { self->stream = nullptr; }

}  // namespace

GInputStream* asset_input_stream(AssetStream stream) {
  auto* s = static_cast<AssetInputStream*>(g_object_new(asset_input_stream_get_type(), nullptr));
  s->stream = new AssetStream(std::move(stream));
  return G_INPUT_STREAM(s);
}

}  // namespace vistora
