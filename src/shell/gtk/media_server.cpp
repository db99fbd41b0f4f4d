#include "shell/gtk/media_server.hpp"

#include <libsoup/soup.h>

#include <future>
#include <thread>

#include "shell/media_request.hpp"
#include "shell/page_assets.hpp"

namespace vistora {

struct MediaServer::Loop {
  std::filesystem::path media_dir;
  const AssetTable* bundle = nullptr;
  std::string token, page_origin;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
};

namespace {

// Decompresses and queues the next piece of a build file, or ends the body.
// Runs on the server's thread: first from the handler, then each time a piece
// has been written, so at most one piece waits in memory.
void write_next_piece(SoupServerMessage* msg, gpointer data) {
  constexpr size_t kPiece = 256 * 1024;
  auto* stream = static_cast<AssetStream*>(data);
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  auto* piece = static_cast<char*>(g_malloc(kPiece));
  auto n = stream->read({piece, kPiece});
  if (!n || *n == 0) {
    // A damaged entry ends the body early; the reader's own check (a model
    // or a module that does not parse) reports it.
    g_free(piece);
    soup_message_body_complete(body);
    return;
  }
  soup_message_body_append_take(body, reinterpret_cast<guchar*>(piece), *n);
}

void answer_bundle_file(SoupServerMessage* msg, const AssetTable& bundle, const std::string& key) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  auto opened = bundle.open(key);
  if (!opened) {
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  soup_message_headers_set_content_type(headers, asset_content_type(key, opened->head()).c_str(), nullptr);
  // Addresses change every run: a copy in the webview's disk cache would never be read again.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  // The length is known only once the entry has been read through.
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  if (soup_server_message_get_method(msg) == SOUP_METHOD_HEAD) return;

  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  auto* stream = new AssetStream(std::move(*opened));
  // The stream goes with the message, however its answer ends.
  g_signal_connect_data(msg, "wrote-chunk", G_CALLBACK(write_next_piece), stream,
                        [](gpointer data, GClosure*) { delete static_cast<AssetStream*>(data); },
                        GConnectFlags(0));
  write_next_piece(msg, stream);
}

void answer(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto* loop = static_cast<MediaServer::Loop*>(data);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", loop->page_origin.c_str());
  const char* method = soup_server_message_get_method(msg);
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
    soup_message_headers_replace(headers, "Allow", "GET, HEAD");
    soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  // `path` keeps its percent-escapes; the checks decode it themselves.
  if (auto key = bundle_key_for(loop->token, path)) {
    answer_bundle_file(msg, *loop->bundle, *key);
    return;
  }
  auto file = media_file_for(loop->media_dir, loop->token, path);
  GMappedFile* mapped = file ? g_mapped_file_new(file->c_str(), FALSE, nullptr) : nullptr;
  if (!mapped) {
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  GBytes* whole = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  uint64_t size = g_bytes_get_size(whole);

  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  soup_message_headers_set_content_type(headers, media_content_type(*file).c_str(), nullptr);
  const char* range = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range");
  RangeAnswer r = answer_range(range ? range : "", size);
  GBytes* body = nullptr;
  switch (r.kind) {
    case RangeAnswer::Kind::Unsatisfiable: {
      std::string unsatisfied = "bytes */" + std::to_string(size);
      soup_message_headers_replace(headers, "Content-Range", unsatisfied.c_str());
      soup_server_message_set_status(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
      break;
    }
    case RangeAnswer::Kind::Part:
      body = g_bytes_new_from_bytes(whole, r.range.first, r.range.last - r.range.first + 1);
      soup_message_headers_set_content_range(headers, r.range.first, r.range.last, size);
      soup_server_message_set_status(msg, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
      break;
    case RangeAnswer::Kind::Whole:
      // libsoup would otherwise cut a whole answer to the Range by its own,
      // more lenient reading of it.
      soup_message_headers_remove(soup_server_message_get_request_headers(msg), "Range");
      body = g_bytes_ref(whole);
      soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
      break;
  }
  if (body) {
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), body);
    g_bytes_unref(body);
  }
  g_bytes_unref(whole);
}

}  // namespace

Expected<std::unique_ptr<MediaServer>, std::string> MediaServer::start(std::filesystem::path media_dir,
                                                                         const AssetTable& bundle,
                                                                         std::string page_origin) {
  std::unique_ptr<MediaServer> server(new MediaServer);
  server->loop_ = std::make_unique<Loop>();
  Loop* l = server->loop_.get();
  l->media_dir = std::move(media_dir);
  l->bundle = &bundle;
  l->page_origin = std::move(page_origin);
  l->token = new_media_token();
  l->context = g_main_context_new();
  l->loop = g_main_loop_new(l->context, FALSE);

  std::promise<Expected<int, std::string>> listening;
  auto port = listening.get_future();
  l->thread = std::thread([l, &listening] {
    g_main_context_push_thread_default(l->context);
    SoupServer* soup = soup_server_new("server-header", "Vistora", nullptr);
    soup_server_add_handler(soup, nullptr, answer, l, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      listening.set_value(unexpected(std::string("media server: ") + error->message));
      g_error_free(error);
    } else {
      GSList* uris = soup_server_get_uris(soup);
      listening.set_value(g_uri_get_port(static_cast<GUri*>(uris->data)));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      g_main_loop_run(l->loop);
    }
    g_object_unref(soup);
    g_main_context_pop_thread_default(l->context);
  });
  auto bound = port.get();
  if (!bound.ok()) return unexpected(bound.error());
  server->origin_ = "http://127.0.0.1:" + std::to_string(*bound);
  server->base_ = server->origin_ + "/" + l->token + "/";
  server->bundle_base_ = server->origin_ + "/app/" + l->token + "/";
  return server;
}

MediaServer::~MediaServer() {
  g_main_loop_quit(loop_->loop);  // thread-safe: wakes the server's own context
  loop_->thread.join();
  g_main_loop_unref(loop_->loop);
  g_main_context_unref(loop_->context);
}

}  // namespace vistora
