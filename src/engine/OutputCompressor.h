#pragma once

#include <cstdint>

namespace velto {

struct CompressorParams {
  float attack_s;      // gain attack time, seconds
  float release_s;     // level and gain release time, seconds
  float ratio;         // compression ratio above the threshold
  float threshold_db;  // dB relative to a sample value of 1.0
};

// Single-channel feed-forward downward compressor with a hard knee: a peak
// detector (instant attack, slow release) on linear amplitude, and a gain
// computer smoothed in dB with separate attack and release. No make-up gain.
//
// The formula's log10 and 10^x are the module's own, correctly rounded
// (dsp/DecimalMath.h), so its bits depend on no maths library. Shortcuts
// give the same float result as the full per-sample formula: no log10 while
// the level is clearly below the threshold (the gain computer then wants
// 0 dB whatever the logarithm's rounding); no power while the smoothed gain
// is so near 0 dB that 10^(g/20) rounds to exactly 1.0f; only the two
// recursions while both hold; and otherwise, over a chunk, the level
// recursion first, then the chunk's logarithms, then the gain recursion,
// then its powers, the logarithms and powers four at a time.
class OutputCompressor {
 public:
  // params is read during construction only.
  OutputCompressor(int32_t sample_rate, const CompressorParams* params);

  // output may equal input. Returns 0.
  int32_t process(const float* input, int32_t count, float* output);

  // left.process then right.process, each in place on its own block; on
  // two arrays the two channels' recursions interleave, so neither waits on
  // its own latency alone. The same result as the two calls.
  static void processPair(OutputCompressor& left, float* left_block, OutputCompressor& right, float* right_block,
                          int32_t count);

  // 10^q rounded to the nearest float (powerOfTenRounded).
  static float powerOfTen(float q);

  // |gain_db / 20| below it: a gain of exactly 1.0f (10^q lies within
  // 2.3e-8 of 1; the floats next to 1 are 5.96e-8 below and 1.19e-7 above).
  static constexpr float kUnityQuotient = 1e-8f;

  float level() const { return level_; }
  float gainDb() const { return gain_db_; }

  // Back to a new compressor's envelope: level 0, gain 0 dB.
  void reset() {
    level_ = 0.0f;
    gain_db_ = 0.0f;
  }

 private:
  // output[i] = 10^(gains_db[i] / 20) input[i] as the formula rounds it, for
  // count <= kChunk, the powers four at a time; output may equal input.
  static void applyGains(const float* gains_db, const float* input, float* output, int32_t count);
  // Samples whose levels, logarithms and gains wait on the stack.
  static constexpr int32_t kChunk = 240;

  // The gain computer's target for a level and its log10.
  inline float target(float level, float log10_level) const;
  // The detector's level after x.
  inline float detect(float x, float level) const;
  // The smoothed gain one step towards target_db.
  inline float smooth(float target_db, float gain_db) const;

  int32_t sample_rate_;
  float ratio_;
  float threshold_db_;
  float level_attack_coeff_;
  float level_release_coeff_;
  float gain_attack_coeff_;
  float gain_release_coeff_;
  float level_ = 0.0f;
  float gain_db_ = 0.0f;
  float quiet_level_;  // linear; a level below it is under the threshold by a safe margin
};

}  // namespace velto
