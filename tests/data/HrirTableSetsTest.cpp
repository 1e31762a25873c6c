// The HRIR table builder on the SOFA sets the tests make (support/make_sofa_sets.py):
// a spherical head at two rates, a 10-degree grid without the poles, an upper
// hemisphere, and one set for each fault a listener's file may have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/HrirTable.h"
#include "data/hrir/HrirTableBuilder.h"
#include "support/InterauralCues.h"
#include "support/SofaReading.h"

namespace velto::data::hrir {
namespace {

std::string setPath(const std::string& name) {
  const char* folder = std::getenv("VELTO_SOFA_SETS");
  return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

// Record serving each cell, read from the table's cell runs.
std::vector<int> owners(const HrirTable& table) {
  std::vector<int> owner(kCellCount, -1);
  bool next_is_record = true;
  int record = -1;
  for (int32_t v : table.cell_runs) {
    if (next_is_record) {
      record = v;
      next_is_record = false;
    } else if (v == kRunEnd) {
      next_is_record = true;
    } else {
      owner[v] = record;
    }
  }
  return owner;
}

std::vector<float> ear(const HrirTable& table, int record, int which) {
  std::vector<float> out(kHrirTaps);
  for (int i = 0; i < kHrirTaps; ++i) {
    const int16_t s = table.responses[static_cast<std::size_t>(record) * kHrirRecordSamples + which * kHrirTaps + i];
    out[i] = s > 0 ? s / 32767.0f : s / 32768.0f;
  }
  return out;
}

int onset(const std::vector<float>& x) {
  float peak = 0.0f;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  for (int i = 0; i < static_cast<int>(x.size()); ++i)
    if (5.0f * std::fabs(x[i]) >= peak) return i;
  return -1;
}

struct GoodSet {
  const char* file;
  int directions;
  const char* rate;
};
// Two rates (and both position forms: the 96 kHz set is Cartesian), a
// coarse grid without the poles, an upper hemisphere.
constexpr GoodSet kGoodSets[] = {{"sphere-44k1.sofa", 1226, "256 taps at 44.1 kHz"},
                                 {"sphere-96k.sofa", 1226, "512 taps at 96 kHz"},
                                 {"coarse-10deg.sofa", 612, "256 taps at 48 kHz"},
                                 {"upper-hemisphere.sofa", 325, "256 taps at 48 kHz"}};

// Every set makes a table of the engine's shape: the same cell runs as the
// built-in one, tap 0 silent, the leading ear's onset at tap 1 with the
// other ear within a head's width, the largest sample at 20344.
TEST(HrirTableSetsTest, EveryRateGridAndPositionFormMakesATableOfTheEnginesShape) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  for (const GoodSet& set : kGoodSets) {
    SCOPED_TRACE(set.file);
    const HrirTable table = buildHrirTableFromFile(setPath(set.file));
    std::printf("%s: %s\n", set.file, table.grid.c_str());
    EXPECT_EQ(table.grid.rfind(std::to_string(set.directions) + " directions", 0), 0u);
    EXPECT_NE(table.grid.find(set.rate), std::string::npos);
    ASSERT_EQ(table.responses.size(), static_cast<std::size_t>(kHrirCount) * kHrirRecordSamples);
    EXPECT_TRUE(std::equal(table.cell_runs.begin(), table.cell_runs.end(), kHrirCellRuns, kHrirCellRuns + kHrirCellRunsLength));
    EXPECT_EQ(*std::max_element(table.responses.begin(), table.responses.end()), 20344);
    int widest = 0;
    for (int r = 0; r < kHrirCount; ++r) {
      const std::vector<float> left = ear(table, r, 0), right = ear(table, r, 1);
      ASSERT_EQ(left[0], 0.0f) << r;
      ASSERT_EQ(right[0], 0.0f) << r;
      ASSERT_EQ(std::min(onset(left), onset(right)), 1) << r;
      widest = std::max(widest, std::abs(onset(left) - onset(right)));
    }
    EXPECT_LE(widest, 42);  // the model's 0.875 ms at low frequencies
  }
}

// The records keep the head's cues: at measured directions around the head
// the record's low-frequency delay and octave-band level differences are
// the model's, measured the same way on the model's own responses (at 48
// kHz). The delay of the model at 90 degrees is Woodworth's 0.656 ms plus
// what the two ears' head-shadow filters add below 1.5 kHz (0.219 ms at
// 0 Hz, less above), 37 samples; its level difference grows from 2.4 dB at
// 500 Hz to 16 dB at 8 kHz.
TEST(HrirTableSetsTest, TheSphericalHeadsRecordsKeepItsDelayAndLevelDifferences) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  struct Direction {
    int azimuth, elevation;
  };
  const Direction directions[] = {{90, 0}, {270, 0}, {0, 0}, {40, 30}, {120, -20}, {300, 60}};
  for (const GoodSet& set : kGoodSets) {
    SCOPED_TRACE(set.file);
    const SofaSet sofa(setPath(set.file));
    const HrirTable table = buildHrirTable(sofa);
    const std::vector<int> owner = owners(table);
    double worst_delay = 0.0, worst_level = 0.0;
    int compared = 0;
    for (const Direction& d : directions) {
      const int m = sofa.nearest(d.azimuth, d.elevation, 1.0);
      if (sofa.angleToDeg(m, d.azimuth, d.elevation) > 1e-3) continue;  // not measured on this grid
      ++compared;
      const test::InterauralCues model = test::interauralCues(sofa.left(m), sofa.right(m), sofa.length());
      const int record = owner[d.azimuth % kAzimuthColumns * kElevationRows + d.elevation + 90];
      const std::vector<float> left = ear(table, record, 0), right = ear(table, record, 1);
      const test::InterauralCues stored = test::interauralCues(left.data(), right.data(), left.size());
      worst_delay = std::max(worst_delay, std::fabs(stored.delay_samples - model.delay_samples));
      for (std::size_t b = 0; b < model.level_difference_db.size(); ++b)
        worst_level = std::max(worst_level, std::fabs(stored.level_difference_db[b] - model.level_difference_db[b]));
      if (d.azimuth == 90 && d.elevation == 0) {
        EXPECT_NEAR(model.delay_samples, 37.0, 1.0);
        EXPECT_NEAR(model.level_difference_db[0], 2.4, 0.5);
        EXPECT_NEAR(model.level_difference_db[4], 15.9, 0.5);
      }
    }
    std::printf("%s: worst delay error %.2f samples, worst octave level difference error %.2f dB\n", set.file,
                worst_delay, worst_level);
    EXPECT_GE(compared, 4);
    EXPECT_LE(worst_delay, 1.0);
    EXPECT_LE(worst_level, 1.0);
  }
}

// Below the lowest measured ring the upper hemisphere's records come from
// the ring at the same lateral angle, faded towards the pole: to the left
// the left ear still leads and is louder (less so further down, as the
// lateral angle shrinks), ahead and behind the ears stay balanced.
TEST(HrirTableSetsTest, AnUpperHemisphereServesTheLowerOneFromItsLowestRing) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  const HrirTable table = buildHrirTableFromFile(setPath("upper-hemisphere.sofa"));
  const std::vector<int> owner = owners(table);
  const auto cues = [&](int azimuth, int elevation) {
    const int record = owner[azimuth * kElevationRows + elevation + 90];
    const std::vector<float> left = ear(table, record, 0), right = ear(table, record, 1);
    return test::interauralCues(left.data(), right.data(), left.size());
  };
  for (int elevation : {-20, -45, -70}) {
    SCOPED_TRACE(elevation);
    EXPECT_GT(cues(90, elevation).delay_samples, 5.0);
    EXPECT_GT(cues(90, elevation).level_difference_db[3], 1.0);
    EXPECT_LT(cues(270, elevation).delay_samples, -5.0);
    EXPECT_LT(cues(270, elevation).level_difference_db[3], -1.0);
    EXPECT_NEAR(cues(0, elevation).delay_samples, 0.0, 1.0);
    EXPECT_NEAR(cues(180, elevation).level_difference_db[3], 0.0, 1.0);
  }
}

// The contents in memory, as a front end that is handed them (the page)
// builds from: the same table as from the file.
TEST(HrirTableSetsTest, ContentsInMemoryMakeTheTableTheFileMakes) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  const std::string path = setPath("sphere-96k.sofa");
  const std::vector<char> contents = SofaSet::readFile(path);
  const HrirTable from_file = buildHrirTableFromFile(path);
  const HrirTable from_memory = buildHrirTable(contents.data(), contents.size(), "dropped.sofa");
  EXPECT_EQ(from_memory.responses, from_file.responses);
  EXPECT_EQ(from_memory.cell_runs, from_file.cell_runs);
  EXPECT_EQ(from_memory.grid, from_file.grid);
}

// Each fault a listener's file may have ends in a SofaError that names the
// file and the fault in words: no bare library code, no crash, no table.
TEST(HrirTableSetsTest, BadFilesAreRefusedNamingTheFileAndTheFault) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  // The installed KEMAR set cut short, made here; the made set cut in half.
  const std::vector<char> kemar = SofaSet::readFile(VELTO_HRIR_SOFA_PATH);
  std::ofstream(setPath("kemar-cut.sofa"), std::ios::binary).write(kemar.data(), static_cast<std::streamsize>(kemar.size() / 3));
  const std::size_t whole = SofaSet::readFile(setPath("coarse-10deg.sofa")).size();
  const auto cut = [](std::size_t kept, std::size_t stated) {
    return "cut off: " + std::to_string(kept) + " bytes of the " + std::to_string(stated) + " its HDF5 structure states";
  };
  const std::string truncated = cut(whole / 2, whole), kemar_cut = cut(kemar.size() / 3, kemar.size());
  struct Case {
    const char* file;
    std::string fault;
  };
  const Case cases[] = {
      {"not-hdf5.sofa", "not an HDF5 file, so not a SOFA set"},
      {"empty.sofa", "an empty file, not a SOFA set"},
      {"truncated.sofa", truncated},
      {"kemar-cut.sofa", kemar_cut},
      {"general-fir.sofa", "a GeneralFIR set, not SimpleFreeFieldHRIR"},
      {"no-data.sofa", "holds no responses (612 measurements of 64 samples, 0 in Data.IR)"},
      {"nan-taps.sofa", "the right-ear response of measurement 306 (azimuth 180.0, elevation 0.0 degrees) holds a tap that is "
                        "not a number (NaN or infinite)"},
      {"three-receivers.sofa", "has 3 receivers, not 2 (the left and the right ear)"},
      {"zero-rate.sofa", "states a sample rate of 0 Hz"},
      {"octahedron.sofa", "too sparse: no measurement within 30.0 degrees of azimuth 135.0, elevation 34.5 (the nearest, at "
                          "azimuth 90.0, elevation 0.0, is 54.4 degrees away)"},
      {"above-horizon.sofa", "measured from elevation 20.0 degrees up only: nothing serves the horizontal plane (azimuth 0, "
                             "elevation 0) and below it"},
      {"separate-delays.sofa", "keeps its interaural delays apart from the responses (Data.Delay), which a table cannot take"},
      {"two-gigabytes.sofa", "a file of 2048 MiB, more than the 256 MiB a SOFA set may take; not read"},
      {"missing.sofa", "cannot open it (No such file or directory)"},
      {"", "not a file"},
  };
  for (const Case& c : cases) {
    const std::string path = setPath(c.file);
    try {
      buildHrirTableFromFile(path);
      ADD_FAILURE() << path << " was accepted";
    } catch (const SofaError& e) {
      EXPECT_EQ(std::string(e.what()), path + ": " + c.fault);
      std::printf("| %s | %s |\n", c.file, c.fault.c_str());
    }
  }
}

}  // namespace
}  // namespace velto::data::hrir
