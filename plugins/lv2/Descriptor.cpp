#include "Descriptor.h"

#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "Ports.h"
#include "SpatialPlugin.h"
#include "session/HostRates.h"

namespace velto::lv2 {

namespace {

// The host's log when it offers one (with the URID map its message types
// need), else standard error.
void logError(const LV2_Feature* const* features, const char* text) {
  LV2_Log_Log* log = nullptr;
  LV2_URID_Map* map = nullptr;
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_LOG__log) == 0) log = static_cast<LV2_Log_Log*>(features[i]->data);
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<LV2_URID_Map*>(features[i]->data);
  }
  LV2_Log_Logger logger;
  lv2_log_logger_init(&logger, map, map != nullptr ? log : nullptr);
  lv2_log_error(&logger, "%s\n", text);
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate_hz, const char*,
                       const LV2_Feature* const* features) {
  char text[256];
  if (!SpatialPlugin::supportsRate(rate_hz)) {
    formatRateRefusal(rate_hz, text, sizeof text);
    logError(features, text);
    return nullptr;
  }
  try {
    const bool stereo = std::strcmp(descriptor->URI, kStereoPluginUri) == 0;
    return new SpatialPlugin(rate_hz, stereo ? Input::kStereo : Input::kMono);
  } catch (const std::exception& e) {
    std::snprintf(text, sizeof text, "velto-spatial: cannot start: %s", e.what());
    logError(features, text);
    return nullptr;
  }
}

SpatialPlugin* plugin(LV2_Handle handle) { return static_cast<SpatialPlugin*>(handle); }

void connectPort(LV2_Handle handle, uint32_t port, void* data) { plugin(handle)->connectPort(port, data); }

void activate(LV2_Handle handle) {
  try {
    plugin(handle)->activate();
  } catch (const std::exception&) {
    // The previous state carries on; activate has no way to report.
  }
}

void run(LV2_Handle handle, uint32_t frames) { plugin(handle)->run(frames); }

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete plugin(handle); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};
const LV2_Descriptor kStereoDescriptor = {kStereoPluginUri, instantiate, connectPort, activate,
                                          run,              deactivate,  cleanup,     extensionData};

}  // namespace

const LV2_Descriptor& descriptor() { return kDescriptor; }
const LV2_Descriptor& stereoDescriptor() { return kStereoDescriptor; }

void formatRateRefusal(double rate_hz, char* text, unsigned size) {
  std::snprintf(text, size, "velto-spatial: %s; run the host at %s",
                session::HostSession::unsupportedRateText(rate_hz).c_str(), session::HostSession::kSupportedRatesText);
}

}  // namespace velto::lv2
