// A JACK client that plays a talker into another client's input port and
// captures its two output ports for a while, then prints what it heard:
//   frames=N nonfinite=N peak_left=X peak_right=X rms_left=X rms_right=X xruns=N
// and exits 0 when frames were captured, all of them finite and not all silent.
// Usage: velto_jack_probe SECONDS SOURCE_PORT LEFT_PORT RIGHT_PORT [EARS_FILE]
// (the other client's ports, e.g. "velto:in" "velto:out_left" "velto:out_right");
// with EARS_FILE, the captured ears go there too, as interleaved 32-bit floats
// (left, right) in the machine's byte order.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Probe {
  jack_port_t* talker = nullptr;
  jack_port_t* left = nullptr;
  jack_port_t* right = nullptr;
  uint32_t phase = 0;
  uint32_t noise = 12345;
  // Written by the process thread, read once it has been deactivated.
  std::atomic<int64_t> frames{0};
  int64_t nonfinite = 0;
  double peak[2] = {0.0, 0.0};
  double energy[2] = {0.0, 0.0};
  std::atomic<int> xruns{0};
  // The ears as captured, room for the whole run made before it starts.
  std::vector<float> ears;
  std::atomic<std::size_t> ears_used{0};
};

int process(jack_nframes_t n, void* arg) {
  auto* p = static_cast<Probe*>(arg);
  auto* out = static_cast<float*>(jack_port_get_buffer(p->talker, n));
  // A 4 Hz syllable rhythm on noise, peaking near 0.3: a talker at speaking level.
  for (jack_nframes_t i = 0; i < n; ++i) {
    p->noise = p->noise * 1664525u + 1013904223u;
    const float white = static_cast<float>(static_cast<int32_t>(p->noise)) / 2147483648.0f;
    const float envelope = 0.55f + 0.45f * std::sin(6.2831853f * 4.0f * static_cast<float>(p->phase++) / 48000.0f);
    out[i] = 0.3f * envelope * white;
  }
  const float* ears[2] = {static_cast<const float*>(jack_port_get_buffer(p->left, n)),
                          static_cast<const float*>(jack_port_get_buffer(p->right, n))};
  for (int e = 0; e < 2; ++e) {
    for (jack_nframes_t i = 0; i < n; ++i) {
      const double v = ears[e][i];
      if (!std::isfinite(v)) {
        ++p->nonfinite;
        continue;
      }
      p->peak[e] = std::fmax(p->peak[e], std::fabs(v));
      p->energy[e] += v * v;
    }
  }
  std::size_t used = p->ears_used;
  for (jack_nframes_t i = 0; i < n && used + 2 <= p->ears.size(); ++i) {
    p->ears[used++] = ears[0][i];
    p->ears[used++] = ears[1][i];
  }
  p->ears_used = used;
  p->frames += n;
  return 0;
}

int xrun(void* arg) {
  ++static_cast<Probe*>(arg)->xruns;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s SECONDS SOURCE_PORT LEFT_PORT RIGHT_PORT [EARS_FILE]\n", argv[0]);
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  jack_status_t status{};
  jack_client_t* client = jack_client_open("velto-probe", JackNoStartServer, &status);
  if (client == nullptr) {
    std::fprintf(stderr, "velto-probe: no JACK server (status 0x%x)\n", static_cast<unsigned>(status));
    return 2;
  }
  Probe probe;
  if (argc == 6) probe.ears.resize(static_cast<std::size_t>((seconds + 1.0) * jack_get_sample_rate(client)) * 2);
  probe.talker = jack_port_register(client, "talker", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  probe.left = jack_port_register(client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  probe.right = jack_port_register(client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client, process, &probe);
  jack_set_xrun_callback(client, xrun, &probe);
  if (jack_activate(client) != 0) {
    std::fprintf(stderr, "velto-probe: cannot activate\n");
    return 2;
  }
  const char* own = jack_get_client_name(client);
  char talker[256], left[256], right[256];
  std::snprintf(talker, sizeof talker, "%s:talker", own);
  std::snprintf(left, sizeof left, "%s:left", own);
  std::snprintf(right, sizeof right, "%s:right", own);
  if (jack_connect(client, talker, argv[2]) != 0 || jack_connect(client, argv[3], left) != 0 ||
      jack_connect(client, argv[4], right) != 0) {
    std::fprintf(stderr, "velto-probe: cannot connect to %s, %s, %s\n", argv[2], argv[3], argv[4]);
    jack_client_close(client);
    return 2;
  }
  // Counted from half a second after the connection on: the graph's first
  // cycles fault in every client's pages, the plug-in's and this one's.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  probe.frames = 0;
  probe.xruns = 0;
  probe.ears_used = 0;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  jack_deactivate(client);
  const int64_t frames = probe.frames;
  const double rms_left = frames > 0 ? std::sqrt(probe.energy[0] / static_cast<double>(frames)) : 0.0;
  const double rms_right = frames > 0 ? std::sqrt(probe.energy[1] / static_cast<double>(frames)) : 0.0;
  std::printf("frames=%lld nonfinite=%lld peak_left=%.4f peak_right=%.4f rms_left=%.4f rms_right=%.4f xruns=%d\n",
              static_cast<long long>(frames), static_cast<long long>(probe.nonfinite), probe.peak[0], probe.peak[1],
              rms_left, rms_right, probe.xruns.load());
  jack_client_close(client);
  if (argc == 6) {
    std::FILE* file = std::fopen(argv[5], "wb");
    const std::size_t used = probe.ears_used;
    const bool written = file != nullptr && std::fwrite(probe.ears.data(), sizeof(float), used, file) == used;
    if (file == nullptr || std::fclose(file) != 0 || !written) {
      std::fprintf(stderr, "velto-probe: cannot write %s\n", argv[5]);
      return 2;
    }
  }
  const bool ok = frames > 0 && probe.nonfinite == 0 && probe.peak[0] > 0.0 && probe.peak[1] > 0.0;
  return ok ? 0 : 1;
}
