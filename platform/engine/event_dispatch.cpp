// Literal member names and the fused method calls made through them.
//
// Extensions name members with string literals, the same pointer on every
// event. A pointer that lies in a read-only segment of a loaded object keeps
// its text for as long as that object is loaded (extensions stay loaded), so
// its name is measured once and found again by the pointer alone.
//
// A member of the running method's this object named by a literal and
// asked for without creating it is handed out before it is read; when it is
// then called as a method of that same object, one small script function
// per name and argument count reads the member and calls it
// ("function (o, a0) { var f = o.name; return typeof f === 'function' ?
// apply(f, o, [a0]) : missing; }"), so the lookup runs with the script's own
// inline caches in the same step as the call. It reads the member exactly
// once, as any script would: getters, Proxies, prototypes and a member
// deleted in the meantime behave as they do in script code.
#include <link.h>

#include <cwchar>
#include <string>

#include "engine_state.h"
#include "wide_text.h"

namespace engine {
namespace {

struct Segments {
  std::vector<std::pair<uintptr_t, uintptr_t>>* ranges;
};

int CollectReadOnly(struct dl_phdr_info* info, size_t, void* data) {
  auto* ranges = static_cast<Segments*>(data)->ranges;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    ranges->emplace_back(start, start + ph.p_memsz);
  }
  return 0;
}

int ReadGeneration(struct dl_phdr_info* info, size_t, void* data) {
  *static_cast<unsigned long long*>(data) = info->dlpi_adds * 1000003ULL + info->dlpi_subs;
  return 1;  // the counters are the same in every entry
}

bool InRanges(const Engine* e, const wchar_t* p) {
  auto a = reinterpret_cast<uintptr_t>(p);
  for (const auto& r : e->readOnly) {
    if (a >= r.first && a < r.second) return true;
  }
  return false;
}

bool IsReadOnlyText(Engine* e, const wchar_t* p) {
  if (InRanges(e, p)) return true;
  unsigned long long generation = 0;
  dl_iterate_phdr(ReadGeneration, &generation);
  if (generation == e->readOnlyGeneration && !e->readOnly.empty()) return false;
  e->readOnly.clear();
  Segments segments{&e->readOnly};
  dl_iterate_phdr(CollectReadOnly, &segments);
  e->readOnlyGeneration = generation;
  return InRanges(e, p);
}

// Script source for the dispatch of one member name and argument count; the
// name is spelled in \u escapes, so any text makes a valid literal.
std::u16string DispatchSource(const std::wstring& name, size_t argc) {
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string params, args, key;
  for (size_t i = 0; i < argc; ++i) {
    std::u16string a = u"a" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    params += u", " + a;
    args += (i == 0 ? u"" : u", ") + a;
  }
  // The same UTF-16 units the unfused road makes of the name (surrogate
  // pairs above U+FFFF), each spelled as an escape.
  std::u16string units;
  AppendUtf16FromWide(name.data(), name.size(), &units);
  for (char16_t unit : units) {
    auto u = static_cast<uint32_t>(unit);
    key += u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4) key += kHex[(u >> shift) & 0xF];
  }
  return u"(function (apply, missing) { return function (o" + params +
         u") { var f = o[\"" + key + u"\"]; return typeof f === 'function' ? apply(f, o, [" + args +
         u"]) : missing; }; })";
}

bool MakeDispatch(Engine* e, const std::wstring& name, size_t argc, js_value* out) {
  if (e->dispatchMissing == nullptr) {
    js_value missing, global, reflect, apply;
    if (!Ok(e, js_create_object(e->env, &missing)) || !Ok(e, js_get_global(e->env, &global)) ||
        !Ok(e, js_get_named_property(e->env, global, "Reflect", &reflect)) ||
        !Ok(e, js_get_named_property(e->env, reflect, "apply", &apply)) ||
        !Ok(e, js_create_reference(e->env, missing, 1, &e->dispatchMissing))) {
      return false;
    }
    if (!Ok(e, js_create_reference(e->env, apply, 1, &e->dispatchApply))) return false;
  }
  std::u16string source = DispatchSource(name, argc);
  js_value text, factory, apply, missing, global;
  if (!Ok(e, js_create_string_utf16(e->env, source.data(), source.size(), &text)) ||
      !Ok(e, js_run_script(e->env, text, &factory)) ||
      !Ok(e, js_get_reference_value(e->env, e->dispatchApply, &apply)) ||
      !Ok(e, js_get_reference_value(e->env, e->dispatchMissing, &missing)) ||
      !Ok(e, js_get_global(e->env, &global))) {
    return false;
  }
  js_value factoryArgs[2] = {apply, missing};
  return Ok(e, js_call_function(e->env, global, factory, 2, factoryArgs, out));
}

}  // namespace

bool LiteralName(Engine* e, const wchar_t* text, MemberName* out, LiteralEntry** entry) {
  uint32_t& slot = e->literalSlots[LiteralSlot(text)];
  LiteralEntry* found = nullptr;
  if (slot < e->literals.size() && e->literals[slot].text == text) {
    found = &e->literals[slot];
  } else {
    for (size_t i = 0; i < e->literals.size(); ++i) {
      if (e->literals[i].text == text) {
        found = &e->literals[i];
        slot = static_cast<uint32_t>(i);
        break;
      }
    }
  }
  if (found == nullptr) {
    if (!IsReadOnlyText(e, text)) return false;
    MemberName name = NameOf(text, wcslen(text));
    name.literal = true;
    e->literals.push_back(LiteralEntry{text, name});
    slot = static_cast<uint32_t>(e->literals.size() - 1);
    found = &e->literals.back();
  }
  *out = found->name;
  if (entry != nullptr) *entry = found;
  return true;
}

bool DispatchFor(Engine* e, _seAPIVar* member, size_t argc, js_value* fn, js_value* missing) {
  if (argc > kDispatchArgs || member->literal == nullptr) return false;
  DispatchEntry* found = nullptr;
  // The handle remembers where its entry was; the table only grows while the
  // engine lives, so the place is checked, not trusted.
  uint32_t at = member->dispatchIndex;
  if (at < e->dispatches.size() && e->dispatches[at].literal == member->literal &&
      e->dispatches[at].argc == argc) {
    found = &e->dispatches[at];
  } else {
    for (size_t i = 0; i < e->dispatches.size(); ++i) {
      DispatchEntry& entry = e->dispatches[i];
      if (entry.literal == member->literal && entry.argc == argc) {
        found = &entry;
        member->dispatchIndex = static_cast<uint32_t>(i);
        break;
      }
    }
  }
  if (found == nullptr) {
    // A name whose dispatch cannot be made is remembered too, and goes the
    // plain way from then on.
    DispatchEntry entry{member->literal, argc, nullptr};
    js_value made;
    if (MakeDispatch(e, member->key, argc, &made)) js_create_reference(e->env, made, 1, &entry.fn);
    e->dispatches.push_back(entry);
    found = &e->dispatches.back();
    member->dispatchIndex = static_cast<uint32_t>(e->dispatches.size() - 1);
  }
  if (found->fn == nullptr) return false;
  // The values fetched once per working scope serve every event in it.
  Frame* f = TopFrame(e);
  bool keep = f != nullptr && f->work != nullptr && e->scopeFrame == f;
  if (keep && found->fnValue != nullptr && found->valueWork == f->workId) {
    *fn = found->fnValue;
    *missing = found->missingValue;
    return true;
  }
  if (!Ok(e, js_get_reference_value(e->env, found->fn, fn)) || *fn == nullptr ||
      !Ok(e, js_get_reference_value(e->env, e->dispatchMissing, missing)) || *missing == nullptr) {
    return false;
  }
  if (keep) {
    found->fnValue = *fn;
    found->missingValue = *missing;
    found->valueWork = f->workId;
  }
  return true;
}

void ReleaseDispatches(Engine* e) {
  if (!e->envGone) {
    for (DispatchEntry& entry : e->dispatches) {
      if (entry.fn != nullptr) js_delete_reference(e->env, entry.fn);
    }
    if (e->dispatchMissing != nullptr) js_delete_reference(e->env, e->dispatchMissing);
    if (e->dispatchApply != nullptr) js_delete_reference(e->env, e->dispatchApply);
  }
  e->dispatches.clear();
  e->dispatchMissing = nullptr;
  e->dispatchApply = nullptr;
}

}  // namespace engine
