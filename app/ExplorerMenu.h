#pragma once
// "Resize with Pictrim" on Explorer's right-click menu, for every picture type the program
// reads and for folders: the keys of the current user's classes (HKCU\Software\Classes)
// that put it there, served by the program itself as a local COM server.
//
// Each verb (SystemFileAssociations\.EXT\shell\Pictrim, Directory\shell\Pictrim) has the
// text, the program's icon and the multiple-selection model "Player", and a DropTarget
// naming the program's class, so Explorer hands the whole selection to one drop; the class
// (CLSID\{...}) is served by the program's LocalServer32, its quoted full path.
#include <guiddef.h>

#include <string>

// The class Explorer creates for the verb.
extern const CLSID ExplorerMenuClass;

// Every key and value of the menu is there and names `program` (case aside): the check
// box shows the menu on only for this very program, so a moved copy shows it off.
bool ExplorerMenuIsFor(const std::wstring& program);

// Writes the menu for `program`, over whatever menu a copy elsewhere left, and tells the
// shell. The parent keys it has to make are noted in the class's key, so that removing the
// menu removes them too. False, with the system's reason, when a key cannot be written;
// what was written is then taken away again.
bool PutExplorerMenu(const std::wstring& program, std::string& error);

// Removes every key and value of the menu, and the parent keys made for it that are then
// empty, and nothing else; tells the shell. True also when there was no menu.
bool RemoveExplorerMenu(std::string& error);

// `pictrim.exe --register` and `--unregister` for scripts: puts the menu on (for this
// program) or takes it off without a window; says what was done, or why not, to the
// console the program was started from. 0 when done, 1 when not.
int RunExplorerMenuCommand(bool on);
