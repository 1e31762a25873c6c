#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "OutputFormat.h"

namespace velto::render {

// The data size that says "until the stream ends": what sox writes to a pipe
// and, on reading it, takes as no length at all (0xFFFFFFFF it believes, and
// then reports hours of audio and a premature end).
inline constexpr uint32_t kWavUnknownLength = 0x7FFFF000;

// The header of a stereo 48 kHz WAV file, followed by its samples. PCM has
// the 16-byte format chunk; float the 18-byte one whose size field of the
// extension (0) non-PCM formats must carry, and a "fact" chunk with the
// length. frames: the samples per channel that follow; none when unknown (a
// pipe), which writes kWavUnknownLength and no "fact". A length the 32-bit
// sizes cannot hold is written as unknown too.
std::vector<unsigned char> wavHeader(SampleFormat samples, std::optional<uint64_t> frames);

}  // namespace velto::render
