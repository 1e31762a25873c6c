#include "HrtfParameter.h"

#include <lv2/atom/util.h>
#include <lv2/core/lv2_util.h>
#include <lv2/patch/patch.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "session/ListenerHrirs.h"

namespace velto::lv2 {

namespace {

// What goes through the worker, as its first four bytes: a path to make a
// set from (the path after them, with its terminating zero), or a list of
// sets to release (a pointer after them); back from it, a made set (a
// pointer) or a refusal.
enum Kind : uint32_t { kMake = 1, kRelease, kMade, kRefused };
constexpr uint32_t kKindBytes = 8;  // keeps the pointer after it aligned

template <typename T>
struct Message {
  uint32_t kind;
  uint32_t unused = 0;
  T value;
};

}  // namespace

HrtfParameter::HrtfParameter(const LV2_Feature* const* features, Input input)
    : input_(input),
      map_(static_cast<LV2_URID_Map*>(lv2_features_data(features, LV2_URID__map))),
      schedule_(static_cast<LV2_Worker_Schedule*>(lv2_features_data(features, LV2_WORKER__schedule))),
      current_(new Loaded) {
  auto* log = static_cast<LV2_Log_Log*>(lv2_features_data(features, LV2_LOG__log));
  lv2_log_logger_init(&logger_, map_, map_ != nullptr ? log : nullptr);
  if (map_ == nullptr) return;
  enabled_ = true;
  lv2_atom_forge_init(&forge_, map_);
  const auto map = [this](const char* uri) { return map_->map(map_->handle, uri); };
  uris_.hrtf = map(kHrtfPropertyUri);
  uris_.atom_path = map(LV2_ATOM__Path);
  uris_.atom_string = map(LV2_ATOM__String);
  uris_.atom_object = map(LV2_ATOM__Object);
  uris_.patch_set = map(LV2_PATCH__Set);
  uris_.patch_get = map(LV2_PATCH__Get);
  uris_.patch_property = map(LV2_PATCH__property);
  uris_.patch_value = map(LV2_PATCH__value);
}

HrtfParameter::~HrtfParameter() {
  delete current_;
  while (retired_ != nullptr) delete std::exchange(retired_, retired_->next);
}

bool HrtfParameter::connectPort(uint32_t port, void* data) {
  if (port == patchInPort(input_)) {
    control_ = static_cast<const LV2_Atom_Sequence*>(data);
  } else if (port == patchOutPort(input_)) {
    notify_ = static_cast<LV2_Atom_Sequence*>(data);
  } else {
    return false;
  }
  return true;
}

void HrtfParameter::request(const char* path, uint32_t length) {
  if (schedule_ == nullptr) {
    lv2_log_error(&logger_,
                  "velto-spatial: cannot use the HRTF file %s: the host offers no worker (%s) to read it with; "
                  "a file comes from a saved state only\n",
                  path, LV2_WORKER__schedule);
    notify_pending_ = true;
    return;
  }
  if (kKindBytes + length + 1 > request_.size()) {
    lv2_log_error(&logger_, "velto-spatial: cannot use an HRTF file whose path is %u bytes long (at most %u)\n",
                  length, static_cast<unsigned>(request_.size() - kKindBytes - 1));
    notify_pending_ = true;
    return;
  }
  const uint32_t kind = kMake;
  std::memcpy(request_.data(), &kind, sizeof kind);
  std::memcpy(request_.data() + kKindBytes, path, length);
  request_[kKindBytes + length] = '\0';
  if (schedule_->schedule_work(schedule_->handle, kKindBytes + length + 1, request_.data()) != LV2_WORKER_SUCCESS) {
    lv2_log_error(&logger_, "velto-spatial: the host's worker is full; the HRTF file %s is not read\n", path);
    notify_pending_ = true;
  }
}

// Onto the list the next run hands the worker.
void HrtfParameter::retire(Loaded* loaded) {
  loaded->next = retired_;
  retired_ = loaded;
}

void HrtfParameter::run() {
  if (!enabled_) return;
  if (retired_ != nullptr && schedule_ != nullptr) {
    const Message<Loaded*> release{kRelease, 0, retired_};
    if (schedule_->schedule_work(schedule_->handle, sizeof release, &release) == LV2_WORKER_SUCCESS)
      retired_ = nullptr;  // else again next run
  }
  if (control_ != nullptr) {
    LV2_ATOM_SEQUENCE_FOREACH(control_, event) {
      if (event->body.type != uris_.atom_object) continue;
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
      const LV2_Atom* property = nullptr;
      const LV2_Atom* value = nullptr;
      lv2_atom_object_get(object, uris_.patch_property, &property, uris_.patch_value, &value, 0);
      const bool ours = property != nullptr && property->type == forge_.URID &&
                        reinterpret_cast<const LV2_Atom_URID*>(property)->body == uris_.hrtf;
      if (object->body.otype == uris_.patch_get) {
        // Without a property: every parameter, which is this one.
        if (property == nullptr || ours) notify_pending_ = true;
      } else if (object->body.otype == uris_.patch_set && ours && value != nullptr &&
                 (value->type == uris_.atom_path || value->type == uris_.atom_string)) {
        const char* path = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
        request(path, static_cast<uint32_t>(strnlen(path, value->size)));
      }
    }
  }
  writeNotify();
}

// The notify port's sequence for this run: empty, or the path in use as a
// patch:Set, which a host's interface shows.
void HrtfParameter::writeNotify() {
  if (notify_ == nullptr) return;
  const uint32_t capacity = notify_->atom.size;
  lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(notify_), capacity);
  LV2_Atom_Forge_Frame sequence;
  if (lv2_atom_forge_sequence_head(&forge_, &sequence, 0) == 0) return;
  if (notify_pending_) {
    LV2_Atom_Forge_Frame object;
    const std::string& path = current_->path;
    const bool written =
        lv2_atom_forge_frame_time(&forge_, 0) != 0 && lv2_atom_forge_object(&forge_, &object, 0, uris_.patch_set) != 0 &&
        lv2_atom_forge_key(&forge_, uris_.patch_property) != 0 && lv2_atom_forge_urid(&forge_, uris_.hrtf) != 0 &&
        lv2_atom_forge_key(&forge_, uris_.patch_value) != 0 &&
        lv2_atom_forge_path(&forge_, path.c_str(), static_cast<uint32_t>(path.size())) != 0;
    if (written) {
      lv2_atom_forge_pop(&forge_, &object);
      notify_pending_ = false;
    } else {
      // Too small a buffer: an empty sequence, and the path next run.
      lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(notify_), capacity);
      lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
    }
  }
  lv2_atom_forge_pop(&forge_, &sequence);
}

HrtfParameter::Loaded* HrtfParameter::make(const std::string& path) {
  try {
    auto loaded = std::make_unique<Loaded>();
    loaded->set = session::hrirsNamed(path);
    loaded->path = path;
    return loaded.release();
  } catch (const std::exception& e) {
    std::string in_use;
    {
      const std::lock_guard<std::mutex> lock(saved_mutex_);
      in_use = session::setName(saved_path_);
    }
    lv2_log_error(&logger_, "velto-spatial: cannot use the HRTF file %s; %s stays in use: %s\n", path.c_str(),
                  in_use.c_str(), e.what());
    return nullptr;
  }
}

LV2_Worker_Status HrtfParameter::work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                                      uint32_t size, const void* data) {
  uint32_t kind = 0;
  if (size < kKindBytes) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&kind, data, sizeof kind);
  if (kind == kRelease && size == sizeof(Message<Loaded*>)) {
    Message<Loaded*> release{};
    std::memcpy(&release, data, sizeof release);
    for (Loaded* l = release.value; l != nullptr;) delete std::exchange(l, l->next);
    return LV2_WORKER_SUCCESS;
  }
  if (kind != kMake) return LV2_WORKER_ERR_UNKNOWN;
  const char* text = static_cast<const char*>(data) + kKindBytes;
  const std::string path(text, strnlen(text, size - kKindBytes));
  Loaded* loaded = make(path);
  if (loaded == nullptr) {
    const Message<Loaded*> refused{kRefused, 0, nullptr};
    return respond(handle, sizeof refused, &refused);
  }
  const Message<Loaded*> made{kMade, 0, loaded};
  const LV2_Worker_Status status = respond(handle, sizeof made, &made);
  if (status != LV2_WORKER_SUCCESS) {
    delete loaded;
    return status;
  }
  const std::lock_guard<std::mutex> lock(saved_mutex_);
  saved_path_ = path;
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status HrtfParameter::workResponse(SpatialPlugin& plugin, uint32_t size, const void* data) {
  if (size != sizeof(Message<Loaded*>)) return LV2_WORKER_ERR_UNKNOWN;
  Message<Loaded*> response{};
  std::memcpy(&response, data, sizeof response);
  notify_pending_ = true;  // the path in use, changed or not
  if (response.kind != kMade || response.value == nullptr) return LV2_WORKER_SUCCESS;
  Loaded* incoming = response.value;
  // The session takes the new set and hands back the old one, which leaves
  // with the record of the path it was made from; the incoming record keeps
  // only its path.
  plugin.swapHrirs(incoming->set);
  current_->set.swap(incoming->set);
  retire(std::exchange(current_, incoming));
  return LV2_WORKER_SUCCESS;
}

LV2_State_Status HrtfParameter::save(LV2_State_Store_Function store, LV2_State_Handle handle,
                                     const LV2_Feature* const* features) {
  if (!enabled_) return LV2_STATE_SUCCESS;
  std::string path;
  {
    const std::lock_guard<std::mutex> lock(saved_mutex_);
    path = saved_path_;
  }
  // The built-in set is no file: a state without the property, which
  // leaves the set alone when restored (as a preset does).
  if (path.empty()) return LV2_STATE_SUCCESS;
  const auto* map_path = static_cast<const LV2_State_Map_Path*>(lv2_features_data(features, LV2_STATE__mapPath));
  const auto* free_path = static_cast<const LV2_State_Free_Path*>(lv2_features_data(features, LV2_STATE__freePath));
  char* abstract = map_path != nullptr ? map_path->abstract_path(map_path->handle, path.c_str()) : nullptr;
  const char* stored = abstract != nullptr ? abstract : path.c_str();
  const LV2_State_Status status = store(handle, uris_.hrtf, stored, std::strlen(stored) + 1, uris_.atom_path,
                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  if (abstract != nullptr) {
    if (free_path != nullptr) {
      free_path->free_path(free_path->handle, abstract);
    } else {
      std::free(abstract);
    }
  }
  return status;
}

// Restore runs on no audio thread and never beside run(): the set is made
// and swapped in here, and the one it replaces released here.
LV2_State_Status HrtfParameter::restore(SpatialPlugin& plugin, LV2_State_Retrieve_Function retrieve,
                                        LV2_State_Handle handle, const LV2_Feature* const* features) {
  if (!enabled_) return LV2_STATE_SUCCESS;
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const auto* value = static_cast<const char*>(retrieve(handle, uris_.hrtf, &size, &type, &flags));
  if (value == nullptr) return LV2_STATE_SUCCESS;  // a preset, or a state of the built-in set
  if (type != uris_.atom_path && type != uris_.atom_string) return LV2_STATE_ERR_BAD_TYPE;
  const std::string stored(value, strnlen(value, size));
  const auto* map_path = static_cast<const LV2_State_Map_Path*>(lv2_features_data(features, LV2_STATE__mapPath));
  const auto* free_path = static_cast<const LV2_State_Free_Path*>(lv2_features_data(features, LV2_STATE__freePath));
  std::string path = stored;
  if (map_path != nullptr && !stored.empty()) {
    if (char* absolute = map_path->absolute_path(map_path->handle, stored.c_str())) {
      path = absolute;
      if (free_path != nullptr) {
        free_path->free_path(free_path->handle, absolute);
      } else {
        std::free(absolute);
      }
    }
  }
  Loaded* loaded = make(path);
  if (loaded == nullptr) return LV2_STATE_ERR_UNKNOWN;
  plugin.swapHrirs(loaded->set);
  current_->path = path;
  delete loaded;  // with the set it had
  notify_pending_ = true;
  const std::lock_guard<std::mutex> lock(saved_mutex_);
  saved_path_ = path;
  return LV2_STATE_SUCCESS;
}

}  // namespace velto::lv2
