#pragma once

#include <string>

#include "Scene.h"

namespace velto::render {

// Reads a scene file as a stream of JSON tokens, never as a tree: each value
// is checked as it is read and each keyframe and source as it completes, so
// that time and memory grow with the keyframes alone, and a file that cannot
// be a scene is refused at the first token that shows it. Relative audio
// paths are taken from the scene's folder. Throws RenderError
// "<file>:<line>:<column>: <what>", the position that of the offending
// token, the value's key, or the object's opening brace.
Scene loadScene(const std::string& path);
// The same from text already read; base_dir resolves relative audio paths.
Scene parseScene(const std::string& text, const std::string& origin, const std::string& base_dir);

}  // namespace velto::render
