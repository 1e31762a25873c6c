// A host at the edges of the process: an instance whose owner is a global
// built before the module was loaded, so that its destructor, which
// destroys the instance, runs after the module's own at-exit handlers; and
// an instance still processing with the reverb on (the largest shared
// table) on another thread while exit() runs. Either must end with status 0
// and nothing on standard error (a double free, a sanitizer's report).
//   late_global_host destroy-late|process-during-exit MODULE
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "velto/spatial_audio.h"

namespace {

struct LateOwner {
  VeltoModule module{};
  VeltoInstance* source = nullptr;
  ~LateOwner() {
    if (source != nullptr && velto_destroy(module.callback, source) != VELTO_OK) std::_Exit(3);
  }
};

LateOwner g_owner;  // built before main, destroyed after everything main's calls registered
std::atomic<long> g_blocks{0};

bool renderBlocks(VeltoInstance* source, long count) {
  std::vector<float> in(VELTO_BLOCK_FRAMES), left(VELTO_BLOCK_FRAMES), right(VELTO_BLOCK_FRAMES);
  for (long b = 0; count < 0 || b < count; ++b) {
    for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) in[i] = ((b * VELTO_BLOCK_FRAMES + i) % 97) / 97.0f - 0.5f;
    if (velto_process(g_owner.module.callback, source, in.data(), left.data(), right.data()) != VELTO_OK) return false;
    g_blocks.fetch_add(1, std::memory_order_relaxed);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: late_global_host destroy-late|process-during-exit MODULE\n");
    return 2;
  }
  if (velto_module_open(&g_owner.module, argv[2]) != VELTO_OK) {
    std::fprintf(stderr, "%s\n", g_owner.module.error);
    return 1;
  }
  VeltoInstance* source = nullptr;
  if (velto_create(g_owner.module.callback, &source) != VELTO_OK ||
      velto_set_flag(g_owner.module.callback, source, VELTO_FLAG_REVERB, 1) != VELTO_OK ||
      velto_set_position(g_owner.module.callback, source, 90.0f, 0.0f) != VELTO_OK) {
    std::fprintf(stderr, "create failed\n");
    return 1;
  }
  if (std::strcmp(argv[1], "destroy-late") == 0) {
    g_owner.source = source;
    return renderBlocks(source, 20) ? 0 : 1;
  }
  if (std::strcmp(argv[1], "process-during-exit") == 0) {
    // Never joined: exit() runs the at-exit handlers while it renders.
    std::thread([source] { renderBlocks(source, -1); }).detach();
    while (g_blocks.load(std::memory_order_relaxed) < 50) std::this_thread::yield();
    std::exit(0);
  }
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
