#pragma once

#include <cstdint>

namespace velto::session {

// The host rates the host half runs a talker at: the voice rates of
// telephony and wide-band codecs (8 to 32 kHz), the two audio families
// (44.1 and 48 kHz and their multiples) up to 192 kHz. Every rate but 48 kHz
// is resampled to the engine's rate and back (libsoxr).
inline constexpr double kHostRatesHz[] = {8000.0,  11025.0, 16000.0, 22050.0, 24000.0,  32000.0,
                                          44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

// The same list as a refusal names it, and as a GStreamer caps list.
#define VELTO_HOST_RATES_TEXT \
  "8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400 or 192000"
#define VELTO_HOST_RATES_CAPS \
  "{ 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000 }"

constexpr bool isHostRate(double rate_hz) {
  for (const double rate : kHostRatesHz) {
    if (rate == rate_hz) return true;
  }
  return false;
}

}  // namespace velto::session
