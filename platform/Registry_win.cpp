/*
 * Wraps registry keys so that each handle has one owner, and reads and writes text values through
 * it. Open and Create hand out a RegistryKey together with the system's status, and the key is
 * null whenever that status is an error. Text and Texts read through RawValue and then interpret
 * the NULs themselves; SetText and SetTexts write through SetRaw, which adds the closing NUL.
 * DeleteKeyIfEmpty opens, inspects and closes a key before it removes it.
 */
#include "platform/Registry_win.h"

#include "platform/WideText_win.h"

namespace platform {
namespace {

constexpr REGSAM View = KEY_WOW64_64KEY;

}  // namespace

RegistryKey::~RegistryKey() {
  if (Value) RegCloseKey(Value);
}

// Leaves `other` null, so its destructor closes nothing. Without the self test, a move onto itself
// would close the handle and go on holding it.
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  if (this != &other) {
    if (Value) RegCloseKey(Value);
    Value = std::exchange(other.Value, nullptr);
  }
  return *this;
}

RegistryKey RegistryKey::Open(HKEY parent, const std::wstring& path, bool write, LONG& status) {
  HKEY key = nullptr;
  const REGSAM access = KEY_READ | (write ? KEY_WRITE : 0) | View;
  status = RegOpenKeyExW(parent, path.c_str(), 0, access, &key);
  return RegistryKey(status == ERROR_SUCCESS ? key : nullptr);
}

RegistryKey RegistryKey::Create(HKEY parent, const std::wstring& name, bool& made, LONG& status) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  status = RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE | View,
                           nullptr, &key, &disposition);
  // False both for a key that was already there and on failure; `status` tells the two apart.
  made = status == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
  return RegistryKey(status == ERROR_SUCCESS ? key : nullptr);
}

namespace {

// The value's bytes when it has the type; none otherwise.
std::optional<std::wstring> RawValue(HKEY key, const std::wstring& name, DWORD type) {
  // The first query passes no buffer and only learns the type and the size in bytes.
  DWORD found = 0, bytes = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &found, nullptr, &bytes) != ERROR_SUCCESS || found != type)
    return std::nullopt;
  // The extra character rounds an odd byte count up (7 bytes: 7 / 2 + 1 = 4 characters, 8 bytes)
  // and gives an empty value a buffer too.
  std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  // The value may change between the two queries: one that outgrew the buffer fails here, and the
  // type is tested again.
  if (RegQueryValueExW(key, name.c_str(), nullptr, &found, reinterpret_cast<BYTE*>(&data[0]), &bytes) !=
          ERROR_SUCCESS ||
      found != type)
    return std::nullopt;
  data.resize(bytes / sizeof(wchar_t));
  return data;
}

// The size counts the NUL that c_str() supplies: "ab" is written as 6 bytes.
LONG SetRaw(HKEY key, const std::wstring& name, DWORD type, const std::wstring& data) {
  return RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

std::optional<std::wstring> RegistryKey::Text(const std::wstring& name) const {
  std::optional<std::wstring> text = RawValue(Value, name, REG_SZ);
  // The stored text may or may not carry its terminating NUL.
  if (text) text->resize(wcsnlen(text->c_str(), text->size()));
  return text;
}

std::vector<std::wstring> RegistryKey::Texts(const std::wstring& name) const {
  std::vector<std::wstring> texts;
  const std::optional<std::wstring> data = RawValue(Value, name, REG_MULTI_SZ);
  if (!data) return texts;
  size_t start = 0;
  // An empty text ends the list: "a\0b\0\0" gives "a" at 0 and "b" at 2, and stops at 4. Data
  // without a closing NUL gives its last text up to the end.
  while (start < data->size() && (*data)[start] != L'\0') {
    const size_t end = data->find(L'\0', start);
    texts.push_back(data->substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return texts;
}

LONG RegistryKey::SetText(const std::wstring& name, const std::wstring& value) {
  return SetRaw(Value, name, REG_SZ, value);
}

LONG RegistryKey::SetTexts(const std::wstring& name, const std::vector<std::wstring>& values) {
  // Each text ended by a NUL, and the list by one more (SetRaw adds the last).
  std::wstring data;
  for (const std::wstring& value : values) data += value + L'\0';
  if (values.empty()) data += L'\0';
  return SetRaw(Value, name, REG_MULTI_SZ, data);
}

LONG RegistryKey::DeleteValue(const std::wstring& name) {
  const LONG status = RegDeleteValueW(Value, name.c_str());
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

bool RegistryKey::IsEmpty() const {
  DWORD subkeys = 0, values = 0;
  // A failed query counts as not empty, so DeleteKeyIfEmpty keeps a key it could not inspect.
  if (RegQueryInfoKeyW(Value, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  return subkeys == 0 && values == 0;
}

LONG DeleteKeyIfEmpty(HKEY parent, const std::wstring& path) {
  LONG status = ERROR_SUCCESS;
  {
    // The block closes this handle before the deletion, since Windows removes a deleted key only
    // when its last handle is closed.
    const RegistryKey key = RegistryKey::Open(parent, path, false, status);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (!key) return status;
    if (!key.IsEmpty()) return ERROR_DIR_NOT_EMPTY;
  }
  status = RegDeleteKeyExW(parent, path.c_str(), View, 0);
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

std::string SystemErrorText(LONG status) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer in `text`, hence the
  // cast; LocalFree releases it.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length && text ? std::wstring(text, length) : std::wstring();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  if (message.empty()) message = L"error " + std::to_wstring(status);
  return Narrow(message);
}

}  // namespace platform
