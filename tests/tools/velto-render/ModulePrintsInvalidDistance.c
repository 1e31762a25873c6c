/* Preloaded into velto-render to stand for the module printing one of its
 * messages on standard output. The module's own stages print "[%s]Invalid
 * distance value = %f" (no line end) for a distance below 0.5 m, but the
 * engine clamps distances to 1 m before they reach them, so no scene makes
 * the module print. This wraps the callback the host finds and prints that
 * message, in the same process and through the same printf, for every
 * distance command below 0.5 m, then passes the command on unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

#include "velto/core.h"
#include "velto/spatial_audio_extension.h"

static TrelModuleCallback module_callback;

static int32_t printingCallback(void* context, void* command) {
  const ModuleCommand* c = (const ModuleCommand*)command;
  if (c != NULL && c->op == VELTO_OP_SET_DISTANCE && c->param0 != NULL) {
    const float distance = *(const float*)c->param0;
    if (distance < 0.5f) {
      printf("[%s]Invalid distance value = %f", "VeltoRTC::AnechoicStereo::setDistance", (double)distance);
    }
  }
  return module_callback(context, command);
}

__attribute__((visibility("default"))) TrelModuleCallback trel_module_find(const char* name) {
  typedef TrelModuleCallback (*FindFunction)(const char*);
  const FindFunction real = (FindFunction)dlsym(RTLD_NEXT, "trel_module_find");
  module_callback = real(name);
  return module_callback != NULL ? printingCallback : NULL;
}
