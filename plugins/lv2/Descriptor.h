#pragma once

#include <lv2/core/lv2.h>

namespace velto::lv2 {

// The plug-in's LV2 entry points; the bundle's shared object hands this
// record to hosts, the tests call it the same way in-process.
const LV2_Descriptor& descriptor();

// The message a host's log shows when it asks for a rate the plug-in does not run at.
void formatRateRefusal(double rate_hz, char* text, unsigned size);

}  // namespace velto::lv2
