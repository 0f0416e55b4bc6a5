// The V8 engine's module entry. node itself refuses an addon built for
// another module version; the V8 version is checked here too, since the
// engine inlines V8's own API and must see the very V8 it was built with.
#include <node.h>
#include <v8-version.h>

#include <cstring>
#include <string>

#include "engine_state.h"

#define ENGINE_STRINGIFY_(x) #x
#define ENGINE_STRINGIFY(x) ENGINE_STRINGIFY_(x)
#define ENGINE_V8_VERSION                                                          \
  ENGINE_STRINGIFY(V8_MAJOR_VERSION) "." ENGINE_STRINGIFY(V8_MINOR_VERSION) "." \
      ENGINE_STRINGIFY(V8_BUILD_NUMBER) "." ENGINE_STRINGIFY(V8_PATCH_LEVEL)

NODE_MODULE_INIT(/* exports, module, context */) {
  v8::Isolate* isolate = context->GetIsolate();
  const char* running = v8::V8::GetVersion();
  const char* built = ENGINE_V8_VERSION;
  size_t n = std::strlen(built);
  // The running version may carry an embedder suffix ("-node.38").
  if (std::strncmp(running, built, n) != 0 || (running[n] != '\0' && running[n] != '-')) {
    std::string message = std::string("engine: built for V8 ") + built + ", running V8 " + running;
    isolate->ThrowException(v8::Exception::Error(
        v8::String::NewFromUtf8(isolate, message.c_str()).ToLocalChecked()));
    return;
  }
  engine::js_env env = engine::JsEnvFor(context);
  engine::RegisterApi(env, engine::JsOf(exports));
}
