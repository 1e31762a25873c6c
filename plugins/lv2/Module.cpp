// The bundle's shared object: nothing but the entry point hosts look up,
// for both plug-ins of the bundle.
#include <lv2/core/lv2.h>

#include "Descriptor.h"

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  switch (index) {
    case 0: return &velto::lv2::descriptor();
    case 1: return &velto::lv2::stereoDescriptor();
    default: return nullptr;
  }
}
