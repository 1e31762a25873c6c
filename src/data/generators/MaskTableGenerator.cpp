// Writes the five spectral mask curves (5 x 513 floats, entry 0 DC, entry 1
// Nyquist, entry k + 1 bin k of a 1024-point transform).
//
// Each curve is drawn through its fixed gains at a few selected bins and its
// extremes, interpolated in dB over log frequency, roughened by a seeded
// ripple that grows with the depth of the cut, pulled onto its octave-band
// means and rounded to four decimals. The curves share one ripple pattern, so
// they deepen together from row 1 to row 4.
//
// usage: velto_mask_table_generator [--byte-order=big|little] <out.bin>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "data/MaskTable.h"
#include "data/generators/GeneratorSupport.h"

namespace {

using velto::data::kMaskBins;
using velto::data::kMaskRows;

constexpr int kNyquistBin = 512;
constexpr uint32_t kRippleSeed = 20240611;
constexpr double kRippleBaseDb = 0.35;      // ripple at unity gain
constexpr double kRippleDepthFactor = 0.1;  // extra ripple per dB of cut
constexpr int kDipBin = 93;                 // 4359 Hz, where every curve is deepest
constexpr int kPeakBin = 352;               // 16.5 kHz, the highest gain of rows 1 and 2
constexpr int kBandIterations = 40;

constexpr int kSelectedCount = 12;
constexpr std::array<int, kSelectedCount> kSelectedBins = {0, 3, 8, 21, 43, 85, 128, 171, 256, 341, 427, 512};
constexpr double kSelectedGains[kMaskRows - 1][kSelectedCount] = {
    {0.9771, 0.9453, 0.8779, 0.9570, 0.7520, 0.6865, 0.7090, 0.8491, 0.6890, 0.9741, 0.6953, 0.9092},
    {0.9849, 0.8887, 0.6968, 0.8809, 0.5776, 0.4141, 0.4795, 0.6577, 0.4185, 0.9893, 0.4285, 0.7471},
    {1.0049, 0.8735, 0.6040, 0.6802, 0.4602, 0.3174, 0.3640, 0.5557, 0.3186, 1.0029, 0.3232, 0.6743},
    {0.9990, 0.8638, 0.5864, 0.6665, 0.4182, 0.2961, 0.3586, 0.5513, 0.2981, 0.9766, 0.3042, 0.6729},
};
// Smallest and largest gain of each row.
constexpr double kRowRange[kMaskRows - 1][2] = {
    {0.6514, 1.0283}, {0.4028, 1.0459}, {0.3000, 1.0049}, {0.2854, 0.9990}};

// Octave bands (first and last bin) and the mean gain of each, in dB.
constexpr int kBandCount = 9;
constexpr int kBands[kBandCount][2] = {{1, 1},   {2, 3},    {4, 7},     {8, 15},   {16, 31},
                                       {32, 63}, {64, 127}, {128, 255}, {256, 511}};
constexpr double kBandMeanDb[kMaskRows - 1][kBandCount] = {
    {-0.2, -0.4, -0.8, -0.6, -0.4, -1.6, -2.1, -2.4, -1.5},
    {-0.1, -0.7, -2.2, -2.7, -0.8, -4.7, -6.0, -5.8, -4.1},
    {0.0, -0.7, -2.9, -4.5, -3.0, -6.8, -8.4, -8.1, -6.1},
    {-0.1, -0.8, -2.9, -4.5, -3.1, -7.2, -8.8, -8.3, -6.4},
};

double toDb(double gain) { return 20.0 * std::log10(gain); }
double fromDb(double db) { return std::pow(10.0, db / 20.0); }

int entryOfBin(int bin) {
  if (bin == 0) return 0;
  if (bin == kNyquistBin) return 1;
  return bin + 1;
}

// Gains per bin 0..512 for one row.
std::vector<double> drawRow(int row, const std::vector<double>& ripple) {
  const double lowest = kRowRange[row][0];
  const double highest = kRowRange[row][1];

  // Anchors: the selected bins, the dip and, where no selected bin holds it,
  // the row's largest gain.
  std::vector<std::pair<int, double>> anchors;
  for (int i = 0; i < kSelectedCount; ++i) anchors.emplace_back(kSelectedBins[i], kSelectedGains[row][i]);
  anchors.emplace_back(kDipBin, lowest);
  const bool peak_selected =
      std::any_of(anchors.begin(), anchors.end(), [&](const auto& a) { return a.second == highest; });
  if (!peak_selected) anchors.emplace_back(kPeakBin, highest);
  std::sort(anchors.begin(), anchors.end());

  std::vector<double> db(kNyquistBin + 1, 0.0);
  std::vector<bool> fixed(kNyquistBin + 1, false);
  for (const auto& [bin, gain] : anchors) {
    db[bin] = toDb(gain);
    fixed[bin] = true;
  }
  // Interpolate in dB over log2(bin) between the anchors of bins 1..512.
  for (std::size_t a = 1; a + 1 < anchors.size(); ++a) {
    const int b0 = anchors[a].first;
    const int b1 = anchors[a + 1].first;
    const double x0 = std::log2(b0);
    const double x1 = std::log2(b1);
    for (int b = b0 + 1; b < b1; ++b) {
      const double t = (std::log2(b) - x0) / (x1 - x0);
      db[b] = (1.0 - t) * db[b0] + t * db[b1];
    }
  }
  // Bins 1 and 2 lie below the first anchor above DC (bin 3).
  db[1] = db[2] = db[3];
  for (int b = 1; b < kNyquistBin; ++b) {
    if (fixed[b]) continue;
    db[b] += ripple[b] * (kRippleBaseDb + kRippleDepthFactor * std::fabs(db[b]));
  }

  // The dip is the lowest gain, and only near it may free bins reach it.
  auto clampBin = [&](int b) {
    const double floor_gain = (b >= kDipBin - 3 && b <= kDipBin + 3) ? lowest : lowest + 0.002;
    const double ceiling_gain = peak_selected ? highest : highest - 0.002;
    db[b] = std::clamp(db[b], toDb(floor_gain), toDb(ceiling_gain));
  };
  for (int iteration = 0; iteration < kBandIterations; ++iteration) {
    for (int band = 0; band < kBandCount; ++band) {
      const int first = kBands[band][0];
      const int last = kBands[band][1];
      double sum = 0.0;
      int free_bins = 0;
      for (int b = first; b <= last; ++b) {
        sum += fromDb(db[b]);
        if (!fixed[b]) ++free_bins;
      }
      if (free_bins == 0) continue;
      // Aim between the two usual readings of a band mean, the mean gain in dB
      // and the mean of the dB gains, so that the curve meets both.
      double sum_db = 0.0;
      for (int b = first; b <= last; ++b) sum_db += db[b];
      const double count = last - first + 1;
      const double spread_db = toDb(sum / count) - sum_db / count;
      const double target_sum = fromDb(kBandMeanDb[row][band] + 0.5 * spread_db) * count;
      double fixed_sum = 0.0;
      for (int b = first; b <= last; ++b)
        if (fixed[b]) fixed_sum += fromDb(db[b]);
      // Scale the free bins so that the band's mean gain meets its target.
      const double free_sum = sum - fixed_sum;
      const double scale_db = toDb(std::max(target_sum - fixed_sum, 1e-6) / free_sum);
      for (int b = first; b <= last; ++b) {
        if (fixed[b]) continue;
        db[b] += scale_db;
        clampBin(b);
      }
    }
  }

  std::vector<double> gains(kNyquistBin + 1);
  for (int b = 0; b <= kNyquistBin; ++b) gains[b] = std::round(fromDb(db[b]) * 10000.0) / 10000.0;
  for (int i = 0; i < kSelectedCount; ++i) gains[kSelectedBins[i]] = kSelectedGains[row][i];
  return gains;
}

}  // namespace

int main(int argc, char** argv) {
  if (!velto::data::generators::takeByteOrderOption(argc, argv) || argc != 2) {
    std::fprintf(stderr, "usage: %s [--byte-order=big|little] <out.bin>\n", argv[0]);
    return 2;
  }
  velto::data::generators::GaussianSource source(kRippleSeed);
  std::vector<double> ripple(kNyquistBin + 1);
  for (double& r : ripple) r = std::clamp(source.next(), -2.5, 2.5);

  std::vector<float> table(static_cast<std::size_t>(kMaskRows) * kMaskBins, 1.0f);
  for (int row = 1; row < kMaskRows; ++row) {
    const std::vector<double> gains = drawRow(row - 1, ripple);
    for (int b = 0; b <= kNyquistBin; ++b)
      table[static_cast<std::size_t>(row) * kMaskBins + entryOfBin(b)] = static_cast<float>(gains[b]);
  }
  if (!velto::data::generators::writeTable(argv[1], table.data(), table.size())) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
