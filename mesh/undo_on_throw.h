// A scope guard for the fill of derived arrays: when the scope is left by
// an exception (memory running out inside a parallel loop, say), `undo`
// runs, so that the mesh holds each array whole or not at all, never half
// filled and taken for present by the next ensure call.
#pragma once

#include <exception>
#include <utility>

namespace polyx {

template <class Undo>
class UndoOnThrow {
 public:
  explicit UndoOnThrow(Undo undo)
      : undo_(std::move(undo)), exceptions_(std::uncaught_exceptions()) {}
  ~UndoOnThrow() {
    if (std::uncaught_exceptions() > exceptions_) undo_();
  }
  UndoOnThrow(const UndoOnThrow &) = delete;
  UndoOnThrow &operator=(const UndoOnThrow &) = delete;

 private:
  Undo undo_;
  int exceptions_;
};

}  // namespace polyx
