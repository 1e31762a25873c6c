/*
 * Replaces NaN and either infinity by the fallback; finite values pass unchanged.
 */
#include "session/SettingsHandOver.h"

#include <cmath>

namespace velto::session {

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace velto::session
