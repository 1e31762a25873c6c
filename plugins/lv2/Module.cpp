// The bundle's shared object: nothing but the entry point hosts look up.
#include <lv2/core/lv2.h>

#include "Descriptor.h"

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &velto::lv2::descriptor() : nullptr;
}
