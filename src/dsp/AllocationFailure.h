#pragma once

#include <new>

namespace velto {

// A stage's array that could not be had, by the member's name: the module's
// callback reports it in the message its hosts read ("Failed NewMem
// output_buffer_") before it refuses the command.
class AllocationFailure : public std::bad_alloc {
 public:
  explicit AllocationFailure(const char* member) noexcept : member_(member) {}
  const char* what() const noexcept override { return "stage array allocation failed"; }
  const char* member() const noexcept { return member_; }

 private:
  const char* member_;  // a string literal
};

}  // namespace velto
