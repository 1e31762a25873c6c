#include "InterleavedSession.h"

#include <utility>

namespace velto::gst {

// The blur switch is a property a pipeline may flip while playing, so its
// stage exists from the start.
InterleavedSession::InterleavedSession(double rate_hz, std::shared_ptr<const HrirSet> hrirs)
    : session_(rate_hz, session::BlurStage::kBuilt, std::move(hrirs)) {}

}  // namespace velto::gst
