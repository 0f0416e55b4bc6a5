// Handle records and frames: who owns a handle, when it is released, and how
// handle values move between their C++ form and JS values.
#include "engine_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "wide_text.h"

namespace engine {

const char* const kOpNames[kOpCount] = {
#define ENGINE_OP(name) #name,
#include "engine_ops.def"
#undef ENGINE_OP
};

namespace {

// Above this many members a base handle's members are found through a map.
constexpr size_t kScanLimit = 16;
// Buffers that grew for one long text are given back when the handle is.
constexpr size_t kKeepCapacity = 1024;

template <typename V>
void Trim(V& v) {
  if (v.capacity() > kKeepCapacity) {
    V().swap(v);
  } else {
    v.clear();
  }
}

}  // namespace

Engine* EngineOf(const jseContext_* ctx) {
  if (ctx == nullptr) return nullptr;
  auto* e = static_cast<Engine*>(const_cast<jseContext_*>(ctx));
  return e->magic == Engine::kMagic ? e : nullptr;
}

Engine* Enter(const jseContext_* ctx, Op op) {
  Engine* e = EngineOf(ctx);
  if (e == nullptr) return nullptr;
  // The stores settle the pending element themselves; a delete callback runs
  // inside a finalizer, where no script-visible store may happen.
  if (e->pendingMember != nullptr && e->finalizing == 0 && op != Op::PutString &&
      op != Op::PutNumber && op != Op::PutLong) {
    FlushPending(e);
  }
  auto i = static_cast<size_t>(op);
  ++e->calls[i];
  // A delete callback may run inside the collector (the Node-API engine
  // finalizes there, so that a script's dropped objects go while it runs),
  // where no value may be made or read: it reaches its object's native
  // record and nothing else.
  if (e->finalizing != 0 && op != Op::GetObjectData && op != Op::SetObjectData) return nullptr;
  if (e->failNext[i] > 0) {
    --e->failNext[i];
    return nullptr;
  }
  return e;
}

void ClearException(Engine* e) {
  bool pending = false;
  if (js_is_exception_pending(e->env, &pending) == js_ok && pending) {
    js_value ignored;
    js_get_and_clear_last_exception(e->env, &ignored);
  }
}

bool Ok(Engine* e, js_status status) {
  if (status == js_ok) return true;
  ClearException(e);
  return false;
}

// --- names ---

MemberName NameOf(const wchar_t* text, size_t length) {
  MemberName n;
  n.text = text;
  n.length = length;
  // A canonical array index: digits without a leading zero, below 2^32 - 1.
  if (length >= 1 && length <= 10 && text[0] >= L'0' && text[0] <= L'9' &&
      (text[0] != L'0' || length == 1)) {
    uint64_t value = 0;
    size_t i = 0;
    for (; i < length && text[i] >= L'0' && text[i] <= L'9'; ++i) {
      value = value * 10 + static_cast<uint64_t>(text[i] - L'0');
    }
    if (i == length && value <= 0xFFFFFFFEULL) {
      n.isIndex = true;
      n.index = static_cast<uint32_t>(value);
      return n;
    }
  }
  return n;
}

MemberName IndexOf(uint32_t index) {
  MemberName n;
  n.isIndex = true;
  n.index = index;
  return n;
}

namespace {

bool MakeKey(Engine* e, const wchar_t* text, size_t length, js_value* out) {
  if (!js_has_property_keys()) return MakeString(e, text, length, out);
  std::u16string& units = e->utf16;
  units.clear();
  AppendUtf16FromWide(text, length, &units);
  return Ok(e, js_create_property_key_utf16(e->env, units.data(), units.size(), out));
}

}  // namespace

bool KeyFor(Engine* e, const MemberName& name, js_value* out) {
  return MakeKey(e, name.text, name.length, out);
}

void KeepKey(Engine* e, _seAPIVar* member, js_value key) {
  Frame* f = TopFrame(e);
  if (f == nullptr || f->work == nullptr || e->scopeFrame != f) return;
  member->keyValue = key;
  member->keyWork = f->workId;
}

bool MemberKeyValue(Engine* e, _seAPIVar* member, js_value* out) {
  Frame* f = TopFrame(e);
  if (member->keyValue != nullptr && f != nullptr && f->work != nullptr &&
      f->workId == member->keyWork) {
    *out = member->keyValue;
    return true;
  }
  MemberName name;
  name.text = member->key.data();
  name.length = member->key.size();
  if (!KeyFor(e, name, out)) return false;
  KeepKey(e, member, *out);
  return true;
}

const std::wstring& MemberText(_seAPIVar* member) {
  if (member->isIndex && member->key.empty()) member->key = std::to_wstring(member->index);
  return member->key;
}

// --- handles ---

_seAPIVar* NewHandle(Engine* e, Kind kind, Owner owner) {
  _seAPIVar* h = e->handles.take();
  h->kind = kind;
  h->owner = owner;
  return h;
}

void FreeHandle(Engine* e, _seAPIVar* h) {
  // Whatever the handle held is released by now, which leaves its owner,
  // links, parent, reference, scoped value, draft and slot empty: only the
  // fields a use leaves behind are reset, and only buffers that were used
  // are looked at.
  h->kind = Kind::Undefined;
  h->owner = Owner::Transient;
  h->boolean = false;
  h->isIndex = false;
  h->cachedPresent = false;
  h->manyChildren = false;
  h->inMemberMap = false;
  h->deferred = false;
  h->objectLike = false;
  h->outerScoped = false;
  h->cachedType = js_undefined;
  h->index = 0;
  h->cached = nullptr;
  h->cachedGen = 0;
  h->literal = nullptr;
  h->dispatchIndex = kNoDispatch;
  h->keyValue = nullptr;
  h->keyWork = 0;
  h->refValue = nullptr;
  h->refWork = 0;
  h->number = 0;
  h->record = nullptr;
  if (!h->str.empty()) Trim(h->str);
  if (!h->key.empty()) Trim(h->key);
  if (!h->children.empty()) Trim(h->children);
  if (!h->text.empty()) Trim(h->text);
  e->handles.give(h);
}

void AdoptByFrame(Frame* f, _seAPIVar* h) {
  h->owner = Owner::Frame;
  h->frame = f;
  f->owned.push(h);
}

void AdoptBySiblings(Engine* e, _seAPIVar* h) {
  h->owner = Owner::Context;
  e->siblings.push(h);
}

namespace {

MemberKey KeyOf(const _seAPIVar* h) {
  return MemberKey{h->parent, h->isIndex, h->isIndex ? h->index : 0,
                   h->isIndex ? std::wstring() : h->key};
}

void AddToMemberMap(_seAPIVar* h) {
  if (h->owner != Owner::Frame || h->frame == nullptr || h->inMemberMap) return;
  h->frame->members.emplace(KeyOf(h), h);
  h->inMemberMap = true;
}


// Lets go of h's draft; the last holder gives it back to the pool.
void LeaveDraft(Engine* e, _seAPIVar* h) {
  ArrayDraft* d = h->draft;
  h->draft = nullptr;
  auto& holders = d->holders;
  for (size_t i = 0; i < holders.size(); ++i) {
    if (holders[i] == h) {
      holders[i] = holders.back();
      holders.pop_back();
      break;
    }
  }
  if (!holders.empty()) return;
  Trim(d->units);
  Trim(d->starts);
  e->drafts.give(d);
}


// An untyped primitive that cannot have a reference is typed while its scope
// is still open. A string keeps the text already handed out for it.
bool TypeNow(Engine* e, _seAPIVar* h, js_value v) {
  js_valuetype type;
  if (!Ok(e, js_typeof(e->env, v, &type))) return false;
  if (type != js_string) return SetFromJs(e, h, v);
  std::vector<wchar_t> wide;
  if (!WideOf(e, v, &wide)) return false;
  ClearValue(e, h, Kind::String);
  h->str.swap(wide);
  return true;
}

// Gives every value scoped to f a reference of its own, so that f's working
// scope can close. While the frame goes on, its arguments' values stay as
// they are: they live in the native call's own scope, not in the working
// one (a string argument of many megabytes would otherwise be copied where
// references cannot hold strings).
void UpgradeScoped(Engine* e, Frame* f, bool frameEnds) {
  ScopedList kept;
  while (!f->scoped.empty()) {
    _seAPIVar* h = f->scoped.front();
    f->scoped.erase(h);
    if (h->outerScoped && !frameEnds) {
      kept.push(h);
      continue;
    }
    h->outerScoped = false;
    h->scopeFrame = nullptr;
    js_ref ref = nullptr;
    js_value v = h->scoped;
    h->scoped = nullptr;
    if (!e->envGone && Ok(e, js_create_reference(e->env, v, 1, &ref))) {
      h->ref = ref;
    } else if (e->envGone || h->kind != Kind::Value || !TypeNow(e, h, v)) {
      h->kind = Kind::Undefined;
    }
  }
  while (!kept.empty()) {
    _seAPIVar* h = kept.front();
    kept.erase(h);
    f->scoped.push(h);
  }
}

void CloseWork(Engine* e, Frame* f, bool frameEnds) {
  UpgradeScoped(e, f, frameEnds);
  if (f->work != nullptr) {
    js_close_escapable_handle_scope(e->env, reinterpret_cast<js_escapable_handle_scope>(f->work));
    f->work = nullptr;
  }
  f->made = 0;
  f->madeUnits = 0;
  // Cached member values were made in the scope that just closed.
  Touch(e);
}

}  // namespace

void RemoveFromMemberMap(Frame* f, _seAPIVar* h) {
  if (!h->inMemberMap) return;
  auto it = f->members.find(KeyOf(h));
  if (it != f->members.end() && it->second == h) f->members.erase(it);
  h->inMemberMap = false;
}

// Gives up what the handle's value holds: its reference, its scoped value or
// its draft.
void ReleaseObject(Engine* e, _seAPIVar* h) {
  if (h->draft != nullptr) LeaveDraft(e, h);
  if (h->ref != nullptr) {
    if (!e->envGone) js_delete_reference(e->env, h->ref);
    h->ref = nullptr;
    h->refValue = nullptr;
  }
  if (h->scopeFrame != nullptr) {
    h->scopeFrame->scoped.erase(h);
    h->scopeFrame = nullptr;
  }
  h->scoped = nullptr;
  h->outerScoped = false;
}

void DetachFromParent(_seAPIVar* h) {
  if (h->parent == nullptr) return;
  auto& kids = h->parent->children;
  auto it = std::find(kids.begin(), kids.end(), h);
  if (it != kids.end()) {
    *it = kids.back();
    kids.pop_back();
  }
  h->parent = nullptr;
}

void DestroyHandle(Engine* e, _seAPIVar* h) {
  Disown(e, h);
  if (h->parent == nullptr && h->slot == nullptr && h->ref == nullptr && h->draft == nullptr &&
      h->children.empty()) {
    // A plain value (the usual argument): only its scoped value to drop.
    if (h->scopeFrame != nullptr) {
      h->scopeFrame->scoped.erase(h);
      h->scopeFrame = nullptr;
    }
    h->scoped = nullptr;
    h->outerScoped = false;
    FreeHandle(e, h);
    return;
  }
  DetachFromParent(h);
  if (!h->children.empty()) {
    // The kids find their base's list empty and leave it alone; the list
    // comes back empty with its capacity, for the handle's next use.
    std::vector<_seAPIVar*> kids;
    kids.swap(h->children);
    for (_seAPIVar* kid : kids) DestroyHandle(e, kid);
    kids.clear();
    h->children.swap(kids);
  }
  if (h->slot != nullptr) {
    _seAPIVar* slot = h->slot;
    h->slot = nullptr;
    DestroyHandle(e, slot);
  }
  ReleaseObject(e, h);
  FreeHandle(e, h);
}

seCallStack* NewStack(Engine* e) {
  return e->stackPool.take();
}

void DestroyStack(Engine* e, seCallStack* s) {
  for (auto& entry : s->entries) {
    if (entry.owned && IsLive(e, entry.var) && entry.var->owner == Owner::Stack) {
      DestroyHandle(e, entry.var);
    }
  }
  Trim(s->entries);
  e->stackPool.give(s);
}

void PushFrame(Engine* e, Frame* f) { e->frames.push_back(f); }

void PopFrame(Engine* e, Frame* f) {
  if (e->pendingMember != nullptr && TopFrame(e) == f) FlushPending(e);
  while (!f->owned.empty()) DestroyHandle(e, f->owned.front());
  CloseWork(e, f, true);
  if (!e->frames.empty() && e->frames.back() == f) {
    e->frames.pop_back();
  } else {
    auto it = std::find(e->frames.begin(), e->frames.end(), f);
    if (it != e->frames.end()) e->frames.erase(it);
  }
}

bool EscapeFromWork(Engine* e, Frame* f, js_value* value) {
  if (f->work == nullptr) return true;
  return Ok(e, js_escape_handle(e->env, reinterpret_cast<js_escapable_handle_scope>(f->work),
                                  *value, value));
}

// --- the working scope ---

void Work::Slow() {
  Engine* e = e_;
  if (frame_ == nullptr) {
    ok_ = js_open_handle_scope(e->env, &own_) == js_ok;
    if (!ok_) own_ = nullptr;
    e->scopeFrame = nullptr;
    return;
  }
  if (frame_->busy == 0 && frame_->work != nullptr) CloseWork(e, frame_, false);
  if (frame_->work == nullptr) {
    js_escapable_handle_scope scope = nullptr;
    if (!Ok(e, js_open_escapable_handle_scope(e->env, &scope))) return;
    frame_->work = reinterpret_cast<js_handle_scope>(scope);
    frame_->workId = e->nextWorkId++;
  }
  ++frame_->busy;
  ++frame_->made;
  e->scopeFrame = frame_;
  ok_ = true;
}

void Work::Release() {
  if (own_ != nullptr) js_close_handle_scope(e_->env, own_);
}

bool CanCache(Engine* e) {
  if (e->finalizing != 0) return false;
  Frame* f = e->scopeFrame;
  return f != nullptr && f->work != nullptr && f->busy > 0 && f == TopFrame(e);
}

// --- values ---

bool DefaultOfType(Engine* e, int type, js_value* out) {
  switch (type) {
    case jseTypeNull:
      return Ok(e, js_get_null(e->env, out));
    case jseTypeBoolean:
      return Ok(e, js_get_boolean(e->env, false, out));
    case jseTypeObject:
      return Ok(e, js_create_object(e->env, out));
    case jseTypeString:
      return Ok(e, js_create_string_latin1(e->env, "", 0, out));
    case jseTypeNumber:
      return Ok(e, js_create_double(e->env, 0, out));
    default:
      return Ok(e, js_get_undefined(e->env, out));
  }
}

void FlushPending(Engine* e) {
  _seAPIVar* m = e->pendingMember;
  e->pendingMember = nullptr;
  if (e->envGone || !IsLive(e, m) || m->kind != Kind::Member) return;
  Work work(e);
  js_value base, initial;
  bool has = false;
  if (!work.ok() || !MemberBase(e, m, &base)) return;
  Touch(e);
  if (!Ok(e, js_has_element(e->env, base, m->index, &has)) || has) return;
  if (DefaultOfType(e, e->pendingType, &initial)) {
    Ok(e, js_set_element(e->env, base, m->index, initial));
  }
}

bool MakeString(Engine* e, const wchar_t* text, size_t count, js_value* out) {
  if (Frame* f = e->scopeFrame) f->madeUnits += count;
  // One pass narrows and checks: nearly all text fits Latin-1.
  std::string& bytes = e->latin1;
  if (bytes.size() < count) bytes.resize(count);
  char* narrow = &bytes[0];
  uint32_t any = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    any |= c;
    narrow[i] = static_cast<char>(c);
  }
  if (any < 0x100) return Ok(e, js_create_string_latin1(e->env, narrow, count, out));
  std::u16string& units = e->utf16;
  units.clear();
  AppendUtf16FromWide(text, count, &units);
  return Ok(e, js_create_string_utf16(e->env, units.data(), units.size(), out));
}

bool MakeTerminatedString(Engine* e, const wchar_t* text, size_t* length, js_value* out) {
  // Measures and narrows in the same pass.
  std::string& bytes = e->latin1;
  if (bytes.size() < 256) bytes.resize(256);
  size_t n = 0;
  uint32_t any = 0;
  for (;;) {
    char* narrow = &bytes[0];
    size_t room = bytes.size();
    while (n < room) {
      uint32_t c = static_cast<uint32_t>(text[n]);
      if (c == 0) {
        *length = n;
        if (Frame* f = e->scopeFrame) f->madeUnits += n;
        if (any < 0x100) return Ok(e, js_create_string_latin1(e->env, narrow, n, out));
        std::u16string& units = e->utf16;
        units.clear();
        AppendUtf16FromWide(text, n, &units);
        return Ok(e, js_create_string_utf16(e->env, units.data(), units.size(), out));
      }
      any |= c;
      narrow[n++] = static_cast<char>(c);
    }
    bytes.resize(room * 2);
  }
}

bool MakeString(Engine* e, const std::wstring& text, js_value* out) {
  return MakeString(e, text.data(), text.size(), out);
}

namespace {

// From this length on, a text read only from its start is read into the
// second half of its own wide buffer and widened in place, so no UTF-16 copy
// of the whole text is ever held beside the wide one.
constexpr size_t kInPlaceUnits = size_t{1} << 16;

bool WideInPlace(Engine* e, js_value v, size_t length, std::vector<wchar_t>* out) {
  // n + 1 wide units are 4(n + 1) bytes; the n + 1 UTF-16 units (with their
  // terminator) go to the upper 2(n + 1). Unit i is read before the wide unit
  // i is written, and a wide unit never reaches a UTF-16 unit not read yet:
  // 4i + 4 <= 2(n + 1) + 2(i + 1) for every i < n.
  out->resize(length + 1);
  auto* bytes = reinterpret_cast<unsigned char*>(out->data());
  auto* units = reinterpret_cast<char16_t*>(bytes + 2 * (length + 1));
  size_t copied = 0;
  if (!Ok(e, js_get_value_string_utf16(e->env, v, units, length + 1, &copied)) ||
      copied > length) {
    out->clear();
    return false;
  }
  const unsigned char* from = bytes + 2 * (length + 1);
  for (size_t i = 0; i < copied; ++i) {
    char16_t unit;
    std::memcpy(&unit, from + 2 * i, sizeof unit);
    wchar_t wide = static_cast<wchar_t>(unit);
    std::memcpy(bytes + 4 * i, &wide, sizeof wide);
  }
  out->resize(copied);
  out->push_back(L'\0');
  return true;
}

}  // namespace

bool WideOf(Engine* e, js_value v, std::vector<wchar_t>* out) {
  size_t length = 0;
  if (!Ok(e, js_get_value_string_utf16(e->env, v, nullptr, 0, &length))) return false;
  out->clear();
  out->reserve(length + 1);
  if (js_get_value_string_wide(e->env, v, length, out)) {
    out->push_back(L'\0');
    return true;
  }
  if (length >= kInPlaceUnits) return WideInPlace(e, v, length, out);
  std::u16string& units = e->utf16;
  if (units.size() < length + 1) units.resize(length + 1);
  size_t copied = 0;
  if (!Ok(e, js_get_value_string_utf16(e->env, v, units.data(), length + 1, &copied))) {
    return false;
  }
  // Each unit widened unsigned (char16_t is), without filling the buffer first.
  out->insert(out->end(), units.data(), units.data() + copied);
  out->push_back(L'\0');
  // A buffer that grew for one long text is not kept for the next.
  if (units.capacity() > (size_t{1} << 20)) std::u16string().swap(units);
  return true;
}

void MakeDraft(Engine* e, _seAPIVar* h) {
  ClearValue(e, h, Kind::Draft);
  ArrayDraft* d = e->drafts.take();
  d->holders.push_back(h);
  h->draft = d;
}

bool MakeDrafted(Engine* e, _seAPIVar* h, js_value* out) {
  ArrayDraft* d = h->draft;
  std::vector<js_value>& items = e->draftItems;
  size_t count = d->starts.size();
  items.resize(count);
  for (size_t i = 0; i < count; ++i) {
    size_t start = d->starts[i];
    size_t end = i + 1 < count ? d->starts[i + 1] : d->units.size();
    if (!MakeString(e, d->units.data() + start, end - start, &items[i])) return false;
  }
  if (!Ok(e, js_create_array_from(e->env, items.data(), count, out))) return false;
  // Every holder turns into the Array; the last one gives the draft back.
  while (h->draft != nullptr) {
    _seAPIVar* holder = d->holders.back();
    LeaveDraft(e, holder);
    holder->kind = Kind::Undefined;
    if (!HoldObject(e, holder, *out, true)) return false;
  }
  return true;
}

uint32_t AppendDraftElement(_seAPIVar* h) {
  ArrayDraft* d = h->draft;
  d->starts.push_back(static_cast<uint32_t>(d->units.size()));
  return static_cast<uint32_t>(d->starts.size() - 1);
}

bool PutDraftElement(_seAPIVar* m, const wchar_t* text, size_t length) {
  _seAPIVar* base = m->parent;
  if (base == nullptr || base->kind != Kind::Draft || !m->isIndex) return false;
  ArrayDraft* d = base->draft;
  // Only the last element is rewritten in place, and a draft stays below
  // 4 GiB of text.
  if (m->index + 1 != d->starts.size() || d->units.size() + length > 0xFFFFFFFFu) return false;
  d->units.resize(d->starts.back());
  d->units.insert(d->units.end(), text, text + length);
  return true;
}

bool SetFromJs(Engine* e, _seAPIVar* h, js_value v) {
  js_valuetype type;
  if (!Ok(e, js_typeof(e->env, v, &type))) return false;
  switch (type) {
    case js_undefined:
      ClearValue(e, h, Kind::Undefined);
      return true;
    case js_null:
      ClearValue(e, h, Kind::Null);
      return true;
    case js_boolean: {
      bool b = false;
      if (!Ok(e, js_get_value_bool(e->env, v, &b))) return false;
      ClearValue(e, h, Kind::Boolean);
      h->boolean = b;
      return true;
    }
    case js_number: {
      double d = 0;
      if (!Ok(e, js_get_value_double(e->env, v, &d))) return false;
      ClearValue(e, h, Kind::Number);
      h->number = d;
      return true;
    }
    case js_bigint: {
      int64_t n = 0;
      bool lossless = false;
      if (!Ok(e, js_get_value_bigint_int64(e->env, v, &n, &lossless))) return false;
      ClearValue(e, h, Kind::Number);
      h->number = static_cast<double>(n);
      return true;
    }
    case js_string: {
      std::vector<wchar_t> wide;
      wide.swap(h->text);  // borrowed for its capacity
      bool ok = WideOf(e, v, &wide);
      if (ok) {
        ClearValue(e, h, Kind::String);
        h->str.swap(wide);
      }
      wide.clear();
      h->text.swap(wide);
      return ok;
    }
    case js_object:
    case js_function:
      return HoldObject(e, h, v, true);
    case js_external:
      return HoldObject(e, h, v, false);
    default:
      // A symbol cannot be held by a reference at this Node-API level.
      ClearValue(e, h, Kind::Undefined);
      return true;
  }
}

bool CopyValue(Engine* e, _seAPIVar* dst, const _seAPIVar* src) {
  if (src->kind == Kind::Draft) {
    // The copy is the same Array: it shares the draft.
    ClearValue(e, dst, Kind::Draft);
    dst->draft = src->draft;
    dst->draft->holders.push_back(dst);
    return true;
  }
  if (src->kind == Kind::Object || src->kind == Kind::Value) {
    js_value v = src->scoped;
    if (v == nullptr &&
        (!Ok(e, js_get_reference_value(e->env, src->ref, &v)) || v == nullptr)) {
      return false;
    }
    return HoldObject(e, dst, v, src->objectLike, src->kind);
  }
  ClearValue(e, dst, src->kind == Kind::Member || src->kind == Kind::Record ? Kind::Undefined
                                                                            : src->kind);
  dst->boolean = src->boolean;
  dst->number = src->number;
  dst->str = src->str;
  return true;
}

bool BaseObject(Engine* e, _seAPIVar* h, js_value* out) {
  if (h->kind == Kind::Object && h->objectLike) return ToJs(e, h, out);
  js_value v;
  if (!ToJs(e, h, &v)) return false;
  js_valuetype type;
  if (!Ok(e, js_typeof(e->env, v, &type))) return false;
  if (type == js_object || type == js_function) {
    *out = v;
    return true;
  }
  return Ok(e, js_coerce_to_object(e->env, v, out));
}

bool MemberBase(Engine* e, _seAPIVar* member, js_value* out) {
  js_value base = nullptr;
  if (member->ref != nullptr) {
    if (!Ok(e, js_get_reference_value(e->env, member->ref, &base)) || base == nullptr) {
      return false;
    }
  } else if (member->parent == nullptr) {
    return false;
  } else if (member->parent->kind == Kind::Object && member->parent->objectLike) {
    return ToJs(e, member->parent, out);
  } else if (!ToJs(e, member->parent, &base)) {
    return false;
  }
  js_valuetype type;
  if (!Ok(e, js_typeof(e->env, base, &type))) return false;
  if (type == js_object || type == js_function) {
    *out = base;
    return true;
  }
  if (type == js_undefined || type == js_null) return false;
  return Ok(e, js_coerce_to_object(e->env, base, out));
}

bool ToJs(Engine* e, _seAPIVar* h, js_value* out) {
  switch (h->kind) {
    case Kind::Undefined:
    case Kind::Record:
      return Ok(e, js_get_undefined(e->env, out));
    case Kind::Null:
      return Ok(e, js_get_null(e->env, out));
    case Kind::Boolean:
      return Ok(e, js_get_boolean(e->env, h->boolean, out));
    case Kind::Number:
      return Ok(e, js_create_double(e->env, h->number, out));
    case Kind::String:
      return MakeString(e, h->str.data(), h->str.empty() ? 0 : h->str.size() - 1, out);
    case Kind::Object:
    case Kind::Value: {
      if (HeldValue(e, h, out)) return true;
      Frame* f = TopFrame(e);
      bool keep = f != nullptr && f->work != nullptr && e->scopeFrame == f;
      if (!Ok(e, js_get_reference_value(e->env, h->ref, out)) || *out == nullptr) return false;
      if (keep) {
        h->refValue = *out;
        h->refWork = f->workId;
      }
      return true;
    }
    case Kind::Draft:
      return MakeDrafted(e, h, out);
    case Kind::Member: {
      if (h->cachedGen == e->gen && h->cachedPresent) {
        *out = h->cached;
        return true;
      }
      js_value base, key;
      if (!MemberBase(e, h, &base)) return false;
      if (!h->isIndex && !MemberKeyValue(e, h, &key)) return false;
      Touch(e);
      bool ok = h->isIndex ? Ok(e, js_get_element(e->env, base, h->index, out))
                           : Ok(e, js_get_property(e->env, base, key, out));
      if (!ok) return false;
      js_valuetype type;
      // Only a defined value proves the member is there.
      if (CanCache(e) && Ok(e, js_typeof(e->env, *out, &type)) && type != js_undefined) {
        h->cached = *out;
        h->cachedType = type;
        h->cachedGen = e->gen;
        h->cachedPresent = true;
      }
      return true;
    }
  }
  return false;
}

bool Assign(Engine* e, _seAPIVar* h, js_value v) {
  if (h->kind == Kind::Record) return false;
  if (h->kind != Kind::Member) return SetFromJs(e, h, v);
  js_value base, key;
  if (!MemberBase(e, h, &base)) return false;
  if (!h->isIndex && !MemberKeyValue(e, h, &key)) return false;
  Touch(e);
  if (h->isIndex) return Ok(e, js_set_element(e->env, base, h->index, v));
  return Ok(e, js_set_property(e->env, base, key, v));
}

// --- member handles ---

_seAPIVar* FindMember(Engine*, Frame* f, _seAPIVar* base, const MemberName& name) {
  if (base->manyChildren) {
    MemberKey key{base, name.isIndex, name.isIndex ? name.index : 0,
                  name.isIndex ? std::wstring() : std::wstring(name.text, name.length)};
    auto it = f->members.find(key);
    return it != f->members.end() ? it->second : nullptr;
  }
  for (_seAPIVar* kid : base->children) {
    if (kid->frame != f || kid->owner != Owner::Frame || kid->isIndex != name.isIndex) continue;
    if (name.isIndex) {
      if (kid->index == name.index) return kid;
    } else if (name.literal && kid->literal == name.text) {
      return kid;
    } else if (kid->key.size() == name.length &&
               (name.length == 0 || kid->key[0] == name.text[0]) &&
               wmemcmp(kid->key.data(), name.text, name.length) == 0) {
      return kid;
    }
  }
  return nullptr;
}

_seAPIVar* MemberHandle(Engine* e, Frame* f, _seAPIVar* base, const MemberName& name) {
  if (_seAPIVar* found = FindMember(e, f, base, name)) return found;
  return NewMember(e, f, base, name);
}

_seAPIVar* NewMember(Engine* e, Frame* f, _seAPIVar* base, const MemberName& name) {
  _seAPIVar* h = NewHandle(e, Kind::Member, Owner::Frame);
  h->isIndex = name.isIndex;
  h->index = name.index;
  if (!name.isIndex) {
    h->key.assign(name.text, name.length);
    if (name.literal) h->literal = name.text;
  }
  h->parent = base;
  base->children.push_back(h);
  AdoptByFrame(f, h);
  if (base->manyChildren) {
    AddToMemberMap(h);
  } else if (base->children.size() > kScanLimit) {
    base->manyChildren = true;
    for (_seAPIVar* kid : base->children) AddToMemberMap(kid);
  }
  return h;
}

void ThrowWide(Engine* e, const std::wstring& message) {
  js_value text, error;
  if (MakeString(e, message, &text) && Ok(e, js_create_error(e->env, nullptr, text, &error))) {
    js_throw(e->env, error);
  }
}

std::u16string DescribeError(Engine* e, js_value error) {
  js_value text = nullptr;
  js_valuetype type;
  if (Ok(e, js_typeof(e->env, error, &type)) && type == js_object) {
    bool isError = false;
    js_value message;
    js_valuetype messageType;
    if (Ok(e, js_is_error(e->env, error, &isError)) && isError &&
        Ok(e, js_get_named_property(e->env, error, "message", &message)) &&
        Ok(e, js_typeof(e->env, message, &messageType)) && messageType == js_string) {
      text = message;
    }
  }
  if (text == nullptr && !Ok(e, js_coerce_to_string(e->env, error, &text))) {
    return u"(unprintable error)";
  }
  size_t length = 0;
  if (!Ok(e, js_get_value_string_utf16(e->env, text, nullptr, 0, &length))) return u"";
  std::u16string out(length + 1, u'\0');
  size_t copied = 0;
  if (!Ok(e, js_get_value_string_utf16(e->env, text, out.data(), out.size(), &copied))) return u"";
  out.resize(copied);
  return out;
}

void TearDown(Engine* e) {
  std::vector<seCallStack*> stacks;
  e->stackPool.forEachLive([&](seCallStack* s) { stacks.push_back(s); });
  for (seCallStack* s : stacks) DestroyStack(e, s);
  while (!e->frames.empty()) PopFrame(e, e->frames.back());
  while (!e->siblings.empty()) DestroyHandle(e, e->siblings.front());
  // Call results and attached members go with the handle that holds them, so
  // only the roots are released here.
  std::vector<_seAPIVar*> roots;
  e->handles.forEachLive([&](_seAPIVar* h) {
    if (h->owner != Owner::Slot && h->parent == nullptr) roots.push_back(h);
  });
  for (_seAPIVar* h : roots) {
    if (IsLive(e, h)) DestroyHandle(e, h);
  }
  e->pendingMember = nullptr;
  ReleaseDispatches(e);
  if (e->arrayConstructor != nullptr) {
    if (!e->envGone) js_delete_reference(e->env, e->arrayConstructor);
    e->arrayConstructor = nullptr;
  }
  if (e->callErrorHook != nullptr) {
    if (!e->envGone) js_delete_reference(e->env, e->callErrorHook);
    e->callErrorHook = nullptr;
  }
}

}  // namespace engine
