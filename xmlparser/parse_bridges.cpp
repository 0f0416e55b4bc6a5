// The parse-event bridges.
//
// Each bridge looks the event's method up on the parser object (on every
// event, so a script may replace a handler between or during parses), turns
// expat's UTF-8 strings into script strings and calls the method. A missing
// method skips the event; a failing method does not stop the parse.
#include "parse_bridges.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "../utility/base/utf8.h"
#include "xmlparser.h"

namespace xmlparser::detail {
namespace {

// Builds one event call: the method, its argument stack and the object.
class EventCall {
 public:
  EventCall(const jseContext_* ctx, const wchar_t* method, bool withStack) : ctx_(ctx) {
    self_ = jseGetCurrentThisVariable(ctx_);
    if (self_ == nullptr) return;
    function_ = jseMemberInternal(ctx_, self_, method, 0, jseDontCreateMember);
    if (function_ == nullptr) return;
    if (withStack) {
      stack_ = jseCreateStack(ctx_);
      if (stack_ == nullptr) function_ = nullptr;
    }
  }

  ~EventCall() {
    if (stack_ != nullptr) jseDestroyStack(ctx_, stack_);
  }

  EventCall(const EventCall&) = delete;
  EventCall& operator=(const EventCall&) = delete;

  // False when the object has no such method: the event is skipped.
  bool wanted() const { return function_ != nullptr; }

  // Pushes a new string variable holding the wide form of utf8 (null: "").
  void pushString(const char* utf8) {
    if (function_ == nullptr) return;
    if (utf8 == nullptr) utf8 = "";
    pushString(utf8, std::strlen(utf8));
  }

  // The same for the n bytes at utf8, which need no terminator.
  void pushString(const char* utf8, size_t n) {
    if (function_ == nullptr) return;
    _seAPIVar* var = jseCreateVariable(ctx_, jseTypeString);
    if (var == nullptr) {
      // Calling with a missing argument would shift the others: skip instead.
      function_ = nullptr;
      return;
    }
    putUtf8(ctx_, var, utf8, n);
    jsePush(ctx_, stack_, var, 1);
  }

  void pushVariable(_seAPIVar* var) { jsePush(ctx_, stack_, var, 1); }

  void call() {
    if (function_ == nullptr) return;
    _seAPIVar* result = nullptr;
    // The method's result and success are of no interest to expat.
    (void)jseCallFunctionEx(ctx_, function_, stack_, &result, self_, jseCallMethod);
  }

  // The n bytes at utf8 are checked and widened in one pass, as CuStrDup16
  // widens them: up to a NUL, and invalid text gives the empty string. A text
  // has at most one unit per byte, so short ones (nearly all names, attribute
  // values and texts) go into a buffer on the stack, longer ones into a block
  // of their own: jsePutString copies the text, so either is free again at
  // once.
  static void putUtf8(const jseContext_* ctx, _seAPIVar* var, const char* utf8, size_t n) {
    wchar_t local[kLocalUnits];
    wchar_t* block = nullptr;
    wchar_t* wide = local;
    if (n >= kLocalUnits) {
      block = static_cast<wchar_t*>(std::malloc((n + 1) * sizeof(wchar_t)));
      // As when a copy cannot be made: the empty string.
      if (block == nullptr) {
        jsePutString(ctx, var, L"");
        return;
      }
      wide = block;
    }
    const long units =
        cu::detail::Utf8DecodeChecked(reinterpret_cast<const unsigned char*>(utf8), n, wide);
    wide[units > 0 ? units : 0] = 0;
    jsePutString(ctx, var, wide);
    std::free(block);
  }

  static void putUtf8(const jseContext_* ctx, _seAPIVar* var, const char* utf8) {
    if (utf8 == nullptr) utf8 = "";
    putUtf8(ctx, var, utf8, std::strlen(utf8));
  }

  static constexpr size_t kLocalUnits = 256;

 private:
  const jseContext_* ctx_;
  _seAPIVar* self_ = nullptr;
  _seAPIVar* function_ = nullptr;
  seCallStack* stack_ = nullptr;
};

const jseContext_* userContext(void* userData) {
  return static_cast<const jseContext_*>(userData);
}

void callWithStrings(void* userData, const wchar_t* method,
                     std::initializer_list<const char*> strings) {
  EventCall event(userContext(userData), method, true);
  if (!event.wanted()) return;
  for (const char* s : strings) event.pushString(s);
  event.call();
}

// Character and default data come as a pointer and a length without a
// terminator.
void callWithText(void* userData, const wchar_t* method, const XML_Char* s, int len) {
  EventCall event(userContext(userData), method, true);
  if (!event.wanted()) return;
  // Converted straight from expat's buffer, before the method can run (and
  // start a nested parse that reuses it).
  event.pushString(s, len > 0 ? static_cast<size_t>(len) : 0);
  event.call();
}

void startElementHandler(void* userData, const XML_Char* name, const XML_Char** atts) {
  const jseContext_* ctx = userContext(userData);
  EventCall event(ctx, L"startElementHandler", true);
  if (!event.wanted()) return;
  event.pushString(name);
  if (!event.wanted()) return;
  // Names and values alternate in expat's order: the attributes of the tag
  // first, then those defaulted from the document type. When no array can be
  // made the event still arrives, with the name alone.
  _seAPIVar* array = nullptr;
  if (Quillon::CreateScriptEaseArray(ctx, &array, 0) && array != nullptr) {
    for (long i = 0; atts != nullptr && atts[i] != nullptr; ++i) {
      _seAPIVar* element = jseIndexMemberEx(ctx, array, i, jseTypeString, 0);
      if (element != nullptr) EventCall::putUtf8(ctx, element, atts[i]);
    }
    event.pushVariable(array);
  }
  event.call();
}

void endElementHandler(void* userData, const XML_Char* name) {
  callWithStrings(userData, L"endElementHandler", {name});
}

void characterDataHandler(void* userData, const XML_Char* s, int len) {
  callWithText(userData, L"characterDataHandler", s, len);
}

void processingInstructionHandler(void* userData, const XML_Char* target,
                                  const XML_Char* data) {
  callWithStrings(userData, L"processingInstructionHandler", {target, data});
}

void commentHandler(void* userData, const XML_Char* data) {
  callWithStrings(userData, L"commentHandler", {data});
}

// The CDATA events carry no arguments and so get no stack at all.
void startCdataSectionHandler(void* userData) {
  EventCall event(userContext(userData), L"startCdataSectionHandler", false);
  event.call();
}

void endCdataSectionHandler(void* userData) {
  EventCall event(userContext(userData), L"endCdataSectionHandler", false);
  event.call();
}

void defaultHandler(void* userData, const XML_Char* s, int len) {
  callWithText(userData, L"defaultHandler", s, len);
}

// expat hands this handler the parser instead of the user data. Answering 1
// tells expat the entity was dealt with, so parsing goes on without loading it.
int externalEntityRefHandler(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                             const XML_Char* systemId, const XML_Char* publicId) {
  callWithStrings(XML_GetUserData(parser), L"externalEntityRefHandler",
                  {context, base, systemId, publicId});
  return XML_STATUS_OK;
}

// The handler data is the context the constructor ran in. Answering 0 makes
// expat report the encoding as unknown, so the parse fails.
int unknownEncodingHandler(void* handlerData, const XML_Char* name, XML_Encoding*) {
  callWithStrings(handlerData, L"unknownEncodingHandler", {name});
  return XML_STATUS_ERROR;
}

void startNamespaceDeclHandler(void* userData, const XML_Char* prefix, const XML_Char* uri) {
  callWithStrings(userData, L"startNamespaceDeclHandler", {prefix, uri});
}

void endNamespaceDeclHandler(void* userData, const XML_Char* prefix) {
  callWithStrings(userData, L"endNamespaceDeclHandler", {prefix});
}

void unparsedEntityDeclHandler(void* userData, const XML_Char* entityName, const XML_Char* base,
                               const XML_Char* systemId, const XML_Char* publicId,
                               const XML_Char* notationName) {
  callWithStrings(userData, L"unparsedEntityDeclHandler",
                  {entityName, base, systemId, publicId, notationName});
}

void notationDeclHandler(void* userData, const XML_Char* notationName, const XML_Char* base,
                         const XML_Char* systemId, const XML_Char* publicId) {
  callWithStrings(userData, L"notationDeclHandler", {notationName, base, systemId, publicId});
}

}  // namespace

void installParseBridges(XML_Parser parser, const jseContext_* ctx) {
  XML_SetElementHandler(parser, startElementHandler, endElementHandler);
  XML_SetCharacterDataHandler(parser, characterDataHandler);
  XML_SetProcessingInstructionHandler(parser, processingInstructionHandler);
  XML_SetCommentHandler(parser, commentHandler);
  XML_SetCdataSectionHandler(parser, startCdataSectionHandler, endCdataSectionHandler);
  // The non-expanding form: internal entity references reach defaultHandler
  // as written instead of being replaced.
  XML_SetDefaultHandler(parser, defaultHandler);
  XML_SetExternalEntityRefHandler(parser, externalEntityRefHandler);
  XML_SetUnknownEncodingHandler(parser, unknownEncodingHandler,
                                const_cast<jseContext_*>(ctx));
  XML_SetNamespaceDeclHandler(parser, startNamespaceDeclHandler, endNamespaceDeclHandler);
  XML_SetUnparsedEntityDeclHandler(parser, unparsedEntityDeclHandler);
  XML_SetNotationDeclHandler(parser, notationDeclHandler);
}

}  // namespace xmlparser::detail
