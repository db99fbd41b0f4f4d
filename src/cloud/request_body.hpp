#pragma once
// What a cloud request sends, produced piece by piece so a large upload never
// sits in memory whole, and able to start over for the repeat after a refresh.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/error.hpp"

namespace vistora {

class RequestBody {
 public:
  virtual ~RequestBody() = default;
  // The exact number of bytes the body yields.
  virtual uint64_t size() const = 0;
  // Goes back to the first byte. E_IO when the source cannot be opened again.
  virtual Status rewind() = 0;
  // Copies up to `cap` of the next bytes into `buf`; 0 at the end. E_IO when the
  // source fails or no longer matches its announced size.
  virtual Result<size_t> read(char* buf, size_t cap) = 0;
};

// A body held as one text: the JSON bodies the system assembles.
class TextBody final : public RequestBody {
 public:
  explicit TextBody(std::string text) : text_(std::move(text)) {}
  uint64_t size() const override { return text_.size(); }
  Status rewind() override;
  Result<size_t> read(char* buf, size_t cap) override;

 private:
  std::string text_;
  size_t pos_ = 0;
};

// `prefix`, the file's bytes in standard padded Base64, then `suffix`: a JSON
// body whose one large string member is encoded while it is sent.
class Base64FileBody final : public RequestBody {
 public:
  // E_IO with the system's description when `path` is not a readable file.
  static Result<std::unique_ptr<Base64FileBody>> open(const std::filesystem::path& path, std::string prefix,
                                                      std::string suffix);
  uint64_t size() const override;
  Status rewind() override;
  Result<size_t> read(char* buf, size_t cap) override;

 private:
  Base64FileBody(std::filesystem::path path, uint64_t file_size, std::string prefix, std::string suffix);
  Status refill();

  enum class Stage { Prefix, File, Suffix, Done };
  std::filesystem::path path_;
  uint64_t file_size_;
  std::string prefix_, suffix_;
  std::ifstream in_;
  uint64_t file_read_ = 0;
  Stage stage_ = Stage::Prefix;
  std::string pending_;
  size_t pending_pos_ = 0;
};

}  // namespace vistora
