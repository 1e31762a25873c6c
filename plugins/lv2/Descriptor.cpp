/*
 * Turns the C callbacks an LV2 host makes into calls on one heap-allocated object per plug-in
 * instance, whose address is the handle the host passes back. Mono and stereo records share the
 * same callbacks and differ only in URI, from which instantiation picks the input layout. Port
 * connections, run, worker and state calls are then split between the audio part and the HRTF file
 * parameter. The two parts hold no reference to each other here, so calls that may replace the
 * HRTF set pass the audio part in.
 */
#include "Descriptor.h"

#include <lv2/core/lv2_util.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "HrtfParameter.h"
#include "Ports.h"
#include "SpatialPlugin.h"
#include "session/HostRates.h"

namespace velto::lv2 {

namespace {

// One instance: the talker and its HRTF file parameter.
struct Instance {
  Instance(double rate_hz, Input input, const LV2_Feature* const* features)
      : plugin(rate_hz, input), hrtf(features, input) {}
  SpatialPlugin plugin;
  HrtfParameter hrtf;
};

// The host's log when it offers one (with the URID map its message types
// need), else standard error.
void logError(const LV2_Feature* const* features, const char* text) {
  auto* log = static_cast<LV2_Log_Log*>(lv2_features_data(features, LV2_LOG__log));
  auto* map = static_cast<LV2_URID_Map*>(lv2_features_data(features, LV2_URID__map));
  LV2_Log_Logger logger;
  lv2_log_logger_init(&logger, map, map != nullptr ? log : nullptr);
  lv2_log_error(&logger, "%s\n", text);
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate_hz, const char*,
                       const LV2_Feature* const* features) {
  char text[256];
  // Checked before anything is built, so a refused rate costs no allocation and the host gets a
  // null handle.
  if (!SpatialPlugin::supportsRate(rate_hz)) {
    formatRateRefusal(rate_hz, text, sizeof text);
    logError(features, text);
    return nullptr;
  }
  // Construction may throw, and an exception must not cross the C interface into the host; it
  // becomes a log line and a null handle.
  try {
    const bool stereo = std::strcmp(descriptor->URI, kStereoPluginUri) == 0;
    return new Instance(rate_hz, stereo ? Input::kStereo : Input::kMono, features);
  } catch (const std::exception& e) {
    std::snprintf(text, sizeof text, "velto-spatial: cannot start: %s", e.what());
    logError(features, text);
    return nullptr;
  }
}

Instance* instance(LV2_Handle handle) { return static_cast<Instance*>(handle); }

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  Instance* i = instance(handle);
  // The parameter claims only its two patch ports and returns false for others, which then go to
  // the plug-in.
  if (!i->hrtf.connectPort(port, data)) i->plugin.connectPort(port, data);
}

void activate(LV2_Handle handle) {
  try {
    instance(handle)->plugin.activate();
  } catch (const std::exception&) {
    // The previous state carries on; activate has no way to report.
  }
}

void run(LV2_Handle handle, uint32_t frames) {
  Instance* i = instance(handle);
  // Handles patch messages and writes the notify port before the audio is rendered. A file
  // requested here goes to the worker, and the set changes only once workResponse delivers it.
  i->hrtf.run();
  i->plugin.run(frames);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete instance(handle); }

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle respond_handle,
                       uint32_t size, const void* data) {
  return instance(handle)->hrtf.work(respond, respond_handle, size, data);
}

LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* data) {
  Instance* i = instance(handle);
  // Needs the plug-in, unlike work, because the finished set is swapped into it here; work only
  // makes or frees sets.
  return i->hrtf.workResponse(i->plugin, size, data);
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                      const LV2_Feature* const* features) {
  return instance(handle)->hrtf.save(store, state, features);
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                         const LV2_Feature* const* features) {
  Instance* i = instance(handle);
  return i->hrtf.restore(i->plugin, retrieve, state, features);
}

// The null entry is the optional end_run callback; each response is dealt with fully in
// workResponse.
const LV2_Worker_Interface kWorker = {work, workResponse, nullptr};
const LV2_State_Interface kState = {save, restore};

const void* extensionData(const char* uri) {
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &kWorker;
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &kState;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};
const LV2_Descriptor kStereoDescriptor = {kStereoPluginUri, instantiate, connectPort, activate,
                                          run,              deactivate,  cleanup,     extensionData};

}  // namespace

const LV2_Descriptor& descriptor() { return kDescriptor; }
const LV2_Descriptor& stereoDescriptor() { return kStereoDescriptor; }

void formatRateRefusal(double rate_hz, char* text, unsigned size) {
  // snprintf cuts a long message to size, terminator included.
  std::snprintf(text, size, "velto-spatial: %s; run the host at %s",
                session::HostSession::unsupportedRateText(rate_hz).c_str(), session::HostSession::kSupportedRatesText);
}

}  // namespace velto::lv2
