#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Scene.h"

namespace velto::render {

using NoticeSink = std::function<void(const std::string&)>;

// A whole file as mono float samples at 48 kHz. Several channels are mixed
// down (their mean), another rate is converted with libsoxr at high quality;
// either is reported through notice. Throws RenderError when the file is
// missing, unreadable or empty.
std::vector<float> readMonoAt48k(const std::string& path, const NoticeSink& notice);

// Built-in test signals at 48 kHz, the same on every run.
std::vector<float> makeTestSignal(TestSignal signal, double duration_s);

}  // namespace velto::render
