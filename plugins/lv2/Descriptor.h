#pragma once

#include <lv2/core/lv2.h>

namespace velto::lv2 {

// The plug-in's LV2 entry points, for the mono talker and for the stereo
// variant (two channels summed to mono); the bundle's shared object hands
// these records to hosts, the tests call them the same way in-process.
const LV2_Descriptor& descriptor();
const LV2_Descriptor& stereoDescriptor();

// The message a host's log shows when it asks for a rate the plug-in does not run at.
void formatRateRefusal(double rate_hz, char* text, unsigned size);

}  // namespace velto::lv2
