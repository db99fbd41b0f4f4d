#pragma once
// Files to and from the cloud service: uploads as JSON through the authorised
// request, downloads of the absolute URLs the service names, without a token.
#include <filesystem>
#include <string>
#include <string_view>

#include "cloud/cloud_client.hpp"
#include "cloud/http_transfer.hpp"

namespace vistora {

// Posts {"data_base64", "filename"} to "/v1/upload" as an authorised request and
// answers the stored file's `url`. The request's failures pass on unchanged;
// a reply without a non-empty text `url` is E_SERVER "no url in response".
Result<std::string> cloud_upload(const CloudClient& client, std::string_view file_name,
                                 std::string_view data_base64);

// Uploads the file at `path` under its last name component ("image.jpg" when
// it has none or it is not valid UTF-8). The Base64 text is made while the
// request is sent, so the file is never held in memory. E_IO with the system's
// description when the file cannot be read; nothing is sent then.
Result<std::string> cloud_upload_file(const CloudClient& client, const std::filesystem::path& path);

// The name `cloud_upload_file` sends for `path`.
std::string upload_file_name(const std::filesystem::path& path);

// Fetches the absolute http(s) `url` (any other scheme is refused) without a
// token and hands the body to `sink` as it arrives. E_NETWORK "download failed"
// for a status of 400 or more (the body is not read), E_NETWORK with a
// description when the URL is not absolute or the transfer breaks off, and the
// sink's own error when it fails. `reply_status`, when given, receives the
// reply's HTTP status (0 when none came).
Status cloud_download_to(const CloudClient& client, std::string_view url, const ByteSink& sink,
                         int* reply_status = nullptr);

// The whole body of `url` in memory, for small files; fails as `cloud_download_to`.
Result<std::string> cloud_download(const CloudClient& client, std::string_view url);

// The same for `url`, an address kept with a take or picture: it goes only where
// bound_stored_address_call lets it with the client's base URL (E_NETWORK
// otherwise).
Result<std::string> cloud_download_stored(const CloudClient& client, std::string_view url);

// Streams the body of `url` into a new file at `dest`, replacing one that is
// there. Fails as `cloud_download_to`, or E_IO on a file error; a failed
// download leaves no file behind.
Status cloud_download_to_file(const CloudClient& client, std::string_view url,
                              const std::filesystem::path& dest);

}  // namespace vistora
