#include "AudioOnStandardOutput.h"

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "FileIdentity.h"
#include "RenderError.h"

namespace velto::render {

int setStandardOutputApartForAudio(const std::string& output) {
  if (output != "-") {
    const auto stdout_identity = FileIdentity::ofDescriptor(STDOUT_FILENO);
    if (!stdout_identity || FileIdentity::ofPath(output) != stdout_identity) return -1;
  }
#if defined(_WIN32)
  // The C runtime's descriptors are not inherited by a child it starts.
  const int audio = _dup(1);
  if (audio < 0) throw RenderError("standard output cannot be kept for the audio: " + std::string(std::strerror(errno)));
  if (_dup2(2, 1) < 0) {
    _close(audio);
    throw RenderError("standard output cannot be kept apart from the audio: " + std::string(std::strerror(errno)));
  }
  return audio;
#else
  // Above the three standard descriptors, and no child inherits it (the
  // plot's python writes its own output).
  const int audio = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (audio < 0) throw RenderError("standard output cannot be kept for the audio: " + std::string(std::strerror(errno)));
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0 || dup2(nowhere, STDOUT_FILENO) < 0) {
      close(audio);
      throw RenderError("standard output cannot be kept apart from the audio: " + std::string(std::strerror(errno)));
    }
    close(nowhere);
  }
  return audio;
#endif
}

}  // namespace velto::render
