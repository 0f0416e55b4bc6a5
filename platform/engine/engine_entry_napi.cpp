// The Node-API engine's module entry.
#include "engine_state.h"

NAPI_MODULE_INIT() { return engine::RegisterApi(env, exports); }
