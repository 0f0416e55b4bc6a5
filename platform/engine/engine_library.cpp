// Library tables: how the rows an extension registers become script
// constructors, prototype methods and global functions, and how a script call
// of one runs the native function inside its own frame.
#include <string>
#include <vector>

#include "engine_state.h"
#include "wide_text.h"

namespace engine {
namespace {

// attrB bit that marks a row as a method of the class row before it.
constexpr uint16_t kMethodAttribute = 0x0002;

// Only a row with every field zero ends a table. A row that merely lacks its name is not an end,
// and AddLibraryOp rejects the table for it.
bool IsEndRow(const LibraryFunctionEntry& row) {
  return row.name == nullptr && row.function == nullptr && row.minArgs == 0 && row.maxArgs == 0 &&
         row.attrA == 0 && row.attrB == 0 && row.zero == 0;
}

void ThrowTypeError(js_env env, const std::wstring& message) {
  std::string utf8 = Utf8FromWide(message);
  js_throw_type_error(env, nullptr, utf8.c_str());
}

std::wstring Plural(long n, const wchar_t* word) {
  return std::to_wstring(n) + L" " + word + (n == 1 ? L"" : L"s");
}

// The one callback behind every registered row; the RowBinding passed as data says which native to
// run. It checks the call, wraps the arguments in handles owned by a new frame, runs the native,
// converts its answer and closes the frame. An error recorded in the frame is thrown only at the
// end.
js_value CallNative(js_env env, js_callback_info info) {
  size_t argc = 0;
  void* data = nullptr;
  js_value thisValue = nullptr;
  // The first query gets just the count and the binding; the second fills an array sized from that
  // count.
  if (js_get_cb_info(env, info, &argc, nullptr, nullptr, &data) != js_ok || data == nullptr) {
    return nullptr;
  }
  std::vector<js_value> argv(argc);
  if (js_get_cb_info(env, info, &argc, argv.data(), &thisValue, nullptr) != js_ok) {
    return nullptr;
  }
  auto* binding = static_cast<RowBinding*>(data);
  Engine* e = binding->engine;
  const LibraryFunctionEntry& row = binding->row;

  if (binding->isConstructor) {
    js_value newTarget = nullptr;
    // There is no new target when script calls the class as a plain function.
    if (js_get_new_target(env, info, &newTarget) != js_ok || newTarget == nullptr) {
      ThrowTypeError(env, L"Class constructor " + binding->name + L" cannot be invoked without 'new'");
      return nullptr;
    }
  }
  // Both count checks come before PushFrame, so their early returns have no frame to undo.
  if (static_cast<long>(argc) < row.minArgs) {
    ThrowTypeError(env, binding->name + L": expected at least " + Plural(row.minArgs, L"argument") +
                            L", got " + std::to_wstring(argc));
    return nullptr;
  }
  // A negative maxArgs means there is no upper limit.
  if (row.maxArgs >= 0 && static_cast<long>(argc) > row.maxArgs) {
    ThrowTypeError(env, binding->name + L": expected at most " + Plural(row.maxArgs, L"argument") +
                            L", got " + std::to_wstring(argc));
    return nullptr;
  }

  Frame frame;
  frame.thisValue = thisValue;
  PushFrame(e, &frame);
  // Natives can nest through script, so the previous scope frame is saved and put back after
  // PopFrame. Without that, the engine would keep pointing at this function's local frame.
  Frame* outerScopeFrame = e->scopeFrame;
  // The arguments live in the callback's scope, which outlasts the frame.
  e->scopeFrame = &frame;
  std::vector<_seAPIVar*> args(argc);
  for (size_t i = 0; i < argc; ++i) {
    _seAPIVar* h = NewHandle(e, Kind::Undefined, Owner::Frame);
    // A string argument is converted only when the native asks for its text.
    js_valuetype type = js_undefined;
    bool held = Ok(e, js_typeof(env, argv[i], &type)) && type == js_string &&
                HoldObject(e, h, argv[i], false, Kind::Value);
    if (held) h->outerScoped = true;
    // An argument that cannot be converted becomes undefined, so the native still gets one handle
    // per argument.
    if (!held && !SetFromJs(e, h, argv[i])) ClearValue(e, h, Kind::Undefined);
    AdoptByFrame(&frame, h);
    args[i] = h;
  }

  _seAPIVar* answer = row.function(e, static_cast<unsigned int>(argc), args.data());
  if (e->pendingMember != nullptr) FlushPending(e);

  js_value out = nullptr;
  // The answer is converted before its handle is destroyed. Handles with an owner other than the
  // frame or the context are left alone.
  if (answer != nullptr && IsLive(e, answer)) {
    if (!ToJs(e, answer, &out)) out = nullptr;
    if (answer->owner == Owner::Frame || answer->owner == Owner::Context) DestroyHandle(e, answer);
  }
  if (binding->isConstructor) {
    // As with script constructors, a primitive answer is ignored: a constructor that answers 5
    // still yields the new object.
    js_valuetype type = js_undefined;
    if (out == nullptr || js_typeof(env, out, &type) != js_ok ||
        (type != js_object && type != js_function)) {
      out = thisValue;
    }
  } else if (out == nullptr && frame.hasReturnNumber) {
    // A number left in the frame counts only when a non-constructor gave no usable answer handle.
    if (!Ok(e, js_create_double(env, frame.returnNumber, &out))) out = nullptr;
  }
  if (out == nullptr && js_get_undefined(env, &out) != js_ok) out = nullptr;
  // The answer may have been made in the frame's working scope, which closes now.
  if (out != nullptr && !EscapeFromWork(e, &frame, &out)) out = nullptr;

  PopFrame(e, &frame);
  e->scopeFrame = outerScopeFrame;
  // A recorded error wins over any answer. It is thrown once the frame is closed and the outer
  // scope is restored.
  if (frame.hasError) {
    ThrowWide(e, frame.error);
    return nullptr;
  }
  return out;
}

bool MakeKey(Engine* e, const wchar_t* name, js_value* out) {
  return MakeString(e, name, wcslen(name), out);
}

bool Define(Engine* e, js_value target, js_value key, js_value value) {
  js_property_descriptor d{};
  d.name = key;
  d.value = value;
  // Script may overwrite or delete the property, but without the enumerable flag it does not show
  // up in for-in loops.
  d.attributes = static_cast<js_property_attributes>(js_writable | js_configurable);
  return Ok(e, js_define_properties(e->env, target, 1, &d));
}

// The binding's address is handed to the script engine as callback data, so it must not move. The
// list holds owning pointers, and its growth leaves the bindings themselves in place.
RowBinding* Bind(Engine* e, const LibraryFunctionEntry& row, bool isConstructor) {
  auto binding = std::make_unique<RowBinding>();
  binding->engine = e;
  binding->row = row;
  binding->name = row.name;
  // Points the copied row at the binding's own text, so the name no longer depends on the caller's
  // table.
  binding->row.name = binding->name.c_str();
  binding->isConstructor = isConstructor;
  e->rows.push_back(std::move(binding));
  return e->rows.back().get();
}

}  // namespace

int AddLibraryOp(const jseContext_* ctx, const wchar_t* objectName,
                 const LibraryFunctionEntry* table, void* /*libData*/, void* /*init*/,
                 void* /*term*/) {
  Engine* e = Enter(ctx, Op::AddLibrary);
  if (e == nullptr || e->envGone || table == nullptr) return 0;
  // A malformed table registers nothing.
  size_t count = 0;
  // The whole table is checked before anything is defined.
  for (; !IsEndRow(table[count]); ++count) {
    if (table[count].name == nullptr || table[count].function == nullptr) return 0;
  }
  Work work(e);
  if (!work.ok()) return 0;
  Touch(e);
  js_value target;
  if (!Ok(e, js_get_global(e->env, &target))) return 0;
  if (objectName != nullptr) {
    js_value key, holder;
    js_valuetype type;
    if (!MakeKey(e, objectName, &key) ||
        !Ok(e, js_get_property(e->env, target, key, &holder)) ||
        !Ok(e, js_typeof(e->env, holder, &type))) {
      return 0;
    }
    // An existing object or function of that name is extended, so several tables can share one
    // holder. Any other value is replaced by a new object.
    if (type != js_object && type != js_function) {
      if (!Ok(e, js_create_object(e->env, &holder)) || !Define(e, target, key, holder)) return 0;
    }
    target = holder;
  }

  // Holds the prototype of the latest class row. For rows f (method), A, m (method), B, n
  // (method), f goes on the target itself, m on A.prototype and n on B.prototype.
  js_value prototype = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const LibraryFunctionEntry& row = table[i];
    bool isMethod = (row.attrB & kMethodAttribute) != 0;
    js_value key, fn;
    if (!MakeKey(e, row.name, &key)) return 0;
    if (!isMethod) {
      RowBinding* binding = Bind(e, row, true);
      std::string name = Utf8FromWide(binding->name);
      if (!Ok(e, js_define_class(e->env, name.data(), name.size(), CallNative, binding, 0, nullptr,
                                   &fn)) ||
          !Ok(e, js_get_named_property(e->env, fn, "prototype", &prototype)) ||
          !Define(e, target, key, fn)) {
        return 0;
      }
      continue;
    }
    RowBinding* binding = Bind(e, row, false);
    std::string name = Utf8FromWide(binding->name);
    if (!Ok(e, js_create_function(e->env, name.data(), name.size(), CallNative, binding, &fn)) ||
        !Define(e, prototype != nullptr ? prototype : target, key, fn)) {
      return 0;
    }
  }
  return 1;
}

// Runs the delete callback first, while the record is still intact, then unlists and frees the
// record.
void FinalizeRecord(js_env /*env*/, void* data, void* /*hint*/) {
  auto* record = static_cast<ObjRecord*>(data);
  Engine* e = record->engine;
  if (record->callbacks != nullptr && record->callbacks->deleteFunc != nullptr) {
    // The object is gone: the callback gets a handle on the native record alone.
    _seAPIVar* h = NewHandle(e, Kind::Record, Owner::Transient);
    h->record = record;
    ++e->deleteCallbacks;
    Frame* scopeFrame = e->scopeFrame;
    // The callback runs with no scope frame, so its work is not tied to whichever frame was
    // current; the old one is put back afterwards.
    e->scopeFrame = nullptr;
    ++e->finalizing;
    record->callbacks->deleteFunc(e, h, nullptr);
    --e->finalizing;
    e->scopeFrame = scopeFrame;
    FreeHandle(e, h);
  }
  e->records.erase(record);
  delete record;
  // Once the environment is gone, the engine lives on until its last record is finalized. Nothing
  // may use e after this.
  if (e->envGone && e->records.empty()) delete e;
}

}  // namespace engine
