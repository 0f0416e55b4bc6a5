// Handle records and frames: who owns a handle, when it is released, and how
// handle values move between their C++ form and JS values.
#include "engine_state.h"

#include <algorithm>
#include <cmath>

#include "wide_text.h"

namespace engine {

const char* const kOpNames[kOpCount] = {
#define ENGINE_OP(name) #name,
#include "engine_ops.def"
#undef ENGINE_OP
};

Engine* EngineOf(const jseContext_* ctx) {
  if (ctx == nullptr) return nullptr;
  auto* e = static_cast<Engine*>(const_cast<jseContext_*>(ctx));
  return e->magic == Engine::kMagic ? e : nullptr;
}

Engine* Enter(const jseContext_* ctx, Op op) {
  Engine* e = EngineOf(ctx);
  if (e == nullptr) return nullptr;
  auto i = static_cast<size_t>(op);
  ++e->calls[i];
  if (e->failNext[i] > 0) {
    --e->failNext[i];
    return nullptr;
  }
  return e;
}

Frame* TopFrame(Engine* e) { return e->frames.empty() ? nullptr : e->frames.back(); }

bool IsLive(Engine* e, const _seAPIVar* h) {
  return h != nullptr && e->live.count(const_cast<_seAPIVar*>(h)) != 0;
}

bool IsLiveStack(Engine* e, const seCallStack* s) {
  return s != nullptr && e->stacks.count(const_cast<seCallStack*>(s)) != 0;
}

void ClearException(Engine* e) {
  bool pending = false;
  if (napi_is_exception_pending(e->env, &pending) == napi_ok && pending) {
    napi_value ignored;
    napi_get_and_clear_last_exception(e->env, &ignored);
  }
}

bool Ok(Engine* e, napi_status status) {
  if (status == napi_ok) return true;
  ClearException(e);
  return false;
}

_seAPIVar* NewHandle(Engine* e, Kind kind, Owner owner) {
  auto* h = new _seAPIVar;
  h->kind = kind;
  h->owner = owner;
  e->live.insert(h);
  return h;
}

void AdoptByFrame(Frame* f, _seAPIVar* h) {
  h->owner = Owner::Frame;
  h->frame = f;
  f->owned.insert(h);
}

void AdoptBySiblings(Engine* e, _seAPIVar* h) {
  h->owner = Owner::Context;
  e->siblings.insert(h);
}

namespace {

void ReleaseRef(Engine* e, _seAPIVar* h) {
  if (h->ref != nullptr) {
    if (!e->envGone) napi_delete_reference(e->env, h->ref);
    h->ref = nullptr;
  }
}

void DetachFromParent(_seAPIVar* h) {
  if (h->parent == nullptr) return;
  auto& kids = h->parent->children;
  auto it = std::find(kids.begin(), kids.end(), h);
  if (it != kids.end()) {
    *it = kids.back();
    kids.pop_back();
  }
}

}  // namespace

void Disown(Engine* e, _seAPIVar* h) {
  switch (h->owner) {
    case Owner::Frame:
      if (Frame* f = h->frame) {
        f->owned.erase(h);
        if (h->kind == Kind::Member) {
          auto it = f->members.find(MemberKey{h->parent, h->key});
          if (it != f->members.end() && it->second == h) f->members.erase(it);
        }
        if (f->thisHandle == h) f->thisHandle = nullptr;
        if (f->globalHandle == h) f->globalHandle = nullptr;
      }
      h->frame = nullptr;
      break;
    case Owner::Context:
      e->siblings.erase(h);
      break;
    default:
      break;
  }
  h->owner = Owner::Transient;
}

void DestroyHandle(Engine* e, _seAPIVar* h) {
  Disown(e, h);
  DetachFromParent(h);
  std::vector<_seAPIVar*> kids;
  kids.swap(h->children);
  for (_seAPIVar* kid : kids) {
    DestroyHandle(e, kid);
  }
  if (h->slot != nullptr) {
    _seAPIVar* slot = h->slot;
    h->slot = nullptr;
    DestroyHandle(e, slot);
  }
  ReleaseRef(e, h);
  e->live.erase(h);
  delete h;
}

void DestroyStack(Engine* e, seCallStack* s) {
  e->stacks.erase(s);
  for (auto& entry : s->entries) {
    if (entry.owned && IsLive(e, entry.var) && entry.var->owner == Owner::Stack) {
      DestroyHandle(e, entry.var);
    }
  }
  delete s;
}

void PopFrame(Engine* e, Frame* f) {
  while (!f->owned.empty()) DestroyHandle(e, *f->owned.begin());
  if (!e->frames.empty() && e->frames.back() == f) {
    e->frames.pop_back();
  } else {
    auto it = std::find(e->frames.begin(), e->frames.end(), f);
    if (it != e->frames.end()) e->frames.erase(it);
  }
}

bool MakeString(Engine* e, const wchar_t* text, size_t count, napi_value* out) {
  std::u16string units = Utf16FromWide(text, count);
  return Ok(e, napi_create_string_utf16(e->env, units.data(), units.size(), out));
}

bool MakeString(Engine* e, const std::wstring& text, napi_value* out) {
  return MakeString(e, text.data(), text.size(), out);
}

bool WideOf(Engine* e, napi_value v, std::vector<wchar_t>* out) {
  size_t length = 0;
  if (!Ok(e, napi_get_value_string_utf16(e->env, v, nullptr, 0, &length))) return false;
  std::u16string units(length + 1, u'\0');
  size_t copied = 0;
  if (!Ok(e, napi_get_value_string_utf16(e->env, v, units.data(), units.size(), &copied))) {
    return false;
  }
  *out = WideFromUtf16(units.data(), copied);
  return true;
}

void ClearValue(Engine* e, _seAPIVar* h, Kind kind) {
  ReleaseRef(e, h);
  h->kind = kind;
  h->str.clear();
  if (kind == Kind::String) h->str.push_back(L'\0');
  h->number = 0;
  h->boolean = false;
}

bool SetFromJs(Engine* e, _seAPIVar* h, napi_value v) {
  napi_valuetype type;
  if (!Ok(e, napi_typeof(e->env, v, &type))) return false;
  switch (type) {
    case napi_undefined:
      ClearValue(e, h, Kind::Undefined);
      return true;
    case napi_null:
      ClearValue(e, h, Kind::Null);
      return true;
    case napi_boolean: {
      bool b = false;
      if (!Ok(e, napi_get_value_bool(e->env, v, &b))) return false;
      ClearValue(e, h, Kind::Boolean);
      h->boolean = b;
      return true;
    }
    case napi_number: {
      double d = 0;
      if (!Ok(e, napi_get_value_double(e->env, v, &d))) return false;
      ClearValue(e, h, Kind::Number);
      h->number = d;
      return true;
    }
    case napi_bigint: {
      int64_t n = 0;
      bool lossless = false;
      if (!Ok(e, napi_get_value_bigint_int64(e->env, v, &n, &lossless))) return false;
      ClearValue(e, h, Kind::Number);
      h->number = static_cast<double>(n);
      return true;
    }
    case napi_string: {
      std::vector<wchar_t> wide;
      if (!WideOf(e, v, &wide)) return false;
      ClearValue(e, h, Kind::String);
      h->str = std::move(wide);
      return true;
    }
    case napi_object:
    case napi_function:
    case napi_external: {
      napi_ref ref = nullptr;
      if (!Ok(e, napi_create_reference(e->env, v, 1, &ref))) return false;
      ClearValue(e, h, Kind::Object);
      h->ref = ref;
      return true;
    }
    default:
      // A symbol cannot be held by a reference at this Node-API level.
      ClearValue(e, h, Kind::Undefined);
      return true;
  }
}

bool CopyValue(Engine* e, _seAPIVar* dst, const _seAPIVar* src) {
  if (src->kind == Kind::Object) {
    napi_value v;
    if (!Ok(e, napi_get_reference_value(e->env, src->ref, &v)) || v == nullptr) return false;
    return SetFromJs(e, dst, v);
  }
  ClearValue(e, dst, src->kind == Kind::Member || src->kind == Kind::Record ? Kind::Undefined
                                                                            : src->kind);
  dst->boolean = src->boolean;
  dst->number = src->number;
  dst->str = src->str;
  return true;
}

bool MemberBase(Engine* e, _seAPIVar* member, napi_value* out) {
  napi_value base = nullptr;
  if (member->ref != nullptr) {
    if (!Ok(e, napi_get_reference_value(e->env, member->ref, &base)) || base == nullptr) {
      return false;
    }
  } else if (member->parent == nullptr || !ToJs(e, member->parent, &base)) {
    return false;
  }
  napi_valuetype type;
  if (!Ok(e, napi_typeof(e->env, base, &type))) return false;
  if (type == napi_object || type == napi_function) {
    *out = base;
    return true;
  }
  if (type == napi_undefined || type == napi_null) return false;
  return Ok(e, napi_coerce_to_object(e->env, base, out));
}

namespace {

bool MemberKeyValue(Engine* e, _seAPIVar* member, napi_value* out) {
  return MakeString(e, member->key, out);
}

}  // namespace

bool ToJs(Engine* e, _seAPIVar* h, napi_value* out) {
  switch (h->kind) {
    case Kind::Undefined:
    case Kind::Record:
      return Ok(e, napi_get_undefined(e->env, out));
    case Kind::Null:
      return Ok(e, napi_get_null(e->env, out));
    case Kind::Boolean:
      return Ok(e, napi_get_boolean(e->env, h->boolean, out));
    case Kind::Number:
      return Ok(e, napi_create_double(e->env, h->number, out));
    case Kind::String:
      return MakeString(e, h->str.data(), h->str.empty() ? 0 : h->str.size() - 1, out);
    case Kind::Object:
      return Ok(e, napi_get_reference_value(e->env, h->ref, out)) && *out != nullptr;
    case Kind::Member: {
      napi_value base;
      if (!MemberBase(e, h, &base)) return false;
      if (h->isIndex) return Ok(e, napi_get_element(e->env, base, h->index, out));
      napi_value key;
      return MemberKeyValue(e, h, &key) && Ok(e, napi_get_property(e->env, base, key, out));
    }
  }
  return false;
}

bool Assign(Engine* e, _seAPIVar* h, napi_value v) {
  if (h->kind == Kind::Record) return false;
  if (h->kind != Kind::Member) return SetFromJs(e, h, v);
  napi_value base;
  if (!MemberBase(e, h, &base)) return false;
  if (h->isIndex) return Ok(e, napi_set_element(e->env, base, h->index, v));
  napi_value key;
  return MemberKeyValue(e, h, &key) && Ok(e, napi_set_property(e->env, base, key, v));
}

_seAPIVar* MemberHandle(Engine* e, Frame* f, _seAPIVar* base, const std::wstring& name,
                        bool isIndex, uint32_t index) {
  auto it = f->members.find(MemberKey{base, name});
  if (it != f->members.end()) return it->second;
  _seAPIVar* h = NewHandle(e, Kind::Member, Owner::Frame);
  h->key = name;
  h->isIndex = isIndex;
  h->index = index;
  h->parent = base;
  base->children.push_back(h);
  AdoptByFrame(f, h);
  f->members.emplace(MemberKey{base, name}, h);
  return h;
}

void ThrowWide(Engine* e, const std::wstring& message) {
  napi_value text, error;
  if (MakeString(e, message, &text) && Ok(e, napi_create_error(e->env, nullptr, text, &error))) {
    napi_throw(e->env, error);
  }
}

std::u16string DescribeError(Engine* e, napi_value error) {
  napi_value text = nullptr;
  napi_valuetype type;
  if (Ok(e, napi_typeof(e->env, error, &type)) && type == napi_object) {
    bool isError = false;
    napi_value message;
    napi_valuetype messageType;
    if (Ok(e, napi_is_error(e->env, error, &isError)) && isError &&
        Ok(e, napi_get_named_property(e->env, error, "message", &message)) &&
        Ok(e, napi_typeof(e->env, message, &messageType)) && messageType == napi_string) {
      text = message;
    }
  }
  if (text == nullptr && !Ok(e, napi_coerce_to_string(e->env, error, &text))) {
    return u"(unprintable error)";
  }
  size_t length = 0;
  if (!Ok(e, napi_get_value_string_utf16(e->env, text, nullptr, 0, &length))) return u"";
  std::u16string out(length + 1, u'\0');
  size_t copied = 0;
  if (!Ok(e, napi_get_value_string_utf16(e->env, text, out.data(), out.size(), &copied))) return u"";
  out.resize(copied);
  return out;
}

void TearDown(Engine* e) {
  while (!e->stacks.empty()) DestroyStack(e, *e->stacks.begin());
  while (!e->frames.empty()) PopFrame(e, e->frames.back());
  while (!e->siblings.empty()) DestroyHandle(e, *e->siblings.begin());
  // Call results and attached members go with the handle that holds them, so
  // only the roots are released here.
  std::vector<_seAPIVar*> roots;
  for (_seAPIVar* h : e->live) {
    if (h->owner != Owner::Slot && h->parent == nullptr) roots.push_back(h);
  }
  for (_seAPIVar* h : roots) {
    if (IsLive(e, h)) DestroyHandle(e, h);
  }
}

}  // namespace engine
