// The floor of the script road on V8's own C++ API: raw expat delivering
// start-element, end-element and character-data events to JavaScript
// functions with the least V8 work that can do it (a handle scope, one
// string per text, an array made in one step for the attributes, one
// Function::Call per event). Same JS face as floor_addon.cpp, so the same
// driver and script run on it:
//
//   create(encoding)                  -> parser (an external, freed when collected)
//   parse(parser, self, text, isFinal, lookupEachEvent) -> 1 ok, 0 error
//   errorCode(parser)                 -> expat's code for the last error
//   errorString(code)                 -> expat's message for a code
//
// The handlers are looked up once per parse, or on every event when
// lookupEachEvent is true (with keys made once per parse).
#include <expat.h>
#include <node.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum Handler { kStart, kEnd, kText, kHandlers };
const char* const kHandlerNames[kHandlers] = {"startElementHandler", "endElementHandler",
                                              "characterDataHandler"};

struct Delivery {
  v8::Isolate* isolate = nullptr;
  v8::Local<v8::Context> context;
  XML_Parser parser = nullptr;
  v8::Local<v8::Object> self;
  v8::Local<v8::String> keys[kHandlers];
  v8::Local<v8::Function> handlers[kHandlers];
  bool lookupEachEvent = false;
  bool failed = false;
  std::vector<v8::Local<v8::Value>> items;
};

// The member as a function, or an empty handle when it is missing or no function.
v8::Local<v8::Function> LookUp(Delivery* d, Handler which) {
  v8::Local<v8::Value> fn;
  if (!d->self->Get(d->context, d->keys[which]).ToLocal(&fn)) {
    d->failed = true;
    XML_StopParser(d->parser, XML_FALSE);
    return {};
  }
  return fn->IsFunction() ? fn.As<v8::Function>() : v8::Local<v8::Function>();
}

v8::Local<v8::Function> HandlerOf(Delivery* d, Handler which) {
  return d->lookupEachEvent ? LookUp(d, which) : d->handlers[which];
}

v8::Local<v8::String> Text(Delivery* d, const char* s, int length = -1) {
  return v8::String::NewFromUtf8(d->isolate, s, v8::NewStringType::kNormal, length)
      .FromMaybe(v8::String::Empty(d->isolate));
}

void Call(Delivery* d, v8::Local<v8::Function> fn, int argc, v8::Local<v8::Value>* argv) {
  if (fn->Call(d->context, d->self, argc, argv).IsEmpty() && !d->failed) {
    // The exception stays pending for the caller of parse.
    d->failed = true;
    XML_StopParser(d->parser, XML_FALSE);
  }
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* d = static_cast<Delivery*>(data);
  if (d->failed) return;
  v8::HandleScope scope(d->isolate);
  v8::Local<v8::Function> fn = HandlerOf(d, kStart);
  if (fn.IsEmpty()) return;
  d->items.clear();
  for (size_t i = 0; atts[i] != nullptr; ++i) d->items.push_back(Text(d, atts[i]));
  v8::Local<v8::Value> argv[2] = {Text(d, name),
                                  v8::Array::New(d->isolate, d->items.data(), d->items.size())};
  Call(d, fn, 2, argv);
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  auto* d = static_cast<Delivery*>(data);
  if (d->failed) return;
  v8::HandleScope scope(d->isolate);
  v8::Local<v8::Function> fn = HandlerOf(d, kEnd);
  if (fn.IsEmpty()) return;
  v8::Local<v8::Value> argv[1] = {Text(d, name)};
  Call(d, fn, 1, argv);
}

void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  auto* d = static_cast<Delivery*>(data);
  if (d->failed) return;
  v8::HandleScope scope(d->isolate);
  v8::Local<v8::Function> fn = HandlerOf(d, kText);
  if (fn.IsEmpty()) return;
  v8::Local<v8::Value> argv[1] = {Text(d, s, len)};
  Call(d, fn, 1, argv);
}

void Throw(v8::Isolate* isolate, const char* message) {
  isolate->ThrowException(v8::Exception::Error(
      v8::String::NewFromUtf8(isolate, message).FromMaybe(v8::String::Empty(isolate))));
}

struct ParserBox {
  XML_Parser parser;
  v8::Global<v8::Value> owner;
};

void FreeParser(const v8::WeakCallbackInfo<ParserBox>& info) {
  ParserBox* box = info.GetParameter();
  box->owner.Reset();
  XML_ParserFree(box->parser);
  delete box;
}

XML_Parser ParserArg(v8::Local<v8::Value> value) {
  if (!value->IsExternal()) return nullptr;
  return static_cast<ParserBox*>(value.As<v8::External>()->Value())->parser;
}

void Create(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  std::string encoding;
  bool named = info.Length() >= 1 && !info[0]->IsUndefined();
  if (named) {
    if (!info[0]->IsString()) return Throw(isolate, "create: the encoding must be a string");
    encoding = *v8::String::Utf8Value(isolate, info[0]);
  }
  XML_Parser parser = XML_ParserCreate(named ? encoding.c_str() : nullptr);
  if (parser == nullptr) return Throw(isolate, "create: out of memory");
  auto* box = new ParserBox{parser, {}};
  v8::Local<v8::External> external = v8::External::New(isolate, box);
  box->owner.Reset(isolate, external);
  box->owner.SetWeak(box, FreeParser, v8::WeakCallbackType::kParameter);
  info.GetReturnValue().Set(external);
}

void Parse(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  if (info.Length() < 4) return Throw(isolate, "parse: expected parser, self, text, isFinal");
  XML_Parser parser = ParserArg(info[0]);
  if (parser == nullptr) return Throw(isolate, "parse: not a parser");
  if (!info[1]->IsObject()) return Throw(isolate, "parse: self must be an object");
  if (!info[2]->IsString()) return Throw(isolate, "parse: the text must be a string");
  bool isFinal = info[3]->BooleanValue(isolate);
  bool lookupEachEvent = info.Length() >= 5 && info[4]->BooleanValue(isolate);

  // The text goes to expat as UTF-8, copied once.
  v8::Local<v8::String> source = info[2].As<v8::String>();
  int length = source->Utf8Length(isolate);
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) return Throw(isolate, "parse: out of memory");
  source->WriteUtf8(isolate, text, length + 1);

  Delivery d;
  d.isolate = isolate;
  d.context = isolate->GetCurrentContext();
  d.parser = parser;
  d.self = info[1].As<v8::Object>();
  d.lookupEachEvent = lookupEachEvent;
  for (int i = 0; i < kHandlers; ++i) {
    d.keys[i] = v8::String::NewFromUtf8(isolate, kHandlerNames[i], v8::NewStringType::kInternalized)
                    .ToLocalChecked();
    if (!lookupEachEvent) d.handlers[i] = LookUp(&d, static_cast<Handler>(i));
  }
  if (d.failed) {
    std::free(text);
    return;
  }
  XML_SetUserData(parser, &d);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  const XML_Status status = XML_Parse(parser, text, length, isFinal);
  std::free(text);
  XML_SetUserData(parser, nullptr);
  XML_SetElementHandler(parser, nullptr, nullptr);
  XML_SetCharacterDataHandler(parser, nullptr);
  if (d.failed) return;  // the handler's exception is pending
  info.GetReturnValue().Set(status == XML_STATUS_OK ? 1 : 0);
}

void ErrorCode(const v8::FunctionCallbackInfo<v8::Value>& info) {
  XML_Parser parser = info.Length() >= 1 ? ParserArg(info[0]) : nullptr;
  if (parser == nullptr) return Throw(info.GetIsolate(), "errorCode: not a parser");
  info.GetReturnValue().Set(static_cast<int32_t>(XML_GetErrorCode(parser)));
}

void ErrorString(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  if (info.Length() < 1 || !info[0]->IsNumber()) {
    return Throw(isolate, "errorString: expected an error code");
  }
  int32_t code = info[0]->Int32Value(isolate->GetCurrentContext()).FromMaybe(0);
  const char* message = XML_ErrorString(static_cast<XML_Error>(code));
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8(isolate, message != nullptr ? message : "").ToLocalChecked());
}

}  // namespace

NODE_MODULE_INIT(/* exports, module, context */) {
  NODE_SET_METHOD(exports, "create", Create);
  NODE_SET_METHOD(exports, "parse", Parse);
  NODE_SET_METHOD(exports, "errorCode", ErrorCode);
  NODE_SET_METHOD(exports, "errorString", ErrorString);
}
