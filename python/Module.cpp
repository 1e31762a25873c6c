// The Python module "velto": the host half for numpy, as the other front ends
// use it. velto.render() renders a whole signal, velto.Session one talker
// block by block; their keywords and properties come from Controls.h.
//
// A conference (several talkers mixed for one listener) joins here as
// velto.Conference once the host half has one: a class beside Session over
// it, taking the same controls per talker from the same table.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <string>

#include "Controls.h"
#include "Talker.h"
#include "velto/spatial_audio_extension.h"

namespace py = pybind11;

namespace velto::python {

namespace {

// float32 C-contiguous arrays arrive as they are; anything else numpy can
// turn into one (float64, a strided view, a list) is converted on the way in.
using MonoArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using StereoArray = py::array_t<float, py::array::c_style>;

const float* monoSamples(const MonoArray& mono) {
  if (mono.ndim() != 1) {
    throw std::invalid_argument("mono must be one-dimensional, shape (n,), not " + std::to_string(mono.ndim()) +
                                "-dimensional: mix the channels down first, e.g. x.mean(axis=1)");
  }
  return mono.data();
}

StereoArray stereoArray(py::ssize_t frames) { return StereoArray({frames, py::ssize_t{2}}); }

// A number control's value: a Python or numpy number, never a string
// (float("90") would take one).
double numberValue(const py::handle& value, const char* name) {
  if (PyNumber_Check(value.ptr()) == 0 || PyUnicode_Check(value.ptr()) != 0)
    throw py::type_error(std::string(name) + " must be a number, not " +
                         std::string(py::str(value.get_type().attr("__name__"))));
  const double number = PyFloat_AsDouble(value.ptr());
  if (number == -1.0 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  return number;
}

// A switch: True or False (numpy's too), or the integers 0 and 1.
bool switchValue(const py::handle& value, const char* name) {
  if (PyBool_Check(value.ptr()) != 0) return value.ptr() == Py_True;
  if (py::isinstance(value, py::module_::import("numpy").attr("bool_"))) return value.cast<bool>();
  if (PyLong_Check(value.ptr()) != 0) {
    const long number = PyLong_AsLong(value.ptr());
    if (number == -1 && PyErr_Occurred() != nullptr) PyErr_Clear();  // too large: neither 0 nor 1
    if (number == 0 || number == 1) return number == 1;
    throw std::invalid_argument(std::string(name) + " must be True or False");
  }
  throw py::type_error(std::string(name) + " must be True or False, not " +
                       std::string(py::str(value.get_type().attr("__name__"))));
}

// One control by name; false when there is none of that name.
bool setControl(session::SourceSettings& s, const std::string& name, const py::handle& value) {
  for (const NumberControl& c : numberControls()) {
    if (name == c.name) {
      s.*c.member = checkedValue(c, numberValue(value, c.name));
      return true;
    }
  }
  for (const SwitchControl& c : switchControls()) {
    if (name == c.name) {
      s.*c.member = switchValue(value, c.name);
      return true;
    }
  }
  return false;
}

// Every keyword is a control; all are checked before any is kept.
void applyControls(session::SourceSettings& settings, const py::kwargs& kwargs, const char* function) {
  session::SourceSettings s = settings;
  for (const auto& [key, value] : kwargs) {
    const std::string name = py::str(key);
    if (!setControl(s, name, value))
      throw py::type_error(std::string(function) + " got an unexpected keyword argument '" + name + "'");
  }
  settings = s;
}

// What velto.Session holds: the talker, and whether a call on another
// thread is inside it with the GIL released. The flag is read and written
// only under the GIL, so a property set from one thread never lands while
// another thread's process() reads the settings.
struct Session {
  explicit Session(double rate_hz) : talker(rate_hz, session::BlurStage::kBuilt) {}

  void checkIdle() const {
    if (busy) throw std::runtime_error("this velto.Session is processing on another thread");
  }

  // Renders frames of in (nullptr: silence) into out, the GIL released.
  void process(const float* in, float* out, py::ssize_t frames) {
    checkIdle();
    const struct Busy {
      explicit Busy(bool& flag) : flag(flag) { flag = true; }
      ~Busy() { flag = false; }
      bool& flag;
    } busy_while(busy);
    const py::gil_scoped_release unlocked;
    talker.process(in, out, frames);
  }

  Talker talker;
  bool busy = false;
};

// A control's float as Python shows it: the shortest decimal that reads
// back as the same float, so that reverb_gain = 0.3 reads back as 0.3 and not
// as the float's exact 0.30000001192092896.
std::string floatText(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

double controlValue(float value) {
  const std::string text = floatText(value);
  double shown = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), shown);
  return shown;
}

std::string sessionRepr(Session& self) {
  const session::SourceSettings defaults;
  const session::SourceSettings& s = self.talker.settings();
  std::string text = "velto.Session(" + floatText(static_cast<float>(self.talker.rateHz()));
  for (const NumberControl& c : numberControls())
    if (s.*c.member != defaults.*c.member) text += std::string(", ") + c.name + "=" + floatText(s.*c.member);
  for (const SwitchControl& c : switchControls())
    if (s.*c.member != defaults.*c.member) text += std::string(", ") + c.name + "=" + (s.*c.member ? "True" : "False");
  return text + ")";
}

py::tuple controlsTuple() {
  const session::SourceSettings defaults;
  py::list controls;
  for (const NumberControl& c : numberControls()) {
    py::dict d;
    d["name"] = c.name;
    d["unit"] = c.unit;
    d["minimum"] = c.minimum;
    d["maximum"] = c.maximum;
    d["minimum_excluded"] = c.minimum_excluded;
    d["default"] = controlValue(defaults.*c.member);
    d["doc"] = c.doc;
    controls.append(d);
  }
  for (const SwitchControl& c : switchControls()) {
    py::dict d;
    d["name"] = c.name;
    d["unit"] = "";
    d["minimum"] = false;
    d["maximum"] = true;
    d["minimum_excluded"] = false;
    d["default"] = defaults.*c.member;
    d["doc"] = c.doc;
    controls.append(d);
  }
  return py::tuple(controls);
}

const std::string kRateDoc =
    "rate: the signal's sample rate in Hz, " VELTO_HOST_RATES_TEXT " (48000 is the engine's own; the others are\n"
    "    resampled inside with libsoxr); any other rate raises ValueError.\n";

py::array render(const MonoArray& mono, double rate_hz, bool tail, bool trim_latency, const py::kwargs& controls) {
  const float* in = monoSamples(mono);
  // The blur stage is built on its first use, inside the loop below: nothing
  // of this call is real-time.
  Talker talker(rate_hz, session::BlurStage::kOnFirstUse);
  applyControls(talker.settings(), controls, "render()");
  const py::ssize_t frames = mono.shape(0);
  const py::ssize_t skip = talker.latencyFrames() - (trim_latency ? 0 : talker.directDelayFrames());
  const py::ssize_t length = frames + (tail ? talker.ringOutFrames() - talker.latencyFrames() : 0);
  StereoArray out = stereoArray(length);
  float* samples = out.mutable_data();
  {
    py::gil_scoped_release unlocked;
    // The session's output from frame skip on: the input, then silence.
    const py::ssize_t fed = std::min(frames, skip);
    talker.process(in, nullptr, fed);
    talker.process(nullptr, nullptr, skip - fed);
    const py::ssize_t rest = frames - fed;
    talker.process(in + fed, samples, rest);
    talker.process(nullptr, samples + 2 * rest, length - rest);
  }
  return out;
}

py::array process(Session& self, const MonoArray& mono, const py::object& out) {
  const float* in = monoSamples(mono);
  const py::ssize_t frames = mono.shape(0);
  if (out.is_none()) {
    StereoArray result = stereoArray(frames);
    self.process(in, result.mutable_data(), frames);
    return result;
  }
  const bool usable = py::isinstance<py::array>(out) && [&] {
    const auto a = py::reinterpret_borrow<py::array>(out);
    return a.dtype().is(py::dtype::of<float>()) && a.ndim() == 2 && a.shape(0) == frames && a.shape(1) == 2 &&
           (a.flags() & py::array::c_style) != 0 && a.writeable();
  }();
  if (!usable) {
    throw std::invalid_argument("out must be a writeable C-contiguous float32 array of shape (" +
                                std::to_string(frames) + ", 2), as many frames as mono");
  }
  auto result = py::reinterpret_borrow<py::array>(out);
  auto* samples = static_cast<float*>(result.mutable_data());
  // The ears are written two floats per frame ahead of the frames still to read.
  if (frames > 0 && samples < in + frames && in < samples + 2 * frames)
    throw std::invalid_argument("out must not share memory with mono");
  self.process(in, samples, frames);
  return result;
}

}  // namespace

}  // namespace velto::python

PYBIND11_MODULE(velto, m) {
  using namespace velto::python;
  // Each docstring opens with its own signature, in Python's terms.
  py::options options;
  options.disable_function_signatures();
  m.doc() =
      "Velto spatial audio: one mono talker rendered to binaural stereo for headphones.\n"
      "\n"
      "The host half that the LV2 plug-in, the GStreamer element and velto-render run on: the same\n"
      "engine, the same latency, the same settings handed over once per 10 ms block.\n"
      "\n"
      "    render(mono, rate, **controls) -> (n, 2) float32   a whole signal\n"
      "    Session(rate, **controls)                          one talker, block by block\n"
      "    controls                                           the controls: name, unit, range, default\n"
      "    RATES                                              the sample rates a session runs at\n"
      "\n"
      "Controls (keywords of render() and Session(), properties of a Session):\n" +
      controlsDoc();
  m.attr("__version__") = VELTO_PYTHON_VERSION;
  py::list rates;
  for (const double rate : velto::session::kHostRatesHz) rates.append(static_cast<int>(rate));
  m.attr("RATES") = py::tuple(rates);
  m.attr("controls") = controlsTuple();

  m.def("render", &render, py::arg("mono"), py::arg("rate"), py::kw_only(), py::arg("tail") = true,
        py::arg("trim_latency") = false,
        ("render(mono, rate, *, tail=True, trim_latency=False, **controls) -> numpy.ndarray\n"
         "\n"
         "Renders a whole mono signal to binaural stereo: an (m, 2) float32 array, left and right ear,\n"
         "at the input's rate.\n"
         "\n"
         "mono: a one-dimensional array (float32 C-contiguous is used as it is, anything else is\n"
         "    converted); mix a multichannel signal down first.\n" +
         kRateDoc +
         "tail: True (default) to go on until every tail has played out: m is n plus\n"
         "    Session.ring_out_frames - Session.latency_frames for these controls (at 48 kHz\n"
         "    1636 frames dry, 2356 with blur, 8288 with the reverberation); False: m = n.\n"
         "trim_latency: as velto-render's --trim-latency. False (default): the output starts with\n"
         "    the engine's own direct-path delay, 576 frames at 48 kHz (529 at 44.1, 1152 at 96 kHz),\n"
         "    as the module and velto-render write it (at 48 kHz the output is velto-render's,\n"
         "    sample for sample); True: that delay is dropped too, and output frame i is input\n"
         "    frame i's moment (before the head response's own onset of a few frames).\n"
         "    The session's block adapter and resamplers add no delay to either.\n"
         "\n"
         "Controls, by keyword (each checked: ValueError outside its range, TypeError for an unknown\n"
         "keyword):\n" +
         controlsDoc() +
         "\n"
         "Example: out = velto.render(mono, 48000, azimuth=90, distance=2)   # the listener's left\n")
            .c_str());

  py::class_<Session>(m, "Session",
                      ("Session(rate, **controls)\n"
                       "\n"
                       "One talker, rendered block by block with any call length: what the LV2 plug-in and the\n"
                       "GStreamer element run. Each mono frame comes out latency_frames later (1056 frames at\n"
                       "48 kHz, 2852 at 44.1, 5753 at 96 kHz); after the stream's last frame, drain() (or\n"
                       "ring_out_frames of silence) brings out the rest. Controls set between calls take effect\n"
                       "at the next 10 ms engine block, as a plug-in's do.\n"
                       "\n" +
                       kRateDoc +
                       "\n"
                       "Controls, as keywords and as properties (ValueError outside their range):\n" +
                       controlsDoc() +
                       "\n"
                       "A Session is used from one thread at a time; process() releases the GIL, so sessions\n"
                       "on different threads render in parallel.\n")
                          .c_str())
      .def(py::init([](double rate_hz, const py::kwargs& controls) {
             auto session = std::make_unique<Session>(rate_hz);
             applyControls(session->talker.settings(), controls, "Session()");
             return session;
           }),
           py::arg("rate"))
      .def("process", &process, py::arg("mono"), py::kw_only(), py::arg("out") = py::none(),
           "process(mono, *, out=None) -> numpy.ndarray\n"
           "\n"
           "Renders the next len(mono) frames (any number, 0 too): an (n, 2) float32 array, left and\n"
           "right ear. out: a writeable C-contiguous float32 array of shape (n, 2) to render into\n"
           "instead (and return), so that a real-time callback allocates nothing.")
      .def(
          "drain",
          [](Session& self) {
            const py::ssize_t frames = self.talker.ringOutFrames();
            StereoArray out = stereoArray(frames);
            self.process(nullptr, out.mutable_data(), frames);
            return out;
          },
          "drain() -> numpy.ndarray\n"
          "\n"
          "The rest of a stream after its last frame: ring_out_frames of output from silence.")
      .def_property_readonly(
          "rate", [](const Session& self) { return static_cast<int>(self.talker.rateHz()); }, "The sample rate, Hz.")
      .def_property_readonly(
          "latency_frames", [](const Session& self) { return self.talker.latencyFrames(); },
          "Frames from an input frame to its direct-path output, as the LV2 plug-in reports.")
      .def_property_readonly(
          "ring_out_frames", [](const Session& self) { return self.talker.ringOutFrames(); },
          "Frames of silence after a stream's last frame that carry all of its output (the delay and\n"
          "the reverberation's tail).")
      .def("__repr__", &sessionRepr);

  auto session_class = py::reinterpret_borrow<py::class_<Session>>(m.attr("Session"));
  for (const NumberControl& c : numberControls()) {
    const std::string doc =
        std::string(c.name) + ": " + (*c.unit != '\0' ? std::string(c.unit) + ", " : "") + rangeText(c) + "; " + c.doc;
    session_class.def_property(
        c.name, [&c](Session& self) { return controlValue(self.talker.settings().*c.member); },
        [&c](Session& self, const py::object& value) {
          const float checked = checkedValue(c, numberValue(value, c.name));
          self.checkIdle();
          self.talker.settings().*c.member = checked;
        },
        doc.c_str());
  }
  for (const SwitchControl& c : switchControls()) {
    const std::string doc = std::string(c.name) + ": True or False; " + c.doc;
    session_class.def_property(
        c.name, [&c](Session& self) { return self.talker.settings().*c.member; },
        [&c](Session& self, const py::object& value) {
          const bool on = switchValue(value, c.name);
          self.checkIdle();
          self.talker.settings().*c.member = on;
        },
        doc.c_str());
  }
}
