/*
 * Puts the program's verb on Explorer's menu, takes it off again and tells whether it is there,
 * all through registry keys under HKCU\Software. Writing, checking and removing walk the same list
 * from MenuKeys, so a key or value added there is covered by all three. Parent keys that had to be
 * made are noted in a value of the class's key, and that note has to be read before the class's
 * key is deleted. The check box and the command line share PutExplorerMenu and RemoveExplorerMenu
 * and differ in how they report the outcome.
 */
#include "app/ExplorerMenu.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <set>
#include <vector>

#include "app/MainWindow.h"
#include "app/TextRules.h"
#include "platform/Registry_win.h"
#include "platform/WideText_win.h"
#include "ui/Messages.h"

const CLSID ExplorerMenuClass = {0x64217f84, 0x3ad3, 0x44b1, {0xa9, 0x76, 0x3a, 0x7a, 0x0d, 0x5d, 0x3c, 0x68}};

namespace {

using platform::RegistryKey;

constexpr wchar_t VerbText[] = L"Resize with Pictrim";
// In the class's key: the parent keys the menu made, relative to HKCU\Software (the user's
// classes themselves are one where a profile lacks them).
constexpr wchar_t MadeKeysValue[] = L"MadeKeys";
constexpr char NotChanged[] = "Explorer's menu could not be changed: ";

struct Value {
  // An empty Name stands for the key's default value.
  std::wstring Name, Data;
};

// A key of the menu, relative to HKCU\Software, with the values written in it.
struct MenuKey {
  std::wstring Path;
  std::vector<Value> Values;
};

std::wstring ClassText() {
  // A GUID in braces takes 38 characters and a null, so 40 is enough.
  wchar_t text[40] = {};
  StringFromGUID2(ExplorerMenuClass, text, 40);
  return text;
}

std::wstring ClassKey() { return L"Classes\\CLSID\\" + ClassText(); }

// Every key of the menu, each after its parent.
std::vector<MenuKey> MenuKeys(const std::wstring& program) {
  std::vector<std::wstring> verbs;
  for (const std::string& extension : PictureExtensions())
    verbs.push_back(L"Classes\\SystemFileAssociations\\" + platform::Widen(extension) + L"\\shell\\Pictrim");
  verbs.push_back(L"Classes\\Directory\\shell\\Pictrim");
  std::vector<MenuKey> keys;
  // Has to stay first: RemoveMenuKeys adds the noted parents' value to the front entry, and its
  // backward walk reaches the class's key last.
  keys.push_back({ClassKey(), {{L"", L"Pictrim"}}});
  // Quoted, so that a path with spaces is still read as one program name.
  keys.push_back({ClassKey() + L"\\LocalServer32", {{L"", L"\"" + program + L"\""}}});
  for (const std::wstring& verb : verbs) {
    keys.push_back({verb, {{L"", VerbText}, {L"Icon", program + L",0"}, {L"MultiSelectModel", L"Player"}}});
    keys.push_back({verb + L"\\DropTarget", {{L"CLSID", ClassText()}}});
  }
  return keys;
}

// An ordinal comparison that ignores case, so C:\Pictrim.exe matches c:\pictrim.EXE whatever the
// user's language.
bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

RegistryKey OpenSoftware(bool write, LONG& status) {
  return RegistryKey::Open(HKEY_CURRENT_USER, L"Software", write, status);
}

// The parent keys noted as made for the menu.
std::vector<std::wstring> NotedParents(HKEY software) {
  // The status is dropped: a class key that cannot be opened counts as having no note.
  LONG status = ERROR_SUCCESS;
  const RegistryKey key = RegistryKey::Open(software, ClassKey(), false, status);
  return key ? key.Texts(MadeKeysValue) : std::vector<std::wstring>();
}

// Counts backslashes: "Classes" is 0 deep, "Classes\CLSID" is 1.
size_t Depth(const std::wstring& path) { return static_cast<size_t>(std::count(path.begin(), path.end(), L'\\')); }

// Takes the menu's values and keys away, then the noted parents that are left empty, the
// deepest first. Goes on past a failure and gives the first one.
LONG RemoveMenuKeys(HKEY software, std::vector<std::wstring> parents) {
  LONG first = ERROR_SUCCESS;
  const auto note = [&first](LONG status) {
    // A key that still holds something else stays where it is, which is no failure.
    if (first == ERROR_SUCCESS && status != ERROR_SUCCESS && status != ERROR_DIR_NOT_EMPTY) first = status;
  };
  // The program's path appears only in the data, and removal needs just the key paths and value
  // names.
  std::vector<MenuKey> keys = MenuKeys(L"");
  // MenuKeys does not list the note of made parents, so it is added here to be deleted with the
  // rest.
  keys.front().Values.push_back({MadeKeysValue, L""});
  // Backward, since MenuKeys puts each key after its parent and a key is deleted only once it is
  // empty.
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    LONG status = ERROR_SUCCESS;
    RegistryKey open = RegistryKey::Open(software, key->Path, true, status);
    // A key already gone is passed over, so removing a menu that is not there succeeds.
    if (status == ERROR_FILE_NOT_FOUND) continue;
    note(status);
    if (!open) continue;
    for (const Value& value : key->Values) note(open.DeleteValue(value.Name));
    // Gives up the open key before it is deleted by its path.
    open = RegistryKey();
    note(platform::DeleteKeyIfEmpty(software, key->Path));
  }
  // A parent can be empty only after its child is gone: Classes\CLSID has to go before Classes.
  std::stable_sort(parents.begin(), parents.end(),
                   [](const std::wstring& a, const std::wstring& b) { return Depth(a) > Depth(b); });
  for (const std::wstring& parent : parents) note(platform::DeleteKeyIfEmpty(software, parent));
  return first;
}

// Makes `path` below `software` one level at a time, noting each level that is new and not
// a key of the menu itself.
RegistryKey MakeKey(HKEY software, const std::wstring& path, const std::set<std::wstring>& menuPaths,
                    std::vector<std::wstring>& parents, LONG& status) {
  RegistryKey key;
  size_t start = 0;
  for (;;) {
    // For Classes\CLSID\X the ends are 7, 13 and 15. After the last backslash find gives npos,
    // which min cuts to the path's length.
    const size_t end = std::min(path.find(L'\\', start), path.size());
    bool made = false;
    RegistryKey next = RegistryKey::Create(key ? key.Get() : software, path.substr(start, end - start), made, status);
    if (!next) return RegistryKey();
    const std::wstring sofar = path.substr(0, end);
    // The menu's own keys are removed through MenuKeys and need no note. A parent may be noted
    // already, from an earlier menu.
    if (made && !menuPaths.count(sofar) && std::find(parents.begin(), parents.end(), sofar) == parents.end())
      parents.push_back(sofar);
    key = std::move(next);
    if (end == path.size()) return key;
    start = end + 1;
  }
}

// The parents made so far stay in the list when writing fails part way, so the caller can undo
// them.
LONG WriteMenuKeys(HKEY software, const std::wstring& program, std::vector<std::wstring>& parents) {
  const std::vector<MenuKey> keys = MenuKeys(program);
  std::set<std::wstring> menuPaths;
  for (const MenuKey& key : keys) menuPaths.insert(key.Path);
  for (const MenuKey& key : keys) {
    LONG status = ERROR_SUCCESS;
    RegistryKey made = MakeKey(software, key.Path, menuPaths, parents, status);
    if (!made) return status;
    for (const Value& value : key.Values) {
      status = made.SetText(value.Name, value.Data);
      if (status != ERROR_SUCCESS) return status;
    }
  }
  LONG status = ERROR_SUCCESS;
  // Noted last, when every key is made and the list is complete. With no parents, a note left from
  // before is deleted.
  RegistryKey own = RegistryKey::Open(software, ClassKey(), true, status);
  if (!own) return status;
  return parents.empty() ? own.DeleteValue(MadeKeysValue) : own.SetTexts(MadeKeysValue, parents);
}

void TellShell() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

// A line for whoever started the program from a command line: into its standard output
// when one was given (a pipe, a file), otherwise into the console of the process that
// started it, when it has one: a window program has no console of its own and attaches
// to that one for the line.
void TellStarter(const std::string& text) {
  const std::string line = text + "\r\n";
  const std::wstring wide = platform::Widen(line);
  DWORD written = 0, mode = 0;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // A window program may have been given no output handle, or one that leads nowhere; both fall
  // through to the parent's console.
  if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
    // GetConsoleMode succeeds only for a console, which takes wide text; a pipe or a file gets the
    // bytes of the line as they are.
    if (GetConsoleMode(out, &mode)) {
      WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
      WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // CONOUT$ names the attached console's screen directly, so the standard handles need not be set.
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (console != INVALID_HANDLE_VALUE) {
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    CloseHandle(console);
  }
  FreeConsole();
}

}  // namespace

bool ExplorerMenuIsFor(const std::wstring& program) {
  LONG status = ERROR_SUCCESS;
  const RegistryKey software = OpenSoftware(false, status);
  if (!software) return false;
  // One missing key, missing value or different text is enough to count the menu as off.
  for (const MenuKey& key : MenuKeys(program)) {
    const RegistryKey open = RegistryKey::Open(software.Get(), key.Path, false, status);
    if (!open) return false;
    for (const Value& value : key.Values) {
      const std::optional<std::wstring> data = open.Text(value.Name);
      if (!data || !SameText(*data, value.Data)) return false;
    }
  }
  return true;
}

bool PutExplorerMenu(const std::wstring& program, std::string& error) {
  LONG status = ERROR_SUCCESS;
  const RegistryKey software = OpenSoftware(true, status);
  if (software) {
    // Read before writing: on a second run these parents exist already, so MakeKey would not note
    // them and the rewritten note would lose them.
    std::vector<std::wstring> parents = NotedParents(software.Get());
    status = WriteMenuKeys(software.Get(), program, parents);
    // The result of the undoing is dropped, so the error given is the one that stopped the
    // writing.
    if (status != ERROR_SUCCESS) RemoveMenuKeys(software.Get(), parents);
  }
  // Told after a failure too, since keys may have changed by then.
  TellShell();
  if (status == ERROR_SUCCESS) return true;
  error = platform::SystemErrorText(status);
  return false;
}

bool RemoveExplorerMenu(std::string& error) {
  LONG status = ERROR_SUCCESS;
  const RegistryKey software = OpenSoftware(true, status);
  // The note is read before the call, which deletes it.
  if (software) status = RemoveMenuKeys(software.Get(), NotedParents(software.Get()));
  TellShell();
  if (status == ERROR_SUCCESS) return true;
  error = platform::SystemErrorText(status);
  return false;
}

int RunExplorerMenuCommand(bool on) {
  const std::wstring program = ProgramFile();
  std::string error;
  const bool done = on ? PutExplorerMenu(program, error) : RemoveExplorerMenu(error);
  if (!done) {
    TellStarter(NotChanged + error);
  } else if (on) {
    TellStarter("\"Resize with Pictrim\" is on Explorer's menu, for " + platform::Narrow(program) + ".");
  } else {
    TellStarter("\"Resize with Pictrim\" is off Explorer's menu.");
  }
  return done ? 0 : 1;
}

void OnExplorerMenuClick(MainWindow& window) {
  std::string error;
  const bool done = window.ExplorerMenuBox->Checked() ? PutExplorerMenu(ProgramFile(), error) : RemoveExplorerMenu(error);
  // Reads the registry again, so after a failure the box shows what is really there, before the
  // message opens.
  ShowExplorerMenuState(window);
  if (!done) ShowMessage(window.Form->Handle(), NotChanged + error, MessageIcon::Error, MessageButtons::Ok);
}

void ShowExplorerMenuState(MainWindow& window) {
  window.ExplorerMenuBox->SetChecked(ExplorerMenuIsFor(ProgramFile()));
}
