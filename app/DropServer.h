#pragma once
// The program started by COM (-Embedding) for Explorer's "Resize with Pictrim": it serves
// ExplorerMenuClass, a drop target, for one use, and the drop it gets opens the main
// window with the whole selection, as a drop on the window adds it.
#include <string>
#include <vector>

class MainWindow;

// Whether the command line's arguments are COM's start of a local server.
bool StartedByCom(const std::vector<std::string>& arguments);

// Registers the class object for one use and runs the message loop until the window,
// opened by the drop, is closed and COM holds none of the program's objects. A start whose
// object is never made, or released without a drop, ends with no window (after
// UnusedServerSeconds when no object is made at all). Gives the exit code.
int ServeExplorerDrop(MainWindow& window);

constexpr unsigned UnusedServerSeconds = 10;
