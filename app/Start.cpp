#include "app/Start.h"

ProcessState TheProcessState;

void OnStartClick(MainWindow& window) {
  (void)window;
}
