// Picture bytes for the interface, which cannot read every picture itself: a
// file the user picked, a stored media file or a cloud URL, answered as Base64;
// and a local file uploaded to the cloud for use as a reference.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cloud/app_cloud.hpp"
#include "cloud/transfer.hpp"
#include "commands/registry.hpp"
#include "core/file_handle.hpp"
#include "core/hashing.hpp"
#include "core/paths.hpp"

namespace vistora {

namespace {

// The whole regular file, unchanged: a pipe or a device is refused at once
// (see open_regular_file). E_IO with the path and the system's text.
Result<std::string> read_whole_file(const fs::path& path) {
  auto file = open_regular_file(path);
  if (!file.ok() && file.error().code == code::IO) return app_err_io(path.string() + ": " + file.error().detail);
  FileHandle in = TRY(std::move(file));
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    ssize_t got = ::read(in.fd(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return app_err_io(path.string() + ": " + std::strerror(errno));
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(got));
  }
}

// Reads any regular file it is given: the interface passes only files the
// user picked or dropped.
Result<Json> read_local_image(App&, const std::string& path) {
  return Json(base64_encode(TRY(read_whole_file(TRY(local_path(path))))));
}

// A text beginning "http" is downloaded without the user's token, from the
// cloud service or over https from a public server only (a picture's address
// may have come from a package); anything else is a stored media path, which
// must stay inside the media folder.
Result<Json> fetch_image_data(App& app, const std::string& url) {
  if (url.starts_with("http")) return Json(base64_encode(TRY(cloud_download_stored(app_cloud_client(app), url))));
  fs::path path = TRY(resolve_media_path(app.state.media_dir, url));
  return Json(base64_encode(TRY(read_whole_file(path))));
}

Result<Json> upload_image_cloud(App& app, const std::string& file_path) {
  return Json(TRY(cloud_upload_file(app_cloud_client(app), TRY(local_path(file_path)))));
}

}  // namespace

void register_image_data_commands(CommandTable& table) {
  table.add("read_local_image", {"path"}, read_local_image);
  table.add("fetch_image_data", {"url"}, fetch_image_data);
  table.add("upload_image_cloud", {"filePath"}, upload_image_cloud);
}

}  // namespace vistora
