#pragma once

#include <stdexcept>
#include <string>

namespace velto::render {

// Anything that stops a render: bad options, bad scene, unreadable or
// unwritable files. The message is shown to the user as it is.
class RenderError : public std::runtime_error {
 public:
  explicit RenderError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace velto::render
