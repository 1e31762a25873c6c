#pragma once

#include <string>

namespace velto::render {

// The module prints its messages on standard output, with printf, by its
// design. Where the audio goes too (-o -, /dev/stdout, or the file standard
// output already writes), they would land inside the stream. So the audio
// keeps the original standard output on a descriptor of its own, and
// descriptor 1 is pointed at standard error, where the module's messages
// then appear (at /dev/null where standard error is closed).
//
// Returns the audio's descriptor, or -1 when the audio goes elsewhere, and
// standard output is left as it is. Call it before anything can print: the
// module loaded, the scene read.
int setStandardOutputApartForAudio(const std::string& output);

}  // namespace velto::render
