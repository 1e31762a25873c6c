/*
 * Builds the header front to back in a byte buffer, with every size worked out beforehand because
 * the RIFF size precedes the chunks it counts.
 */
#include "WavHeader.h"

#include "BlockFormat.h"

namespace velto::render {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;  // IEEE float

class Bytes {
 public:
  void text(const char (&four)[5]) { bytes_.insert(bytes_.end(), four, four + 4); }
  // Low byte first on any host; bits above count bytes are dropped, so callers keep values in
  // range.
  void le(uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
  std::vector<unsigned char> take() { return std::move(bytes_); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace

std::vector<unsigned char> wavHeader(SampleFormat samples, std::optional<uint64_t> frames) {
  const bool is_float = samples == SampleFormat::kFloat32;
  const uint64_t frame_bytes = static_cast<uint64_t>(kOutputChannels) * static_cast<uint64_t>(bytesPerSample(samples));
  const bool with_fact = is_float && frames.has_value();
  const uint64_t format_bytes = is_float ? 18 : 16;
  // RIFF id, size and WAVE, the format chunk, the optional fact chunk, then the data chunk's id
  // and size: 44 bytes for PCM, 58 for float of known length.
  const uint64_t header_bytes = 12 + (8 + format_bytes) + (with_fact ? 12 : 0) + 8;

  uint64_t data_bytes = kWavUnknownLength;
  if (frames && *frames * frame_bytes + header_bytes - 8 <= UINT32_MAX) data_bytes = *frames * frame_bytes;

  Bytes h;
  h.text("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 48000 float frames give 50 + 384000 = 384050.
  h.le(header_bytes - 8 + data_bytes, 4);
  h.text("WAVE");
  h.text("fmt ");
  h.le(format_bytes, 4);
  h.le(is_float ? kTagFloat : kTagPcm, 2);
  h.le(kOutputChannels, 2);
  h.le(kRateInt, 4);
  h.le(static_cast<uint64_t>(kRateInt) * frame_bytes, 4);
  h.le(frame_bytes, 2);
  h.le(8 * static_cast<uint64_t>(bytesPerSample(samples)), 2);
  if (is_float) h.le(0, 2);  // no extension follows
  if (with_fact) {
    h.text("fact");
    h.le(4, 4);
    h.le(*frames <= UINT32_MAX ? *frames : UINT32_MAX, 4);
  }
  h.text("data");
  h.le(data_bytes, 4);
  return h.take();
}

}  // namespace velto::render
