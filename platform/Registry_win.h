#pragma once
// Keys of the registry, closed by their owner. Every key is opened in the 64-bit view on
// 64-bit Windows (the flag is ignored on 32-bit Windows), so what this 32-bit program
// writes is what a 64-bit Explorer and COM read, not a copy under Wow6432Node.
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey();
  RegistryKey(RegistryKey&& other) noexcept : Value(std::exchange(other.Value, nullptr)) {}
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // The existing key `path` below `parent`, for reading, or for reading and writing; a
  // closed key and the system's error code when it cannot be opened (ERROR_FILE_NOT_FOUND:
  // it is not there).
  static RegistryKey Open(HKEY parent, const std::wstring& path, bool write, LONG& status);
  // The subkey `name` (one level) of `parent`, made when it is not there: `made` says
  // which.
  static RegistryKey Create(HKEY parent, const std::wstring& name, bool& made, LONG& status);

  HKEY Get() const { return Value; }
  explicit operator bool() const { return Value != nullptr; }

  // A text value (REG_SZ; "" names the key's default value); none when it is not there or
  // is of another type.
  std::optional<std::wstring> Text(const std::wstring& name) const;
  // A list of texts (REG_MULTI_SZ); empty when it is not there.
  std::vector<std::wstring> Texts(const std::wstring& name) const;
  LONG SetText(const std::wstring& name, const std::wstring& value);
  LONG SetTexts(const std::wstring& name, const std::vector<std::wstring>& values);
  // ERROR_SUCCESS also when there was no such value.
  LONG DeleteValue(const std::wstring& name);
  // Neither subkeys nor values.
  bool IsEmpty() const;

 private:
  explicit RegistryKey(HKEY key) : Value(key) {}
  HKEY Value = nullptr;
};

// Deletes the key `path` below `parent` when it holds neither subkeys nor values; a key
// that is not there counts as deleted (ERROR_SUCCESS), one that holds something is kept
// (ERROR_DIR_NOT_EMPTY).
LONG DeleteKeyIfEmpty(HKEY parent, const std::wstring& path);

// The system's text for an error code of the registry, in the program's text encoding.
std::string SystemErrorText(LONG status);

}  // namespace platform
