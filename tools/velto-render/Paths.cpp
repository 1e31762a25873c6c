/*
 * Locates the running executable, converts between names and filesystem paths, and makes text fit
 * to show. Both platforms give the same results through different calls, with Windows converting
 * between UTF-8 and wide strings. For display, escapedControls() first passes its text through
 * printableName(), so its own loop can rely on valid UTF-8.
 */
#include "Paths.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "WindowsText.h"
#endif

namespace velto::render {

std::string executableDir() {
#if defined(_WIN32)
  // Windows has no /proc: the loader knows the program's path (UTF-8 here).
  std::wstring exe(32768, L'\0');
  // A path that does not fit is cut off and the buffer's size returned, so a length that reaches
  // the size counts as failure.
  const DWORD length = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  if (length == 0 || length >= exe.size()) return {};
  exe.resize(length);
  return utf8FromWide(std::filesystem::path(exe).parent_path().wstring());
#else
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().string();
#endif
}

std::filesystem::path pathOf(const std::string& name) {
#if defined(_WIN32)
  return std::filesystem::path(wideFromUtf8(name));
#else
  return std::filesystem::path(name);
#endif
}

std::string nameOf(const std::filesystem::path& path) {
#if defined(_WIN32)
  return utf8FromWide(path.wstring());
#else
  return path.string();
#endif
}

std::string lowercaseExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
  // char may hold.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::string printableName(const std::string& name) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string text;
  // Past the end this gives 0, which is no continuation byte, so a sequence cut short by the end
  // fails without separate bounds checks.
  const auto byte = [&](size_t i) { return i < name.size() ? static_cast<unsigned char>(name[i]) : 0u; };
  const auto continuation = [&](size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  for (size_t i = 0; i < name.size();) {
    const unsigned lead = byte(i);
    // Lengths and the second byte's range per lead byte (RFC 3629, section 4):
    // no overlong forms, no surrogates, nothing above U+10FFFF.
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Length is still 0 for a stray continuation byte or a lead that UTF-8 never uses. ED A0 80
    // fails on its second byte, above 9F; A0 and 80 then fail alone, giving three replacements.
    bool valid = length > 0;
    if (length > 1) valid = byte(i + 1) >= low && byte(i + 1) <= high;
    for (size_t k = 2; valid && k < length; ++k) valid = continuation(i + k);
    if (valid) {
      text.append(name, i, length);
      i += length;
    } else {
      text += kReplacement;
      // Only the bad byte is skipped, so in "\xE9.wav" the dot is examined afresh and kept.
      ++i;
    }
  }
  return text;
}

std::string escapedControls(std::string_view text, bool quoting) {
  const std::string valid = printableName(std::string(text));
  std::string out;
  out.reserve(valid.size());
  const auto escape = [&out](unsigned code) {
    // Six characters and the terminator fit, as the codes passed here stay at or below 0x9F.
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04x", code);
    out += hex;
  };
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    const auto next = i + 1 < valid.size() ? static_cast<unsigned char>(valid[i + 1]) : 0u;
    if (quoting && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (quoting && c == '\n') {
      out += "\\n";
    } else if (quoting && c == '\t') {
      out += "\\t";
    } else if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F, the C1 controls
      escape(next);
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace velto::render
