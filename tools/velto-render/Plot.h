#pragma once

#include <string>

#include "Renderer.h"

namespace velto::render {

class PendingFile;

enum class PlotFormat { kPng, kSvg, kPdf };

// The picture's format from its file name's extension (.png, .svg, .pdf, in
// any case). Throws RenderError for any other name.
PlotFormat plotFormatFor(const std::string& path);
// The extensions, for messages: ".png, .svg or .pdf".
std::string plotExtensionsText();

// Everything --plot needs that can be checked before rendering: a known
// extension and the plot script. Throws RenderError naming what is missing.
void checkPlot(const std::string& path);

// Draws the scene's trajectories and switches and the output's per-ear level
// and ILD into picture, in the format its final name asks for, with
// matplotlib: plot_render.py runs under /usr/bin/python3 ($VELTO_PYTHON),
// reads the traces from a socket on its standard input and writes the
// picture to its standard output, which is the pending file itself. No other
// file is made, so an interrupt leaves nothing behind. Takes the pending
// file's descriptor; the caller commits it. Throws RenderError if that fails.
void drawPlot(const RenderTrace& trace, PendingFile& picture, const std::string& title);

// Where plot_render.py is: $VELTO_PLOT_SCRIPT, next to the executable, or
// in the install tree's data folder. Throws RenderError if none exists.
std::string findPlotScript();

}  // namespace velto::render
