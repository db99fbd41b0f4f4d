/*
 * Produces request bodies in pieces whose total length is known before the first byte is read. A
 * file body passes through the stages prefix, file, suffix and done: read() hands out what is
 * pending and calls refill() for the next piece once that is used up. The file's size is taken
 * once in open(), and every pass, including one after rewind(), is held to it, so the bytes sent
 * match the size announced.
 */
#include "cloud/request_body.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/hashing.hpp"

namespace vistora {

namespace {

// A multiple of 3, so only the last piece of a file can carry Base64 padding.
constexpr size_t kFilePiece = 3 * 16 * 1024;

// Each started group of 3 bytes becomes 4 characters: 4 bytes give (4 + 2) / 3 = 2 groups, so 8
// characters.
uint64_t base64_length(uint64_t bytes) { return 4 * ((bytes + 2) / 3); }

AppError file_error(const std::filesystem::path& path, std::string_view what) {
  return app_err_io(path.string() + ": " + std::string(what));
}

}  // namespace

Status TextBody::rewind() {
  pos_ = 0;
  return {};
}

Result<size_t> TextBody::read(char* buf, size_t cap) {
  size_t n = std::min(cap, text_.size() - pos_);
  std::memcpy(buf, text_.data() + pos_, n);
  pos_ += n;
  return n;
}

Result<std::unique_ptr<Base64FileBody>> Base64FileBody::open(const std::filesystem::path& path,
                                                             std::string prefix, std::string suffix) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec) return file_error(path, ec.message());
  if (std::filesystem::is_directory(status)) return file_error(path, "is a directory");
  uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return file_error(path, ec.message());
  std::unique_ptr<Base64FileBody> body(new Base64FileBody(path, size, std::move(prefix), std::move(suffix)));
  TRY(body->rewind());
  return body;
}

Base64FileBody::Base64FileBody(std::filesystem::path path, uint64_t file_size, std::string prefix,
                               std::string suffix)
    : path_(std::move(path)), file_size_(file_size), prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}

uint64_t Base64FileBody::size() const { return prefix_.size() + base64_length(file_size_) + suffix_.size(); }

Status Base64FileBody::rewind() {
  in_.close();
  in_.clear();
  in_.open(path_, std::ios::binary);
  if (!in_) return file_error(path_, std::strerror(errno));
  file_read_ = 0;
  stage_ = Stage::Prefix;
  pending_.clear();
  pending_pos_ = 0;
  return {};
}

Status Base64FileBody::refill() {
  pending_.clear();
  pending_pos_ = 0;
  switch (stage_) {
    case Stage::Prefix:
      pending_ = prefix_;
      stage_ = Stage::File;
      return {};
    case Stage::File: {
      std::string piece(kFilePiece, '\0');
      in_.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      // Only bad() counts as a failure: the last, short read also sets the fail and end-of-file
      // bits.
      if (in_.bad()) return file_error(path_, "read failed");
      piece.resize(static_cast<size_t>(in_.gcount()));
      file_read_ += piece.size();
      // A short piece marks the end of the file. 100000 bytes arrive as 49152, 49152 and 1696; a
      // file of exactly 49152 needs a second, empty read before the suffix follows.
      if (file_read_ > file_size_ || (piece.size() < kFilePiece && file_read_ != file_size_))
        return file_error(path_, "the file changed while it was being uploaded");
      pending_ = base64_encode(piece);
      if (piece.size() < kFilePiece) stage_ = Stage::Suffix;
      return {};
    }
    case Stage::Suffix:
      pending_ = suffix_;
      stage_ = Stage::Done;
      return {};
    case Stage::Done:
      return {};
  }
  return {};
}

// Loops because a stage may yield nothing, such as an empty prefix or the empty read after a full
// last piece, and returning 0 there would pass for the end of the body.
Result<size_t> Base64FileBody::read(char* buf, size_t cap) {
  while (pending_pos_ == pending_.size() && stage_ != Stage::Done) TRY(refill());
  size_t n = std::min(cap, pending_.size() - pending_pos_);
  std::memcpy(buf, pending_.data() + pending_pos_, n);
  pending_pos_ += n;
  return n;
}

}  // namespace vistora
