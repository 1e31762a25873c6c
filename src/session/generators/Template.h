#pragma once

// The build-time writers' template step (the table of controls' and the
// LV2 description's port indices): marker lines replaced, the result written
// whole or not at all.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velto::session::generators {

inline bool readFile(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// Written whole or not at all: a build interrupted half way leaves no
// truncated description behind a newer time stamp.
inline bool writeFile(const char* path, const std::string& text) {
  const std::string part = std::string(path) + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!(out << text)) return false;
  }
  if (std::rename(part.c_str(), path) == 0) return true;
  // Windows' rename does not replace a file (the cross build's writer runs
  // under wine, and a rebuild finds last build's description there).
  std::remove(path);
  return std::rename(part.c_str(), path) == 0;
}

// The template with each line that holds marker replaced by what write()
// makes; write is given the line's indentation and the word after the
// marker on it, and throws std::runtime_error for a word it does not know.
template <typename Write>
int fromTemplate(const char* template_path, const char* out_path, std::string_view kMarker, Write write) {
  std::string text;
  if (!readFile(template_path, text)) {
    std::cerr << template_path << ": cannot be read\n";
    return 1;
  }
  std::string result;
  size_t from = 0;
  for (size_t marker = text.find(kMarker); marker != std::string::npos; marker = text.find(kMarker, from)) {
    const size_t line = text.rfind('\n', marker) + 1;  // npos + 1 == 0
    const size_t end = std::min(text.find('\n', marker), text.size());
    const std::string indent = text.substr(line, text.find_first_not_of(" \t", line) - line);
    std::string word = text.substr(marker + kMarker.size(), end - marker - kMarker.size());
    word.erase(0, word.find_first_not_of(' '));
    word = word.substr(0, word.find_first_of(" :\""));
    std::ostringstream generated;
    try {
      write(generated, indent, word);
    } catch (const std::runtime_error& error) {
      std::cerr << template_path << ": " << error.what() << "\n";
      return 1;
    }
    result += text.substr(from, line - from) + generated.str();
    from = std::min(end + 1, text.size());
  }
  if (from == 0) {
    std::cerr << template_path << ": holds no line with " << kMarker << "\n";
    return 1;
  }
  result += text.substr(from);
  if (!writeFile(out_path, result)) {
    std::cerr << out_path << ": cannot be written\n";
    return 1;
  }
  return 0;
}

}  // namespace velto::session::generators
