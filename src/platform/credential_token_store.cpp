// The Windows Credential Manager form of the token store: one generic
// credential whose secret is the pair's JSON text in UTF-16 little-endian.
#ifdef _WIN32

#include <windows.h>
#include <wincred.h>

#include <string>

#include "platform/token_store.hpp"

namespace vistora {

namespace {

// The name lives in a function-local static, so the pointer from c_str() stays valid after the
// call, and load, save and clear all address the same entry.
const std::wstring& target_name() {
  static const std::wstring name = [] {
    std::string utf8 = std::string("cloud_tokens.") + VISTORA_APP_ID;
    return std::wstring(utf8.begin(), utf8.end());  // ASCII by construction
  }();
  return name;
}

// The API is called twice: once without a buffer to learn the length, then to fill a string of
// that size. MB_ERR_INVALID_CHARS makes malformed UTF-8 end as nullopt instead of being replaced.
// Empty text returns early because the API rejects a zero length.
std::optional<std::wstring> to_utf16(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                              nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                      n);
  return out;
}

// `units` counts wchar_t, not bytes. An unpaired surrogate gives nullopt, while zero units give an
// empty string, not a failure.
std::optional<std::string> from_utf16(const wchar_t* text, size_t units) {
  if (units == 0) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(units), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(units), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string last_error_text(DWORD error) {
  wchar_t* buf = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address into
  // `buf`, hence the cast here and the LocalFree below.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n ? from_utf16(buf, n).value_or("") : "";
  LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // A code without system text, say 99999, reads as "error 99999".
  return text.empty() ? "error " + std::to_string(error) : text;
}

class CredentialTokenStore final : public TokenStore {
 public:
  std::optional<Tokens> load() override {
    PCREDENTIALW record = nullptr;
    if (!CredReadW(target_name().c_str(), CRED_TYPE_GENERIC, 0, &record)) return std::nullopt;
    std::optional<std::string> text;
    // An odd byte count cannot be whole UTF-16 units, so `text` stays unset and the entry reads as
    // no pair.
    if (record->CredentialBlobSize % 2 == 0)
      text = from_utf16(reinterpret_cast<const wchar_t*>(record->CredentialBlob),
                        record->CredentialBlobSize / 2);
    // The blob belongs to `record`; `text` is already a converted copy.
    CredFree(record);
    if (!text) return std::nullopt;
    return tokens_from_secret(*text);
  }

  Status save(const Tokens& tokens) override {
    auto text = TRY(tokens_to_secret(tokens));
    auto blob = to_utf16(text);
    if (!blob) return app_err(code::KEYRING, "the token pair is not valid text");
    std::wstring user = L"cloud_tokens";
    std::wstring comment = L"Vistora cloud session";
    // The record only points at `user`, `comment` and `blob`, so they must live until CredWriteW
    // returns.
    CREDENTIALW record{};
    record.Type = CRED_TYPE_GENERIC;
    record.TargetName = const_cast<wchar_t*>(target_name().c_str());
    record.UserName = user.data();
    record.Comment = comment.data();
    record.CredentialBlob = reinterpret_cast<LPBYTE>(blob->data());
    // The size is in bytes and counts no terminator: 1280 units become 2560 bytes.
    record.CredentialBlobSize = static_cast<DWORD>(blob->size() * sizeof(wchar_t));
    record.Persist = CRED_PERSIST_ENTERPRISE;
    if (CredWriteW(&record, 0)) return {};
    return app_err(code::KEYRING, "cannot store the sign-in in the Credential Manager: " +
                                      last_error_text(GetLastError()));
  }

  void clear() override { CredDeleteW(target_name().c_str(), CRED_TYPE_GENERIC, 0); }
};

}  // namespace

std::shared_ptr<TokenStore> system_token_store() { return std::make_shared<CredentialTokenStore>(); }

}  // namespace vistora

#endif
