#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velto::render {

// Folder of the running executable (from /proc/self/exe); empty if unknown.
std::string executableDir();

// The path a name given to the tool spells, and a path as such a name:
// the bytes as they are on POSIX; on Windows the name is UTF-8 (the C++
// library would take it in the ANSI code page, or byte by byte).
std::filesystem::path pathOf(const std::string& name);
std::string nameOf(const std::filesystem::path& path);

// File names are bytes; text shown in a picture or JSON must be UTF-8.
// Returns name with each byte that starts no valid UTF-8 sequence replaced
// by U+FFFD, so "caf\xe9.wav" shows as "caf\u{fffd}.wav".
std::string printableName(const std::string& name);

// Text from a file, fit for a terminal: printableName's UTF-8, and every
// control character (C0, DEL and C1; line ends and tabs only when quoting)
// written as JSON writes it, "\u001b", so that no string in a file can move
// the cursor, recolour or retitle the terminal. Quoting also escapes the
// quote and the backslash, for text shown between double quotes.
std::string escapedControls(std::string_view text, bool quoting);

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
