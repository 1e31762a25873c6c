#include "InterleavedSession.h"

namespace velto::gst {

// The blur switch is a property a pipeline may flip while playing, so its
// stage exists from the start.
InterleavedSession::InterleavedSession(double rate_hz) : session_(rate_hz, session::BlurStage::kBuilt) {}

}  // namespace velto::gst
