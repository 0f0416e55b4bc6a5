// The floor of the script road: raw expat delivering start-element,
// end-element and character-data events to JavaScript functions with the
// fewest Node-API calls that can do it (one string per text, an array for
// the attributes, one handle scope and one napi_call_function per event).
// None of our library is involved, so what the library's road spends above
// this is the library's own share.
//
// JS face:
//   create(encoding)                  -> parser (an external, freed when collected)
//   parse(parser, self, text, isFinal, lookupEachEvent) -> 1 ok, 0 error
//   errorCode(parser)                 -> expat's code for the last error
//   errorString(code)                 -> expat's message for a code
// The handlers are self's startElementHandler, endElementHandler and
// characterDataHandler; a member that is no function skips its event. They
// are looked up once per parse, or on every event when lookupEachEvent is
// true (what the library does, so that cost can be told apart; the keys are
// made once per parse, the cheapest a per-event lookup can be).
#include <expat.h>
#include <node_api.h>

#include <cstdlib>
#include <cstring>

namespace {

enum Handler { kStart, kEnd, kText, kHandlers };
const char* const kHandlerNames[kHandlers] = {"startElementHandler", "endElementHandler",
                                              "characterDataHandler"};

struct Delivery {
  napi_env env;
  XML_Parser parser;
  napi_value self;
  napi_value keys[kHandlers] = {};
  napi_value handlers[kHandlers] = {};
  bool lookupEachEvent = false;
  bool failed = false;
};

// A handler as a function, or null when the member is missing or no function.
napi_value handlerOf(napi_env env, napi_value self, napi_value key) {
  napi_value fn;
  napi_valuetype type;
  if (key == nullptr || napi_get_property(env, self, key, &fn) != napi_ok ||
      napi_typeof(env, fn, &type) != napi_ok || type != napi_function) {
    return nullptr;
  }
  return fn;
}

// One event: its own handle scope so a parse of millions of events does not
// pile up values, and a stop at the first failure, whose exception stays
// pending for the caller of parse.
class Event {
 public:
  Event(Delivery* d, Handler which) : d_(d) {
    if (d_->failed || napi_open_handle_scope(d_->env, &scope_) != napi_ok) {
      scope_ = nullptr;
      return;
    }
    fn_ = d_->lookupEachEvent ? handlerOf(d_->env, d_->self, d_->keys[which])
                              : d_->handlers[which];
  }
  ~Event() {
    if (scope_ != nullptr) napi_close_handle_scope(d_->env, scope_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool wanted() const { return scope_ != nullptr && fn_ != nullptr; }

  bool string(const char* s, size_t len, napi_value* out) {
    return check(napi_create_string_utf8(d_->env, s, len, out));
  }

  void call(size_t argc, const napi_value* argv) {
    napi_value result;
    check(napi_call_function(d_->env, d_->self, fn_, argc, argv, &result));
  }

  bool check(napi_status status) {
    if (status == napi_ok) return true;
    if (!d_->failed) {
      d_->failed = true;
      XML_StopParser(d_->parser, XML_FALSE);
    }
    return false;
  }

  napi_env env() const { return d_->env; }

 private:
  Delivery* d_;
  napi_handle_scope scope_ = nullptr;
  napi_value fn_ = nullptr;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* d = static_cast<Delivery*>(data);
  Event event(d, kStart);
  if (!event.wanted()) return;
  napi_value argv[2];
  if (!event.string(name, NAPI_AUTO_LENGTH, &argv[0])) return;
  uint32_t count = 0;
  while (atts[count] != nullptr) ++count;
  if (!event.check(napi_create_array_with_length(event.env(), count, &argv[1]))) return;
  for (uint32_t i = 0; i < count; ++i) {
    napi_value item;
    if (!event.string(atts[i], NAPI_AUTO_LENGTH, &item) ||
        !event.check(napi_set_element(event.env(), argv[1], i, item))) {
      return;
    }
  }
  event.call(2, argv);
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
  auto* d = static_cast<Delivery*>(data);
  Event event(d, kEnd);
  if (!event.wanted()) return;
  napi_value argv[1];
  if (event.string(name, NAPI_AUTO_LENGTH, &argv[0])) event.call(1, argv);
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
  auto* d = static_cast<Delivery*>(data);
  Event event(d, kText);
  if (!event.wanted()) return;
  napi_value argv[1];
  if (event.string(s, static_cast<size_t>(len), &argv[0])) event.call(1, argv);
}

void finalizeParser(napi_env, void* data, void*) {
  XML_ParserFree(static_cast<XML_Parser>(data));
}

napi_value throwError(napi_env env, const char* message) {
  napi_throw_error(env, nullptr, message);
  return nullptr;
}

XML_Parser parserArg(napi_env env, napi_value value) {
  void* data = nullptr;
  napi_valuetype type;
  if (napi_typeof(env, value, &type) != napi_ok || type != napi_external ||
      napi_get_value_external(env, value, &data) != napi_ok) {
    return nullptr;
  }
  return static_cast<XML_Parser>(data);
}

napi_value Create(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1];
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok) return nullptr;
  char encoding[64] = "";
  size_t n = 0;
  if (argc >= 1 &&
      napi_get_value_string_utf8(env, argv[0], encoding, sizeof encoding, &n) != napi_ok) {
    return throwError(env, "create: the encoding must be a string");
  }
  XML_Parser parser = XML_ParserCreate(argc >= 1 ? encoding : nullptr);
  if (parser == nullptr) return throwError(env, "create: out of memory");
  napi_value external;
  if (napi_create_external(env, parser, finalizeParser, nullptr, &external) != napi_ok) {
    XML_ParserFree(parser);
    return nullptr;
  }
  return external;
}

napi_value Parse(napi_env env, napi_callback_info info) {
  size_t argc = 5;
  napi_value argv[5];
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok) return nullptr;
  if (argc < 4) return throwError(env, "parse: expected parser, self, text, isFinal");
  XML_Parser parser = parserArg(env, argv[0]);
  if (parser == nullptr) return throwError(env, "parse: not a parser");
  bool isFinal = false, lookupEachEvent = false;
  napi_value flag;
  if (napi_coerce_to_bool(env, argv[3], &flag) != napi_ok ||
      napi_get_value_bool(env, flag, &isFinal) != napi_ok) {
    return nullptr;
  }
  if (argc >= 5 && (napi_coerce_to_bool(env, argv[4], &flag) != napi_ok ||
                    napi_get_value_bool(env, flag, &lookupEachEvent) != napi_ok)) {
    return nullptr;
  }

  // The text goes to expat as UTF-8, copied once.
  size_t length = 0;
  if (napi_get_value_string_utf8(env, argv[2], nullptr, 0, &length) != napi_ok) {
    return throwError(env, "parse: the text must be a string");
  }
  char* text = static_cast<char*>(std::malloc(length + 1));
  if (text == nullptr) return throwError(env, "parse: out of memory");
  if (napi_get_value_string_utf8(env, argv[2], text, length + 1, &length) != napi_ok) {
    std::free(text);
    return nullptr;
  }

  Delivery d{env, parser, argv[1]};
  d.lookupEachEvent = lookupEachEvent;
  for (int i = 0; i < kHandlers; ++i) {
    if (napi_create_string_utf8(env, kHandlerNames[i], NAPI_AUTO_LENGTH, &d.keys[i]) != napi_ok) {
      std::free(text);
      return nullptr;
    }
    if (!lookupEachEvent) d.handlers[i] = handlerOf(env, d.self, d.keys[i]);
  }
  XML_SetUserData(parser, &d);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);

  // Documents here stay far below INT_MAX bytes.
  const XML_Status status = XML_Parse(parser, text, static_cast<int>(length), isFinal);
  std::free(text);
  XML_SetUserData(parser, nullptr);
  XML_SetElementHandler(parser, nullptr, nullptr);
  XML_SetCharacterDataHandler(parser, nullptr);
  if (d.failed) return nullptr;  // the handler's exception is pending
  napi_value answer;
  napi_create_int32(env, status == XML_STATUS_OK ? 1 : 0, &answer);
  return answer;
}

napi_value ErrorCode(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1];
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok) return nullptr;
  XML_Parser parser = argc >= 1 ? parserArg(env, argv[0]) : nullptr;
  if (parser == nullptr) return throwError(env, "errorCode: not a parser");
  napi_value answer;
  napi_create_int32(env, static_cast<int32_t>(XML_GetErrorCode(parser)), &answer);
  return answer;
}

napi_value ErrorString(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1];
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok) return nullptr;
  int32_t code = 0;
  if (argc < 1 || napi_get_value_int32(env, argv[0], &code) != napi_ok) {
    return throwError(env, "errorString: expected an error code");
  }
  const char* message = XML_ErrorString(static_cast<XML_Error>(code));
  napi_value answer;
  napi_create_string_utf8(env, message != nullptr ? message : "", NAPI_AUTO_LENGTH, &answer);
  return answer;
}

}  // namespace

NAPI_MODULE_INIT() {
  const napi_property_descriptor functions[] = {
      {"create", nullptr, Create, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"parse", nullptr, Parse, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"errorCode", nullptr, ErrorCode, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"errorString", nullptr, ErrorString, nullptr, nullptr, nullptr, napi_default, nullptr},
  };
  if (napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions) !=
      napi_ok) {
    return nullptr;
  }
  return exports;
}
