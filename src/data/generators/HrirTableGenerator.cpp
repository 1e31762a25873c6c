// Writes the built-in HRIR set from a SOFA measurement set, by the procedure
// a front end runs for a listener's own set (data/hrir/HrirTableBuilder.h):
//   <responses.bin>  8754 records x (100 left + 100 right) 16-bit samples
//   <cell_runs.bin>  the cell-runs list of the direction grid (32-bit)
//
// usage: velto_hrir_table_generator [--byte-order=big|little] <file.sofa> <responses.bin> <cell_runs.bin>

#include <cstdio>
#include <exception>

#include "data/generators/GeneratorSupport.h"
#include "data/hrir/HrirTableBuilder.h"

int main(int argc, char** argv) {
  using namespace velto::data;
  if (!generators::takeByteOrderOption(argc, argv) || argc != 4) {
    std::fprintf(stderr, "usage: %s [--byte-order=big|little] <file.sofa> <responses.bin> <cell_runs.bin>\n",
                 argv[0]);
    return 2;
  }
  try {
    const hrir::HrirTable table = hrir::buildHrirTableFromFile(argv[1]);
    if (!generators::writeTable(argv[2], table.responses.data(), table.responses.size()) ||
        !generators::writeTable(argv[3], table.cell_runs.data(), table.cell_runs.size())) {
      std::fprintf(stderr, "%s: cannot write the HRIR tables\n", argv[0]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
