// The element "veltomixer": an audio aggregator (GstAudioAggregator, the base
// class of audiomixer) whose request sink pads each bring one talker, mono
// F32, and whose source pad carries the listener's mix, interleaved stereo
// F32 at the same rate (8 to 192 kHz). The talkers are mixed by the host
// half's Conference: each rendered at 48 kHz behind its own input filter,
// the mix resampled once.
//
// Threads: a pad's properties (its talker's settings) and the element's
// (the listener's head, the slots, the room) are written by any thread
// under the pad's or the element's object lock; the aggregate thread
// copies them once per output buffer. The conference lives on the
// aggregate thread alone: built when the source caps are negotiated,
// talkers added when a pad's first samples arrive, removed after the
// output buffer in which a pad ended or was released (the talker's tail
// then rings out in the mix), and dropped by stop().
#include <gst/audio/audio.h>
#include <gst/audio/gstaudioaggregator.h>
#include <gst/base/gstaggregator.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "ControlProperties.h"
#include "session/Conference.h"
#include "session/HostRates.h"
#include "session/SourceSettings.h"

namespace {

using velto::session::Conference;
using velto::session::SourceSettings;

constexpr guint kDefaultMaxTalkers = 32;
constexpr guint kMostTalkers = 1024;

// ----------------------------------------------------------------- the pad

struct PadState {
  SourceSettings settings;  // the properties; guarded by the pad's object lock
  gint talker = -1;         // the conference's id; guarded by the element's object lock
};

struct GstVeltoMixerPad {
  GstAudioAggregatorPad parent;
  PadState* state;
};

struct GstVeltoMixerPadClass {
  GstAudioAggregatorPadClass parent_class;
};

GType gst_velto_mixer_pad_get_type();
G_DEFINE_TYPE(GstVeltoMixerPad, gst_velto_mixer_pad, GST_TYPE_AUDIO_AGGREGATOR_PAD)

GstVeltoMixerPad* mixerPad(gpointer object) { return reinterpret_cast<GstVeltoMixerPad*>(object); }

// A talker's controls as its pad's properties (ControlProperties.h): every
// row the elements offer but the listener's, which is the element's.
const velto::session::Control* padControlOf(guint id) {
  const velto::session::Control* c = velto::gst::controlOf(id);
  return c != nullptr && c->listener_key == nullptr ? c : nullptr;
}

constexpr auto kControllable = static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_CONTROLLABLE |
                                                        GST_PARAM_MUTABLE_PLAYING | G_PARAM_STATIC_NAME |
                                                        G_PARAM_STATIC_NICK);
constexpr auto kBeforePlaying =
    static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_MUTABLE_READY | G_PARAM_STATIC_STRINGS);

void pad_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  const velto::session::Control* c = padControlOf(id);
  if (c == nullptr) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  PadState& state = *mixerPad(object)->state;
  GST_OBJECT_LOCK(object);
  velto::gst::setControl(state.settings, *c, value);
  GST_OBJECT_UNLOCK(object);
}

void pad_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  const velto::session::Control* c = padControlOf(id);
  if (c == nullptr) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  GST_OBJECT_LOCK(object);
  const SourceSettings settings = mixerPad(object)->state->settings;
  GST_OBJECT_UNLOCK(object);
  velto::gst::getControl(settings, *c, value);
}

void pad_finalize(GObject* object) {
  delete mixerPad(object)->state;
  G_OBJECT_CLASS(gst_velto_mixer_pad_parent_class)->finalize(object);
}

void gst_velto_mixer_pad_class_init(GstVeltoMixerPadClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = pad_set_property;
  object_class->get_property = pad_get_property;
  object_class->finalize = pad_finalize;
  velto::gst::installControls(object_class, padControlOf, kControllable);
}

void gst_velto_mixer_pad_init(GstVeltoMixerPad* pad) {
  pad->state = new (std::nothrow) PadState();
  if (pad->state == nullptr) g_error("veltomixer: out of memory");
}

// ------------------------------------------------------------- the element

struct MixerState {
  // The properties; guarded by the object lock.
  SourceSettings listener;  // the listener's rows alone
  guint max_talkers = kDefaultMaxTalkers;
  bool shared_room = false;
  GstClockTime latency = GST_CLOCK_TIME_NONE;  // the conference's
  std::vector<gint> released;  // talkers of released pads, to remove; room for max_talkers from start()

  // The aggregate thread's.
  std::unique_ptr<Conference> conference;
  std::vector<std::vector<float>> inputs;  // per talker, the current output buffer's mono input
  std::vector<const float*> in;            // what the conference reads this buffer
  std::vector<float> left, right;          // its output, before interleaving
  std::vector<gint> ended;                 // talkers whose pads ended with this buffer
  std::vector<std::pair<gint, SourceSettings>> settings;  // the pads' settings this buffer
  bool heard = false;        // a talker was added since the conference was built
  bool drained = false;      // the end of the stream has had the tails pushed
  bool pushing_tail = false; // the buffer being finished is the tails, already rendered
};

struct GstVeltoMixer {
  GstAudioAggregator parent;
  MixerState* state;
};

struct GstVeltoMixerClass {
  GstAudioAggregatorClass parent_class;
};

void child_proxy_init(gpointer iface, gpointer);

GType gst_velto_mixer_get_type();
// A child proxy, as audiomixer is, so that gst-launch-1.0 sets a pad's
// properties as sink_0::azimuth=90.
G_DEFINE_TYPE_WITH_CODE(GstVeltoMixer, gst_velto_mixer, GST_TYPE_AUDIO_AGGREGATOR,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_CHILD_PROXY, child_proxy_init))

GstVeltoMixer* mixer(gpointer object) { return reinterpret_cast<GstVeltoMixer*>(object); }

// The listener's head: its rows of the table, by the row's index plus one,
// as veltospatial numbers them; then the element's own.
const velto::session::Control* listenerControlOf(guint id) {
  const velto::session::Control* c = velto::gst::controlOf(id);
  return c != nullptr && c->listener_key != nullptr ? c : nullptr;
}

enum MixerProperty : guint {
  kMaxTalkers = velto::session::kControlCount + 1,
  kSharedRoom,
};

#define VELTO_MIXER_CAPS(channels)                                                                      \
  "audio/x-raw, format = (string) " GST_AUDIO_NE(F32) ", rate = (int) " VELTO_HOST_RATES_CAPS ", "     \
  "layout = (string) interleaved, channels = (int) " channels

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE("sink_%u", GST_PAD_SINK, GST_PAD_REQUEST,
                                                             GST_STATIC_CAPS(VELTO_MIXER_CAPS("1")));
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(VELTO_MIXER_CAPS("2") ", channel-mask = (bitmask) 0x3"));

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  MixerState& state = *mixer(object)->state;
  GST_OBJECT_LOCK(object);
  if (const velto::session::Control* c = listenerControlOf(id)) {
    velto::gst::setControl(state.listener, *c, value);
    GST_OBJECT_UNLOCK(object);
    return;
  }
  switch (id) {
    case kMaxTalkers:
      state.max_talkers = g_value_get_uint(value);
      break;
    case kSharedRoom:
      state.shared_room = g_value_get_boolean(value) != FALSE;
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
  GST_OBJECT_UNLOCK(object);
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  MixerState& state = *mixer(object)->state;
  GST_OBJECT_LOCK(object);
  if (const velto::session::Control* c = listenerControlOf(id)) {
    velto::gst::getControl(state.listener, *c, value);
    GST_OBJECT_UNLOCK(object);
    return;
  }
  switch (id) {
    case kMaxTalkers:
      g_value_set_uint(value, state.max_talkers);
      break;
    case kSharedRoom:
      g_value_set_boolean(value, state.shared_room ? TRUE : FALSE);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
  GST_OBJECT_UNLOCK(object);
}

// No more talkers than the conference has slots.
GstAggregatorPad* create_new_pad(GstAggregator* agg, GstPadTemplate* templ, const gchar* name, const GstCaps* caps) {
  GST_OBJECT_LOCK(agg);
  const bool full = GST_ELEMENT(agg)->numsinkpads >= mixer(agg)->state->max_talkers;
  GST_OBJECT_UNLOCK(agg);
  if (full) {
    GST_ELEMENT_WARNING(agg, RESOURCE, NO_SPACE_LEFT, ("Every talker slot is taken"),
                        ("max-talkers is %u", mixer(agg)->state->max_talkers));
    return nullptr;
  }
  return GST_AGGREGATOR_CLASS(gst_velto_mixer_parent_class)->create_new_pad(agg, templ, name, caps);
}

GstPad* request_new_pad(GstElement* element, GstPadTemplate* templ, const gchar* name, const GstCaps* caps) {
  GstPad* pad = GST_ELEMENT_CLASS(gst_velto_mixer_parent_class)->request_new_pad(element, templ, name, caps);
  if (pad != nullptr) gst_child_proxy_child_added(GST_CHILD_PROXY(element), G_OBJECT(pad), GST_OBJECT_NAME(pad));
  return pad;
}

// The talker leaves the mix after the next output buffer: its tail rings out.
void release_pad(GstElement* element, GstPad* pad) {
  MixerState& state = *mixer(element)->state;
  GST_OBJECT_LOCK(element);
  PadState& pad_state = *mixerPad(pad)->state;
  if (pad_state.talker >= 0 && state.released.size() < state.released.capacity()) {
    state.released.push_back(pad_state.talker);
  }
  pad_state.talker = -1;
  GST_OBJECT_UNLOCK(element);
  gst_child_proxy_child_removed(GST_CHILD_PROXY(element), G_OBJECT(pad), GST_OBJECT_NAME(pad));
  GST_ELEMENT_CLASS(gst_velto_mixer_parent_class)->release_pad(element, pad);
}

GObject* child_by_index(GstChildProxy* proxy, guint index) {
  GST_OBJECT_LOCK(proxy);
  auto* child = static_cast<GObject*>(g_list_nth_data(GST_ELEMENT(proxy)->sinkpads, index));
  if (child != nullptr) gst_object_ref(child);
  GST_OBJECT_UNLOCK(proxy);
  return child;
}

guint children_count(GstChildProxy* proxy) {
  GST_OBJECT_LOCK(proxy);
  const guint count = GST_ELEMENT(proxy)->numsinkpads;
  GST_OBJECT_UNLOCK(proxy);
  return count;
}

void child_proxy_init(gpointer iface, gpointer) {
  auto* proxy = static_cast<GstChildProxyInterface*>(iface);
  proxy->get_child_by_index = child_by_index;
  proxy->get_children_count = children_count;
}

// What a sink pad takes: mono at a rate downstream takes in stereo, the rate
// of the first pad with caps once there is one. The base class would ask
// downstream for the channels too, and downstream takes two.
GstCaps* sinkCaps(GstAggregator* agg, GstPad* pad, GstCaps* filter) {
  GstCaps* caps = gst_pad_get_pad_template_caps(pad);
  gint configured = 0;
  GST_OBJECT_LOCK(agg);
  for (GList* l = GST_ELEMENT(agg)->sinkpads; l != nullptr; l = l->next) {
    const GstAudioInfo& info = GST_AUDIO_AGGREGATOR_PAD(l->data)->info;
    if (GST_AUDIO_INFO_FORMAT(&info) != GST_AUDIO_FORMAT_UNKNOWN) {
      configured = GST_AUDIO_INFO_RATE(&info);
      break;
    }
  }
  GST_OBJECT_UNLOCK(agg);
  if (configured > 0) {
    caps = gst_caps_make_writable(caps);
    gst_caps_set_simple(caps, "rate", G_TYPE_INT, configured, nullptr);
  }
  if (GstCaps* downstream = gst_pad_get_allowed_caps(agg->srcpad)) {
    // Downstream's rates alone.
    GstCaps* rates = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(downstream); ++i) {
      const GValue* rate = gst_structure_get_value(gst_caps_get_structure(downstream, i), "rate");
      if (rate == nullptr) continue;
      GstStructure* only_rate = gst_structure_new_empty("audio/x-raw");
      gst_structure_set_value(only_rate, "rate", rate);
      rates = gst_caps_merge_structure(rates, only_rate);
    }
    gst_caps_unref(downstream);
    GstCaps* allowed = gst_caps_intersect_full(caps, rates, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(rates);
    gst_caps_unref(caps);
    caps = allowed;
  }
  if (filter != nullptr) {
    GstCaps* filtered = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = filtered;
  }
  return caps;
}

gboolean sink_query(GstAggregator* agg, GstAggregatorPad* pad, GstQuery* query) {
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
      GstCaps* filter = nullptr;
      gst_query_parse_caps(query, &filter);
      GstCaps* caps = sinkCaps(agg, GST_PAD(pad), filter);
      gst_query_set_caps_result(query, caps);
      gst_caps_unref(caps);
      return TRUE;
    }
    case GST_QUERY_ACCEPT_CAPS: {
      GstCaps* caps = nullptr;
      gst_query_parse_accept_caps(query, &caps);
      GstCaps* allowed = sinkCaps(agg, GST_PAD(pad), nullptr);
      gst_query_set_accept_caps_result(query, gst_caps_is_subset(caps, allowed));
      gst_caps_unref(allowed);
      return TRUE;
    }
    default:
      return GST_AGGREGATOR_CLASS(gst_velto_mixer_parent_class)->sink_query(agg, pad, query);
  }
}

// The rate of the first pad with caps, two channels, float, interleaved: the
// base class fixates only where its pads convert.
GstCaps* fixate_src_caps(GstAggregator* agg, GstCaps* caps) {
  gint rate = 48000;
  GST_OBJECT_LOCK(agg);
  for (GList* l = GST_ELEMENT(agg)->sinkpads; l != nullptr; l = l->next) {
    const GstAudioInfo& info = GST_AUDIO_AGGREGATOR_PAD(l->data)->info;
    if (GST_AUDIO_INFO_FORMAT(&info) != GST_AUDIO_FORMAT_UNKNOWN) {
      rate = GST_AUDIO_INFO_RATE(&info);
      break;
    }
  }
  GST_OBJECT_UNLOCK(agg);
  caps = gst_caps_make_writable(caps);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  gst_structure_fixate_field_nearest_int(s, "rate", rate);
  gst_structure_fixate_field_nearest_int(s, "channels", 2);
  gst_structure_fixate_field_string(s, "format", GST_AUDIO_NE(F32));
  gst_structure_fixate_field_string(s, "layout", "interleaved");
  return gst_caps_fixate(caps);
}

// A complete new conference at the rate, its slots sized, before the old one
// goes. Allocates: on negotiation; the talkers' input and output scratch
// grow in reserveFrames, on the first buffer and a longer one only.
gboolean negotiated_src_caps(GstAggregator* agg, GstCaps* caps) {
  GstAudioInfo info;
  if (!gst_audio_info_from_caps(&info, caps)) return FALSE;
  const auto rate_hz = static_cast<double>(GST_AUDIO_INFO_RATE(&info));
  if (!Conference::supportsRate(rate_hz)) return FALSE;
  MixerState& state = *mixer(agg)->state;
  if (state.conference == nullptr || state.conference->rateHz() != rate_hz) {
    GST_OBJECT_LOCK(agg);
    const guint talkers = state.max_talkers;
    const bool shared = state.shared_room;
    // Pads keep no talkers of a conference that goes.
    for (GList* l = GST_ELEMENT(agg)->sinkpads; l != nullptr; l = l->next) mixerPad(l->data)->state->talker = -1;
    state.released.clear();
    GST_OBJECT_UNLOCK(agg);
    try {
      auto fresh = std::make_unique<Conference>(rate_hz, static_cast<int32_t>(talkers), velto::session::BlurStage::kBuilt,
                                                shared ? Conference::Room::kShared : Conference::Room::kPerTalker);
      state.inputs.assign(talkers, std::vector<float>());
      state.in.assign(talkers, nullptr);
      state.ended.reserve(talkers);
      state.settings.reserve(talkers);
      state.conference = std::move(fresh);
    } catch (const std::exception& error) {
      GST_ELEMENT_ERROR(agg, CORE, FAILED, ("Cannot start the conference"), ("%s", error.what()));
      return FALSE;
    }
    state.heard = false;
    state.drained = false;
    const GstClockTime latency = gst_util_uint64_scale_int_round(
        static_cast<guint64>(state.conference->latencyFrames()), GST_SECOND, static_cast<gint>(rate_hz));
    GST_OBJECT_LOCK(agg);
    state.latency = latency;
    GST_OBJECT_UNLOCK(agg);
    gst_element_post_message(GST_ELEMENT(agg), gst_message_new_latency(GST_OBJECT(agg)));
  }
  return GST_AGGREGATOR_CLASS(gst_velto_mixer_parent_class)->negotiated_src_caps(agg, caps);
}

// Room for a buffer of frames in every talker's input and the output.
void reserveFrames(MixerState& state, size_t frames) {
  if (state.left.size() >= frames) return;
  for (auto& input : state.inputs) input.assign(frames, 0.0f);
  state.left.assign(frames, 0.0f);
  state.right.assign(frames, 0.0f);
}

// Every output buffer starts with silence on every talker.
GstBuffer* create_output_buffer(GstAudioAggregator* aagg, guint frames) {
  MixerState& state = *mixer(aagg)->state;
  reserveFrames(state, frames);
  for (auto& input : state.inputs) std::fill_n(input.begin(), std::min<size_t>(frames, input.size()), 0.0f);
  return GST_AUDIO_AGGREGATOR_CLASS(gst_velto_mixer_parent_class)->create_output_buffer(aagg, frames);
}

// A pad's samples for part of the output buffer, into its talker's input;
// its talker joins the conference with its first samples.
gboolean aggregate_one_buffer(GstAudioAggregator* aagg, GstAudioAggregatorPad* pad, GstBuffer* inbuf, guint in_offset,
                              GstBuffer*, guint out_offset, guint frames) {
  MixerState& state = *mixer(aagg)->state;
  if (state.conference == nullptr) return FALSE;
  GST_OBJECT_LOCK(aagg);
  gint talker = mixerPad(pad)->state->talker;
  if (talker < 0) {
    talker = state.conference->add();
    mixerPad(pad)->state->talker = talker;
    if (talker >= 0) state.heard = true;
  }
  GST_OBJECT_UNLOCK(aagg);
  if (talker < 0) return FALSE;
  std::vector<float>& input = state.inputs[static_cast<size_t>(talker)];
  if (out_offset + frames > input.size()) return FALSE;
  GstMapInfo map;
  if (!gst_buffer_map(inbuf, &map, GST_MAP_READ)) return FALSE;
  const auto* samples = reinterpret_cast<const float*>(map.data);
  const size_t available = map.size / sizeof(float);
  const size_t n = in_offset < available ? std::min<size_t>(frames, available - in_offset) : 0;
  std::copy_n(samples + in_offset, n, input.begin() + out_offset);
  gst_buffer_unmap(inbuf, &map);
  return TRUE;
}

// What the pads hold for this buffer: each talker's settings, the talkers of
// pads that ended or were released.
void collectPads(GstAggregator* agg, MixerState& state, SourceSettings& head) {
  state.settings.clear();
  GST_OBJECT_LOCK(agg);
  head = state.listener;
  // Within the room reserved for every talker: no allocation.
  state.ended.assign(state.released.begin(), state.released.end());
  state.released.clear();
  for (GList* l = GST_ELEMENT(agg)->sinkpads; l != nullptr; l = l->next) {
    GstVeltoMixerPad* pad = mixerPad(l->data);
    if (pad->state->talker < 0) continue;
    GstAggregatorPad* aggpad = GST_AGGREGATOR_PAD(pad);
    if (gst_aggregator_pad_is_eos(aggpad) && !gst_aggregator_pad_has_buffer(aggpad)) {
      state.ended.push_back(pad->state->talker);
      pad->state->talker = -1;
      continue;
    }
    GST_OBJECT_LOCK(pad);
    state.settings.emplace_back(pad->state->talker, pad->state->settings);
    GST_OBJECT_UNLOCK(pad);
  }
  GST_OBJECT_UNLOCK(agg);
}

// Renders frames through the conference into buffer, interleaved.
void render(MixerState& state, const SourceSettings& head, GstBuffer* buffer, size_t frames) {
  Conference& conference = *state.conference;
  std::fill(state.in.begin(), state.in.end(), nullptr);
  for (auto& [talker, settings] : state.settings) {
    if (!conference.isActive(talker)) continue;
    SourceSettings& s = conference.settings(talker);
    s = settings;
    velto::session::copyListenerRows(s, head);
    state.in[static_cast<size_t>(talker)] = state.inputs[static_cast<size_t>(talker)].data();
  }
  // Talkers of pads that ended this buffer still hear what it brought.
  for (const gint talker : state.ended) {
    if (conference.isActive(talker)) state.in[static_cast<size_t>(talker)] = state.inputs[static_cast<size_t>(talker)].data();
  }
  conference.process(state.in.data(), state.left.data(), state.right.data(), static_cast<int32_t>(frames));
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return;
  auto* out = reinterpret_cast<float*>(map.data);
  for (size_t i = 0; i < frames; ++i) {
    out[2 * i] = state.left[i];
    out[2 * i + 1] = state.right[i];
  }
  gst_buffer_unmap(buffer, &map);
  for (const gint talker : state.ended) conference.remove(talker);
}

GstFlowReturn finish_buffer(GstAggregator* agg, GstBuffer* buffer) {
  MixerState& state = *mixer(agg)->state;
  if (!state.pushing_tail && state.conference != nullptr) {
    const GstClockTime stream_time = gst_segment_to_stream_time(&GST_AGGREGATOR_PAD(agg->srcpad)->segment,
                                                                GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (GST_CLOCK_TIME_IS_VALID(stream_time)) gst_object_sync_values(GST_OBJECT(agg), stream_time);
    SourceSettings head;
    collectPads(agg, state, head);
    const size_t frames = gst_buffer_get_size(buffer) / (2 * sizeof(float));
    reserveFrames(state, frames);
    render(state, head, buffer, frames);
    // Silent input still has the talkers' tails to sound.
    GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_GAP);
  }
  return GST_AGGREGATOR_CLASS(gst_velto_mixer_parent_class)->finish_buffer(agg, buffer);
}

// At the end of the stream every talker leaves and the conference's delay
// and reverberation's tail go out in one more buffer, where the last one
// ended, before the end of stream itself.
void pushTails(GstAggregator* agg) {
  MixerState& state = *mixer(agg)->state;
  if (state.conference == nullptr || !state.heard || state.drained) return;
  state.drained = true;
  Conference& conference = *state.conference;
  for (int32_t t = 0; t < conference.capacity(); ++t) conference.remove(t);
  const auto frames = static_cast<size_t>(conference.ringOutFrames());
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 2 * frames * sizeof(float), nullptr);
  if (buffer == nullptr) return;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    return;
  }
  auto* out = reinterpret_cast<float*>(map.data);
  std::fill(state.in.begin(), state.in.end(), nullptr);
  const size_t chunk = std::max<size_t>(state.left.size(), 1);
  reserveFrames(state, chunk);
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(chunk, frames - done);
    conference.process(state.in.data(), state.left.data(), state.right.data(), static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) {
      out[2 * (done + i)] = state.left[i];
      out[2 * (done + i) + 1] = state.right[i];
    }
    done += n;
  }
  gst_buffer_unmap(buffer, &map);
  const gint rate = static_cast<gint>(conference.rateHz());
  GST_OBJECT_LOCK(agg);
  const GstClockTime at = GST_AGGREGATOR_PAD(agg->srcpad)->segment.position;
  GST_OBJECT_UNLOCK(agg);
  GST_BUFFER_PTS(buffer) = at;
  GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int_round(frames, GST_SECOND, rate);
  state.pushing_tail = true;
  gst_aggregator_finish_buffer(agg, buffer);
  state.pushing_tail = false;
}

GstFlowReturn aggregate(GstAggregator* agg, gboolean timeout) {
  const GstFlowReturn result = GST_AGGREGATOR_CLASS(gst_velto_mixer_parent_class)->aggregate(agg, timeout);
  if (result == GST_FLOW_EOS) pushTails(agg);
  return result;
}

// Upstream's latency, the base class's (a buffer's duration), and the
// conference's: the direct path comes out that long after its input.
gboolean src_query(GstAggregator* agg, GstQuery* query) {
  const gboolean answered = GST_AGGREGATOR_CLASS(gst_velto_mixer_parent_class)->src_query(agg, query);
  if (!answered || GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return answered;
  GST_OBJECT_LOCK(agg);
  const GstClockTime ours = mixer(agg)->state->latency;
  GST_OBJECT_UNLOCK(agg);
  velto::gst::addLatency(query, ours);
  return TRUE;
}

gboolean start(GstAggregator* agg) {
  MixerState& state = *mixer(agg)->state;
  GST_OBJECT_LOCK(agg);
  state.released.clear();
  state.released.reserve(state.max_talkers);
  GST_OBJECT_UNLOCK(agg);
  state.drained = false;
  return GST_AGGREGATOR_CLASS(gst_velto_mixer_parent_class)->start(agg);
}

gboolean stop(GstAggregator* agg) {
  MixerState& state = *mixer(agg)->state;
  state.conference.reset();
  GST_OBJECT_LOCK(agg);
  state.latency = GST_CLOCK_TIME_NONE;
  for (GList* l = GST_ELEMENT(agg)->sinkpads; l != nullptr; l = l->next) mixerPad(l->data)->state->talker = -1;
  state.released.clear();
  GST_OBJECT_UNLOCK(agg);
  return GST_AGGREGATOR_CLASS(gst_velto_mixer_parent_class)->stop(agg);
}

// A flushing seek: what the talkers held is dropped, as flushing means; the
// next buffers start a new conference at the same rate.
GstFlowReturn flush(GstAggregator* agg) {
  MixerState& state = *mixer(agg)->state;
  if (state.conference != nullptr) {
    const double rate = state.conference->rateHz();
    GST_OBJECT_LOCK(agg);
    const guint talkers = state.max_talkers;
    const bool shared = state.shared_room;
    for (GList* l = GST_ELEMENT(agg)->sinkpads; l != nullptr; l = l->next) mixerPad(l->data)->state->talker = -1;
    state.released.clear();
    GST_OBJECT_UNLOCK(agg);
    try {
      state.conference = std::make_unique<Conference>(rate, static_cast<int32_t>(talkers), velto::session::BlurStage::kBuilt,
                                                      shared ? Conference::Room::kShared : Conference::Room::kPerTalker);
    } catch (const std::exception&) {
      state.conference.reset();
    }
    state.heard = false;
    state.drained = false;
  }
  return GST_AGGREGATOR_CLASS(gst_velto_mixer_parent_class)->flush(agg);
}

void finalize(GObject* object) {
  delete mixer(object)->state;
  G_OBJECT_CLASS(gst_velto_mixer_parent_class)->finalize(object);
}

void gst_velto_mixer_class_init(GstVeltoMixerClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  velto::gst::installControls(object_class, listenerControlOf, kControllable);
  g_object_class_install_property(
      object_class, kMaxTalkers,
      g_param_spec_uint("max-talkers", "Most talkers",
                        "Talkers the conference has room for: sink pads beyond them are refused", 1, kMostTalkers,
                        kDefaultMaxTalkers, kBeforePlaying));
  g_object_class_install_property(
      object_class, kSharedRoom,
      g_param_spec_boolean("shared-room", "Shared room",
                           "One reverberation for every talker, added after their compressors (one convolution per "
                           "mix), instead of each talker's own",
                           FALSE, kBeforePlaying));

  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template_with_gtype(element_class, &sink_template, gst_velto_mixer_pad_get_type());
  gst_element_class_add_static_pad_template_with_gtype(element_class, &src_template, GST_TYPE_AUDIO_AGGREGATOR_PAD);
  gst_element_class_set_static_metadata(
      element_class, "Velto spatial conference", "Generic/Audio",
      "Mixes mono talkers, one per request pad, into binaural stereo for one listener: each talker's direction, "
      "distance, spectral mask, reverberation, blur and air absorption as its pad's properties (MIT licence, see "
      "LICENSE; third-party terms in THIRD_PARTY.md)",
      "the Velto spatial audio authors");
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;

  GstAggregatorClass* aggregator_class = GST_AGGREGATOR_CLASS(klass);
  aggregator_class->create_new_pad = create_new_pad;
  aggregator_class->fixate_src_caps = fixate_src_caps;
  aggregator_class->negotiated_src_caps = negotiated_src_caps;
  aggregator_class->finish_buffer = finish_buffer;
  aggregator_class->aggregate = aggregate;
  aggregator_class->src_query = src_query;
  aggregator_class->sink_query = sink_query;
  aggregator_class->start = start;
  aggregator_class->stop = stop;
  aggregator_class->flush = flush;

  GstAudioAggregatorClass* audio_class = GST_AUDIO_AGGREGATOR_CLASS(klass);
  audio_class->create_output_buffer = create_output_buffer;
  audio_class->aggregate_one_buffer = aggregate_one_buffer;
}

void gst_velto_mixer_init(GstVeltoMixer* element) {
  element->state = new (std::nothrow) MixerState();
  if (element->state == nullptr) g_error("veltomixer: out of memory");
}

}  // namespace

gboolean velto_mixer_register(GstPlugin* plugin) {
  return gst_element_register(plugin, "veltomixer", GST_RANK_NONE, gst_velto_mixer_get_type());
}
