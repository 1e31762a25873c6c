#pragma once

#include <string>

namespace velto::render {

// Folder of the running executable (from /proc/self/exe); empty if unknown.
std::string executableDir();

// File names are bytes; text shown in a picture or JSON must be UTF-8.
// Returns name with each byte that starts no valid UTF-8 sequence replaced
// by U+FFFD, so "caf\xe9.wav" shows as "caf\u{fffd}.wav".
std::string printableName(const std::string& name);

// The file name's extension with its dot, in lower case (".WAV" gives
// ".wav"); empty when there is none.
std::string lowercaseExtension(const std::string& path);

// Where an installed tool finds its companions; relative to executableDir().
// Set at build time from the install layout.
#ifndef VELTO_RENDER_MODULE_RELDIR
#define VELTO_RENDER_MODULE_RELDIR "../lib/velto"
#endif
#ifndef VELTO_RENDER_DATA_RELDIR
#define VELTO_RENDER_DATA_RELDIR "../share/velto"
#endif

}  // namespace velto::render
