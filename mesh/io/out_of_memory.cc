#include "mesh/io/out_of_memory.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "mesh/io/safe_file.h"
#include "mesh/parallel.h"

namespace polyx {

namespace {

const char *program_name = "orvex";
bool throw_failures = true;

void write_all(const char *s) {
  size_t n = strlen(s);
  while (n) {
    const ssize_t w = write(2, s, n);
    if (w <= 0) return;
    s += w;
    n -= size_t(w);
  }
}

[[noreturn]] void end_now() {
  remove_unfinished_safe_files();
  // On a line of its own: a progress line ("Reading ... ") may be open.
  write_all("\n");
  write_all(program_name);
  write_all(": out of memory\n");
  _exit(1);
}

void on_failed_allocation() {
  if (throw_failures) throw std::bad_alloc();
  end_now();
}

std::terminate_handler previous_terminate = nullptr;

// A bad_alloc that no handler catches (thrown by code that allocates with
// malloc, inside a parallel region, or through a C main loop) ends the
// program with the same line; anything else as before.
[[noreturn]] void on_terminate() {
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc &) {
      end_now();
    } catch (...) {
    }
  }
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

void exit_when_out_of_memory(const char *program, bool throw_on_failure) {
  program_name = program;
  throw_failures = throw_on_failure;
  std::set_new_handler(on_failed_allocation);
  if (!previous_terminate) previous_terminate = std::set_terminate(on_terminate);
  rlimit as;
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    // One arena per GB of the limit, at least two, so that allocating
    // threads still seldom wait for each other.
    const rlim_t arenas = as.rlim_cur >> 30;
    mallopt(M_ARENA_MAX, int(arenas < 2 ? 2 : arenas > 64 ? 64 : arenas));
    // Each worker thread reserves a stack as it starts, and a runtime that
    // cannot start one ends the program: one thread per 128 MB of the
    // limit at most.
    const rlim_t threads = as.rlim_cur >> 27;
    if (threads < rlim_t(polyx::num_threads()))
      polyx::set_num_threads(threads < 1 ? 1 : int(threads));
  }
}

void exit_out_of_memory() {
  // Whatever stdio holds goes out first, so that the last line says why.
  fflush(stdout);
  fflush(stderr);
  end_now();
}

int run_until_out_of_memory(const std::function<int()> &body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    exit_out_of_memory();
  } catch (const std::system_error &e) {
    if (e.code() != std::errc::resource_unavailable_try_again) throw;
    exit_out_of_memory();
  }
}

}  // namespace polyx
