#pragma once

// Windows: the tool's paths and messages are UTF-8; the system's wide
// functions take UTF-16.
#include <string>

namespace velto::render {

// text in UTF-16; what is not valid UTF-8 becomes U+FFFD.
std::wstring wideFromUtf8(const std::string& text);

// text in UTF-8.
std::string utf8FromWide(const std::wstring& text);

}  // namespace velto::render
