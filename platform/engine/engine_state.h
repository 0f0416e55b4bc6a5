// The engine's state for one Node environment: the context the extensions see,
// the frames of running native calls, and the handle records behind _seAPIVar.
//
// Values live in a frame's working handle scope while they are young and get
// a js_ref only when that scope is recycled (after about a thousand
// operations) or the frame ends, so a long native call (a parse of millions
// of events) neither piles up js_values nor pays for a reference per value.
//
// A member handle keeps the value it last read while the engine's generation
// stands; everything that may run script code or store into an object moves
// the generation on, so a member is still read afresh after any such step.
//
// Handles and stacks come from pools and are never given back to the system
// while the engine lives: a released handle is a pool slot marked free, so a
// stale pointer is recognised as dead instead of being read after free.
#pragma once

#include "js_backend.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jse.h"

namespace engine {

enum class Op : int {
#define ENGINE_OP(name) name,
#include "engine_ops.def"
#undef ENGINE_OP
  Count
};
constexpr int kOpCount = static_cast<int>(Op::Count);
extern const char* const kOpNames[kOpCount];

// Value: a script value not typed yet (a string put by the extension, a
// call's result), held like an object and typed only when it is inspected.
// Draft: an Array made by the environment's own constructor that no script
// has seen yet; its elements are kept as text and it is made in one step
// when its value is first needed.
enum class Kind : uint8_t {
  Undefined, Null, Boolean, Number, String, Object, Value, Member, Record, Draft
};
// Who releases a handle: its frame, the stack it was pushed to, the context
// (siblings not yet handed on), the function handle whose call result it
// holds, or the code that made it for one callback.
enum class Owner : uint8_t { Frame, Stack, Context, Slot, Transient };

struct Frame;
struct Engine;
struct RowBinding;

// The private record attached to a script object with js_wrap.
struct ObjRecord {
  Engine* engine = nullptr;
  void* data = nullptr;
  const jseObjectCallbacks* callbacks = nullptr;
};

constexpr uint32_t kLiveTag = 0x4c495645;  // "LIVE"
constexpr uint32_t kFreeTag = 0x46524545;  // "FREE"
constexpr uint32_t kNoDispatch = 0xFFFFFFFFu;

// Links of one intrusive list.
template <typename T>
struct Links {
  T* prev = nullptr;
  T* next = nullptr;
};

}  // namespace engine

namespace engine {

struct ArrayDraft;

// The plain fields of a handle. Fields that every operation touches come
// first, so that a handle costs as few cache lines as possible.
struct HandleFields {
  uint32_t tag = kFreeTag;
  Kind kind = Kind::Undefined;
  Owner owner = Owner::Transient;
  bool boolean = false;
  bool isIndex = false;        // Member kind: an array index rather than a name
  bool cachedPresent = false;  // the member existed when cachedGen was current
  bool manyChildren = false;   // members found through the frame's map
  bool inMemberMap = false;    // listed in frame->members
  bool deferred = false;       // Member kind: handed out before it was read
  bool objectLike = false;     // Object kind: an object or function (not an external)
  bool outerScoped = false;    // scoped value of the native call's own scope (an argument)
  js_valuetype cachedType = js_undefined;
  uint32_t index = 0;
  Frame* frame = nullptr;            // Owner::Frame
  _seAPIVar* parent = nullptr;       // Member kind: the base handle while attached
  Links<_seAPIVar> ownLinks;         // in the frame's or the context's list
  // Member kind: the member's value as last read, good while the engine's
  // generation is still cachedGen (nothing that could change it has run).
  js_value cached = nullptr;
  uint64_t cachedGen = 0;
  // Member kind: the literal the name came from, if any, and the JS key for
  // the name as made in the working scope numbered keyWork (strings cannot
  // have references at this Node-API level).
  const wchar_t* literal = nullptr;
  // Member kind: where its fused dispatch was last found (see DispatchFor).
  uint32_t dispatchIndex = kNoDispatch;
  js_value keyValue = nullptr;
  uint64_t keyWork = 0;
  // Object kind: a js_ref, or a value of scopeFrame's working scope (listed
  // in its scoped list). Member kind: ref holds the base once detached.
  js_value scoped = nullptr;
  Frame* scopeFrame = nullptr;
  Links<_seAPIVar> scopeLinks;
  js_ref ref = nullptr;
  js_value refValue = nullptr;  // ref's value as fetched in working scope refWork
  uint64_t refWork = 0;
  double number = 0;
  _seAPIVar* slot = nullptr;     // result of the last call through this handle
  ObjRecord* record = nullptr;   // Record kind
  ArrayDraft* draft = nullptr;   // Draft kind
  _seAPIVar* nextFree = nullptr;
};

}  // namespace engine

struct _seAPIVar : engine::HandleFields {
  std::wstring key;                  // Member kind: the name
  std::vector<wchar_t> str;          // String kind: NUL-terminated, or empty for ""
  std::vector<_seAPIVar*> children;  // members released with this handle
  std::vector<wchar_t> text;         // text handed out for a non-string value
};

struct seCallStack {
  struct Entry {
    _seAPIVar* var;
    bool owned;
  };
  uint32_t tag = engine::kFreeTag;
  std::vector<Entry> entries;
  seCallStack* nextFree = nullptr;
};

namespace engine {

// An intrusive list of T threaded through the member L (of T or a base M).
template <typename T, typename M, Links<T> M::*L>
class List {
 public:
  void push(T* item) {
    (item->*L).prev = nullptr;
    (item->*L).next = head_;
    if (head_ != nullptr) (head_->*L).prev = item;
    head_ = item;
    ++size_;
  }
  void erase(T* item) {
    Links<T>& links = item->*L;
    if (links.prev != nullptr) {
      (links.prev->*L).next = links.next;
    } else {
      head_ = links.next;
    }
    if (links.next != nullptr) (links.next->*L).prev = links.prev;
    links.prev = links.next = nullptr;
    --size_;
  }
  T* front() const { return head_; }
  bool empty() const { return head_ == nullptr; }
  size_t size() const { return size_; }

 private:
  T* head_ = nullptr;
  size_t size_ = 0;
};

using OwnList = List<_seAPIVar, HandleFields, &HandleFields::ownLinks>;
using ScopedList = List<_seAPIVar, HandleFields, &HandleFields::scopeLinks>;

// Slabs of T that are never freed before the pool, and a free list.
template <typename T>
class Pool {
 public:
  T* take() {
    if (free_ == nullptr) grow();
    T* item = free_;
    free_ = item->nextFree;
    item->nextFree = nullptr;
    item->tag = kLiveTag;
    ++live_;
    return item;
  }
  void give(T* item) {
    item->tag = kFreeTag;
    item->nextFree = free_;
    free_ = item;
    --live_;
  }
  size_t live() const { return live_; }
  // Calls fn for every item in use.
  template <typename Fn>
  void forEachLive(Fn fn) {
    for (auto& slab : slabs_) {
      for (size_t i = 0; i < kSlab; ++i) {
        if (slab[i].tag == kLiveTag) fn(&slab[i]);
      }
    }
  }

 private:
  static constexpr size_t kSlab = 256;
  void grow() {
    slabs_.emplace_back(new T[kSlab]);
    T* slab = slabs_.back().get();
    for (size_t i = kSlab; i-- > 0;) {
      slab[i].nextFree = free_;
      free_ = &slab[i];
    }
  }
  std::vector<std::unique_ptr<T[]>> slabs_;
  T* free_ = nullptr;
  size_t live_ = 0;
};

// The elements of an Array not made yet, and the handles that hold it (the
// call result it came from and its copies), which all turn into the one
// Array when it is made.
struct ArrayDraft {
  uint32_t tag = kFreeTag;
  std::vector<_seAPIVar*> holders;
  std::vector<wchar_t> units;    // the elements' texts back to back
  std::vector<uint32_t> starts;  // where each element's text starts in units
  ArrayDraft* nextFree = nullptr;
};

// Member handles of bases with many members, by base and name.
struct MemberKey {
  const _seAPIVar* base;
  bool isIndex;
  uint32_t index;
  std::wstring name;
  bool operator==(const MemberKey& o) const {
    return base == o.base && isIndex == o.isIndex && index == o.index && name == o.name;
  }
};
struct MemberKeyHash {
  size_t operator()(const MemberKey& k) const {
    return std::hash<const void*>()(k.base) * 31 + (k.isIndex ? k.index : std::hash<std::wstring>()(k.name));
  }
};

// A member name as the lookups use it: canonical array indices become index
// members, so obj["2"] and obj[2] are one member.
struct MemberName {
  const wchar_t* text = nullptr;
  size_t length = 0;
  bool isIndex = false;
  uint32_t index = 0;
  bool literal = false;  // text is a literal that lives as long as the engine
};
// A literal name pointer and its measured name.
struct LiteralEntry {
  const wchar_t* text;
  MemberName name;
  // The member handle last made for this name on a frame's this object
  // (checked before use: it may have been released since).
  _seAPIVar* thisMember = nullptr;
};
constexpr size_t kLiteralSlots = 64;

// The fused lookup-and-call for one literal member name and argument count
// (fn null: none could be made).
struct DispatchEntry {
  const wchar_t* literal;
  size_t argc;
  js_ref fn;
  // fn's value and the missing answer as fetched in working scope valueWork.
  js_value fnValue = nullptr;
  js_value missingValue = nullptr;
  uint64_t valueWork = 0;
};
constexpr size_t kDispatchArgs = 6;

struct Frame {
  js_value thisValue = nullptr;  // valid for the whole native call
  _seAPIVar* thisHandle = nullptr;
  _seAPIVar* globalHandle = nullptr;
  OwnList owned;
  std::unordered_map<MemberKey, _seAPIVar*, MemberKeyHash> members;
  // The working scope: opened by the first operation that needs it, closed
  // when the frame ends or when enough values were made in it.
  js_handle_scope work = nullptr;
  uint64_t workId = 0;  // unique per working scope
  uint32_t made = 0;
  size_t madeUnits = 0;  // text units made into strings in it
  int busy = 0;        // operations of this frame in progress
  ScopedList scoped;   // handles whose value lives in this frame's scopes
  bool hasReturnNumber = false;
  double returnNumber = 0;
  bool hasError = false;
  std::wstring error;
};

constexpr uint32_t kNoLiteral = 0xFFFFFFFFu;
inline std::array<uint32_t, kLiteralSlots> EmptyLiteralSlots() {
  std::array<uint32_t, kLiteralSlots> slots;
  slots.fill(kNoLiteral);
  return slots;
}
inline size_t LiteralSlot(const wchar_t* text) {
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(text) * 0x9E3779B97F4A7C15ULL) >> 58);
}

struct Engine : jseContext_ {
  static constexpr uint64_t kMagic = 0x6a73652d656e6721ULL;
  uint64_t magic = kMagic;
  js_env env = nullptr;
  bool envGone = false;  // the environment is torn down: only record handles work
  jseFuncTable_ table{};
  std::vector<Frame*> frames;
  Pool<_seAPIVar> handles;
  Pool<seCallStack> stackPool;
  Pool<ArrayDraft> drafts;
  std::vector<js_value> draftItems;  // the elements while a draft is made
  OwnList siblings;
  std::unordered_set<ObjRecord*> records;
  std::vector<std::unique_ptr<RowBinding>> rows;
  std::array<uint64_t, kOpCount> calls{};
  std::array<uint64_t, kOpCount> failNext{};
  uint64_t deleteCallbacks = 0;
  bool hasLastCallError = false;
  std::u16string lastCallError;
  std::wstring orphanError;  // raised with no frame to carry it
  bool hasOrphanError = false;
  // Bumped by everything that may run script code or change a value that
  // member handles read through; a cached member value is good while it holds.
  uint64_t gen = 1;
  // The frame new values are scoped to (null: they get references).
  Frame* scopeFrame = nullptr;
  // Delete callbacks in progress: they may run inside any scope, so their
  // operations keep to scopes of their own.
  int finalizing = 0;
  uint64_t nextWorkId = 1;
  js_ref arrayConstructor = nullptr;  // the Array the environment started with
  js_value arrayValue = nullptr;      // its value as fetched in working scope arrayValueWork
  uint64_t arrayValueWork = 0;
  js_ref callErrorHook = nullptr;     // onCallError's function, or none
  // An element IndexMemberEx made that has not had its empty value stored
  // yet; the next operation stores it unless it writes that element.
  _seAPIVar* pendingMember = nullptr;
  int pendingType = 0;
  // Literal member names by pointer, the read-only segments that tell them
  // (as of the loader's generation), and the dispatches made for them.
  std::vector<LiteralEntry> literals;
  // literals by a hash of the pointer: an index, or kNoLiteral.
  std::array<uint32_t, kLiteralSlots> literalSlots = EmptyLiteralSlots();
  std::vector<std::pair<uintptr_t, uintptr_t>> readOnly;
  unsigned long long readOnlyGeneration = 0;
  std::vector<DispatchEntry> dispatches;
  js_ref dispatchMissing = nullptr;  // what a dispatch answers when there is no method
  js_ref dispatchApply = nullptr;    // Reflect.apply as the environment started with it
  // Conversion buffers; every use is finished before any script code runs.
  std::string latin1;
  std::u16string utf16;
};

}  // namespace engine

namespace engine {

struct RowBinding {
  Engine* engine;
  LibraryFunctionEntry row;
  std::wstring name;
  bool isConstructor;
};

// A working scope is recycled after this many operations: enough to make the
// recycling cost nothing per event, few enough to keep the scope small.
constexpr uint32_t kRecycleAfter = 1024;
// Or after this many text units, so that long texts are not kept alive long.
constexpr size_t kRecycleAfterUnits = size_t{1} << 21;

// Gives an operation somewhere to make js_values: the top frame's working
// scope, or a scope of its own when no native call is running.
class Work {
 public:
  // Always inlined: every operation opens one, and the common case is a few
  // loads and stores.
  __attribute__((always_inline)) explicit Work(Engine* e)
      : e_(e),
        frame_(e->frames.empty() || e->finalizing != 0 ? nullptr : e->frames.back()),
        saved_(e->scopeFrame) {
    Frame* f = frame_;
    if (f != nullptr && f->work != nullptr && e->finalizing == 0 &&
        (f->busy != 0 || (f->made < kRecycleAfter && f->madeUnits < kRecycleAfterUnits))) {
      ++f->busy;
      ++f->made;
      e->scopeFrame = f;
      ok_ = true;
    } else {
      Slow();
    }
  }
  __attribute__((always_inline)) ~Work() {
    if (frame_ != nullptr) {
      if (ok_) --frame_->busy;
    } else {
      Release();
    }
    e_->scopeFrame = saved_;
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  bool ok() const { return ok_; }

 private:
  void Slow();
  void Release();
  Engine* e_;
  Frame* frame_;
  Frame* saved_;
  js_handle_scope own_ = nullptr;
  bool ok_ = false;
};

// The engine behind a context, or null for a null or foreign pointer.
Engine* EngineOf(const jseContext_* ctx);
// Counts a call of op and consumes an injected fault: null when the operation
// must answer its failure value.
Engine* Enter(const jseContext_* ctx, Op op);

inline Frame* TopFrame(Engine* e) { return e->frames.empty() ? nullptr : e->frames.back(); }
inline bool IsLive(Engine*, const _seAPIVar* h) { return h != nullptr && h->tag == kLiveTag; }
inline bool IsLiveStack(Engine*, const seCallStack* s) { return s != nullptr && s->tag == kLiveTag; }
// Something that may run script code or change what members read is coming.
inline void Touch(Engine* e) { ++e->gen; }

// True for js_ok; otherwise clears a pending exception so the environment
// stays usable, and answers false.
bool Ok(Engine* e, js_status status);
void ClearException(Engine* e);

_seAPIVar* NewHandle(Engine* e, Kind kind, Owner owner);
// Gives a handle back to the pool without releasing what it holds.
void FreeHandle(Engine* e, _seAPIVar* h);
void AdoptByFrame(Frame* f, _seAPIVar* h);
void AdoptBySiblings(Engine* e, _seAPIVar* h);
// Takes a member handle out of its frame's member map, if it is listed.
void RemoveFromMemberMap(Frame* f, _seAPIVar* h);
// Gives up what the handle's value holds: its reference, its scoped value or
// its draft.
void ReleaseObject(Engine* e, _seAPIVar* h);

// Removes h from its owner (frame, context) so that a new owner can take it.
// Inline: every argument pushed to a stack passes through here.
inline void Disown(Engine* e, _seAPIVar* h) {
  switch (h->owner) {
    case Owner::Frame:
      if (Frame* f = h->frame) {
        f->owned.erase(h);
        if (h->inMemberMap) RemoveFromMemberMap(f, h);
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
// Removes a member handle from its base handle.
void DetachFromParent(_seAPIVar* h);
void DestroyHandle(Engine* e, _seAPIVar* h);
seCallStack* NewStack(Engine* e);
void DestroyStack(Engine* e, seCallStack* s);
void PushFrame(Engine* e, Frame* f);
void PopFrame(Engine* e, Frame* f);
// Moves a value made in f's working scope out to the scope around it (once
// per frame, for the value a native call answers).
bool EscapeFromWork(Engine* e, Frame* f, js_value* value);
// Whether a value made now lives until the generation next changes.
bool CanCache(Engine* e);

// The value a member gets when a lookup creates it.
bool DefaultOfType(Engine* e, int type, js_value* out);
// Gives the pending element its empty value when it still has none.
void FlushPending(Engine* e);

// Makes h an empty Array not made yet.
void MakeDraft(Engine* e, _seAPIVar* h);
// Makes the draft h holds into its Array, which every holder holds from now on.
bool MakeDrafted(Engine* e, _seAPIVar* h, js_value* out);
// Appends an empty element to h's draft, answering its index.
uint32_t AppendDraftElement(_seAPIVar* h);
// Stores text into the last element of the draft behind element handle m;
// false when m is not that element (the Array must then be made first).
bool PutDraftElement(_seAPIVar* m, const wchar_t* text, size_t length);

// Drops a value handle's value and makes it an empty value of kind.
inline void ClearValue(Engine* e, _seAPIVar* h, Kind kind) {
  // Members read through this handle see another value from now on.
  if (!h->children.empty()) Touch(e);
  if (h->ref != nullptr || h->scopeFrame != nullptr || h->draft != nullptr) ReleaseObject(e, h);
  h->kind = kind;
  h->objectLike = false;
  if (!h->str.empty()) h->str.clear();  // empty text is the empty string
  h->number = 0;
  h->boolean = false;
}

// Makes h an Object (or an untyped Value) holding v, scoped to the current
// frame when there is one; objectLike tells that v is an object or function.
// Inline: every string an extension puts comes here.
inline bool HoldObject(Engine* e, _seAPIVar* h, js_value v, bool objectLike,
                       Kind kind = Kind::Object) {
  if (Frame* f = e->scopeFrame) {
    ClearValue(e, h, kind);
    h->objectLike = objectLike;
    h->scoped = v;
    h->scopeFrame = f;
    f->scoped.push(h);
    return true;
  }
  js_ref ref = nullptr;
  if (!Ok(e, js_create_reference(e->env, v, 1, &ref))) return false;
  ClearValue(e, h, kind);
  h->objectLike = objectLike;
  h->ref = ref;
  return true;
}

// An Object or Value handle's script value when it is at hand without a
// reference lookup: its scoped value, or its reference's value as fetched in
// the current working scope. False when it must be fetched (see ToJs).
inline bool HeldValue(Engine* e, const _seAPIVar* h, js_value* out) {
  if (h->scoped != nullptr) {
    *out = h->scoped;
    return true;
  }
  Frame* f = TopFrame(e);
  if (f != nullptr && f->work != nullptr && e->scopeFrame == f && h->refValue != nullptr &&
      h->refWork == f->workId) {
    *out = h->refValue;
    return true;
  }
  return false;
}
// Stores a JS value into a value handle (not a member handle).
bool SetFromJs(Engine* e, _seAPIVar* h, js_value v);
// The handle's current value as a JS value (reads the member for a member handle).
bool ToJs(Engine* e, _seAPIVar* h, js_value* out);
// Assigns v: into the object for a member handle, else into the handle.
bool Assign(Engine* e, _seAPIVar* h, js_value v);
// Copies value handle src into dst (dst's old value released).
bool CopyValue(Engine* e, _seAPIVar* dst, const _seAPIVar* src);
// The object a member handle refers into.
bool MemberBase(Engine* e, _seAPIVar* member, js_value* out);
// The value as an object to look members up on (primitives boxed).
bool BaseObject(Engine* e, _seAPIVar* h, js_value* out);
bool MakeString(Engine* e, const wchar_t* text, size_t count, js_value* out);
bool MakeString(Engine* e, const std::wstring& text, js_value* out);
// The same for NUL-terminated text, whose length it leaves in *length.
bool MakeTerminatedString(Engine* e, const wchar_t* text, size_t* length, js_value* out);
// JS string to wide text; false when v is no string.
bool WideOf(Engine* e, js_value v, std::vector<wchar_t>* out);

MemberName NameOf(const wchar_t* text, size_t length);
MemberName IndexOf(uint32_t index);
// The member handle for (base, name) in frame f, or null when there is none yet.
_seAPIVar* FindMember(Engine* e, Frame* f, _seAPIVar* base, const MemberName& name);
// A new member handle for (base, name) in frame f (none may exist yet).
_seAPIVar* NewMember(Engine* e, Frame* f, _seAPIVar* base, const MemberName& name);
// The member handle for (base, name) in frame f, made on first use.
_seAPIVar* MemberHandle(Engine* e, Frame* f, _seAPIVar* base, const MemberName& name);
// The JS key for a name (an internalized string where Node can make one).
bool KeyFor(Engine* e, const MemberName& name, js_value* out);
// Keeps key in the member handle for as long as the working scope lasts.
void KeepKey(Engine* e, _seAPIVar* member, js_value key);
// The JS key of a named member handle.
bool MemberKeyValue(Engine* e, _seAPIVar* member, js_value* out);
// The member's name as text (index members included).
const std::wstring& MemberText(_seAPIVar* member);

// The name behind a literal pointer (measured on first sight); false when
// text is not a literal.
bool LiteralName(Engine* e, const wchar_t* text, MemberName* out, LiteralEntry** entry = nullptr);
// The fused lookup-and-call for a literal member called with argc arguments,
// and the value it answers when the object has no such method; false when
// there is none to use.
bool DispatchFor(Engine* e, _seAPIVar* member, size_t argc, js_value* fn, js_value* missing);
void ReleaseDispatches(Engine* e);

// Throws the message as a JS Error in the calling environment.
void ThrowWide(Engine* e, const std::wstring& message);

// The JS error's message as UTF-16 (message property of an Error, else String(value)).
std::u16string DescribeError(Engine* e, js_value error);

int AddLibraryOp(const jseContext_* ctx, const wchar_t* objectName,
                 const LibraryFunctionEntry* table, void* libData, void* init, void* term);
void InstallTable(Engine* e);
js_value RegisterApi(js_env env, js_value exports);
void FinalizeRecord(js_env env, void* data, void* hint);
// Releases what the context still holds when its environment goes away.
void TearDown(Engine* e);

}  // namespace engine
