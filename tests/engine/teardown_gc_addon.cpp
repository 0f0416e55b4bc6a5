// A test addon that makes an environment's teardown meet a garbage collection
// whose weak callbacks have had their first pass and not yet their second.
//
// collectAtTeardown(value) adds an environment cleanup hook and holds value
// until then: the hook lets go of it first, so what only it reached dies in
// the hook's collection, whatever collections came before. Hooks run newest
// first, so it runs before the hooks of anything loaded earlier (the engine).
// It allocates until an ordinary, not a forced, full collection has run:
// such a collection leaves the second passes queued as a task, which the
// environment runs only after the remaining hooks. A forced one (gc()) would
// run them at once and show nothing.
#include <node.h>

#include <cstdint>
#include <vector>

namespace {

struct Collection {
  v8::Isolate* isolate = nullptr;
  v8::Global<v8::Value> held;
  bool done = false;
};

void OnFullCollection(v8::Isolate*, v8::GCType, v8::GCCallbackFlags flags, void* data) {
  // A collection asked for synchronous second passes does not count.
  constexpr int kSynchronous = v8::kGCCallbackFlagForced |
                               v8::kGCCallbackFlagSynchronousPhantomCallbackProcessing |
                               v8::kGCCallbackFlagCollectAllAvailableGarbage;
  if ((flags & kSynchronous) == 0) static_cast<Collection*>(data)->done = true;
}

void CollectNow(void* arg) {
  auto* c = static_cast<Collection*>(arg);
  v8::Isolate* isolate = c->isolate;
  c->held.Reset();
  isolate->AddGCEpilogueCallback(OnFullCollection, c, v8::kGCTypeMarkSweepCompact);
  // Internalized strings are made in the old generation; each is new, so
  // the old generation grows until a full collection is due.
  std::vector<uint8_t> text(4096, 'x');
  v8::HandleScope scope(isolate);
  for (uint32_t i = 0; i < 200000 && !c->done; ++i) {
    v8::HandleScope inner(isolate);
    for (int b = 0; b < 4; ++b) text[b] = static_cast<uint8_t>('a' + ((i >> (b * 5)) & 31));
    v8::String::NewFromOneByte(isolate, text.data(), v8::NewStringType::kInternalized,
                               static_cast<int>(text.size()))
        .IsEmpty();
  }
  isolate->RemoveGCEpilogueCallback(OnFullCollection, c);
  delete c;
}

void CollectAtTeardown(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  auto* c = new Collection;
  c->isolate = isolate;
  if (info.Length() > 0) c->held.Reset(isolate, info[0]);
  node::AddEnvironmentCleanupHook(isolate, CollectNow, c);
}

}  // namespace

NODE_MODULE_INIT(/* exports, module, context */) {
  v8::Isolate* isolate = context->GetIsolate();
  exports
      ->Set(context, v8::String::NewFromUtf8Literal(isolate, "collectAtTeardown"),
            v8::FunctionTemplate::New(isolate, CollectAtTeardown)->GetFunction(context).ToLocalChecked())
      .Check();
}
