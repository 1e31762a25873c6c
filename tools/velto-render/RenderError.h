#pragma once

#include <stdexcept>
#include <string>

#include "Paths.h"

namespace velto::render {

// Anything that stops a render: bad options, bad scene, unreadable or
// unwritable files. The message is shown to the user as it is, but for its
// control characters: parts of it (names, paths) come from files.
class RenderError : public std::runtime_error {
 public:
  explicit RenderError(const std::string& message) : std::runtime_error(escapedControls(message, false)) {}
};

}  // namespace velto::render
