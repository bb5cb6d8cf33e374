#pragma once
// The Start button: checks the main window's input, fills the run's settings and
// opens the progress window.
#include "convert/ProcessState.h"

class MainWindow;

// The settings of the current run; one for the whole program.
extern ProcessState TheProcessState;

void OnStartClick(MainWindow& window);
