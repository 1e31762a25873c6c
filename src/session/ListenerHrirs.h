#pragma once

#include <memory>
#include <string>

#include "binaural/HrirSet.h"
#include "data/hrir/SofaError.h"

namespace velto::session {

// A listener's own HRIR set made from a SOFA file, with what a front end
// says about it.
struct ListenerHrirs {
  std::shared_ptr<const HrirSet> set;
  std::string file;  // the path as the front end named it
  std::string grid;  // the measured grid in words ("710 directions, elevation -40.0 to 90.0 degrees, ...")
};

// The set made from a SOFA file (data/hrir/HrirTableBuilder.h), once per
// file in the process: every engine a front end builds on the same file
// shares one read-only set while any holds it, and a file asked for again
// while its set lives is not read again. A file is the same while its path,
// its size and its modification time are. Takes a lock and some 300 ms for
// a file not yet made: never call it from an audio thread. Throws
// data::hrir::SofaError naming the file and the fault (and then nothing is
// kept, and whatever set the caller held stays its own), std::bad_alloc.
ListenerHrirs listenerHrirs(const std::string& path);

// The set a front end's HRTF file parameter names: the built-in one for
// "", else listenerHrirs(path)'s (and what that throws).
std::shared_ptr<const HrirSet> hrirsNamed(const std::string& path);
// How a front end's messages name the set of that parameter.
inline std::string setName(const std::string& path) { return path.empty() ? "the built-in set" : path; }

}  // namespace velto::session
