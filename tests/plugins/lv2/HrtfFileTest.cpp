// The HRTF file parameter through lilv, as a host drives it: the bundle
// from the build tree, patch:Set on the control port, the host's worker
// (run between two runs, as a host's worker thread and its response queue
// deliver), the notify port read after each run, and the state saved with
// lilv_state_new_from_instance and lilv_state_save and restored into a
// fresh instance with lilv_state_new_from_file and lilv_state_restore. On
// the SOFA sets the tests make (support/make_sofa_sets.py).
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/log/log.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Ports.h"
#include "data/hrir/SofaSet.h"
#include "session/Controls.h"
#include "support/ExpectCues.h"
#include "support/InterauralCues.h"
#include "support/Signals.h"

namespace velto::lv2::test {
namespace {

namespace fs = std::filesystem;

std::string setPath(const std::string& name) {
  const char* folder = std::getenv("VELTO_SOFA_SETS");
  return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("velto-lv2-hrtf-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir / name;
}

// The URIDs every host of the process shares, as a host's map does.
class UridMap {
 public:
  LV2_URID map(const char* uri) {
    for (size_t i = 0; i < uris_.size(); ++i)
      if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
  }
  const char* unmap(LV2_URID urid) const { return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr; }

  LV2_URID_Map map_feature{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); }};
  LV2_URID_Unmap unmap_feature{this, [](LV2_URID_Unmap_Handle h, LV2_URID u) { return static_cast<UridMap*>(h)->unmap(u); }};

 private:
  std::vector<std::string> uris_;
};

UridMap& urids() {
  static UridMap map;
  return map;
}

LilvWorld* world() {
  static LilvWorld* w = [] {
    LilvWorld* created = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(created, nullptr, VELTO_TEST_LV2_BUNDLE "/");
    lilv_world_load_bundle(created, bundle);
    lilv_node_free(bundle);
    return created;
  }();
  return w;
}

// An atom sequence buffer, 8-byte aligned as LV2 asks.
struct AtomBuffer {
  explicit AtomBuffer(size_t bytes) : words(bytes / 8) {}
  LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
  uint32_t bytes() const { return static_cast<uint32_t>(words.size() * 8); }
  std::vector<uint64_t> words;
};

// One instance of a plug-in in a host of its own: features, worker, log,
// control ports and the two atom ports.
class Host {
 public:
  // Without offer_worker, a host that has no worker to offer.
  Host(const char* plugin_uri, Input input, bool offer_worker = true) : input_(input), offer_worker_(offer_worker) {
    LilvNode* uri = lilv_new_uri(world(), plugin_uri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world()), uri);
    lilv_node_free(uri);
    if (plugin_ == nullptr) return;
    log_.handle = this;
    log_.printf = logPrintf;
    log_.vprintf = [](LV2_Log_Handle h, LV2_URID, const char* format, va_list args) { return logText(h, format, args); };
    schedule_.handle = this;
    schedule_.schedule_work = [](LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
      auto* host = static_cast<Host*>(h);
      host->requests_.emplace_back(static_cast<const char*>(data), static_cast<const char*>(data) + size);
      return LV2_WORKER_SUCCESS;
    };
    instance_ = lilv_plugin_instantiate(plugin_, 48000.0, features());
    if (instance_ == nullptr) return;
    worker_ = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    for (const session::Control& c : session::kControls)
      if (c.lv2_symbol != nullptr) controls_[c.lv2_port] = c.default_value;
    for (uint32_t p = kPortAzimuth; p < kPortCount; ++p) lilv_instance_connect_port(instance_, p, &controls_[p]);
    lilv_instance_connect_port(instance_, kPortLatency, &controls_[kPortLatency]);
    lilv_instance_connect_port(instance_, patchInPort(input_), control_.sequence());
    lilv_instance_connect_port(instance_, patchOutPort(input_), notify_.sequence());
    lilv_instance_activate(instance_);
    clearControl();
  }
  ~Host() {
    if (instance_ == nullptr) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool valid() const { return instance_ != nullptr && worker_ != nullptr; }
  float& control(uint32_t port) { return controls_[port]; }
  const std::string& log() const { return log_text_; }
  // The paths the notify port reported, one per patch:Set.
  const std::vector<std::string>& notified() const { return notified_; }

  // A patch:Set of the HRTF file for the next run.
  void setFile(const std::string& path) {
    sendPatch(LV2_PATCH__Set, [&](LV2_Atom_Forge& forge) {
      lv2_atom_forge_key(&forge, urid(LV2_PATCH__property));
      lv2_atom_forge_urid(&forge, urid(kHrtfPropertyUri));
      lv2_atom_forge_key(&forge, urid(LV2_PATCH__value));
      lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size()));
    });
  }

  // A patch:Get of every parameter for the next run.
  void getParameters() {
    sendPatch(LV2_PATCH__Get, [](LV2_Atom_Forge&) {});
  }

  // The control port's sequence for the next run: one patch object of
  // type, its body written by body.
  template <typename Body>
  void sendPatch(const char* type, Body body) {
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &urids().map_feature);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(control_.sequence()), control_.bytes());
    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, urid(type));
    body(forge);
    lv2_atom_forge_pop(&forge, &object);
    lv2_atom_forge_pop(&forge, &sequence);
  }

  // The talker's input in calls of `call` frames; after each run the
  // worker does what was scheduled and its responses go back, as a host's
  // worker thread and its queue would have them by the next cycle.
  velto::test::Stereo render(const std::vector<float>& in, uint32_t call) {
    velto::test::Stereo out(in.size());
    for (size_t done = 0; done < in.size();) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(call, in.size() - done));
      lilv_instance_connect_port(instance_, kPortInput, const_cast<float*>(in.data() + done));
      if (input_ == Input::kStereo) lilv_instance_connect_port(instance_, kPortInputRight, const_cast<float*>(in.data() + done));
      lilv_instance_connect_port(instance_, kPortLeft, out.left.data() + done);
      lilv_instance_connect_port(instance_, kPortRight, out.right.data() + done);
      notify_.sequence()->atom.size = notify_.bytes() - sizeof(LV2_Atom);
      notify_.sequence()->atom.type = urid(LV2_ATOM__Chunk);
      lilv_instance_run(instance_, n);
      clearControl();
      readNotify();
      runWorker();
      done += n;
    }
    return out;
  }

  // The state as lilv makes it from the instance, saved in dir/state.ttl.
  void save(const fs::path& dir) {
    LilvState* state = lilv_state_new_from_instance(plugin_, instance_, &urids().map_feature, nullptr, dir.c_str(),
                                                    dir.c_str(), dir.c_str(), portValue, this, 0, features());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(lilv_state_save(world(), &urids().map_feature, &urids().unmap_feature, state, nullptr, dir.c_str(),
                              "state.ttl"),
              0);
    lilv_state_free(state);
  }
  void restore(const fs::path& file) {
    LilvState* state = lilv_state_new_from_file(world(), &urids().map_feature, nullptr, file.c_str());
    ASSERT_NE(state, nullptr);
    lilv_state_restore(state, instance_, setPortValue, this, 0, features());
    lilv_state_free(state);
  }

 private:
  static LV2_URID urid(const char* uri) { return urids().map(uri); }

  static int logPrintf(LV2_Log_Handle h, LV2_URID, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = logText(h, format, args);
    va_end(args);
    return n;
  }
  static int logText(LV2_Log_Handle h, const char* format, va_list args) {
    char text[4096];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    static_cast<Host*>(h)->log_text_ += text;
    return n;
  }

  static const void* portValue(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
    auto* host = static_cast<Host*>(user);
    for (const session::Control& c : session::kControls) {
      if (c.lv2_symbol == nullptr || std::strcmp(c.lv2_symbol, symbol) != 0) continue;
      *size = sizeof(float);
      *type = urid(LV2_ATOM__Float);
      return &host->controls_[c.lv2_port];
    }
    *size = 0;
    *type = 0;
    return nullptr;
  }
  static void setPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
    auto* host = static_cast<Host*>(user);
    if (size != sizeof(float) || type != urid(LV2_ATOM__Float)) return;
    for (const session::Control& c : session::kControls)
      if (c.lv2_symbol != nullptr && std::strcmp(c.lv2_symbol, symbol) == 0)
        std::memcpy(&host->controls_[c.lv2_port], value, sizeof(float));
  }

  const LV2_Feature* const* features() {
    features_[0] = {LV2_URID__map, &urids().map_feature};
    features_[1] = {LV2_URID__unmap, &urids().unmap_feature};
    features_[2] = {LV2_LOG__log, &log_};
    features_[3] = {LV2_WORKER__schedule, &schedule_};
    const int count = offer_worker_ ? 4 : 3;
    for (int i = 0; i < count; ++i) feature_list_[i] = &features_[i];
    feature_list_[count] = nullptr;
    return feature_list_;
  }

  void clearControl() {
    LV2_Atom_Sequence* s = control_.sequence();
    s->atom.size = sizeof(LV2_Atom_Sequence_Body);
    s->atom.type = urid(LV2_ATOM__Sequence);
    s->body.unit = 0;
    s->body.pad = 0;
  }

  void readNotify() {
    const LV2_Atom_Sequence* s = notify_.sequence();
    if (s->atom.type != urid(LV2_ATOM__Sequence)) return;
    LV2_ATOM_SEQUENCE_FOREACH(s, event) {
      if (event->body.type != urid(LV2_ATOM__Object)) continue;
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
      if (object->body.otype != urid(LV2_PATCH__Set)) continue;
      const LV2_Atom* value = nullptr;
      lv2_atom_object_get(object, urid(LV2_PATCH__value), &value, 0);
      if (value != nullptr && value->type == urid(LV2_ATOM__Path))
        notified_.emplace_back(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
    }
  }

  void runWorker() {
    std::vector<std::vector<char>> requests;
    requests.swap(requests_);
    for (const std::vector<char>& r : requests) {
      worker_->work(lilv_instance_get_handle(instance_),
                    [](LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
                      auto* host = static_cast<Host*>(h);
                      host->responses_.emplace_back(static_cast<const char*>(data), static_cast<const char*>(data) + size);
                      return LV2_WORKER_SUCCESS;
                    },
                    this, static_cast<uint32_t>(r.size()), r.data());
    }
    std::vector<std::vector<char>> responses;
    responses.swap(responses_);
    for (const std::vector<char>& r : responses)
      worker_->work_response(lilv_instance_get_handle(instance_), static_cast<uint32_t>(r.size()), r.data());
  }

  Input input_;
  bool offer_worker_;
  const LilvPlugin* plugin_ = nullptr;
  LilvInstance* instance_ = nullptr;
  const LV2_Worker_Interface* worker_ = nullptr;
  LV2_Log_Log log_{};
  LV2_Worker_Schedule schedule_{};
  LV2_Feature features_[4]{};
  const LV2_Feature* feature_list_[5]{};
  float controls_[kPortCount + 1] = {};
  AtomBuffer control_{8192};
  AtomBuffer notify_{8192};
  std::vector<std::vector<char>> requests_, responses_;
  std::string log_text_;
  std::vector<std::string> notified_;
};

struct Variant {
  const char* uri;
  Input input;
};
constexpr Variant kVariants[] = {{kPluginUri, Input::kMono}, {kStereoPluginUri, Input::kStereo}};

// Noise from 90 degrees through a plug-in given the spherical head by
// patch:Set before its first engine block comes out with the model's delay
// (37 samples) to within a sample and its octave level differences to
// within 1 dB, measured on the model's own responses the same way; the
// notify port reports the file. The state lilv saves holds the file, and a
// fresh instance restored from it renders the same bits. A bad file set
// afterwards is refused with the builder's message in the host's log, and
// the set in use plays on: the same bits as without it; the notify port
// names it after the refusal and on patch:Get.
TEST(HrtfFile, ThroughLilvASetFileRendersTheSphericalHeadAndItsSavedStateRendersTheSame) {
  const std::string sphere = setPath("sphere-44k1.sofa"), bad = setPath("three-receivers.sofa");
  const data::hrir::SofaSet sofa(sphere);
  const int m = sofa.nearest(90.0, 0.0, 1.0);
  const velto::test::InterauralCues model = velto::test::interauralCues(sofa.left(m), sofa.right(m), sofa.length());
  ASSERT_NEAR(model.delay_samples, 37.0, 1.0);
  const std::vector<float> first = velto::test::noise(2 * 48000, 3, 0.1f), more = velto::test::noise(48000, 4, 0.1f);
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.uri);
    Host set_by_patch(variant.uri, variant.input);
    ASSERT_TRUE(set_by_patch.valid());
    set_by_patch.control(kPortAzimuth) = 90.0f;
    set_by_patch.setFile(sphere);
    // A first call shorter than an engine block: the set is in before the
    // engine renders its first block.
    set_by_patch.render(std::vector<float>(first.begin(), first.begin() + 64), 64);
    const velto::test::Stereo heard = set_by_patch.render(std::vector<float>(first.begin() + 64, first.end()), 256);
    EXPECT_EQ(set_by_patch.log(), "");
    ASSERT_EQ(set_by_patch.notified(), std::vector<std::string>{sphere});

    const size_t from = 24000;
    const velto::test::InterauralCues rendered =
        velto::test::interauralCues(heard.left.data() + from, heard.right.data() + from, heard.left.size() - from);
    velto::test::expectCuesNear(rendered, model, "lilv at 90");

    const fs::path dir = scratch(variant.input == Input::kMono ? "state-mono" : "state-stereo");
    fs::remove_all(dir);
    fs::create_directories(dir);
    set_by_patch.save(dir);
    std::ifstream saved(dir / "state.ttl");
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_NE(text.str().find(kHrtfPropertyUri), std::string::npos) << text.str();

    Host restored(variant.uri, variant.input);
    ASSERT_TRUE(restored.valid());
    restored.restore(dir / "state.ttl");
    EXPECT_EQ(restored.control(kPortAzimuth), 90.0f);
    EXPECT_EQ(restored.log(), "");
    const velto::test::Stereo a = restored.render(std::vector<float>(first.begin(), first.begin() + 64), 64);
    const velto::test::Stereo b = restored.render(std::vector<float>(first.begin() + 64, first.end()), 256);
    EXPECT_EQ(b.left, heard.left);
    EXPECT_EQ(b.right, heard.right);
    ASSERT_EQ(restored.notified().size(), 1u);
    EXPECT_EQ(fs::canonical(restored.notified()[0]), fs::canonical(sphere));

    restored.setFile(bad);
    const velto::test::Stereo refused = restored.render(more, 256);
    const velto::test::Stereo kept = set_by_patch.render(more, 256);
    EXPECT_NE(restored.log().find(bad + ": has 3 receivers, not 2 (the left and the right ear)"), std::string::npos)
        << restored.log();
    EXPECT_NE(restored.log().find("velto-spatial: cannot use the HRTF file " + bad + "; "), std::string::npos)
        << restored.log();
    EXPECT_NE(restored.log().find(" stays in use"), std::string::npos) << restored.log();
    EXPECT_EQ(refused.left, kept.left);
    EXPECT_EQ(refused.right, kept.right);
    // The refusal is answered with the file still in use, and so is a patch:Get.
    restored.getParameters();
    restored.render(std::vector<float>(256, 0.0f), 256);
    ASSERT_EQ(restored.notified().size(), 3u);
    EXPECT_EQ(restored.notified()[1], restored.notified()[0]);
    EXPECT_EQ(restored.notified()[2], restored.notified()[0]);
  }
  fs::remove_all(scratch("").parent_path());
}

// A saved state as a host's session keeps it: the talker at 90 degrees on
// the given HRTF file.
void writeState(const fs::path& dir, const std::string& file) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "state.ttl") << "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                      "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                      "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                      "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                      "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <"
                                   << kPluginUri
                                   << "> ;\n\tlv2:port [ lv2:symbol \"azimuth\" ; pset:value 90.0 ] ;\n"
                                      "\tstate:state [ <"
                                   << kHrtfPropertyUri << "> \"" << file << "\"^^atom:Path ] .\n";
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A host without a worker is told that a file cannot be set while it
// runs, and the built-in set stays; a saved state still gives it the file,
// made in restore (no audio thread there).
TEST(HrtfFile, WithoutAWorkerAPatchSetIsRefusedAndAStateStillRestoresTheFile) {
  const std::string sphere = setPath("sphere-44k1.sofa");
  Host host(kPluginUri, Input::kMono, false);
  ASSERT_TRUE(host.valid());
  host.setFile(sphere);
  host.render(std::vector<float>(512, 0.0f), 256);
  EXPECT_NE(host.log().find("velto-spatial: cannot use the HRTF file " + sphere +
                            ": the host offers no worker (" LV2_WORKER__schedule ") to read it with; a file comes "
                            "from a saved state only"),
            std::string::npos)
      << host.log();
  ASSERT_EQ(host.notified(), std::vector<std::string>{""});
  const fs::path state = scratch("state-without-worker");
  writeState(state, sphere);
  host.restore(state / "state.ttl");
  host.render(std::vector<float>(256, 0.0f), 256);
  EXPECT_EQ(host.control(kPortAzimuth), 90.0f);
  ASSERT_EQ(host.notified().size(), 2u);
  EXPECT_EQ(host.notified()[1], sphere);
  fs::remove_all(scratch("").parent_path());
}

#if defined(VELTO_TEST_JALV_SCRIPT)
// jalv on JACK's dummy driver, started from a saved state (jalv -l) that
// names the spherical head: the probe's talker comes out with the model's
// delay and octave level differences, within a sample and 1 dB, as in
// lilv above. From a state naming a bad file jalv runs on, the builder's
// message in its log.
TEST(HrtfFile, JalvStartedFromASavedStateRendersTheSphericalHead) {
  const std::string sphere = setPath("sphere-44k1.sofa"), bad = setPath("three-receivers.sofa");
  const data::hrir::SofaSet sofa(sphere);
  const int m = sofa.nearest(90.0, 0.0, 1.0);
  const velto::test::InterauralCues model = velto::test::interauralCues(sofa.left(m), sofa.right(m), sofa.length());
  const fs::path state = scratch("jalv-state"), ears = scratch("jalv-ears.f32"), log = scratch("jalv.log");
  const auto jalv = [&](const std::string& file) {
    writeState(state, file);
    const std::string command = std::string("bash '") + VELTO_TEST_JALV_SCRIPT + "' '" + VELTO_TEST_JALV_PROBE + "' '" +
                                VELTO_TEST_LV2_PATH + "' '" + state.string() + "' '" + ears.string() + "' '" +
                                log.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command << "\n" << readText(log);
    return readText(log);
  };

  const std::string heard_log = jalv(sphere);
  EXPECT_EQ(heard_log.find("velto-spatial"), std::string::npos) << heard_log;
  std::ifstream in(ears, std::ios::binary);
  std::vector<float> samples(fs::file_size(ears) / sizeof(float));
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  // From half a second on (the delay, and the probe's own start).
  const size_t from = 24000;
  ASSERT_GT(samples.size() / 2, from + 48000) << heard_log;
  std::vector<float> left, right;
  for (size_t i = from; i < samples.size() / 2; ++i) {
    left.push_back(samples[2 * i]);
    right.push_back(samples[2 * i + 1]);
  }
  const velto::test::InterauralCues rendered = velto::test::interauralCues(left.data(), right.data(), left.size());
  velto::test::expectCuesNear(rendered, model, "jalv at 90");

  const std::string refused_log = jalv(bad);
  EXPECT_NE(refused_log.find("velto-spatial: cannot use the HRTF file " + bad +
                             "; the built-in set stays in use: " + bad +
                             ": has 3 receivers, not 2 (the left and the right ear)"),
            std::string::npos)
      << refused_log;
  fs::remove_all(scratch("").parent_path());
}
#endif

}  // namespace
}  // namespace velto::lv2::test
