/*
 * Installs a process-wide filter for unhandled exceptions that reports the code on stderr and then
 * ends the process with it.
 */
#include "platform/Crash.h"

#include <windows.h>

#include <cstdio>

namespace platform {
namespace {

LONG WINAPI EndWithTheCode(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 1;
  std::fprintf(stderr, "crashed: exception 0x%08lX\n", static_cast<unsigned long>(code));
  std::fflush(stderr);
  // Status 0 would read as success, so 1 stands in for a zero code.
  TerminateProcess(GetCurrentProcess(), code ? code : 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void ExitWithCodeOnCrash() { SetUnhandledExceptionFilter(&EndWithTheCode); }

}  // namespace platform
