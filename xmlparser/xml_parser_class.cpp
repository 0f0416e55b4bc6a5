// The script class XmlParser: its table, constructor, methods and delete
// callback.
//
// Each object's private data is a ParserRecord owning the expat parser. The
// records made here are remembered per thread (an engine and its objects live
// on one thread), so a method called on any other object, or on the
// prototype, is recognised and never reaches expat.
#include <expat.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "cu.h"
#include "parse_bridges.h"
#include "xmlparser.h"

namespace {

// The most text handed to expat in one XML_Parse call.
constexpr size_t kParsePiece = size_t{16} << 20;

struct ParserRecord {
  XML_Parser parser = nullptr;
  int parsing = 0;  // depth of parse calls running on this parser
};

// Never freed: delete callbacks may still run while a thread winds down.
std::unordered_set<ParserRecord*>& liveRecords() {
  thread_local auto* records = new std::unordered_set<ParserRecord*>();
  return *records;
}

ParserRecord* recordOf(const jseContext_* ctx, _seAPIVar* object) {
  if (object == nullptr) return nullptr;
  auto* record = static_cast<ParserRecord*>(jseGetObjectData(ctx, object));
  if (record == nullptr || liveRecords().count(record) == 0) return nullptr;
  return record;
}

ParserRecord* thisRecord(const jseContext_* ctx) {
  return recordOf(ctx, jseGetCurrentThisVariable(ctx));
}

void freeRecord(ParserRecord* record) {
  liveRecords().erase(record);
  XML_ParserFree(record->parser);
  delete record;
}

// The UTF-8 form of a string argument; caller frees with CuFree.
char* utf8Argument(const jseContext_* ctx, _seAPIVar* arg) {
  long length = 0;
  return CuStrDupUTF8(jseGetStringDatum(ctx, arg, nullptr, &length));
}

_seAPIVar* newNumber(const jseContext_* ctx, double value) {
  _seAPIVar* var = jseCreateVariable(ctx, jseTypeNumber);
  if (var != nullptr) jsePutNumber(ctx, var, value);
  return var;
}

// A new string variable holding the wide form of UTF-8 text (null: "").
_seAPIVar* newString(const jseContext_* ctx, const char* utf8) {
  _seAPIVar* var = jseCreateVariable(ctx, jseTypeString);
  if (var != nullptr) utf8PutString(ctx, var, utf8 != nullptr ? utf8 : "");
  return var;
}

// A number argument truncated toward zero; false when it is NaN, infinite or
// outside the 32-bit range, which has no integer meaning here.
bool int32Argument(const jseContext_* ctx, _seAPIVar* arg, int* out) {
  const double value = std::trunc(jseGetNumberDatum(ctx, arg, nullptr));
  if (!std::isfinite(value) || value < INT_MIN || value > INT_MAX) return false;
  *out = static_cast<int>(value);
  return true;
}

// Hands the UTF-8 form of a string argument to an expat setter of this
// object's parser; expat's answer is of no interest to the script.
template <typename Setter>
void setFromString(const jseContext_* ctx, _seAPIVar* arg, Setter set) {
  ParserRecord* record = thisRecord(ctx);
  if (record == nullptr) return;
  char* text = utf8Argument(ctx, arg);
  if (text != nullptr) (void)set(record->parser, text);
  CuFree(text);
}

// A new number holding query(parser) for this object's parser, 0 for any
// other object. expat's positions and counts are 64-bit: they go straight
// into the script's number.
template <typename Query>
_seAPIVar* parserNumber(const jseContext_* ctx, Query query) {
  ParserRecord* record = thisRecord(ctx);
  return newNumber(ctx, record != nullptr ? static_cast<double>(query(record->parser)) : 0.0);
}

}  // namespace

extern "C" {

jseObjectCallbacks xmlparserCallbacks = {nullptr, nullptr, nullptr, nullptr,
                                         XmlParserDestructor, nullptr, nullptr};

LibraryFunctionEntry XmlParserFuncTable[] = {
    {L"XmlParser", XmlParserConstructor, 0, -1, 0x0700, 0x0061, 0},
    {L"parse", XmlParserParse, 2, -1, 0x0700, 0x0063, 0},
    {L"getErrorCode", XmlParserGetErrorCode, 0, -1, 0x0700, 0x0063, 0},
    {L"getErrorString", XmlParserGetErrorString, 1, -1, 0x0100, 0x00E3, 0},
    {L"getCurrentByteIndex", XmlParserGetCurrentByteIndex, 0, -1, 0x0100, 0x00E3, 0},
    {L"getCurrentLineNumber", XmlParserGetCurrentLineNumber, 0, -1, 0x0100, 0x00E3, 0},
    {L"getCurrentColumnNumber", XmlParserGetCurrentColumnNumber, 0, -1, 0x0700, 0x0063, 0},
    {L"setBase", XmlParserSetBase, 1, -1, 0x0700, 0x0063, 0},
    {L"getBase", XmlParserGetBase, 0, -1, 0x0700, 0x0063, 0},
    {L"getSpecifiedAttributeCount", XmlParserGetSpecifiedAttributeCount, 0, -1, 0x0700, 0x0063,
     0},
    {L"setEncoding", XmlParserSetEncoding, 1, -1, 0x0700, 0x0063, 0},
    {L"setParamEntityParsing", XmlParserSetParamEntityParsing, 1, -1, 0x0700, 0x0063, 0},
    {L"startElementHandler", XmlParserStartElementHandler, 2, -1, 0x0700, 0x0063, 0},
    {L"endElementHandler", XmlParserEndElementHandler, 1, -1, 0x0700, 0x0063, 0},
    {L"characterDataHandler", XmlParserCharacterDataHandler, 1, -1, 0x0700, 0x0063, 0},
    {L"processingInstructionHandler", XmlParserProcessingInstructionHandler, 2, -1, 0x0700,
     0x0063, 0},
    {L"commentHandler", XmlParserCommentHandler, 1, -1, 0x0700, 0x0063, 0},
    {L"startCdataSectionHandler", XmlParserStartCdataSectionHandler, 0, -1, 0x0700, 0x0063, 0},
    {L"endCdataSectionHandler", XmlParserEndCdataSectionHandler, 0, -1, 0x0700, 0x0063, 0},
    {L"defaultHandler", XmlParserDefaultHandler, 1, -1, 0x0700, 0x0063, 0},
    {L"externalEntityRefHandler", XmlParserExternalEntityRefHandler, 4, -1, 0x0700, 0x0063, 0},
    {L"startNamespaceDeclHandler", XmlParserStartNamespaceDeclHandler, 2, -1, 0x0700, 0x0063,
     0},
    {L"endNamespaceDeclHandler", XmlParserEndNamespaceDeclHandler, 1, -1, 0x0700, 0x0063, 0},
    {L"unparsedEntityDeclHandler", XmlParserUnparsedEntityDeclHandler, 5, -1, 0x0700, 0x0063,
     0},
    {L"notationDeclHandler", XmlParserNotationDeclHandler, 4, -1, 0x0700, 0x0063, 0},
    {nullptr, nullptr, 0, 0, 0, 0, 0},
};

_seAPIVar* XmlParserConstructor(const jseContext_* ctx, unsigned int argc, _seAPIVar** argv) {
  XML_Parser parser = nullptr;
  if (argc == 0) {
    parser = XML_ParserCreate(nullptr);
  } else {
    char* encoding = utf8Argument(ctx, argv[0]);
    if (argc == 1) {
      parser = XML_ParserCreate(encoding);
    } else {
      // The separator is the first byte of the second argument's UTF-8 form:
      // an empty text gives the byte 0.
      char* separator = utf8Argument(ctx, argv[1]);
      parser = XML_ParserCreateNS(encoding, separator != nullptr ? separator[0] : '\0');
      CuFree(separator);
    }
    CuFree(encoding);
  }
  if (parser == nullptr) {
    jseLibErrorPrintf(ctx, L"%ls", L"XmlParser: not enough memory to create a parser");
    return nullptr;
  }

  auto* record = new (std::nothrow) ParserRecord;
  if (record == nullptr || !liveRecords().insert(record).second) {
    delete record;
    XML_ParserFree(parser);
    jseLibErrorPrintf(ctx, L"%ls", L"XmlParser: not enough memory to create a parser");
    return nullptr;
  }
  record->parser = parser;
  xmlparser::detail::installParseBridges(parser, ctx);

  _seAPIVar* self = jseGetCurrentThisVariable(ctx);
  // A constructor run again on an object that already has a parser replaces
  // it, unless that parser is in the middle of a parse.
  if (ParserRecord* old = recordOf(ctx, self)) {
    if (old->parsing != 0) {
      freeRecord(record);
      jseLibErrorPrintf(ctx, L"%ls", L"XmlParser: the parser is busy");
      return nullptr;
    }
    freeRecord(old);
  }
  jseSetObjectData(ctx, self, record);
  if (jseGetObjectData(ctx, self) != record) {
    // An object that cannot carry its parser would answer 0 to everything
    // and leak the parser: say so instead.
    freeRecord(record);
    jseLibErrorPrintf(ctx, L"%ls", L"XmlParser: cannot attach the parser to the object");
    return nullptr;
  }
  jseSetObjectCallbacks(ctx, self, &xmlparserCallbacks);
  return nullptr;
}

_seAPIVar* XmlParserParse(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  _seAPIVar* result = jseCreateVariable(ctx, jseTypeNumber);
  ParserRecord* record = thisRecord(ctx);
  XML_Status status = XML_STATUS_ERROR;
  // A parse from inside one of this parser's own handlers would re-enter expat
  // in the middle of a buffer; it is refused and the outer parse goes on.
  if (record != nullptr && record->parsing == 0) {
    XML_SetUserData(record->parser, const_cast<jseContext_*>(ctx));
    char* text = utf8Argument(ctx, argv[0]);
    const bool isFinal = jseGetBooleanDatum(ctx, argv[1], nullptr) != 0;
    if (text != nullptr) {
      ++record->parsing;
      // expat grows its buffer by doubling and refuses a single piece beyond
      // 1 GiB (and XML_Parse takes an int length): a long text goes in pieces,
      // the last carrying the final flag. expat keeps a character cut at a
      // piece boundary for the next piece.
      const char* p = text;
      size_t left = std::strlen(text);
      status = XML_STATUS_OK;
      while (status == XML_STATUS_OK && left > kParsePiece) {
        status = XML_Parse(record->parser, p, static_cast<int>(kParsePiece), 0);
        p += kParsePiece;
        left -= kParsePiece;
      }
      if (status == XML_STATUS_OK) {
        status = XML_Parse(record->parser, p, static_cast<int>(left), isFinal ? 1 : 0);
      }
      --record->parsing;
      CuFree(text);
    }
  }
  if (result != nullptr) jsePutNumber(ctx, result, static_cast<double>(status));
  return result;
}

_seAPIVar* XmlParserGetErrorCode(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  // The code is read as unsigned.
  return parserNumber(
      ctx, [](XML_Parser parser) { return static_cast<unsigned>(XML_GetErrorCode(parser)); });
}

_seAPIVar* XmlParserGetErrorString(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  int code = 0;
  const char* text = nullptr;
  // The text belongs to the code alone: any this will do, the prototype too.
  if (int32Argument(ctx, argv[0], &code)) {
    text = XML_ErrorString(static_cast<XML_Error>(code));
  }
  return newString(ctx, text);
}

_seAPIVar* XmlParserGetCurrentByteIndex(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  return parserNumber(ctx, XML_GetCurrentByteIndex);
}

_seAPIVar* XmlParserGetCurrentLineNumber(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  return parserNumber(ctx, XML_GetCurrentLineNumber);
}

_seAPIVar* XmlParserGetCurrentColumnNumber(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  return parserNumber(ctx, XML_GetCurrentColumnNumber);
}

_seAPIVar* XmlParserSetBase(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  setFromString(ctx, argv[0], XML_SetBase);
  return nullptr;
}

_seAPIVar* XmlParserGetBase(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  ParserRecord* record = thisRecord(ctx);
  return newString(ctx, record != nullptr ? XML_GetBase(record->parser) : nullptr);
}

_seAPIVar* XmlParserGetSpecifiedAttributeCount(const jseContext_* ctx, unsigned int, _seAPIVar**) {
  return parserNumber(ctx, XML_GetSpecifiedAttributeCount);
}

_seAPIVar* XmlParserSetEncoding(const jseContext_* ctx, unsigned int, _seAPIVar** argv) {
  setFromString(ctx, argv[0], XML_SetEncoding);
  return nullptr;
}

_seAPIVar* XmlParserSetParamEntityParsing(const jseContext_* ctx, unsigned int,
                                          _seAPIVar** argv) {
  ParserRecord* record = thisRecord(ctx);
  if (record == nullptr) {
    jseReturnNumber(ctx, 0);
    return nullptr;
  }
  int mode = 0;
  XML_ParamEntityParsing parsing = XML_PARAM_ENTITY_PARSING_ALWAYS;
  if (int32Argument(ctx, argv[0], &mode)) {
    if (mode == 0) parsing = XML_PARAM_ENTITY_PARSING_NEVER;
    if (mode == 1) parsing = XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE;
  }
  jseReturnNumber(ctx, XML_SetParamEntityParsing(record->parser, parsing));
  return nullptr;
}

#define XMLPARSER_DEFAULT_EVENT_METHOD(name) \
  _seAPIVar* name(const jseContext_*, unsigned int, _seAPIVar**) { return nullptr; }
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserStartElementHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserEndElementHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserCharacterDataHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserProcessingInstructionHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserCommentHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserStartCdataSectionHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserEndCdataSectionHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserDefaultHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserExternalEntityRefHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserStartNamespaceDeclHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserEndNamespaceDeclHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserUnparsedEntityDeclHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserNotationDeclHandler)
XMLPARSER_DEFAULT_EVENT_METHOD(XmlParserUnknownEncodingHandler)
#undef XMLPARSER_DEFAULT_EVENT_METHOD

int XmlParserDestructor(const jseContext_* ctx, _seAPIVar* obj, void* name) {
  if (name != nullptr) return 0;
  if (ParserRecord* record = recordOf(ctx, obj)) {
    freeRecord(record);
    // An object brought back to life must not reach the freed parser.
    jseSetObjectData(ctx, obj, nullptr);
  }
  return 1;
}

void utf8PutString(const jseContext_* ctx, _seAPIVar* var, const char* utf8) {
  wchar_t* wide = CuStrDup16(utf8, 0);
  jsePutString(ctx, var, wide != nullptr ? wide : L"");
  CuFree(wide);
}

}  // extern "C"
