#pragma once
// The Start button: checks the main window's input, fills the run's settings and
// opens the progress window.
#include "convert/ProcessState.h"

struct MainWindow;

// The settings of the current run; one for the whole program.
extern ProcessState TheProcessState;

void OnStartClick(MainWindow& window);
// The window's size choice read and checked as Start does it (ReadSizeChoice), with its
// messages; true when `state` has it.
bool ReadWindowSizeChoice(MainWindow& window, ProcessState& state);
