/*
 * Moves files to the cloud service through authorised JSON requests and back through GETs without
 * a token. Both uploads end in the same check of the reply's `url`. The downloads share one call
 * setup and one translation of the outcome into a Status, and differ in where the chunks go and
 * how the address is checked before anything is sent.
 */
#include "cloud/transfer.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "cloud/cloud_send.hpp"
#include "cloud/utf8.hpp"

namespace vistora {

namespace {

constexpr std::string_view kUploadPath = "/v1/upload";

Result<std::string> url_from_reply(const Json& reply) {
  if (reply.is_object()) {
    auto url = reply.find("url");
    if (url != reply.end() && url->is_string() && !url->get_ref<const std::string&>().empty())
      return url->get<std::string>();
  }
  return app_err(code::SERVER, "no url in response");
}

}  // namespace

Result<std::string> cloud_upload(const CloudClient& client, std::string_view file_name,
                                 std::string_view data_base64) {
  Json body = Json::object();
  body["filename"] = std::string(file_name);
  body["data_base64"] = std::string(data_base64);
  Json reply = TRY(cloud_request_authed(client, "POST", kUploadPath, body));
  return url_from_reply(reply);
}

// Skips the empty last component of a trailing slash and any ".", so "a/b/" and "a/b/." both give
// "b"; a path ending in ".." names no file and falls back.
std::string upload_file_name(const std::filesystem::path& path) {
  std::string last;
  for (const auto& part : path.relative_path()) {
    std::string name = part.string();
    if (name.empty() || name == ".") continue;
    last = name;
  }
  if (last.empty() || last == ".." || !is_valid_utf8(last)) return "image.jpg";
  return last;
}

Result<std::string> cloud_upload_file(const CloudClient& client, const std::filesystem::path& path) {
  // The body's keys in byte order: "data_base64" before "filename".
  std::string suffix = "\",\"filename\":" + json_dump(Json(upload_file_name(path))) + "}";
  // The prefix leaves the JSON string open and the suffix starts by closing it: clip.png is sent
  // as {"data_base64":"…","filename":"clip.png"}. Base64 has no character that JSON must escape,
  // so the file's text can go in as it is.
  auto body = TRY(Base64FileBody::open(path, "{\"data_base64\":\"", std::move(suffix)));
  Json reply = TRY(cloud_request_authed_body(client, "POST", kUploadPath, body.get()));
  return url_from_reply(reply);
}

namespace {

// The call holds `url` as a view, so the caller's text must outlive the exchange.
HttpCall tokenless_get(const CloudClient& client, std::string_view url, const ByteSink& sink) {
  HttpCall call;
  call.method = "GET";
  call.url = url;
  call.timeout = client.timeout();
  call.body_only_below_400 = true;
  call.sink = sink;
  return call;
}

Status perform_download(const HttpCall& call, int* reply_status) {
  HttpOutcome outcome = http_perform(call);
  if (reply_status) *reply_status = static_cast<int>(outcome.status);
  // The status is judged first, so a 404 reads as "download failed" whatever else the outcome
  // holds. The sink's own error comes before the transport error, which may be no more than its
  // consequence.
  if (outcome.status >= 400) return app_err(code::NETWORK, "download failed");
  if (outcome.source_error) return *outcome.source_error;
  if (outcome.transport_error) return app_err(code::NETWORK, *outcome.transport_error);
  return {};
}

}  // namespace

Status cloud_download_to(const CloudClient& client, std::string_view url, const ByteSink& sink, int* reply_status) {
  TRY(check_absolute_url(url));
  return perform_download(tokenless_get(client, url, sink), reply_status);
}

Result<std::string> cloud_download(const CloudClient& client, std::string_view url) {
  std::string bytes;
  TRY(cloud_download_to(client, url, [&](std::string_view chunk) -> Status {
    bytes.append(chunk);
    return {};
  }));
  return bytes;
}

Result<std::string> cloud_download_stored(const CloudClient& client, std::string_view url) {
  std::string bytes;
  HttpCall call = tokenless_get(client, url, [&](std::string_view chunk) -> Status {
    bytes.append(chunk);
    return {};
  });
  // Must come before the exchange: it sets the limits on where the call may go, and on failure
  // nothing is sent.
  TRY(bound_stored_address_call(client.base_url(), call));
  TRY(perform_download(call, nullptr));
  return bytes;
}

Status cloud_download_to_file(const CloudClient& client, std::string_view url,
                              const std::filesystem::path& dest) {
  // Truncates at once, so a download that fails later also costs the file that was at `dest`.
  std::ofstream out(dest, std::ios::binary | std::ios::trunc);
  if (!out) return app_err_io(dest.string() + ": " + std::strerror(errno));
  Status fetched = cloud_download_to(client, url, [&](std::string_view chunk) -> Status {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) return app_err_io(dest.string() + ": write failed");
    return {};
  });
  if (fetched.ok()) {
    // Closing flushes the stream's buffer, so a full disk may show only here.
    out.close();
    if (out.fail()) fetched = app_err_io(dest.string() + ": write failed");
  }
  if (!fetched.ok()) {
    // Closed before removal because Windows does not delete a file this stream still holds open.
    out.close();
    std::error_code ignored;
    std::filesystem::remove(dest, ignored);
  }
  return fetched;
}

}  // namespace vistora
