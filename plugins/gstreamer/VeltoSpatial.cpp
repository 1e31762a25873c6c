// The element "veltospatial": a GstBaseTransform from mono F32 to interleaved
// stereo F32 at the same rate (8 to 192 kHz), one talker per instance,
// its controls as controllable properties.
//
// Threads: the properties are written by any thread under the object lock;
// the streaming thread copies them into the session under that lock once per
// buffer, so a setter never waits for more than a struct copy. The session is
// built, replaced, drained and reset only from serialized events (caps,
// flush-stop, end of stream) and from before_transform, all under the sink
// pad's stream lock, never from transform(), and dropped by stop(), once
// streaming has ended.
//
// The listener's HRTF set, hrtf-file: a SOFA file made into the engine's
// table (some 300 ms; one set shared by every element on the same file), in
// the NULL and READY states only. Named in NULL it is made on the way to
// READY, named in READY at once; the session the next caps build uses it.
// Named while PAUSED or PLAYING it is refused with a warning, and a file that
// cannot serve is refused with a warning naming the file and the fault: in
// both cases the set in use stays. The property reads the file in use (""
// for the built-in set), or the one named in NULL and not yet made.
#include <gst/audio/audio.h>
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

#include <cctype>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "ControlProperties.h"
#include "InterleavedSession.h"
#include "session/Controls.h"
#include "session/HostRates.h"
#include "session/ListenerHrirs.h"
#include "session/SourceSettings.h"

// The conference's element, "veltomixer" (VeltoMixer.cpp), in the same plug-in.
gboolean velto_mixer_register(GstPlugin* plugin);

namespace {

using velto::gst::InterleavedSession;
using velto::session::SourceSettings;

// What the element keeps beyond its GObject parent; built in instance_init.
struct State {
  SourceSettings settings;  // the properties; guarded by the object lock
  // The HRTF set the next session renders with and its file ("": the
  // built-in set), and a file named in NULL, made on the way to READY;
  // guarded by the object lock.
  std::shared_ptr<const velto::HrirSet> hrirs = velto::HrirSet::builtIn();
  std::string hrtf_file;
  std::string hrtf_named;
  bool hrtf_named_pending = false;
  GstClockTime latency = GST_CLOCK_TIME_NONE;  // the session's; guarded by the object lock
  std::unique_ptr<InterleavedSession> session;  // streaming thread only
  GstClockTime next_pts = GST_CLOCK_TIME_NONE;   // where the last output buffer ended; streaming thread only
};

struct GstVeltoSpatial {
  GstBaseTransform parent;
  State* state;
};

struct GstVeltoSpatialClass {
  GstBaseTransformClass parent_class;
};

GType gst_velto_spatial_get_type();
G_DEFINE_TYPE(GstVeltoSpatial, gst_velto_spatial, GST_TYPE_BASE_TRANSFORM)

GstVeltoSpatial* self(gpointer object) { return reinterpret_cast<GstVeltoSpatial*>(object); }

// The controls as properties (ControlProperties.h); the listener's HRTF
// set: the property after the controls'.
constexpr guint kPropHrtfFile = velto::session::kControlCount + 1;

constexpr auto kPropertyFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_CONTROLLABLE | GST_PARAM_MUTABLE_PLAYING |
                             G_PARAM_STATIC_NAME | G_PARAM_STATIC_NICK);

// The rates HostSession::supportsRate accepts, native-endian F32 (what the
// session's float spans read and write).
#define VELTO_GST_CAPS(channels)                                                                        \
  "audio/x-raw, format = (string) " GST_AUDIO_NE(F32) ", rate = (int) " VELTO_HOST_RATES_CAPS ", "     \
  "layout = (string) interleaved, channels = (int) " channels

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(VELTO_GST_CAPS("1")));

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(VELTO_GST_CAPS("2") ", channel-mask = (bitmask) 0x3"));

// Makes the named file's set the one in use ("": the built-in set), or
// warns and keeps the set in use. Not on the streaming thread: it reads the
// file and builds the table.
void use_hrtf_file(GstVeltoSpatial* element, const std::string& file) {
  State& state = *element->state;
  std::shared_ptr<const velto::HrirSet> set;
  try {
    set = velto::session::hrirsNamed(file);
  } catch (const std::exception& error) {
    GST_OBJECT_LOCK(element);
    const std::string in_use = velto::session::setName(state.hrtf_file);
    GST_OBJECT_UNLOCK(element);
    GST_ELEMENT_WARNING(element, RESOURCE, READ, ("Cannot use the HRTF file %s; %s stays in use", file.c_str(), in_use.c_str()),
                        ("%s", error.what()));
    return;
  }
  GST_OBJECT_LOCK(element);
  state.hrirs = std::move(set);
  state.hrtf_file = file;
  GST_OBJECT_UNLOCK(element);
}

void set_hrtf_file(GstVeltoSpatial* element, const GValue* value) {
  State& state = *element->state;
  const gchar* text = g_value_get_string(value);
  const std::string file = text != nullptr ? text : "";
  GST_OBJECT_LOCK(element);
  const GstState current = GST_STATE(element), pending = GST_STATE_PENDING(element);
  const std::string in_use = state.hrtf_file;
  GST_OBJECT_UNLOCK(element);
  if (current > GST_STATE_READY || pending > GST_STATE_READY) {
    GST_ELEMENT_WARNING(element, RESOURCE, SETTINGS,
                        ("The HRTF file can change in the NULL and READY states only; %s refused while %s", file.c_str(),
                         gst_element_state_get_name(std::max(current, pending))),
                        ("hrtf-file stays %s", in_use.c_str()));
    return;
  }
  if (current == GST_STATE_NULL && pending == GST_STATE_VOID_PENDING) {
    // Made on the way to READY, where a refusal's warning reaches the bus.
    GST_OBJECT_LOCK(element);
    state.hrtf_named = file;
    state.hrtf_named_pending = true;
    GST_OBJECT_UNLOCK(element);
    return;
  }
  use_hrtf_file(element, file);
}

GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
  if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
    State& state = *self(element)->state;
    GST_OBJECT_LOCK(element);
    const bool pending = state.hrtf_named_pending;
    const std::string file = state.hrtf_named;
    state.hrtf_named_pending = false;
    GST_OBJECT_UNLOCK(element);
    if (pending) use_hrtf_file(self(element), file);
  }
  return GST_ELEMENT_CLASS(gst_velto_spatial_parent_class)->change_state(element, transition);
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  if (id == kPropHrtfFile) return set_hrtf_file(self(object), value);
  const velto::session::Control* c = velto::gst::controlOf(id);
  if (c == nullptr) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  State& state = *self(object)->state;
  GST_OBJECT_LOCK(object);
  velto::gst::setControl(state.settings, *c, value);
  GST_OBJECT_UNLOCK(object);
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  State& state = *self(object)->state;
  if (id == kPropHrtfFile) {
    GST_OBJECT_LOCK(object);
    const std::string file = state.hrtf_named_pending ? state.hrtf_named : state.hrtf_file;
    GST_OBJECT_UNLOCK(object);
    return g_value_set_string(value, file.c_str());
  }
  const velto::session::Control* c = velto::gst::controlOf(id);
  if (c == nullptr) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  GST_OBJECT_LOCK(object);
  const velto::session::SourceSettings settings = state.settings;
  GST_OBJECT_UNLOCK(object);
  velto::gst::getControl(settings, *c, value);
}

// A complete new session at the given rate before the old one goes, so that
// a failure leaves the element as it was (and stops the stream, which has
// no session at the new rate to fall back on). Allocates (0.1 ms at 48 kHz,
// 3 to 4 ms at 44.1 and 96 kHz, where the resamplers' lead is measured):
// called from the caps event only, never from transform().
bool install_session(GstVeltoSpatial* element, double rate_hz) {
  std::unique_ptr<InterleavedSession> fresh;
  GST_OBJECT_LOCK(element);
  std::shared_ptr<const velto::HrirSet> hrirs = element->state->hrirs;
  GST_OBJECT_UNLOCK(element);
  try {
    fresh = std::make_unique<InterleavedSession>(rate_hz, std::move(hrirs));
  } catch (const std::exception& error) {
    GST_ELEMENT_ERROR(element, CORE, FAILED, ("Cannot start the spatial session"), ("%s", error.what()));
    return false;
  }
  const GstClockTime latency =
      gst_util_uint64_scale_int_round(static_cast<guint64>(fresh->latencyFrames()), GST_SECOND,
                                      static_cast<gint>(rate_hz));
  State& state = *element->state;
  state.session = std::move(fresh);
  GST_OBJECT_LOCK(element);
  const bool changed = state.latency != latency;
  state.latency = latency;
  GST_OBJECT_UNLOCK(element);
  if (changed) gst_element_post_message(GST_ELEMENT(element), gst_message_new_latency(GST_OBJECT(element)));
  return true;
}


GstCaps* transform_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps, GstCaps* filter) {
  GstPad* other_pad =
      direction == GST_PAD_SINK ? GST_BASE_TRANSFORM_SRC_PAD(trans) : GST_BASE_TRANSFORM_SINK_PAD(trans);
  GstCaps* other_template = gst_pad_get_pad_template_caps(other_pad);
  // The other side's template at the rates offered: the rate passes through,
  // only the channel layout changes.
  GstCaps* offered = gst_caps_new_empty();
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    GstStructure* s = gst_structure_copy(gst_caps_get_structure(other_template, 0));
    if (const GValue* rate = gst_structure_get_value(gst_caps_get_structure(caps, i), "rate"))
      gst_structure_set_value(s, "rate", rate);
    offered = gst_caps_merge_structure(offered, s);
  }
  GstCaps* result = gst_caps_intersect(offered, other_template);
  gst_caps_unref(offered);
  gst_caps_unref(other_template);
  if (filter != nullptr) {
    GstCaps* filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = filtered;
  }
  return result;
}

gboolean get_unit_size(GstBaseTransform*, GstCaps* caps, gsize* size) {
  GstAudioInfo info;
  if (!gst_audio_info_from_caps(&info, caps)) return FALSE;
  *size = static_cast<gsize>(GST_AUDIO_INFO_BPF(&info));
  return TRUE;
}

gboolean set_caps(GstBaseTransform* trans, GstCaps* incaps, GstCaps*) {
  GstAudioInfo info;
  if (!gst_audio_info_from_caps(&info, incaps)) return FALSE;
  const auto rate_hz = static_cast<double>(GST_AUDIO_INFO_RATE(&info));
  if (!velto::session::HostSession::supportsRate(rate_hz)) return FALSE;
  State& state = *self(trans)->state;
  if (state.session != nullptr && state.session->rateHz() == rate_hz) return TRUE;
  return install_session(self(trans), rate_hz) ? TRUE : FALSE;
}

// Where the stream ends (its end, a discontinuity, new caps) the session
// still holds its delay's worth of the direct path and the reverberation's
// tail: silence is run through it and what comes out is pushed where the
// last buffer ended, as a resampler drains its filter, so that nothing of
// the stream is lost. Only the output buffer is allocated.
void drain_session(GstBaseTransform* trans) {
  State& state = *self(trans)->state;
  if (state.session == nullptr || !state.session->heardAudio()) return;
  const int32_t frames = state.session->ringOutFrames();
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 2 * static_cast<gsize>(frames) * sizeof(float), nullptr);
  if (buffer == nullptr) return;
  GstMapInfo out;
  if (!gst_buffer_map(buffer, &out, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    return;
  }
  state.session->drain(reinterpret_cast<float*>(out.data));
  gst_buffer_unmap(buffer, &out);
  const auto rate = static_cast<gint>(state.session->rateHz());
  const GstClockTime duration = gst_util_uint64_scale_int_round(static_cast<guint64>(frames), GST_SECOND, rate);
  GST_BUFFER_PTS(buffer) = state.next_pts;
  GST_BUFFER_DURATION(buffer) = duration;
  if (GST_CLOCK_TIME_IS_VALID(state.next_pts)) state.next_pts += duration;
  gst_pad_push(GST_BASE_TRANSFORM_SRC_PAD(trans), buffer);
}

// Flushing seeks and discontinuities start from silence again, without the
// adapter's partial block, the resamplers' history or the reverb's tail of
// audio that no longer precedes what comes next: the session is reset, not
// rebuilt (no allocation, tens of microseconds on the streaming thread). A
// session that has heard nothing since is fresh already (the first buffer of
// a stream, or the first after a flush, is marked discontinuous too).
void reset_session(GstBaseTransform* trans) {
  State& state = *self(trans)->state;
  if (state.session != nullptr) state.session->reset();
}

// The rate new caps bring, or 0 where they carry none.
double caps_rate_hz(GstEvent* event) {
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  GstAudioInfo info;
  if (caps == nullptr || !gst_audio_info_from_caps(&info, caps)) return 0.0;
  return static_cast<double>(GST_AUDIO_INFO_RATE(&info));
}

gboolean sink_event(GstBaseTransform* trans, GstEvent* event) {
  // Serialized: the stream lock is held, no buffer is in transform().
  State& state = *self(trans)->state;
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_STOP:
      // What was flushed is dropped: that is what flushing means.
      reset_session(trans);
      state.next_pts = GST_CLOCK_TIME_NONE;
      break;
    case GST_EVENT_CAPS:
      // The old session's audio goes out under the old caps, before the new
      // ones reach downstream (set_caps then installs the new session).
      if (state.session != nullptr && caps_rate_hz(event) != state.session->rateHz()) drain_session(trans);
      break;
    case GST_EVENT_EOS:
      drain_session(trans);
      break;
    default:
      break;
  }
  return GST_BASE_TRANSFORM_CLASS(gst_velto_spatial_parent_class)->sink_event(trans, event);
}

// Upstream's latency and the session's own: the direct path comes out that
// long after its input, whatever the source's liveness.
gboolean query(GstBaseTransform* trans, GstPadDirection direction, GstQuery* query) {
  if (direction != GST_PAD_SRC || GST_QUERY_TYPE(query) != GST_QUERY_LATENCY)
    return GST_BASE_TRANSFORM_CLASS(gst_velto_spatial_parent_class)->query(trans, direction, query);
  if (!gst_pad_peer_query(GST_BASE_TRANSFORM_SINK_PAD(trans), query)) return FALSE;
  GST_OBJECT_LOCK(trans);
  const GstClockTime ours = self(trans)->state->latency;
  GST_OBJECT_UNLOCK(trans);
  velto::gst::addLatency(query, ours);
  return TRUE;
}

// The controllers' values at the buffer's stream time, then, where the
// stream broke, what the session holds pushed out after the last buffer and
// a restart.
void before_transform(GstBaseTransform* trans, GstBuffer* buffer) {
  const GstClockTime stream_time =
      gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  if (GST_CLOCK_TIME_IS_VALID(stream_time)) gst_object_sync_values(GST_OBJECT(trans), stream_time);
  if (GST_BUFFER_IS_DISCONT(buffer)) {
    drain_session(trans);
    reset_session(trans);
  }
}

GstFlowReturn transform(GstBaseTransform* trans, GstBuffer* inbuf, GstBuffer* outbuf) {
  State& state = *self(trans)->state;
  if (state.session == nullptr) return GST_FLOW_NOT_NEGOTIATED;
  // The settings every engine block of this buffer hears: one copy, so that a
  // setter on another thread waits for no more than that.
  GST_OBJECT_LOCK(trans);
  state.session->settings() = state.settings;
  GST_OBJECT_UNLOCK(trans);

  GstMapInfo in, out;
  if (!gst_buffer_map(inbuf, &in, GST_MAP_READ)) return GST_FLOW_ERROR;
  if (!gst_buffer_map(outbuf, &out, GST_MAP_WRITE)) {
    gst_buffer_unmap(inbuf, &in);
    return GST_FLOW_ERROR;
  }
  const gsize frames = in.size / sizeof(float);
  GstFlowReturn result = GST_FLOW_OK;
  if (out.size < 2 * frames * sizeof(float)) {
    result = GST_FLOW_ERROR;
  } else {
    state.session->process(reinterpret_cast<const float*>(in.data), reinterpret_cast<float*>(out.data),
                           static_cast<int64_t>(frames));
  }
  gst_buffer_unmap(outbuf, &out);
  gst_buffer_unmap(inbuf, &in);
  // A silent input still has the reverb's and the delay's tail to sound.
  GST_BUFFER_FLAG_UNSET(outbuf, GST_BUFFER_FLAG_GAP);
  if (GST_BUFFER_PTS_IS_VALID(outbuf)) {
    const GstClockTime duration =
        GST_BUFFER_DURATION_IS_VALID(outbuf)
            ? GST_BUFFER_DURATION(outbuf)
            : gst_util_uint64_scale_int_round(frames, GST_SECOND, static_cast<gint>(state.session->rateHz()));
    state.next_pts = GST_BUFFER_PTS(outbuf) + duration;
  }
  return result;
}

gboolean stop(GstBaseTransform* trans) {
  State& state = *self(trans)->state;
  state.session.reset();
  GST_OBJECT_LOCK(trans);
  state.latency = GST_CLOCK_TIME_NONE;
  GST_OBJECT_UNLOCK(trans);
  return TRUE;
}

void finalize(GObject* object) {
  delete self(object)->state;
  G_OBJECT_CLASS(gst_velto_spatial_parent_class)->finalize(object);
}

void gst_velto_spatial_class_init(GstVeltoSpatialClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // Installed once per process; the strings are copied (no
  // G_PARAM_STATIC_STRINGS for the blurb, which is made here).
  velto::gst::installControls(object_class, velto::gst::controlOf, kPropertyFlags);
  g_object_class_install_property(
      object_class, kPropHrtfFile,
      g_param_spec_string("hrtf-file", "HRTF file",
                          "A listener's own HRTF set, a SOFA file (SimpleFreeFieldHRIR), instead of the built-in one; "
                          "empty: the built-in set. Changeable in NULL and READY only (refused with a warning while "
                          "PAUSED or PLAYING); a file that cannot serve is refused with a warning, the set in use staying",
                          "", static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_MUTABLE_READY | G_PARAM_STATIC_STRINGS)));

  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
      element_class, "Velto spatial talker", "Filter/Effect/Audio",
      "Renders one mono talker to binaural stereo for headphones: direction, distance, spectral mask, optional "
      "reverberation, blur and air absorption (MIT licence, see LICENSE; third-party terms in THIRD_PARTY.md)",
      "the Velto spatial audio authors");

  GstBaseTransformClass* transform_class = GST_BASE_TRANSFORM_CLASS(klass);
  transform_class->transform_caps = transform_caps;
  transform_class->get_unit_size = get_unit_size;
  transform_class->set_caps = set_caps;
  transform_class->sink_event = sink_event;
  transform_class->query = query;
  transform_class->before_transform = before_transform;
  transform_class->transform = transform;
  transform_class->stop = stop;
}

// An instance cannot fail to initialise: out of memory aborts, as GLib's own
// allocations do.
void gst_velto_spatial_init(GstVeltoSpatial* element) {
  element->state = new (std::nothrow) State();
  if (element->state == nullptr) g_error("veltospatial: out of memory");
}

gboolean plugin_init(GstPlugin* plugin) {
  return gst_element_register(plugin, "veltospatial", GST_RANK_NONE, gst_velto_spatial_get_type()) &&
         velto_mixer_register(plugin);
}

}  // namespace

// GStreamer spells the MIT licence "MIT/X11".
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, veltospatial,
                  "Binaural rendering of mono talkers (MIT licence, see LICENSE; third-party terms in THIRD_PARTY.md)",
                  plugin_init, VELTO_GST_VERSION, "MIT/X11", "Velto spatial audio", VELTO_GST_ORIGIN)
