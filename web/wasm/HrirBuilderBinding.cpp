// The page's HRIR table builder, as plain C exports of a WebAssembly module
// of its own that a Worker runs: a listener's SOFA file, read by the page,
// goes through the very procedure (data/hrir) that bakes the built-in table,
// libmysofa and all, and the records and cell runs come back for the
// worklet's engines. The audio thread never runs it: a build takes a few
// hundred milliseconds and some 40 MB.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "data/hrir/HrirTableBuilder.h"
#include "data/hrir/SofaError.h"
#include "data/hrir/SofaSet.h"

#define VELTO_WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

using velto::data::hrir::HrirTable;
using velto::data::hrir::SofaError;
using velto::data::hrir::SofaSet;

namespace {

// The last build's table, or its message: the page copies them out before
// the next build.
HrirTable built;
std::string message;

// A fault the procedure named, file and all; no table kept.
void refused(const SofaError& error) {
  built = HrirTable{};
  message = error.what();
}

// What the page shows for a fault the procedure itself did not name.
void failed(const std::exception& error, const char* name) {
  built = HrirTable{};
  message = std::string(name) + ": " + error.what();
}

}  // namespace

// Room for a file's contents (or its name), freed with velto_hrir_free.
VELTO_WEB_EXPORT void* velto_hrir_alloc(int32_t bytes) {
  return bytes > 0 ? std::malloc(static_cast<std::size_t>(bytes)) : nullptr;
}

VELTO_WEB_EXPORT void velto_hrir_free(void* block) { std::free(block); }

// 0 when a file of this size may be read, else -1 with the message set. A
// double carries every size a browser's File reports.
VELTO_WEB_EXPORT int32_t velto_hrir_check_bytes(double bytes, const char* name) {
  try {
    SofaSet::checkFileBytes(static_cast<std::uintmax_t>(bytes), name);
    return 0;
  } catch (const SofaError& error) {
    refused(error);
  }
  return -1;
}

// Builds the table from a file's contents; 0 when built, else -1 with the
// message ("<name>: <fault>") set and no table kept.
VELTO_WEB_EXPORT int32_t velto_hrir_build(const void* contents, int32_t bytes, const char* name) {
  message.clear();
  try {
    built = velto::data::hrir::buildHrirTable(contents, static_cast<std::size_t>(bytes < 0 ? 0 : bytes), name);
    return 0;
  } catch (const SofaError& error) {
    refused(error);
  } catch (const std::exception& error) {
    failed(error, name);
  }
  return -1;
}

VELTO_WEB_EXPORT const int16_t* velto_hrir_responses() { return built.responses.data(); }
VELTO_WEB_EXPORT int32_t velto_hrir_responses_length() { return static_cast<int32_t>(built.responses.size()); }
VELTO_WEB_EXPORT const int32_t* velto_hrir_cell_runs() { return built.cell_runs.data(); }
VELTO_WEB_EXPORT int32_t velto_hrir_cell_runs_length() { return static_cast<int32_t>(built.cell_runs.size()); }
// The grid in words ("710 directions, elevation -40.0 to 90.0 degrees, ...").
VELTO_WEB_EXPORT const char* velto_hrir_grid() { return built.grid.c_str(); }
VELTO_WEB_EXPORT const char* velto_hrir_message() { return message.c_str(); }
