// A lilv host whose plug-in instance is owned by a global built before the
// plug-in was loaded: its destructor frees the instance after the plug-in
// library's own at-exit handlers have run. It must end with status 0 and a
// silent standard error. LV2_PATH names the bundle's folder.
#include <lilv/lilv.h>

#include <array>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBlock = 480;
constexpr unsigned kControlPorts = 9;  // 3 azimuth .. 11 listener_yaw
constexpr unsigned kLatencyPort = 12;

struct LateInstance {
  LilvWorld* world = nullptr;
  LilvInstance* instance = nullptr;
  ~LateInstance() {
    if (instance != nullptr) {
      lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
    }
    if (world != nullptr) lilv_world_free(world);
  }
};

LateInstance g_late;  // built before main, destroyed after everything main's calls registered
std::vector<float> g_in(kBlock), g_left(kBlock), g_right(kBlock);
std::array<float, kControlPorts> g_controls = {90.0f, 0.0f, 2.0f, 180.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f};
float g_latency = 0.0f;

}  // namespace

int main() {
  g_late.world = lilv_world_new();
  lilv_world_load_all(g_late.world);
  LilvNode* uri = lilv_new_uri(g_late.world, "urn:velto:lv2:spatial");
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(g_late.world), uri);
  lilv_node_free(uri);
  if (plugin == nullptr) {
    std::fprintf(stderr, "the plug-in is not on LV2_PATH\n");
    return 1;
  }
  g_late.instance = lilv_plugin_instantiate(plugin, 48000.0, nullptr);
  if (g_late.instance == nullptr) {
    std::fprintf(stderr, "the plug-in did not instantiate\n");
    return 1;
  }
  lilv_instance_connect_port(g_late.instance, 0, g_in.data());
  lilv_instance_connect_port(g_late.instance, 1, g_left.data());
  lilv_instance_connect_port(g_late.instance, 2, g_right.data());
  for (unsigned i = 0; i < kControlPorts; ++i) lilv_instance_connect_port(g_late.instance, 3 + i, &g_controls[i]);
  lilv_instance_connect_port(g_late.instance, kLatencyPort, &g_latency);
  lilv_instance_activate(g_late.instance);
  for (int b = 0; b < 20; ++b) {
    for (int i = 0; i < kBlock; ++i) g_in[i] = ((b * kBlock + i) % 97) / 97.0f - 0.5f;
    lilv_instance_run(g_late.instance, kBlock);
  }
  return 0;
}
