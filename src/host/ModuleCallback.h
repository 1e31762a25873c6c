#pragma once

#include <cstdint>

namespace velto {

// The module's only entry point after registration: decodes one
// ModuleCommand, creates or destroys an instance or forwards the command to
// its processor, and returns the op's result. context is never read. A null
// command gives -1, and so does any op that fails for want of memory.
int32_t ModuleCallback(void* context, void* command) noexcept;

}  // namespace velto
