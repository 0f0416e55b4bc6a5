// The engine's state for one Node environment: the context the extensions see,
// the frames of running native calls, and the handle records behind _seAPIVar.
//
// Only napi_refs are kept between operations; every operation opens its own
// handle scope, so a long native call (a parse of millions of events) does
// not pile up napi_values.
#pragma once

#include <node_api.h>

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

enum class Kind : uint8_t { Undefined, Null, Boolean, Number, String, Object, Member, Record };
// Who releases a handle: its frame, the stack it was pushed to, the context
// (siblings not yet handed on), the function handle whose call result it
// holds, or the code that made it for one callback.
enum class Owner : uint8_t { Frame, Stack, Context, Slot, Transient };

struct Frame;
struct Engine;
struct RowBinding;

// The private record attached to a script object with napi_wrap.
struct ObjRecord {
  Engine* engine = nullptr;
  void* data = nullptr;
  const jseObjectCallbacks* callbacks = nullptr;
};

struct MemberKey {
  const _seAPIVar* base;
  std::wstring name;
  bool operator==(const MemberKey& o) const { return base == o.base && name == o.name; }
};
struct MemberKeyHash {
  size_t operator()(const MemberKey& k) const {
    return std::hash<const void*>()(k.base) * 31 + std::hash<std::wstring>()(k.name);
  }
};

struct Frame {
  napi_value thisValue = nullptr;  // valid for the whole native call
  _seAPIVar* thisHandle = nullptr;
  _seAPIVar* globalHandle = nullptr;
  std::unordered_set<_seAPIVar*> owned;
  std::unordered_map<MemberKey, _seAPIVar*, MemberKeyHash> members;
  bool hasReturnNumber = false;
  double returnNumber = 0;
  bool hasError = false;
  std::wstring error;
};

struct Engine : jseContext_ {
  static constexpr uint64_t kMagic = 0x6a73652d656e6721ULL;
  uint64_t magic = kMagic;
  napi_env env = nullptr;
  bool envGone = false;  // the environment is torn down: only record handles work
  jseFuncTable_ table{};
  std::vector<Frame*> frames;
  std::unordered_set<_seAPIVar*> live;
  std::unordered_set<_seAPIVar*> siblings;
  std::unordered_set<seCallStack*> stacks;
  std::unordered_set<ObjRecord*> records;
  std::vector<std::unique_ptr<RowBinding>> rows;
  std::array<uint64_t, kOpCount> calls{};
  std::array<uint64_t, kOpCount> failNext{};
  uint64_t deleteCallbacks = 0;
  bool hasLastCallError = false;
  std::u16string lastCallError;
  std::wstring orphanError;  // raised with no frame to carry it
  bool hasOrphanError = false;
};

}  // namespace engine

struct _seAPIVar {
  engine::Kind kind = engine::Kind::Undefined;
  engine::Owner owner = engine::Owner::Transient;
  bool boolean = false;
  bool isIndex = false;
  uint32_t index = 0;
  double number = 0;
  std::vector<wchar_t> str;  // String kind, NUL-terminated
  napi_ref ref = nullptr;    // Object kind; Member kind once detached from its base handle
  std::wstring key;          // Member kind: the member's name
  _seAPIVar* parent = nullptr;          // Member kind: the base handle while attached
  std::vector<_seAPIVar*> children;     // members released with this handle
  engine::Frame* frame = nullptr;       // Owner::Frame
  _seAPIVar* slot = nullptr;            // result of the last call through this handle
  std::vector<wchar_t> text;            // text handed out for a non-string value
  engine::ObjRecord* record = nullptr;  // Record kind
};

struct seCallStack {
  struct Entry {
    _seAPIVar* var;
    bool owned;
  };
  std::vector<Entry> entries;
};

namespace engine {

struct RowBinding {
  Engine* engine;
  LibraryFunctionEntry row;
  std::wstring name;
  bool isConstructor;
};

// Opens a handle scope for one operation; ok is false when that fails.
class Scope {
 public:
  explicit Scope(napi_env env) : env_(env), ok_(napi_open_handle_scope(env, &scope_) == napi_ok) {}
  ~Scope() {
    if (ok_) napi_close_handle_scope(env_, scope_);
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  bool ok() const { return ok_; }

 private:
  napi_env env_;
  napi_handle_scope scope_ = nullptr;
  bool ok_;
};

// The engine behind a context, or null for a null or foreign pointer.
Engine* EngineOf(const jseContext_* ctx);
// Counts a call of op and consumes an injected fault: null when the operation
// must answer its failure value.
Engine* Enter(const jseContext_* ctx, Op op);

Frame* TopFrame(Engine* e);
bool IsLive(Engine* e, const _seAPIVar* h);
bool IsLiveStack(Engine* e, const seCallStack* s);

// True for napi_ok; otherwise clears a pending exception so the environment
// stays usable, and answers false.
bool Ok(Engine* e, napi_status status);
void ClearException(Engine* e);

_seAPIVar* NewHandle(Engine* e, Kind kind, Owner owner);
void AdoptByFrame(Frame* f, _seAPIVar* h);
void AdoptBySiblings(Engine* e, _seAPIVar* h);
// Removes h from its owner (frame, context) so that a new owner can take it.
void Disown(Engine* e, _seAPIVar* h);
void DestroyHandle(Engine* e, _seAPIVar* h);
void DestroyStack(Engine* e, seCallStack* s);
void PopFrame(Engine* e, Frame* f);

// Drops a value handle's value and makes it an empty value of kind.
void ClearValue(Engine* e, _seAPIVar* h, Kind kind);
// Stores a JS value into a value handle (not a member handle).
bool SetFromJs(Engine* e, _seAPIVar* h, napi_value v);
// The handle's current value as a JS value (reads the member for a member handle).
bool ToJs(Engine* e, _seAPIVar* h, napi_value* out);
// Assigns v: into the object for a member handle, else into the handle.
bool Assign(Engine* e, _seAPIVar* h, napi_value v);
// Copies value handle src into dst (dst's old value released).
bool CopyValue(Engine* e, _seAPIVar* dst, const _seAPIVar* src);
// The object a member handle refers into.
bool MemberBase(Engine* e, _seAPIVar* member, napi_value* out);
bool MakeString(Engine* e, const wchar_t* text, size_t count, napi_value* out);
bool MakeString(Engine* e, const std::wstring& text, napi_value* out);
// JS string to wide text; false when v is no string.
bool WideOf(Engine* e, napi_value v, std::vector<wchar_t>* out);
// The member handle for (base, name) in frame f, made on first use.
_seAPIVar* MemberHandle(Engine* e, Frame* f, _seAPIVar* base, const std::wstring& name,
                        bool isIndex, uint32_t index);

// Throws the message as a JS Error in the calling environment.
void ThrowWide(Engine* e, const std::wstring& message);

// The JS error's message as UTF-16 (message property of an Error, else String(value)).
std::u16string DescribeError(Engine* e, napi_value error);

int AddLibraryOp(const jseContext_* ctx, const wchar_t* objectName,
                 const LibraryFunctionEntry* table, void* libData, void* init, void* term);
void InstallTable(Engine* e);
napi_value RegisterApi(napi_env env, napi_value exports);
void FinalizeRecord(napi_env env, void* data, void* hint);
// Releases what the context still holds when its environment goes away.
void TearDown(Engine* e);

}  // namespace engine
