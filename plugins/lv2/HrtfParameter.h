#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "Ports.h"
#include "SpatialPlugin.h"

namespace velto::lv2 {

// The HRTF file parameter of one instance: patch:Set and patch:Get on the
// control port, the set made from the file on the host's worker (the
// SOFA read and the table build take some 300 ms and megabytes of heap)
// and handed to the audio thread in work_response, which swaps it in
// between two engine blocks. The set it replaces goes back to the worker to
// be released there, as releasing the last hold on a set frees its heap.
// The state extension keeps the file's path. A file that cannot serve is
// refused with the builder's message in the host's log, and the set in
// use stays.
//
// Without the host's URID map the parameter is off; without its worker a
// patch:Set is refused with a log message and a file comes from a saved
// state only (restore() makes the set itself: it is not on the audio thread).
class HrtfParameter {
 public:
  HrtfParameter(const LV2_Feature* const* features, Input input);
  ~HrtfParameter();
  HrtfParameter(const HrtfParameter&) = delete;
  HrtfParameter& operator=(const HrtfParameter&) = delete;

  // True where port is one of the parameter's two atom ports.
  bool connectPort(uint32_t port, void* data);
  // At the start of each run: the control port's messages and the answers
  // on the notify port. Allocates nothing and takes no lock.
  void run();

  // The worker's side, off the audio thread: makes a set, or releases the
  // sets the audio thread has let go.
  LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                         const void* data);
  // On the audio thread, between two runs: swaps a made set in.
  LV2_Worker_Status workResponse(SpatialPlugin& plugin, uint32_t size, const void* data);

  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle,
                        const LV2_Feature* const* features);
  LV2_State_Status restore(SpatialPlugin& plugin, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                           const LV2_Feature* const* features);

 private:
  // A set on its way to the audio thread, or back from it to be released;
  // the one in use holds only the path the notify port reports.
  struct Loaded {
    std::shared_ptr<const HrirSet> set;
    std::string path;  // empty: the built-in set
    Loaded* next = nullptr;  // the audio thread's list of sets to release
  };

  // Made off the audio thread; null after a refusal, which is logged.
  Loaded* make(const std::string& path);
  void request(const char* path, uint32_t length);
  void retire(Loaded* loaded);
  void writeNotify();

  bool enabled_ = false;  // the host maps URIDs
  Input input_;
  LV2_URID_Map* map_ = nullptr;
  LV2_Worker_Schedule* schedule_ = nullptr;
  LV2_Log_Logger logger_{};
  LV2_Atom_Forge forge_{};
  struct {
    LV2_URID hrtf, atom_path, atom_string, atom_object, patch_set, patch_get, patch_property, patch_value;
  } uris_{};

  const LV2_Atom_Sequence* control_ = nullptr;
  LV2_Atom_Sequence* notify_ = nullptr;

  // The audio thread's: the set in use's path, the sets to release, and
  // whether the notify port owes the host the path.
  Loaded* current_ = nullptr;
  Loaded* retired_ = nullptr;
  bool notify_pending_ = false;
  // A request composed without allocating: its kind and the path.
  std::array<char, 8 + 4096> request_{};

  // The path the state saves: the last set made (worker, restore), read by
  // save(), which a host may call while the audio thread runs.
  std::mutex saved_mutex_;
  std::string saved_path_;
};

}  // namespace velto::lv2
