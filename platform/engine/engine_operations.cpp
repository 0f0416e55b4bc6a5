// The jse operations: the entries of the function table an extension calls.
//
// Each operation counts itself, may answer an injected fault, makes its
// js_values in the frame's working scope and answers its failure value
// (null, 0, NaN, empty text) when anything goes wrong; none throws into the
// script.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

#include "engine_state.h"
#include "wide_text.h"

namespace engine {
namespace {

const wchar_t kEmptyText[] = L"";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool Usable(Engine* e) { return e != nullptr && !e->envGone; }

bool Resolve(Engine* e, _seAPIVar* h, js_value* out) { return IsLive(e, h) && ToJs(e, h, out); }

bool ObjectOf(Engine* e, _seAPIVar* h, js_value* out) {
  js_value v;
  js_valuetype type;
  if (!Resolve(e, h, &v) || !Ok(e, js_typeof(e->env, v, &type))) return false;
  if (type != js_object && type != js_function) return false;
  *out = v;
  return true;
}

// The text of a handle, kept in the handle so the pointer stays valid.
const wchar_t* TextOf(Engine* e, _seAPIVar* h, js_value value, long* length) {
  js_value text;
  Touch(e);
  if (!Ok(e, js_coerce_to_string(e->env, value, &text)) || !WideOf(e, text, &h->text)) {
    return kEmptyText;
  }
  if (length != nullptr) *length = static_cast<long>(h->text.size() - 1);
  return h->text.data();
}

// The member's value as JS: the handle itself, or its member when one is named.
bool ValueOf(Engine* e, _seAPIVar* h, const wchar_t* member, js_value* out) {
  if (!ToJs(e, h, out)) return false;
  if (member == nullptr) return true;
  js_value base, key;
  if (!Ok(e, js_coerce_to_object(e->env, *out, &base)) ||
      !MakeString(e, member, wcslen(member), &key)) {
    return false;
  }
  Touch(e);
  return Ok(e, js_get_property(e->env, base, key, out));
}

const wchar_t* StringOf(Engine* e, _seAPIVar* h, const wchar_t* member, long* length) {
  if (length != nullptr) *length = 0;
  if (!IsLive(e, h)) return kEmptyText;
  if (member == nullptr && h->kind == Kind::String) {
    if (h->str.empty()) return kEmptyText;
    if (length != nullptr) *length = static_cast<long>(h->str.size() - 1);
    return h->str.data();
  }
  Work work(e);
  if (!work.ok()) return kEmptyText;
  js_value v;
  if (!ValueOf(e, h, member, &v)) return kEmptyText;
  return TextOf(e, h, v, length);
}

ObjRecord* RecordOf(Engine* e, _seAPIVar* obj, bool create) {
  if (obj->kind == Kind::Record) return obj->record;
  js_value v;
  if (!ObjectOf(e, obj, &v)) return nullptr;
  void* found = nullptr;
  if (js_unwrap(e->env, v, &found) == js_ok && found != nullptr) {
    return static_cast<ObjRecord*>(found);
  }
  ClearException(e);
  if (!create) return nullptr;
  auto* record = new ObjRecord;
  record->engine = e;
  if (!Ok(e, js_wrap(e->env, v, record, FinalizeRecord, nullptr, nullptr))) {
    delete record;
    return nullptr;
  }
  e->records.insert(record);
  return record;
}

// Decimal digits by hand: std::to_wstring formats through swprintf, which is
// slow on a path taken for every attribute of every start tag.
std::wstring IndexName(long index) {
  wchar_t digits[24];
  size_t n = sizeof digits / sizeof digits[0];
  bool negative = index < 0;
  unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(index)
                                     : static_cast<unsigned long>(index);
  do {
    digits[--n] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[--n] = L'-';
  return std::wstring(digits + n, sizeof digits / sizeof digits[0] - n);
}

// A store into the element that waits for its empty value replaces it; any
// other store lets the waiting element have it first.
void Settle(Engine* e, _seAPIVar* var) {
  if (e->pendingMember == nullptr) return;
  if (e->pendingMember == var) {
    e->pendingMember = nullptr;
  } else {
    FlushPending(e);
  }
}

// --- the operations ---

_seAPIVar* CreateVariable(const jseContext_* ctx, int type) {
  Engine* e = Enter(ctx, Op::CreateVariable);
  if (!Usable(e)) return nullptr;
  Frame* f = TopFrame(e);
  if (f == nullptr) return nullptr;
  Kind kind = Kind::Undefined;
  switch (type) {
    case jseTypeNull: kind = Kind::Null; break;
    case jseTypeBoolean: kind = Kind::Boolean; break;
    case jseTypeString: kind = Kind::String; break;
    case jseTypeNumber: kind = Kind::Number; break;
    case jseTypeObject: kind = Kind::Object; break;
    default: break;
  }
  if (kind == Kind::Object) {
    Work work(e);
    js_value object;
    if (!work.ok() || !Ok(e, js_create_object(e->env, &object))) return nullptr;
    _seAPIVar* h = NewHandle(e, Kind::Undefined, Owner::Frame);
    if (!HoldObject(e, h, object, true)) {
      FreeHandle(e, h);
      return nullptr;
    }
    AdoptByFrame(f, h);
    return h;
  }
  // A String handle with no text at all holds the empty string.
  _seAPIVar* h = NewHandle(e, kind, Owner::Frame);
  AdoptByFrame(f, h);
  return h;
}

void PutString(const jseContext_* ctx, _seAPIVar* var, const wchar_t* text) {
  Engine* e = Enter(ctx, Op::PutString);
  if (!Usable(e) || !IsLive(e, var) || var->kind == Kind::Record) return;
  if (text == nullptr) text = kEmptyText;
  size_t length = 0;
  // The element of an Array not made yet keeps the text until it is made
  // (no script has seen the Array).
  if (var->kind == Kind::Member && var->parent != nullptr && var->parent->kind == Kind::Draft) {
    length = wcslen(text);
    if (PutDraftElement(var, text, length)) {
      Settle(e, var);
      return;
    }
  }
  // The text is taken before anything that could run script code (and so
  // reuse the caller's buffer) happens.
  Work work(e);
  js_value v;
  bool made = work.ok() && MakeTerminatedString(e, text, &length, &v);
  if (!work.ok()) length = wcslen(text);
  if (var->kind != Kind::Member) {
    // The handle holds the engine's string from now on: no wide copy, and
    // nothing left to convert when it is passed to a call.
    if (!made || !HoldObject(e, var, v, false, Kind::Value)) {
      if (var->kind != Kind::String || !var->children.empty()) ClearValue(e, var, Kind::String);
      var->str.assign(text, text + length + 1);
    }
    Settle(e, var);
    return;
  }
  if (!made) return;
  Settle(e, var);
  Assign(e, var, v);
}

void PutDouble(Engine* e, _seAPIVar* var, double value) {
  if (!Usable(e) || !IsLive(e, var) || var->kind == Kind::Record) return;
  Settle(e, var);
  if (var->kind != Kind::Member) {
    ClearValue(e, var, Kind::Number);
    var->number = value;
    return;
  }
  Work work(e);
  js_value v;
  if (work.ok() && Ok(e, js_create_double(e->env, value, &v))) Assign(e, var, v);
}

void PutNumber(const jseContext_* ctx, _seAPIVar* var, double value) {
  PutDouble(Enter(ctx, Op::PutNumber), var, value);
}

void PutLong(const jseContext_* ctx, _seAPIVar* var, long value) {
  PutDouble(Enter(ctx, Op::PutLong), var, static_cast<double>(value));
}

void ReturnNumber(const jseContext_* ctx, double value) {
  Engine* e = Enter(ctx, Op::ReturnNumber);
  if (!Usable(e)) return;
  if (Frame* f = TopFrame(e)) {
    f->hasReturnNumber = true;
    f->returnNumber = value;
  }
}

_seAPIVar* GetCurrentThisVariable(const jseContext_* ctx) {
  Engine* e = Enter(ctx, Op::GetCurrentThisVariable);
  if (!Usable(e)) return nullptr;
  Frame* f = TopFrame(e);
  if (f == nullptr) return nullptr;
  if (f->thisHandle != nullptr) return f->thisHandle;
  Work work(e);
  if (!work.ok()) return nullptr;
  js_value thisValue = f->thisValue;
  if (thisValue == nullptr && !Ok(e, js_get_undefined(e->env, &thisValue))) return nullptr;
  _seAPIVar* h = NewHandle(e, Kind::Undefined, Owner::Frame);
  if (!SetFromJs(e, h, thisValue)) {
    DestroyHandle(e, h);
    return nullptr;
  }
  AdoptByFrame(f, h);
  f->thisHandle = h;
  return h;
}

void* GetObjectData(const jseContext_* ctx, _seAPIVar* obj) {
  Engine* e = Enter(ctx, Op::GetObjectData);
  if (e == nullptr || !IsLive(e, obj)) return nullptr;
  if (obj->kind == Kind::Record) return obj->record != nullptr ? obj->record->data : nullptr;
  if (e->envGone || e->finalizing != 0) return nullptr;
  Work work(e);
  if (!work.ok()) return nullptr;
  ObjRecord* record = RecordOf(e, obj, false);
  return record != nullptr ? record->data : nullptr;
}

void SetObjectData(const jseContext_* ctx, _seAPIVar* obj, void* data) {
  Engine* e = Enter(ctx, Op::SetObjectData);
  if (e == nullptr || !IsLive(e, obj)) return;
  if (obj->kind == Kind::Record) {
    if (obj->record != nullptr) obj->record->data = data;
    return;
  }
  if (e->envGone || e->finalizing != 0) return;
  Work work(e);
  if (!work.ok()) return;
  if (ObjRecord* record = RecordOf(e, obj, true)) record->data = data;
}

void SetObjectCallbacks(const jseContext_* ctx, _seAPIVar* obj,
                        const jseObjectCallbacks* callbacks) {
  Engine* e = Enter(ctx, Op::SetObjectCallbacks);
  if (!Usable(e) || !IsLive(e, obj) || obj->kind == Kind::Record) return;
  Work work(e);
  if (!work.ok()) return;
  if (ObjRecord* record = RecordOf(e, obj, true)) record->callbacks = callbacks;
}

const wchar_t* GetStringDatum(const jseContext_* ctx, _seAPIVar* var, const wchar_t* member,
                              long* length) {
  Engine* e = Enter(ctx, Op::GetStringDatum);
  if (!Usable(e)) {
    if (length != nullptr) *length = 0;
    return kEmptyText;
  }
  return StringOf(e, var, member, length);
}

const wchar_t* GetString(const jseContext_* ctx, _seAPIVar* var, long* length) {
  Engine* e = Enter(ctx, Op::GetString);
  if (!Usable(e)) {
    if (length != nullptr) *length = 0;
    return kEmptyText;
  }
  return StringOf(e, var, nullptr, length);
}

int GetBooleanDatum(const jseContext_* ctx, _seAPIVar* var, const wchar_t* member) {
  Engine* e = Enter(ctx, Op::GetBooleanDatum);
  if (!Usable(e) || !IsLive(e, var)) return 0;
  if (member == nullptr) {
    switch (var->kind) {
      case Kind::Undefined:
      case Kind::Null:
      case Kind::Record:
        return 0;
      case Kind::Boolean:
        return var->boolean ? 1 : 0;
      case Kind::Number:
        return var->number != 0 && !std::isnan(var->number) ? 1 : 0;
      case Kind::String:
        return var->str.size() > 1 ? 1 : 0;
      case Kind::Object:
      case Kind::Draft:
        return 1;
      case Kind::Value:
      case Kind::Member:
        break;
    }
  }
  Work work(e);
  js_value v, b;
  bool result = false;
  if (!work.ok() || !ValueOf(e, var, member, &v) || !Ok(e, js_coerce_to_bool(e->env, v, &b)) ||
      !Ok(e, js_get_value_bool(e->env, b, &result))) {
    return 0;
  }
  return result ? 1 : 0;
}

double GetNumberDatum(const jseContext_* ctx, _seAPIVar* var, const wchar_t* member) {
  Engine* e = Enter(ctx, Op::GetNumberDatum);
  if (!Usable(e) || !IsLive(e, var)) return kNaN;
  if (member == nullptr) {
    switch (var->kind) {
      case Kind::Undefined:
      case Kind::Record:
        return kNaN;
      case Kind::Null:
        return 0;
      case Kind::Boolean:
        return var->boolean ? 1 : 0;
      case Kind::Number:
        return var->number;
      default:
        break;
    }
  }
  Work work(e);
  js_value v, n;
  double result = kNaN;
  if (!work.ok() || !ValueOf(e, var, member, &v)) return kNaN;
  Touch(e);
  if (!Ok(e, js_coerce_to_number(e->env, v, &n)) ||
      !Ok(e, js_get_value_double(e->env, n, &result))) {
    return kNaN;
  }
  return result;
}

// The lookup behind MemberInternal and IndexMemberEx: one read of the member,
// kept in the handle for the call that usually follows. A member that holds
// undefined is told from a missing one by asking again.
_seAPIVar* LookUp(Engine* e, Frame* f, _seAPIVar* obj, const MemberName& name, int type,
                  int flags) {
  _seAPIVar* m = FindMember(e, f, obj, name);
  bool create = (flags & jseDontCreateMember) == 0;
  if (m != nullptr && m->cachedGen == e->gen) {
    if (m->cachedPresent) return m;
    if (!create) return nullptr;
  }
  js_value base, key = nullptr, value;
  if (!BaseObject(e, obj, &base)) return nullptr;
  if (!name.isIndex) {
    bool made = m != nullptr ? MemberKeyValue(e, m, &key) : KeyFor(e, name, &key);
    if (!made) return nullptr;
  }
  Touch(e);
  js_valuetype valueType;
  if (!Ok(e, name.isIndex ? js_get_element(e->env, base, name.index, &value)
                          : js_get_property(e->env, base, key, &value)) ||
      !Ok(e, js_typeof(e->env, value, &valueType))) {
    return nullptr;
  }
  bool has = valueType != js_undefined;
  if (!has && !Ok(e, name.isIndex ? js_has_element(e->env, base, name.index, &has)
                                  : js_has_property(e->env, base, key, &has))) {
    return nullptr;
  }
  bool keep = has && valueType != js_undefined;
  if (!has) {
    if (m != nullptr) {
      m->cachedGen = e->gen;
      m->cachedPresent = false;
    }
    if (!create) return nullptr;
    js_value initial;
    if (!DefaultOfType(e, type, &initial)) return nullptr;
    Touch(e);
    if (!Ok(e, name.isIndex ? js_set_element(e->env, base, name.index, initial)
                            : js_set_property(e->env, base, key, initial))) {
      return nullptr;
    }
  }
  if (m == nullptr) {
    m = MemberHandle(e, f, obj, name);
    if (!name.isIndex) KeepKey(e, m, key);
  }
  if (keep && CanCache(e)) {
    m->cached = value;
    m->cachedType = valueType;
    m->cachedGen = e->gen;
    m->cachedPresent = true;
  }
  return m;
}

_seAPIVar* MemberInternal(const jseContext_* ctx, _seAPIVar* obj, const wchar_t* name, int type,
                          int flags) {
  Engine* e = Enter(ctx, Op::MemberInternal);
  if (!Usable(e) || !IsLive(e, obj) || name == nullptr || obj->kind == Kind::Record) return nullptr;
  Frame* f = TopFrame(e);
  if (f == nullptr) return nullptr;
  Work work(e);
  if (!work.ok()) return nullptr;
  MemberName member;
  LiteralEntry* entry = nullptr;
  if (!LiteralName(e, name, &member, &entry)) {
    return LookUp(e, f, obj, NameOf(name, wcslen(name)), type, flags);
  }
  // A method of the running this object is read when it is called (see
  // event_dispatch.cpp); any other use reads it first.
  if ((flags & jseDontCreateMember) != 0 && obj == f->thisHandle && !member.isIndex) {
    _seAPIVar* m = entry->thisMember;
    if (!IsLive(e, m) || m->kind != Kind::Member || m->parent != obj || m->frame != f ||
        m->owner != Owner::Frame || m->literal != name) {
      m = MemberHandle(e, f, obj, member);
      entry->thisMember = m;
    }
    m->deferred = true;
    return m;
  }
  return LookUp(e, f, obj, member, type, flags);
}

_seAPIVar* IndexMemberEx(const jseContext_* ctx, _seAPIVar* array, long index, int type,
                         int flags) {
  Engine* e = Enter(ctx, Op::IndexMemberEx);
  if (!Usable(e) || !IsLive(e, array) || array->kind == Kind::Record) return nullptr;
  Frame* f = TopFrame(e);
  if (f == nullptr) return nullptr;
  Work work(e);
  if (!work.ok()) return nullptr;
  if (index < 0 || index > 0xFFFFFFFEL) {
    std::wstring name = IndexName(index);
    return LookUp(e, f, array, NameOf(name.data(), name.size()), type, flags);
  }
  MemberName name = IndexOf(static_cast<uint32_t>(index));
  if ((flags & jseDontCreateMember) != 0) return LookUp(e, f, array, name, type, flags);
  // Elements of an Array not made yet: a new last one (empty text), or one
  // that is there already. Anything else makes the Array first.
  if (array->kind == Kind::Draft && type == jseTypeString) {
    size_t count = array->draft->starts.size();
    if (static_cast<size_t>(index) == count && count < 0xFFFFFFFEu) {
      AppendDraftElement(array);
      return NewMember(e, f, array, name);
    }
    if (static_cast<size_t>(index) < count) return MemberHandle(e, f, array, name);
  }
  _seAPIVar* m = FindMember(e, f, array, name);
  if (m != nullptr && m->cachedGen == e->gen && m->cachedPresent) return m;
  js_value base;
  if (!BaseObject(e, array, &base)) return nullptr;
  if (m == nullptr) m = MemberHandle(e, f, array, name);
  // An element made to be written at once need not get its empty value
  // first: that waits until anything else happens (see FlushPending).
  e->pendingMember = m;
  e->pendingType = type;
  return m;
}

_seAPIVar* GetNextMemberEx(const jseContext_* ctx, _seAPIVar* obj, _seAPIVar* previous,
                           const wchar_t** name, int /*flags*/) {
  if (name != nullptr) *name = nullptr;
  Engine* e = Enter(ctx, Op::GetNextMemberEx);
  if (!Usable(e) || !IsLive(e, obj) || obj->kind == Kind::Record) return nullptr;
  if (previous != nullptr && (!IsLive(e, previous) || previous->kind != Kind::Member)) return nullptr;
  Frame* f = TopFrame(e);
  if (f == nullptr) return nullptr;
  Work work(e);
  if (!work.ok()) return nullptr;
  js_value v, base, names;
  uint32_t count = 0;
  if (!ToJs(e, obj, &v) || !Ok(e, js_coerce_to_object(e->env, v, &base))) return nullptr;
  Touch(e);
  if (!Ok(e, js_get_all_property_names(e->env, base, js_key_own_only,
                                         static_cast<js_key_filter>(js_key_enumerable |
                                                                      js_key_skip_symbols),
                                         js_key_numbers_to_strings, &names)) ||
      !Ok(e, js_get_array_length(e->env, names, &count))) {
    return nullptr;
  }
  uint32_t next = 0;
  std::vector<wchar_t> wide;
  if (previous != nullptr) {
    const std::wstring& previousName = MemberText(previous);
    bool found = false;
    for (uint32_t i = 0; i < count && !found; ++i) {
      js_value key;
      if (!Ok(e, js_get_element(e->env, names, i, &key)) || !WideOf(e, key, &wide)) return nullptr;
      if (previousName.compare(0, std::wstring::npos, wide.data(), wide.size() - 1) == 0) {
        found = true;
        next = i + 1;
      }
    }
    if (!found) return nullptr;
  }
  if (next >= count) return nullptr;
  js_value key;
  if (!Ok(e, js_get_element(e->env, names, next, &key)) || !WideOf(e, key, &wide)) return nullptr;
  _seAPIVar* member = MemberHandle(e, f, obj, NameOf(wide.data(), wide.size() - 1));
  if (member->isIndex && member->key.empty()) member->key.assign(wide.data(), wide.size() - 1);
  if (name != nullptr) *name = MemberText(member).c_str();
  return member;
}

_seAPIVar* FrameGlobal(Engine* e, Frame* f) {
  if (f->globalHandle != nullptr) return f->globalHandle;
  Work work(e);
  js_value global;
  if (!work.ok() || !Ok(e, js_get_global(e->env, &global))) return nullptr;
  _seAPIVar* h = NewHandle(e, Kind::Undefined, Owner::Frame);
  if (!SetFromJs(e, h, global)) {
    DestroyHandle(e, h);
    return nullptr;
  }
  AdoptByFrame(f, h);
  f->globalHandle = h;
  return h;
}

_seAPIVar* GlobalObjectEx(const jseContext_* ctx, int /*flags*/) {
  Engine* e = Enter(ctx, Op::GlobalObjectEx);
  if (!Usable(e)) return nullptr;
  Frame* f = TopFrame(e);
  return f != nullptr ? FrameGlobal(e, f) : nullptr;
}

seCallStack* CreateStack(const jseContext_* ctx) {
  Engine* e = Enter(ctx, Op::CreateStack);
  if (!Usable(e)) return nullptr;
  return NewStack(e);
}

// The caller of a failed Push(..., 1) has given its variable away: a sibling,
// which would otherwise live until teardown, is released here. A frame's
// variable goes with its frame anyway.
void DropGivenAway(Engine* e, _seAPIVar* var, int deleteWhenDone) {
  if (deleteWhenDone != 0 && Usable(e) && IsLive(e, var) && var->owner == Owner::Context) {
    DestroyHandle(e, var);
  }
}

void Push(const jseContext_* ctx, seCallStack* stack, _seAPIVar* var, int deleteWhenDone) {
  Engine* e = Enter(ctx, Op::Push);
  if (!Usable(e) || !IsLiveStack(e, stack) || !IsLive(e, var)) {
    DropGivenAway(EngineOf(ctx), var, deleteWhenDone);
    return;
  }
  // Only the frame's and the context's handles can change hands; a call
  // result or a handle another stack owns is pushed as a plain reference.
  bool owned = deleteWhenDone != 0 && (var->owner == Owner::Frame || var->owner == Owner::Context);
  if (owned) {
    if (var->kind == Kind::Member && var->parent != nullptr) {
      // Leaving its base handle: hold the base object itself from now on.
      Work work(e);
      js_value base;
      js_ref ref = nullptr;
      if (!work.ok() || !MemberBase(e, var, &base) ||
          !Ok(e, js_create_reference(e->env, base, 1, &ref))) {
        DropGivenAway(e, var, deleteWhenDone);
        return;
      }
      Disown(e, var);
      DetachFromParent(var);
      var->ref = ref;
    } else {
      Disown(e, var);
    }
    var->owner = Owner::Stack;
  }
  stack->entries.push_back({var, owned});
}

void DestroyStackOp(const jseContext_* ctx, seCallStack* stack) {
  Engine* e = Enter(ctx, Op::DestroyStack);
  if (e == nullptr || !IsLiveStack(e, stack)) return;
  if (e->envGone) return;
  DestroyStack(e, stack);
}

// Hands the error to the onCallError function; false when there is none or
// it threw itself (its own error is dropped: the original one matters).
bool CallErrorHook(Engine* e, js_value error) {
  if (e->callErrorHook == nullptr) return false;
  js_value hook = nullptr, global, ignored;
  if (js_get_reference_value(e->env, e->callErrorHook, &hook) != js_ok || hook == nullptr ||
      js_get_global(e->env, &global) != js_ok) {
    return false;
  }
  if (js_call_function(e->env, global, hook, 1, &error, &ignored) == js_ok) return true;
  ClearException(e);
  return false;
}

// A script function the plug-in called threw: the plug-in only learns that
// the call failed, so the error is reported here, through the runner's hook
// when it set one, else as a line on stderr.
void ReportCallError(Engine* e, js_value error) {
  std::u16string message = DescribeError(e, error);
  e->hasLastCallError = true;
  e->lastCallError = message;
  if (CallErrorHook(e, error)) return;
  std::vector<wchar_t> units = WideFromUtf16(message.data(), message.size());
  std::string line = "xmlscript: uncaught error in script function: " +
                     Utf8FromWide(units.data(), units.size() - 1);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line.push_back('\n');
  fwrite(line.data(), 1, line.size(), stderr);
  fflush(stderr);
}

// new Array() and new Array(n) of the environment's own Array need no script
// code: the array is made directly, and an empty one only when it is first
// needed (see MakeDraft). n comes from a number handle, so no argument has
// to be made first. False when the call must go the script's way.
bool ConstructArray(Engine* e, js_value fn, seCallStack* stack, _seAPIVar* slot) {
  size_t argc = stack != nullptr ? stack->entries.size() : 0;
  if (e->arrayConstructor == nullptr || argc > 1) return false;
  double length = 0;
  if (argc == 1) {
    _seAPIVar* n = stack->entries[0].var;
    if (!IsLive(e, n) || n->kind != Kind::Number) return false;
    length = n->number;
    // Larger or odd lengths (a RangeError) go the script's way.
    if (!(length >= 0 && length <= 65535) || length != std::floor(length)) return false;
  }
  // The constructor's value as fetched once per working scope.
  js_value array = nullptr;
  Frame* f = TopFrame(e);
  bool keep = f != nullptr && f->work != nullptr && e->scopeFrame == f;
  if (keep && e->arrayValue != nullptr && e->arrayValueWork == f->workId) {
    array = e->arrayValue;
  } else {
    if (!Ok(e, js_get_reference_value(e->env, e->arrayConstructor, &array)) || array == nullptr) {
      return false;
    }
    if (keep) {
      e->arrayValue = array;
      e->arrayValueWork = f->workId;
    }
  }
  if (!js_same(e->env, fn, array)) return false;
  if (length == 0) {
    MakeDraft(e, slot);
    return true;
  }
  js_value made;
  return Ok(e, js_create_array_with_length(e->env, static_cast<size_t>(length), &made)) &&
         HoldObject(e, slot, made, true);
}

// A failed call's exception, if it threw one, goes to ReportCallError.
void ReportPendingError(Engine* e) {
  js_value error;
  bool pending = false;
  if (js_is_exception_pending(e->env, &pending) == js_ok && pending &&
      js_get_and_clear_last_exception(e->env, &error) == js_ok) {
    ReportCallError(e, error);
    Touch(e);  // describing the error may have run its getters
  }
}

// A method call fused with its lookup: dispatch(this, args...) answers
// missing when this has no such method, which fails the call quietly as a
// missing or uncallable member does.
int CallDispatch(Engine* e, js_value dispatch, js_value missing, _seAPIVar* thisVar,
                 seCallStack* stack, _seAPIVar* slot) {
  size_t argc = stack != nullptr ? stack->entries.size() : 0;
  js_value args[kDispatchArgs + 1];
  // The parser object and the strings the extension put are at hand as a
  // rule; anything else goes through ToJs.
  if (!(IsLive(e, thisVar) && thisVar->kind == Kind::Object && HeldValue(e, thisVar, &args[0])) &&
      !Resolve(e, thisVar, &args[0])) {
    return 0;
  }
  for (size_t i = 0; i < argc; ++i) {
    _seAPIVar* var = stack->entries[i].var;
    if (IsLive(e, var) && var->kind == Kind::Value && HeldValue(e, var, &args[i + 1])) continue;
    if (!IsLive(e, var) || !ToJs(e, var, &args[i + 1])) {
      if (!Ok(e, js_get_undefined(e->env, &args[i + 1]))) return 0;
    }
  }
  js_value receiver, answer = nullptr;
  if (!Ok(e, js_get_undefined(e->env, &receiver))) return 0;
  Touch(e);
  js_status status = js_call_own_function(e->env, receiver, dispatch, argc + 1, args, &answer);
  Touch(e);
  if (status != js_ok) {
    ReportPendingError(e);
    return 0;
  }
  if (js_same(e->env, answer, missing)) return 0;
  if (!IsLive(e, slot)) return 0;
  // Most handlers answer nothing: the slot is left undefined as it is.
  if (js_is_undefined(e->env, answer)) return 1;
  return HoldObject(e, slot, answer, false, Kind::Value) || SetFromJs(e, slot, answer) ? 1 : 0;
}

int CallFunctionEx(const jseContext_* ctx, _seAPIVar* function, seCallStack* stack,
                   _seAPIVar** result, _seAPIVar* thisVar, int flags) {
  if (result != nullptr) *result = nullptr;
  Engine* e = Enter(ctx, Op::CallFunctionEx);
  if (!Usable(e) || !IsLive(e, function) || function->kind == Kind::Record) return 0;
  if (stack != nullptr && !IsLiveStack(e, stack)) return 0;
  if (function->slot == nullptr) {
    function->slot = NewHandle(e, Kind::Undefined, Owner::Slot);
  } else if (function->slot->kind != Kind::Undefined) {
    ClearValue(e, function->slot, Kind::Undefined);
  }
  _seAPIVar* slot = function->slot;
  if (result != nullptr) *result = slot;

  Work work(e);
  if (!work.ok()) return 0;
  js_value fn, receiver;
  js_valuetype type;
  size_t argc = stack != nullptr ? stack->entries.size() : 0;
  js_value dispatch, missing;
  if (function->kind == Kind::Member && function->deferred && flags == jseCallMethod &&
      thisVar != nullptr && thisVar == function->parent &&
      DispatchFor(e, function, argc, &dispatch, &missing)) {
    return CallDispatch(e, dispatch, missing, thisVar, stack, slot);
  }
  if (function->kind == Kind::Member && function->cachedGen == e->gen && function->cachedPresent) {
    fn = function->cached;
    type = function->cachedType;
  } else if (!ToJs(e, function, &fn) || !Ok(e, js_typeof(e->env, fn, &type))) {
    return 0;
  }
  if (type != js_function) return 0;
  js_value answer = nullptr;
  if (flags == jseCallConstructor && ConstructArray(e, fn, stack, slot)) return 1;
  constexpr size_t kInline = 8;
  js_value inlineArgs[kInline];
  std::vector<js_value> moreArgs;
  js_value* args = inlineArgs;
  if (argc > kInline) {
    moreArgs.resize(argc);
    args = moreArgs.data();
  }
  for (size_t i = 0; i < argc; ++i) {
    _seAPIVar* var = stack->entries[i].var;
    if (!IsLive(e, var) || !ToJs(e, var, &args[i])) {
      if (!Ok(e, js_get_undefined(e->env, &args[i]))) return 0;
    }
  }
  if (thisVar == nullptr || !Resolve(e, thisVar, &receiver)) {
    if (!Ok(e, js_get_undefined(e->env, &receiver))) return 0;
  }
  Touch(e);
  js_status status = flags == jseCallConstructor
                           ? js_new_instance(e->env, fn, argc, args, &answer)
                           : js_call_function(e->env, receiver, fn, argc, args, &answer);
  Touch(e);
  if (status != js_ok) {
    ReportPendingError(e);
    return 0;
  }
  // The call may have run native code; the function handle outlives it, its
  // result slot is still ours.
  if (!IsLive(e, slot)) return 0;
  if (js_is_undefined(e->env, answer)) return 1;
  // Typed only when someone looks: most callers ignore the result.
  return HoldObject(e, slot, answer, false, Kind::Value) || SetFromJs(e, slot, answer) ? 1 : 0;
}

_seAPIVar* CreateSiblingVariable(const jseContext_* ctx, _seAPIVar* var, long /*flags*/) {
  Engine* e = Enter(ctx, Op::CreateSiblingVariable);
  if (!Usable(e) || !IsLive(e, var) || var->kind == Kind::Record) return nullptr;
  Work work(e);
  if (!work.ok()) return nullptr;
  _seAPIVar* h = NewHandle(e, Kind::Undefined, Owner::Transient);
  bool copied;
  if (var->kind == Kind::Member) {
    js_value v;
    copied = ToJs(e, var, &v) && SetFromJs(e, h, v);
  } else {
    copied = CopyValue(e, h, var);
  }
  if (!copied) {
    DestroyHandle(e, h);
    return nullptr;
  }
  AdoptBySiblings(e, h);
  return h;
}

_seAPIVar* GetFunction(const jseContext_* ctx, _seAPIVar* obj, const wchar_t* name, int /*flags*/) {
  Engine* e = Enter(ctx, Op::GetFunction);
  if (!Usable(e) || name == nullptr) return nullptr;
  Frame* f = TopFrame(e);
  if (f == nullptr) return nullptr;
  _seAPIVar* base = obj != nullptr ? obj : FrameGlobal(e, f);
  if (!IsLive(e, base) || base->kind == Kind::Record) return nullptr;
  Work work(e);
  if (!work.ok()) return nullptr;
  MemberName member = NameOf(name, wcslen(name));
  js_value object, key = nullptr, value;
  js_valuetype type;
  if (!BaseObject(e, base, &object)) return nullptr;
  Touch(e);
  if (!Ok(e, member.isIndex ? js_get_element(e->env, object, member.index, &value)
                            : (KeyFor(e, member, &key)
                                   ? js_get_property(e->env, object, key, &value)
                                   : js_generic_failure)) ||
      !Ok(e, js_typeof(e->env, value, &type)) || type != js_function) {
    return nullptr;
  }
  _seAPIVar* h = MemberHandle(e, f, base, member);
  if (!member.isIndex && h->keyValue == nullptr) KeepKey(e, h, key);
  if (CanCache(e)) {
    h->cached = value;
    h->cachedType = type;
    h->cachedGen = e->gen;
    h->cachedPresent = true;
  }
  return h;
}

void LibErrorPrintf(const jseContext_* ctx, const wchar_t* format, ...) {
  Engine* e = Enter(ctx, Op::LibErrorPrintf);
  if (e == nullptr) return;
  va_list args;
  va_start(args, format);
  std::wstring message = FormatWide(format, args);
  va_end(args);
  Frame* f = e->envGone ? nullptr : TopFrame(e);
  // The first error of a call is the one the script sees.
  if (f != nullptr) {
    if (!f->hasError) {
      f->hasError = true;
      f->error = std::move(message);
    }
    return;
  }
  std::string line = "xmlscript: error outside any script call: " + Utf8FromWide(message) + "\n";
  fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void InstallTable(Engine* e) {
  jseFuncTable_& t = e->table;
  t.tableSize = kJseTableSize;
  t.version = kJseVersion;
  t.AddLibrary = AddLibraryOp;
  t.CreateVariable = CreateVariable;
  t.PutString = PutString;
  t.PutNumber = PutNumber;
  t.PutLong = PutLong;
  t.ReturnNumber = ReturnNumber;
  t.GetCurrentThisVariable = GetCurrentThisVariable;
  t.GetObjectData = GetObjectData;
  t.SetObjectData = SetObjectData;
  t.SetObjectCallbacks = SetObjectCallbacks;
  t.GetStringDatum = GetStringDatum;
  t.GetBooleanDatum = GetBooleanDatum;
  t.GetNumberDatum = GetNumberDatum;
  t.MemberInternal = MemberInternal;
  t.IndexMemberEx = IndexMemberEx;
  t.GetNextMemberEx = GetNextMemberEx;
  t.GlobalObjectEx = GlobalObjectEx;
  t.CreateStack = CreateStack;
  t.Push = Push;
  t.DestroyStack = DestroyStackOp;
  t.CallFunctionEx = CallFunctionEx;
  t.CreateSiblingVariable = CreateSiblingVariable;
  t.GetFunction = GetFunction;
  t.GetString = GetString;
  t.LibErrorPrintf = LibErrorPrintf;
  e->funcs = &t;
}

}  // namespace engine
