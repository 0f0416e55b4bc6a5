// The JavaScript value interface the engine core is written against: the
// C-style subset of Node-API that the core needs, under js_ names.
//
// Two backends implement it. One forwards to Node-API itself; the other is
// inline code on V8's C++ API, which does the same work without Node-API's
// per-call bookkeeping. The core is compiled once per backend, so no
// operation goes through a run-time indirection.
#pragma once

#if defined(ENGINE_BACKEND_V8)
#include "js_backend_v8.h"
#else
#include "js_backend_napi.h"
#endif
