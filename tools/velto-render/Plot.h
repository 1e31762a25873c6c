#pragma once

#include <string>

#include "Renderer.h"

namespace velto::render {

// Draws the scene's trajectories and the output's per-ear level and ILD into
// a PNG at png_path (a pending file's temporary name) with matplotlib, by
// running plot_render.py with /usr/bin/python3 ($VELTO_PYTHON). Throws RenderError if that fails.
void drawPlot(const RenderTrace& trace, const std::string& png_path, const std::string& title);

// Where plot_render.py is: $VELTO_PLOT_SCRIPT, next to the executable, or
// in the install tree's data folder. Throws RenderError if none exists.
std::string findPlotScript();

}  // namespace velto::render
