/* A host written against the earlier, unprefixed spelling, which it asks for
 * by name. Compiled as C and as C++, warning-free. */
#define VELTO_UNPREFIXED_NAMES
#include "velto/spatial_audio_extension.h"

int old_spelling(void);

int old_spelling(void) {
  float block[kBlockFrames];
  ModuleCommand command = {kOpCreate, 0, 0, 0, 0, 0};
  int sum = kOpSetPosition + kOpSetDistance + kOpSetMaskAngle + kOpSetReverbGain + kOpSetFlag + kOpGetFlag +
            kOpProcess + kOpDestroy + kFlagReverb + kFlagBlur + kFlagAirAbsorb;
  block[0] = 0.0f;
  return command.op + sum + kSampleRate / kBlockFrames + (int)block[0];
}
