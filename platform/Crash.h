#pragma once
// A program that crashes ends with a failing exit status the caller can see. Under Wine a
// crash otherwise goes to its debugger, and the process can end with status 0.
namespace platform {
// Windows: an unhandled exception ends the process with the exception's code. Host:
// nothing to do (the signal already fails the process).
void ExitWithCodeOnCrash();
}  // namespace platform
