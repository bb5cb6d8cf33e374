/*
 * Lets a test run and watch programs from outside: it starts them as separate processes, collects
 * their output, and reads their state through the registry, the process list and window messages.
 * Runs that are waited for meet in one helper, and their output goes through a temporary file that
 * is read once the process has ended. Registry dumps are flattened to sorted text lines so that
 * two of them can be compared as lists. Window lookups share one child search by class and text.
 * The program copy sets an environment variable in the test process, so it has to exist before the
 * programs meant to inherit that variable are started.
 */
#include "tests/explorer/ExplorerTestSupport.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

namespace explorertest {

std::string Utf8(const std::wstring& text) {
  // WideCharToMultiByte fails for a length of 0, so empty text returns before it.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The first call only measures and the second fills. The explicit length keeps embedded nulls
  // and adds no terminator to the count.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &out[0], bytes, nullptr, nullptr);
  return out;
}

namespace {

// Quotes every part but escapes nothing, so an argument must not contain a quote or end in a
// backslash. The program a b.exe with --register gives "a b.exe" "--register".
std::wstring CommandLine(const fs::path& program, const std::vector<std::wstring>& arguments) {
  std::wstring command = L"\"" + program.wstring() + L"\"";
  for (const std::wstring& argument : arguments) command += L" \"" + argument + L"\"";
  return command;
}

// A kernel handle, closed with this.
struct Handle {
  // Both empty forms are checked in the destructor because CreateFileW reports failure with
  // INVALID_HANDLE_VALUE and OpenProcess with null. A copy would close the same handle twice, so
  // build it in place.
  HANDLE Value = nullptr;
  ~Handle() {
    if (Value && Value != INVALID_HANDLE_VALUE) CloseHandle(Value);
  }
};

}  // namespace

namespace {

// A name for a file in the temporary folder; the file is deleted with this.
struct TemporaryFile {
  TemporaryFile() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // With 0 as its number the call also creates the file, which keeps the name from being handed
    // out again before it is used.
    GetTempFileNameW(folder, L"run", 0, Name);
  }
  ~TemporaryFile() { DeleteFileW(Name); }
  std::string Contents() const {
    std::ifstream in(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  wchar_t Name[MAX_PATH] = {};
};

// Runs the command line to its end (at most 60 s) and gives its exit status.
DWORD RunToEnd(std::wstring command, STARTUPINFOW& startup, bool inheritHandles, DWORD flags) {
  // The command is taken by value because CreateProcessW may write into the buffer it is given.
  PROCESS_INFORMATION process{};
  // Stays 0xFFFFFFFF when the process cannot start or is still running after 60 s, so callers can
  // tell that from an ordinary exit status.
  DWORD status = 0xFFFFFFFF;
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, inheritHandles, flags, nullptr, nullptr, &startup,
                      &process))
    return status;
  Handle thread{process.hThread}, child{process.hProcess};
  if (WaitForSingleObject(child.Value, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(child.Value, &status);
  return status;
}

}  // namespace

ProgramRun RunProgram(const fs::path& program, const std::vector<std::wstring>& arguments) {
  ProgramRun run;
  const TemporaryFile file;
  // The TRUE makes the file handle inheritable; without it the child could not write through the
  // handle named in its startup data.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  {
    // The sharing flags let the file be opened for reading while a process started by the child
    // still holds the inherited handle. The enclosing block closes this side's handle before the
    // output is read.
    Handle output{CreateFileW(file.Name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0,
                              nullptr)};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.Value;
    startup.hStdError = output.Value;
    run.Status = RunToEnd(CommandLine(program, arguments), startup, true, 0);
  }
  run.Output = file.Contents();
  return run;
}

ProgramRun RunInConsole(const fs::path& program, const std::vector<std::wstring>& arguments) {
  ProgramRun run;
  const TemporaryFile file;
  // The starter expects the output file first, then the program and its arguments.
  std::vector<std::wstring> all = {file.Name, program.wstring()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The starter passes the program's exit status on, and gives 2 when it could not start or read
  // it. No handles are inherited, so the output arrives through the file alone.
  run.Status = RunToEnd(CommandLine(fs::u8path(PICTRIM_CONSOLE_STARTER), all), startup, false, CREATE_NEW_CONSOLE);
  // The starter reads whole console rows, padded with blanks to the console's width, so the blanks
  // after the last text are cut off next.
  run.Output = file.Contents();
  while (!run.Output.empty() && run.Output.back() == ' ') run.Output.pop_back();
  return run;
}

HANDLE StartProgram(const fs::path& program, const std::vector<std::wstring>& arguments) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring command = CommandLine(program, arguments);
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

namespace {

// The type number comes first, so equal bytes of different types give different lines. Nulls in
// text become bars, which makes terminators visible: a REG_SZ of ab with its terminator gives
// 1:ab|, and a REG_DWORD of 1 gives 4:01000000.
std::string TypedData(DWORD type, const std::vector<BYTE>& data) {
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    std::replace(text.begin(), text.end(), L'\0', L'|');
    return std::to_string(type) + ":" + Utf8(text);
  }
  std::string hex = std::to_string(type) + ":";
  for (BYTE b : data) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// Writes the key's own line, then its values, then each subkey by recursion. Values and subkeys
// are sorted because the order of enumeration is not a promise of the registry.
void DumpKey(HKEY key, const std::wstring& path, const std::wstring& skip, std::vector<std::string>& lines) {
  lines.push_back("[" + Utf8(path) + "]");
  std::vector<std::string> values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD nameLength = 16384, type = 0, bytes = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(bytes);
    // The sizing call has replaced the buffer's capacity with the name's length, so it is set
    // again before the call that fetches the data.
    nameLength = 16384;
    RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &bytes);
    data.resize(bytes);
    values.push_back("  " + Utf8(std::wstring(name, nameLength)) + "=" + TypedData(type, data));
  }
  std::sort(values.begin(), values.end());
  lines.insert(lines.end(), values.begin(), values.end());
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    // Key names have at most 255 characters, so 256 leaves room for the terminator.
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, nameLength);
  }
  std::sort(subkeys.begin(), subkeys.end());
  for (const std::wstring& name : subkeys) {
    // The full path is compared exactly, case included. An empty skip matches nothing, and the key
    // the dump starts from is not compared.
    if (path + L"\\" + name == skip) continue;
    HKEY subkey = nullptr;
    // Asking for the 64-bit view makes 32-bit and 64-bit builds read the same keys.
    if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &subkey) != ERROR_SUCCESS) {
      // An unreadable key becomes a line of its own, so it shows up in a comparison instead of
      // ending the dump.
      lines.push_back("[" + Utf8(path + L"\\" + name) + "] cannot be read");
      continue;
    }
    DumpKey(subkey, path + L"\\" + name, skip, lines);
    RegCloseKey(subkey);
  }
}

}  // namespace

std::vector<std::string> RegistryDump(HKEY root, const std::wstring& path, const std::wstring& skip) {
  std::vector<std::string> lines;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return {"(no key)"};
  DumpKey(key, path, skip, lines);
  RegCloseKey(key);
  return lines;
}

std::vector<std::string> Changes(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  // set_difference needs sorted input, hence the copies. Repeated lines count: one found twice
  // before and three times after is reported once. A value changed from a to b gives one "+ " line
  // and one "- " line, with all additions listed first.
  std::vector<std::string> sortedBefore = before, sortedAfter = after, added, gone;
  std::sort(sortedBefore.begin(), sortedBefore.end());
  std::sort(sortedAfter.begin(), sortedAfter.end());
  std::set_difference(sortedAfter.begin(), sortedAfter.end(), sortedBefore.begin(), sortedBefore.end(),
                      std::back_inserter(added));
  std::set_difference(sortedBefore.begin(), sortedBefore.end(), sortedAfter.begin(), sortedAfter.end(),
                      std::back_inserter(gone));
  std::vector<std::string> changes;
  for (const std::string& line : added) changes.push_back("+ " + line);
  for (const std::string& line : gone) changes.push_back("- " + line);
  return changes;
}

std::string ClassesValue(const std::wstring& key, const std::wstring& name) {
  wchar_t data[1024] = {};
  // One character is held back so that the zeroed end of the buffer terminates the text even if
  // the stored value has no terminator. That leaves 1023 characters; a longer value fails the
  // query and reads as "(none)".
  DWORD bytes = sizeof data - sizeof(wchar_t), type = 0;
  const std::wstring path = L"Software\\Classes\\" + key;
  HKEY open = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &open) != ERROR_SUCCESS)
    return "(none)";
  const LONG status = RegQueryValueExW(open, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
  RegCloseKey(open);
  if (status != ERROR_SUCCESS || type != REG_SZ) return "(none)";
  return Utf8(data);
}

// The results are ignored, so calling this for a key that does not exist is harmless.
void DeleteClassesKey(const std::wstring& key) {
  const std::wstring path = L"Software\\Classes\\" + key;
  RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

void PutClassesKey(const std::wstring& key, const std::vector<std::pair<std::wstring, std::wstring>>& values) {
  HKEY made = nullptr;
  const std::wstring path = L"Software\\Classes\\" + key;
  // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
  // failure itself.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &made,
                            nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: ab is stored as (2 + 1) * 2 = 6 bytes. An
  // empty name sets the key's default value.
  for (const auto& [name, data] : values)
    RegSetValueExW(made, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(made);
}

namespace {

std::wstring WindowText(HWND window) {
  // The reported length can exceed the real one, so the text is cut to what was actually copied.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], static_cast<int>(text.size()))));
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

BOOL CALLBACK CollectPictrimWindow(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // The caption must match in full, version included, so MainCaption has to change together with
  // the program's title.
  if (process != GetCurrentProcessId() && IsWindowVisible(window) && Utf8(WindowText(window)) == MainCaption)
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

struct ChildSearch {
  std::string Class;
  std::function<bool(const std::string&)> Text;
  HWND Found = nullptr;
};

BOOL CALLBACK FindChild(HWND child, LPARAM context) {
  auto* search = reinterpret_cast<ChildSearch*>(context);
  if (ClassOf(child) != search->Class || !search->Text(Utf8(WindowText(child)))) return TRUE;
  search->Found = child;
  // FALSE ends the enumeration, so the first match wins. EnumChildWindows also visits the children
  // of children.
  return FALSE;
}

HWND ChildOf(HWND window, const std::string& className, std::function<bool(const std::string&)> text) {
  ChildSearch search{className, std::move(text)};
  EnumChildWindows(window, FindChild, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

}  // namespace

std::vector<HWND> PictrimWindows() {
  std::vector<HWND> found;
  EnumWindows(CollectPictrimWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> WaitForPictrimWindows(size_t count, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  std::vector<HWND> found = PictrimWindows();
  // Waits for the exact count, so more windows than asked for keep it waiting too. After the
  // deadline the last list is returned as it is, and the caller has to check its size.
  while (found.size() != count && GetTickCount64() < deadline) {
    Sleep(50);
    found = PictrimWindows();
  }
  return found;
}

std::vector<std::string> ListedFiles(HWND window) {
  std::vector<std::string> listed;
  const HWND list = ChildOf(window, "ListBox", [](const std::string&) { return true; });
  if (!list) return {"(no list)"};
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring text(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    // The list belongs to another process; Windows carries the text across itself for standard
    // control messages such as this one.
    const LRESULT length = SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
    // LB_ERR is negative and gives an empty entry, so the number of entries still matches the
    // count.
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    listed.push_back(Utf8(text));
  }
  return listed;
}

std::string FilesLabel(HWND window) {
  const auto counts = [](const std::string& text) {
    // " files" has 6 characters, and the text must be longer: "3 files" matches, " files" alone
    // does not.
    return text.size() > 6 && text.compare(text.size() - 6, 6, " files") == 0;
  };
  const HWND label = ChildOf(window, "Static", counts);
  return label ? Utf8(WindowText(label)) : "(no label)";
}

LRESULT MenuBoxState(HWND window) {
  const HWND box = ChildOf(window, "GRUSH_CHECKBOX", [](const std::string& text) { return text == "In Explorer's menu"; });
  return box ? SendMessageW(box, BM_GETCHECK, 0, 0) : -1;
}

std::vector<DWORD> PictrimProcesses() {
  std::vector<DWORD> found;
  Handle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.Value, &entry); more; more = Process32NextW(snapshot.Value, &entry))
    if (lstrcmpiW(entry.szExeFile, L"pictrim.exe") == 0) found.push_back(entry.th32ProcessID);
  return found;
}

std::wstring ProgramOf(HWND window) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  Handle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)};
  wchar_t path[MAX_PATH * 2] = {};
  // Goes in as the buffer's capacity and comes back as the path's length without the terminator.
  DWORD length = MAX_PATH * 2;
  if (!process.Value || !QueryFullProcessImageNameW(process.Value, 0, path, &length)) return {};
  return std::wstring(path, length);
}

DWORD CloseAndWait(HWND window) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  // The process is opened before the close is posted. Afterwards it might already be gone, and its
  // id with it; the open handle keeps the exit status readable.
  Handle process{OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)};
  PostMessageW(window, WM_CLOSE, 0, 0);
  DWORD status = 0xFFFFFFFF;
  if (process.Value && WaitForSingleObject(process.Value, 20000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.Value, &status);
  return status;
}

ProgramCopy::ProgramCopy() {
  // The process id in the name keeps test processes running at the same time apart. Whatever an
  // earlier process with the same id left there is removed first.
  root_ = fs::temp_directory_path() / (L"pictrim-explorer-" + std::to_wstring(GetCurrentProcessId()));
  fs::remove_all(root_);
  program_ = root_ / L"\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b \u0441 \u043f\u0440\u043e\u0431\u0435\u043b\u043e\u043c" / L"pictrim.exe";
  fs::create_directories(program_.parent_path());
  std::error_code error;
  // With an error code the failed copy is recorded as a test failure instead of thrown.
  fs::copy_file(fs::u8path(PICTRIM_PROGRAM), program_, error);
  EXPECT_FALSE(error) << error.message();
  // Set in this process because the programs it starts are given no environment of their own and
  // inherit this one.
  SetEnvironmentVariableW(L"PICTRIM_SETTINGS", (root_ / L"Pictrim.ini").wstring().c_str());
}

ProgramCopy::~ProgramCopy() {
  SetEnvironmentVariableW(L"PICTRIM_SETTINGS", nullptr);
  // The error code keeps remove_all from throwing out of a destructor, for example while a file is
  // still in use.
  std::error_code error;
  fs::remove_all(root_, error);
}

void Touch(const fs::path& file) {
  // The folders come first because ofstream does not create them. The file gets a single byte, and
  // an existing one is overwritten.
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "x";
}

}  // namespace explorertest
