// How a program ends when memory runs out: one line "<program>: out of
// memory" on standard error (after a line end, as a progress line may be
// open) and exit status 1, never a crash or an abort with a C++ trace.
//
// Usage in a main:
//   exit_when_out_of_memory(argv[0]);
//   return run_until_out_of_memory([&] { ...; return status; });
#pragma once

#include <functional>

namespace polyx {

// Installs the handler that operator new calls when an allocation fails.
// The failure is thrown as std::bad_alloc, so that destructors run (a
// half-written file is removed) before main catches it and calls
// exit_out_of_memory; a parallel loop carries it from the thread that met
// it to the one that waits for the loop. With `throw_failures` false
// the line is printed and the process ends at once, on every thread: for a
// main loop in C code (GLUT's), which no exception can pass through. A
// bad_alloc that reaches std::terminate (thrown on a thread of its own,
// say) ends the program with the same line.
// Under an address-space limit (ulimit -v) it also keeps threads from
// taking the address space while little memory is in use: malloc would
// reserve 64 MB for each thread that allocates (an arena of its own), so a
// few arenas are shared, and the parallel loops' threads are no more than
// one per 128 MB of the limit. Either way the temporaries of unfinished SafeFiles
// are removed before the program ends.
void exit_when_out_of_memory(const char *program, bool throw_failures = true);

// Prints the line (without allocating) and exits with status 1.
[[noreturn]] void exit_out_of_memory();

// Runs `body` and returns its result; std::bad_alloc, and a thread that
// cannot be started for want of memory (std::system_error with
// resource_unavailable_try_again), end the program by exit_out_of_memory
// once `body` has been unwound.
int run_until_out_of_memory(const std::function<int()> &body);

}  // namespace polyx
