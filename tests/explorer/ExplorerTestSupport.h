#pragma once
// What the suites of Explorer's menu share: a copy of the program in a folder of its own
// (a name with spaces and Cyrillic letters), runs of programs and their output, the user's
// classes as a whole, and the Pictrim windows of other processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace explorertest {

namespace fs = std::filesystem;

constexpr const char* MainCaption = "Pictrim (Version 0.9)";
constexpr const wchar_t* ClassText = L"{64217F84-3AD3-44B1-A976-3A7A0D5D3C68}";

// The text as UTF-8, the tests' text (and the programs', under their manifest).
std::string Utf8(const std::wstring& text);

// A finished run of a program: its exit status and what it wrote to standard output and
// error (into a file, so a process it starts that inherits the handle cannot hold the
// run open).
struct ProgramRun {
  DWORD Status = 0xFFFFFFFF;
  std::string Output;
};
// Runs the program with the arguments (each quoted) and waits for it, at most 60 s.
ProgramRun RunProgram(const fs::path& program, const std::vector<std::wstring>& arguments);
// Runs the program from a console of its own (console_starter), as from a command prompt;
// `shown` gets what the console shows after it, its rows run together, trailing blanks
// taken off.
ProgramRun RunInConsole(const fs::path& program, const std::vector<std::wstring>& arguments);
// Starts the program and returns its process (closed by the caller), or null.
HANDLE StartProgram(const fs::path& program, const std::vector<std::wstring>& arguments);

// Every key and value under the user's classes (HKCU\Software\Classes), or under
// `root`\`path`, one line each in a fixed order: two dumps are equal when the registry
// there is. The key `skip` (a path as the dump writes it) is left out with all below it.
std::vector<std::string> RegistryDump(HKEY root = HKEY_CURRENT_USER, const std::wstring& path = L"Software\\Classes",
                                      const std::wstring& skip = L"");
// The lines of `after` not in `before` ("+ ") and those gone from it ("- "): empty when the
// dumps are equal.
std::vector<std::string> Changes(const std::vector<std::string>& before, const std::vector<std::string>& after);
// A text value of the user's classes, "(none)" when it is not there.
std::string ClassesValue(const std::wstring& key, const std::wstring& name);
// Deletes the key below the user's classes with all below it.
void DeleteClassesKey(const std::wstring& key);
// Makes the key below the user's classes with the values.
void PutClassesKey(const std::wstring& key, const std::vector<std::pair<std::wstring, std::wstring>>& values);

// The visible Pictrim main windows of other processes.
std::vector<HWND> PictrimWindows();
// Waits up to `ms` for exactly `count` of them and gives them.
std::vector<HWND> WaitForPictrimWindows(size_t count, DWORD ms);
// The entries of the window's file list and the count its label shows ("3 files").
std::vector<std::string> ListedFiles(HWND window);
std::string FilesLabel(HWND window);
// The window's check box "In Explorer's menu": BST_CHECKED or BST_UNCHECKED, -1 when
// there is none.
LRESULT MenuBoxState(HWND window);
// The running processes of pictrim.exe (any copy).
std::vector<DWORD> PictrimProcesses();
// The path of the program that owns the window.
std::wstring ProgramOf(HWND window);
// Closes the window and waits up to 20 s for its process to end; its exit status.
DWORD CloseAndWait(HWND window);

// A folder of the suite's own below the temporary folder, with the program copied into a
// subfolder "Программы с пробелом"; both removed at the end. The copy's settings go to a
// file of the folder's.
class ProgramCopy {
 public:
  ProgramCopy();
  ~ProgramCopy();
  const fs::path& Root() const { return root_; }
  const fs::path& Program() const { return program_; }
  // Windows' own name for it, as the program writes it into the registry.
  std::wstring ProgramText() const { return program_.wstring(); }

 private:
  fs::path root_;
  fs::path program_;
};

// Makes an empty file (the drop takes names, not contents) and its folders.
void Touch(const fs::path& file);

}  // namespace explorertest
