#include "session/ListenerHrirs.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "data/hrir/HrirTableBuilder.h"

namespace velto::session {
namespace {

struct Made {
  std::weak_ptr<const HrirSet> set;
  std::string grid;
};

// The file as it is now: its canonical path, size and modification time.
// Empty when it cannot be found; the builder then names the fault.
std::string identity(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error) return {};
  const std::uintmax_t size = std::filesystem::file_size(canonical, error);
  if (error) return {};
  const auto modified = std::filesystem::last_write_time(canonical, error);
  if (error) return {};
  return canonical.string() + '\n' + std::to_string(size) + '\n' +
         std::to_string(modified.time_since_epoch().count());
}

}  // namespace

ListenerHrirs listenerHrirs(const std::string& path) {
  // Never destroyed: a front end's global may ask for a set (or drop one)
  // after this file's statics would be gone.
  static std::mutex& lock = *new std::mutex;
  static std::map<std::string, Made>& made = *new std::map<std::string, Made>;
  const std::lock_guard<std::mutex> guard(lock);
  const std::string key = identity(path);
  if (!key.empty()) {
    if (const auto found = made.find(key); found != made.end()) {
      if (std::shared_ptr<const HrirSet> set = found->second.set.lock()) return {std::move(set), path, found->second.grid};
    }
  }
  data::hrir::HrirTable table = data::hrir::buildHrirTableFromFile(path);
  std::shared_ptr<const HrirSet> set = HrirSet::fromTable(std::move(table.responses), table.cell_runs);
  // Sets of files no longer held are forgotten as new ones are made.
  std::erase_if(made, [](const auto& entry) { return entry.second.set.expired(); });
  if (!key.empty()) made[key] = {set, table.grid};
  return {std::move(set), path, std::move(table.grid)};
}

std::shared_ptr<const HrirSet> hrirsNamed(const std::string& path) {
  return path.empty() ? HrirSet::builtIn() : listenerHrirs(path).set;
}

}  // namespace velto::session
