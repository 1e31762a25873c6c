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
#include <vector>

#include "Controls.h"
#include "Mix.h"
#include "Talker.h"
#include "session/Controls.h"
#include "velto/spatial_audio_extension.h"

namespace py = pybind11;

namespace velto::python {

namespace {

// float32 C-contiguous arrays arrive as they are; anything else numpy can
// turn into one (float64, a strided view, a list) is converted on the way in.
using MonoArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using StereoArray = py::array_t<float, py::array::c_style>;

// Hands out the array's own buffer, so the pointer is good only while that array lives. Shape (n,
// 1) is refused too: the number of dimensions counts, not the number of channels.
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
  // -1.0 is both PyFloat_AsDouble's error result and a possible value, so only a pending Python
  // exception tells a failed conversion from a real -1.
  if (number == -1.0 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  return number;
}

// A switch: True or False (numpy's too), or the integers 0 and 1.
bool switchValue(const py::handle& value, const char* name) {
  if (PyBool_Check(value.ptr()) != 0) return value.ptr() == Py_True;
  // numpy's bool_ derives from neither bool nor int, so without this line np.True_ would end in
  // the TypeError at the bottom.
  if (py::isinstance(value, py::module_::import("numpy").attr("bool_"))) return value.cast<bool>();
  if (PyLong_Check(value.ptr()) != 0) {
    // A value too wide for long comes back as -1 with OverflowError set. Clearing the error lets
    // it fall through to the 0-or-1 test, so 2, -1 and 10**30 all raise the same ValueError.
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
  // Works on a copy and writes it back only at the end. With distance=2, azimuth=400 the copy
  // takes the distance, then checkedValue() throws on the azimuth, and the caller's settings keep
  // both old values.
  session::SourceSettings s = settings;
  for (const auto& [key, value] : kwargs) {
    const std::string name = py::str(key);
    if (!setControl(s, name, value))
      throw py::type_error(std::string(function) + " got an unexpected keyword argument '" + name + "'");
  }
  settings = s;
}

// Raises flag for the scope of a call that runs with the GIL released, so
// that checkIdle() refuses a call from another thread meanwhile.
struct BusyWhile {
  // Keeps a reference to the owner's flag, so the owner has to outlive the guard. Copying is
  // deleted because a second guard's destructor would lower the flag while the first is still in
  // its call.
  explicit BusyWhile(bool& flag) : flag(flag) { flag = true; }
  ~BusyWhile() { flag = false; }
  BusyWhile(const BusyWhile&) = delete;
  BusyWhile& operator=(const BusyWhile&) = delete;
  bool& flag;
};

// What velto.Session holds: the talker, and whether a call on another
// thread is inside it with the GIL released. The flag is read and written
// only under the GIL, so a property set from one thread never lands while
// another thread's process() reads the settings.
struct Session {
  // Asks for the blur stage up front, unlike render(), because process() may run in a real-time
  // callback, where building it on first use would stall.
  explicit Session(double rate_hz) : talker(rate_hz, session::BlurStage::kBuilt) {}

  void checkIdle() const {
    if (busy) throw std::runtime_error("this velto.Session is processing on another thread");
  }

  // Renders frames of in (nullptr: silence) into out, the GIL released.
  void process(const float* in, float* out, py::ssize_t frames) {
    checkIdle();
    // Destructors run in reverse order: unlocked takes the GIL back first, then busy_while lowers
    // the flag, also when the talker throws. With the two lines swapped the flag would change
    // without the GIL. The check comes before both, so a refused call leaves the other thread's
    // flag raised.
    const BusyWhile busy_while(busy);
    const py::gil_scoped_release unlocked;
    talker.process(in, out, frames);
  }

  Talker talker;
  bool busy = false;
};


// Goes from float to double through the shortest decimal. A plain cast would carry the float's
// binary rounding into Python, and a control set to 0.3 would read back as 0.30000001192092896.
double controlValue(float value) {
  const std::string text = shortestText(value);
  double shown = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), shown);
  return shown;
}

// Writes the rate and then only the controls that differ from a fresh SourceSettings, in the form
// of a constructor call: a 48000 Hz session with only its azimuth changed, to 90, shows as
// velto.Session(48000, azimuth=90).
std::string sessionRepr(Session& self) {
  const session::SourceSettings defaults;
  const session::SourceSettings& s = self.talker.settings();
  std::string text = "velto.Session(" + shortestText(static_cast<float>(self.talker.rateHz()));
  for (const NumberControl& c : numberControls())
    if (s.*c.member != defaults.*c.member) text += std::string(", ") + c.name + "=" + shortestText(s.*c.member);
  for (const SwitchControl& c : switchControls())
    if (s.*c.member != defaults.*c.member) text += std::string(", ") + c.name + "=" + (s.*c.member ? "True" : "False");
  return text + ")";
}

// One dict per control, the numbers before the switches. The defaults come from a fresh
// SourceSettings when the module is imported, so no session's values show here.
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
    // A switch fills the same seven keys as a number, with False and True as its bounds, so code
    // walking velto.controls can read each entry the same way.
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

// Runs the whole signal through a Talker made for this call and keeps one stretch of its output.
// Three counts decide it: skip, the output frames dropped at the start; length, the frames
// returned; and fed, the input frames used up while dropping. The talker is called in stream
// order, its state carrying over from one call to the next.
py::array render(const MonoArray& mono, double rate_hz, bool tail, bool trim_latency, const py::kwargs& controls) {
  const float* in = monoSamples(mono);
  // The blur stage is built on its first use, inside the loop below: nothing
  // of this call is real-time.
  Talker talker(rate_hz, session::BlurStage::kOnFirstUse);
  // The controls go in before the frame counts are read, because the ring-out depends on them: the
  // docstring gives 1636 frames of tail dry and 8288 with the reverberation.
  applyControls(talker.settings(), controls, "render()");
  const py::ssize_t frames = mono.shape(0);
  // With the docstrings' figures for 48 kHz, a latency of 1056 and a direct delay of 576, skip is
  // 1056 - 576 = 480, which leaves the 576 frames of direct delay in the output; trim_latency
  // makes it the full 1056.
  const py::ssize_t skip = talker.latencyFrames() - (trim_latency ? 0 : talker.directDelayFrames());
  // A dry second at 48 kHz has length 48000 + 1636 = 49636 with the tail and 48000 without.
  const py::ssize_t length = frames + (tail ? talker.ringOutFrames() - talker.latencyFrames() : 0);
  StereoArray out = stereoArray(length);
  // The pointer is fetched while the GIL is held; the block below works on raw memory and touches
  // no Python object.
  float* samples = out.mutable_data();
  {
    py::gil_scoped_release unlocked;
    // The session's output from frame skip on: the input, then silence.
    const py::ssize_t fed = std::min(frames, skip);
    // For 1000 frames and a skip of 480, fed is 480, no silence is dropped, 520 input frames land
    // at the start of samples and silence renders what remains of length. For 100 frames, fed is
    // 100, 380 frames of silence make up the skip, rest is 0, and the whole output is rendered
    // from silence.
    talker.process(in, nullptr, fed);
    talker.process(nullptr, nullptr, skip - fed);
    const py::ssize_t rest = frames - fed;
    talker.process(in + fed, samples, rest);
    talker.process(nullptr, samples + 2 * rest, length - rest);
  }
  return out;
}

// The caller's out array for frames frames of the ears, once it is one a
// call may write (float32, C order, frames x 2); what the frames are counted
// against names the input in the message.
py::array stereoOut(const py::object& out, py::ssize_t frames, const char* counted_as) {
  // Nothing is converted here, unlike for mono: a converted copy would take the samples and leave
  // the caller's array untouched. The lambda runs only after isinstance has passed, which the
  // borrow inside it needs. The dtype is compared by identity, so a byte-swapped float32 is
  // refused along with float64.
  const bool usable = py::isinstance<py::array>(out) && [&] {
    const auto a = py::reinterpret_borrow<py::array>(out);
    return a.dtype().is(py::dtype::of<float>()) && a.ndim() == 2 && a.shape(0) == frames && a.shape(1) == 2 &&
           (a.flags() & py::array::c_style) != 0 && a.writeable();
  }();
  if (!usable) {
    throw std::invalid_argument("out must be a writeable C-contiguous float32 array of shape (" +
                                std::to_string(frames) + ", 2), as many frames as " + counted_as);
  }
  return py::reinterpret_borrow<py::array>(out);
}

py::array process(Session& self, const MonoArray& mono, const py::object& out) {
  const float* in = monoSamples(mono);
  const py::ssize_t frames = mono.shape(0);
  if (out.is_none()) {
    StereoArray result = stereoArray(frames);
    self.process(in, result.mutable_data(), frames);
    return result;
  }
  auto result = stereoOut(out, frames, "mono");
  // Two ranges overlap when each starts before the other ends. With mono at floats 0 to 99, an out
  // starting at float 100 passes and one starting at 99 is refused. A mono that had to be
  // converted is a copy by now, so the test sees the copy's addresses.
  auto* samples = static_cast<float*>(result.mutable_data());
  // The ears are written two floats per frame ahead of the frames still to read.
  if (frames > 0 && samples < in + frames && in < samples + 2 * frames)
    throw std::invalid_argument("out must not share memory with mono");
  self.process(in, samples, frames);
  return result;
}

// The listener's rows are the conference's, not a talker's.
bool isListenerControl(const std::string& name) {
  // A name the host's table lacks gives false, not an error, so applyTalkerControls() passes it on
  // to applyControls(), which reports it as unexpected.
  const session::Control* c = session::findControl(name);
  return c != nullptr && c->listener_key != nullptr;
}

// A talker's keywords: its controls, the listener's refused with the way
// to set them.
void applyTalkerControls(session::SourceSettings& settings, const py::kwargs& kwargs, const char* function) {
  // This pass looks at names only and ends before anything is applied, so a listener's keyword in
  // last place still leaves settings untouched. If it were accepted, its value would be lost:
  // Mix::process() copies the listener's rows over those of each active talker.
  for (const auto& [key, value] : kwargs) {
    const std::string name = py::str(key);
    if (isListenerControl(name)) {
      throw py::type_error(std::string(function) + ": " + name +
                           " is the listener's, the same for every talker: set Conference." + name);
    }
  }
  applyControls(settings, kwargs, function);
}

// What velto.Conference holds: the mix, and whether a call on another
// thread is inside it with the GIL released (as Session's flag).
struct Conference {
  // mix is declared before inputs and so is built first: a capacity below 1 throws there, before
  // the cast to size_t, where -1 would ask for an enormous vector.
  Conference(double rate_hz, int32_t capacity, bool shared_room)
      : mix(rate_hz, capacity, shared_room ? session::Conference::Room::kShared : session::Conference::Room::kPerTalker),
        inputs(static_cast<size_t>(capacity), nullptr) {}

  void checkIdle() const {
    if (busy) throw std::runtime_error("this velto.Conference is processing on another thread");
  }

  void process(py::ssize_t frames, float* out) {
    checkIdle();
    const BusyWhile busy_while(busy);
    const py::gil_scoped_release unlocked;
    mix.process(inputs.data(), out, frames);
  }

  Mix mix;
  std::vector<const float*> inputs;  // this call's, one per slot
  bool busy = false;
};

// The talkers' inputs: a mapping of talker ids to one-dimensional arrays of
// one length, or a two-dimensional array with a row per slot. A talker left
// out hears silence. The arrays (converted where they must be) are kept in
// held until the call returns.
py::ssize_t gatherInputs(Conference& self, const py::object& inputs, std::vector<MonoArray>& held) {
  // Slots not named this time have to read as silence, and pointers left from the last call may
  // belong to arrays that are gone.
  std::fill(self.inputs.begin(), self.inputs.end(), nullptr);
  const auto capacity = static_cast<py::ssize_t>(self.inputs.size());
  if (py::isinstance<py::dict>(inputs)) {
    // -1 means that no length has been seen yet; 0 is a real length, which the first talker may
    // set.
    py::ssize_t frames = -1;
    for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(inputs)) {
      const auto talker = key.cast<int32_t>();
      if (!self.mix.isActive(talker))
        throw std::invalid_argument("talker " + std::to_string(talker) + " is not in the conference");
      // held may grow and move its elements, but these are only references: the numpy buffers stay
      // put, so pointers already stored in inputs remain good.
      held.push_back(MonoArray::ensure(value));
      if (!held.back()) throw py::error_already_set();
      const float* samples = monoSamples(held.back());
      const py::ssize_t n = held.back().shape(0);
      if (frames >= 0 && n != frames)
        throw std::invalid_argument("every talker's input must have one length: " + std::to_string(frames) +
                                    " and " + std::to_string(n) + " frames");
      frames = n;
      self.inputs[static_cast<size_t>(talker)] = samples;
    }
    if (frames < 0) throw std::invalid_argument("inputs names no talker: give a dict {talker: mono, ...}");
    return frames;
  }
  held.push_back(MonoArray::ensure(inputs));
  if (!held.back()) throw py::error_already_set();
  const MonoArray& rows = held.back();
  // The first dimension is the capacity, not the number of active talkers: with capacity 8 and
  // talkers 0 and 3 in the conference, the shape is still (8, n).
  if (rows.ndim() != 2 || rows.shape(0) != capacity) {
    throw std::invalid_argument("inputs must be a dict {talker: mono, ...} or an array of shape (" +
                                std::to_string(capacity) + ", n), a row per talker slot");
  }
  for (py::ssize_t t = 0; t < capacity; ++t) {
    // Rows of inactive slots are ignored, while the dict form refuses an inactive id. C order
    // keeps a row's samples adjacent, so the address of its first sample is enough.
    if (self.mix.isActive(static_cast<int32_t>(t))) self.inputs[static_cast<size_t>(t)] = rows.data(t, 0);
  }
  return rows.shape(1);
}

py::array processConference(Conference& self, const py::object& inputs, const py::object& out) {
  // A list or float64 input exists as float32 only in here, and self.inputs has bare pointers into
  // it, so held has to outlive the render.
  std::vector<MonoArray> held;
  const py::ssize_t frames = gatherInputs(self, inputs, held);
  if (out.is_none()) {
    StereoArray result = stereoArray(frames);
    self.process(frames, result.mutable_data());
    return result;
  }
  auto result = stereoOut(out, frames, "each input");
  auto* samples = static_cast<float*>(result.mutable_data());
  // Inputs are tested against out, not against each other: they are only read, so two talkers may
  // be given the same array.
  for (const float* in : self.inputs) {
    if (frames > 0 && in != nullptr && samples < in + frames && in < samples + 2 * frames)
      throw std::invalid_argument("out must not share memory with an input");
  }
  self.process(frames, samples);
  return result;
}

// The listener's number rows are left out, because a talker's copy of them is overwritten from the
// mix's listener at the next process() call.
py::dict talkerControls(const session::SourceSettings& s) {
  py::dict d;
  for (const NumberControl& c : numberControls())
    if (!isListenerControl(c.name)) d[c.name] = controlValue(s.*c.member);
  for (const SwitchControl& c : switchControls()) d[c.name] = s.*c.member;
  return d;
}

// Each number control that offers picks as a property of owner's class,
// read from and written to the settings settings_of gives, while idle.
template <typename Owner, typename Offers, typename SettingsOf>
void defineNumberProperties(py::class_<Owner> owner_class, Offers offers, SettingsOf settings_of) {
  // c refers to an entry of the table itself, and the lambdas keep that reference as long as the
  // class exists, so the table behind numberControls() has to live as long as the module.
  for (const NumberControl& c : numberControls()) {
    if (!offers(c)) continue;
    // A control in degrees gets text such as "azimuth: deg, [-360, 360]; " and then its meaning; a
    // plain factor has an empty unit and skips that part with its comma.
    const std::string doc =
        std::string(c.name) + ": " + (*c.unit != '\0' ? std::string(c.unit) + ", " : "") + rangeText(c) + "; " + c.doc;
    owner_class.def_property(
        c.name, [&c, settings_of](Owner& self) { return controlValue(settings_of(self).*c.member); },
        [&c, settings_of](Owner& self, const py::object& value) {
          // The conversion may run Python code, such as the value's own __float__, and another
          // thread may start a render meanwhile. The idle test therefore comes after it, with only
          // the assignment left to do.
          const float checked = checkedValue(c, numberValue(value, c.name));
          self.checkIdle();
          settings_of(self).*c.member = checked;
        },
        doc.c_str());
  }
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
      "    Conference(rate, capacity=8, shared_room=False)    many talkers mixed for one listener\n"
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

  // Keywords that match no argument named here are collected into controls, so a misspelt one is
  // not lost: applyControls() finds no control of that name and raises TypeError.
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
             // Python cannot reach the session until this returns, so its settings are written
             // without checkIdle(). If a keyword is refused, the unique_ptr frees the session.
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
            // Read at each call, since the ring-out follows the controls. The stream simply goes
            // on: input given later comes after this silence.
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

  // The class_ object above was a temporary, so the class is fetched back from the module to add
  // the control properties.
  auto session_class = py::reinterpret_borrow<py::class_<Session>>(m.attr("Session"));
  defineNumberProperties(
      session_class, [](const NumberControl&) { return true; },
      [](Session& self) -> velto::session::SourceSettings& { return self.talker.settings(); });
  for (const SwitchControl& c : switchControls()) {
    const std::string doc = std::string(c.name) + ": True or False; " + c.doc;
    session_class.def_property(
        c.name, [&c](Session& self) { return self.talker.settings().*c.member; },
        [&c](Session& self, const py::object& value) {
          // Converted before the idle test, as for the numbers: switchValue() may import numpy and
          // so run Python code.
          const bool on = switchValue(value, c.name);
          self.checkIdle();
          self.talker.settings().*c.member = on;
        },
        doc.c_str());
  }

  const std::string conference_doc =
      "Conference(rate, capacity=8, *, shared_room=False, listener_yaw=0, listener_pitch=0, listener_roll=0)\n"
      "\n"
      "Many talkers mixed into one binaural stereo output for one listener: the host half's conference,\n"
      "what veltomixer runs. A pool of capacity talker slots is built here; add() and remove() take\n"
      "and free one while the conference runs, and a removed talker rings out (its delay and its\n"
      "reverberation's tail) before its slot is free again. Each talker's engine runs at 48 kHz;\n"
      "away from 48 kHz each talker's input is resampled once and the mix once. At 48 kHz the mix is\n"
      "the sum of as many Sessions given the same controls, bit for bit. Every talker comes out\n"
      "latency_frames after its input (1056 frames at 48 kHz, 1956 at 44.1).\n"
      "\n" +
      kRateDoc +
      "capacity: the most talkers at once.\n"
      "shared_room: False (default): each talker has its own reverberation, as a Session does; True:\n"
      "    one room for the whole conference, fed by every talker's send and added after the\n"
      "    talkers' compressors (one convolution per block; a talker's compressor no longer hears\n"
      "    the room, so a loud talker's reverberation is not pulled down with its voice).\n"
      "\n"
      "The listener's head, the same for every talker, as keywords and properties:\n";
  // The one listing of all controls is split by owner, so both halves keep the wording and order
  // that render() and Session show.
  std::string listener_doc, talker_doc;
  {
    const std::string all = controlsDoc();
    size_t from = 0;
    for (size_t end = all.find('\n'); end != std::string::npos; from = end + 1, end = all.find('\n', from)) {
      const std::string line = all.substr(from, end + 1 - from);
      // Relies on controlsDoc() indenting each line by four spaces and ending the name with a
      // colon. In a line for azimuth the colon is at 11, and substr(4, 11 - 4) gives the seven
      // letters of the name. With another layout the lookup would miss and the listener's lines
      // would land in talker_doc.
      const std::string name = line.substr(4, line.find(':') - 4);
      (isListenerControl(name) ? listener_doc : talker_doc) += line;
    }
  }
  py::class_<Conference>(m, "Conference",
                         (conference_doc + listener_doc +
                          "\n"
                          "Each talker's controls, keywords of add() and set():\n" +
                          talker_doc +
                          "\n"
                          "A Conference is used from one thread at a time; process() releases the GIL.\n")
                             .c_str())
      .def(py::init([](double rate_hz, int32_t capacity, bool shared_room, const py::kwargs& listener) {
             // Names are checked before the conference is built, so a wrong keyword does not cost
             // a pool of engines. The values are checked after it, by applyControls().
             for (const auto& [key, value] : listener) {
               const std::string name = py::str(key);
               if (!isListenerControl(name)) {
                 throw py::type_error("Conference() got an unexpected keyword argument '" + name +
                                      "' (a talker's controls go to add() and set())");
               }
             }
             auto conference = std::make_unique<Conference>(rate_hz, capacity, shared_room);
             applyControls(conference->mix.listener(), listener, "Conference()");
             return conference;
           }),
           py::arg("rate"), py::arg("capacity") = 8, py::kw_only(), py::arg("shared_room") = false)
      .def(
          "add",
          [](Conference& self, const py::kwargs& controls) {
            self.checkIdle();
            velto::session::SourceSettings s;
            // Checked on a local copy before a slot is asked for. The other way round,
            // add(azimuth=400) would throw with a slot already taken and no id returned to remove
            // it by.
            applyTalkerControls(s, controls, "add()");
            const int32_t talker = self.mix.add();
            // Replaces the settings as a whole, so nothing set for an earlier talker in this slot
            // remains. The listener's rows in s are still defaults; Mix::process() overwrites them
            // before the next render.
            self.mix.settings(talker) = s;
            return talker;
          },
          "add(**controls) -> int\n"
          "\n"
          "A new talker with these controls (the others at their defaults): its id, from 0 to\n"
          "capacity - 1. Its input's first frame is the first of the next process() call.\n"
          "RuntimeError when every slot is taken or still ringing out.")
      .def(
          "remove",
          [](Conference& self, int32_t talker) {
            self.checkIdle();
            // An id that is not active raises ValueError. Once the slot is free its id can go to a
            // new talker, so callers must not keep using an id they have removed.
            self.mix.remove(talker);
          },
          py::arg("talker"),
          "remove(talker)\n"
          "\n"
          "The talker's input ends with the last process() call: it rings out, then its slot is free.")
      .def(
          "set",
          [](Conference& self, int32_t talker, const py::kwargs& controls) {
            self.checkIdle();
            // settings() throws for an inactive talker before a keyword is looked at; after that
            // either all keywords take effect or none.
            applyTalkerControls(self.mix.settings(talker), controls, "set()");
          },
          py::arg("talker"),
          "set(talker, **controls)\n"
          "\n"
          "Changes the talker's controls from the next 10 ms engine block on.")
      .def(
          "controls", [](Conference& self, int32_t talker) { return talkerControls(self.mix.settings(talker)); },
          py::arg("talker"),
          "controls(talker) -> dict\n"
          "\n"
          "The talker's controls by name.")
      .def("process", &processConference, py::arg("inputs"), py::kw_only(), py::arg("out") = py::none(),
           "process(inputs, *, out=None) -> numpy.ndarray\n"
           "\n"
           "Renders the next n frames of the mix: an (n, 2) float32 array, left and right ear.\n"
           "inputs: a dict {talker: mono} of one-dimensional arrays of n frames each, or an array of\n"
           "shape (capacity, n) whose row t is talker t's; a talker left out hears silence. out: a\n"
           "writeable C-contiguous float32 array of shape (n, 2) to render into instead (and return).")
      .def(
          "drain",
          [](Conference& self) {
            // Draining removes nobody: each talker hears silence for the length of the mix's
            // ring-out and stays in the conference.
            const py::ssize_t frames = self.mix.ringOutFrames();
            std::fill(self.inputs.begin(), self.inputs.end(), nullptr);
            StereoArray out = stereoArray(frames);
            self.process(frames, out.mutable_data());
            return out;
          },
          "drain() -> numpy.ndarray\n"
          "\n"
          "The rest after every talker's last frame: ring_out_frames of the mix from silence.")
      .def_property_readonly(
          "talkers",
          [](const Conference& self) {
            // The ids come in ascending slot order. A removed talker that still rings out is not
            // listed although its slot is not free yet, so add() can fail while this tuple is
            // shorter than the capacity.
            py::list ids;
            for (int32_t t = 0; t < self.mix.capacity(); ++t)
              if (self.mix.isActive(t)) ids.append(t);
            return py::tuple(ids);
          },
          "The ids of the talkers added and not removed.")
      .def_property_readonly(
          "rate", [](const Conference& self) { return static_cast<int>(self.mix.rateHz()); }, "The sample rate, Hz.")
      .def_property_readonly(
          "capacity", [](const Conference& self) { return self.mix.capacity(); }, "The most talkers at once.")
      .def_property_readonly(
          "shared_room", [](const Conference& self) { return self.mix.sharedRoom(); },
          "True: one room for the whole conference; False: each talker's own.")
      .def_property_readonly(
          "latency_frames", [](const Conference& self) { return self.mix.latencyFrames(); },
          "Frames from a talker's input frame to its direct-path output in the mix, the same for every\n"
          "talker.")
      .def_property_readonly(
          "ring_out_frames", [](const Conference& self) { return self.mix.ringOutFrames(); },
          "Frames of silence after the last input that carry all of the mix (the delay and the\n"
          "reverberation's tail).");

  // Only the listener's rows become properties here. They are written to the mix's own listener
  // settings, which Mix::process() copies into each active talker at the start of the next call; a
  // talker's other controls go through set().
  defineNumberProperties(
      py::reinterpret_borrow<py::class_<Conference>>(m.attr("Conference")),
      [](const NumberControl& c) { return isListenerControl(c.name); },
      [](Conference& self) -> velto::session::SourceSettings& { return self.mix.listener(); });
}
