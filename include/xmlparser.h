// The script class XmlParser: XML parsing through expat with an event interface.
//
// A script writes `p = new XmlParser(encoding, separator)`, overrides the event
// methods it wants (startElementHandler, characterDataHandler, ...), feeds text
// with `p.parse(text, isFinal)` and reads positions and errors back. Each
// object owns one expat parser, freed when the engine destroys the object.
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <wchar.h>

#include "cu_export.h"
#include "jse.h"

extern "C" {

// Engine entry: checks the engine's table (size 416, version 440 or later) and
// registers the XmlParser class. 0 for a null or outdated engine (the latter
// also raises a script error).
CU_EXPORT int jseLoadExtension(jseContext_* ctx);
// Registers XmlParserFuncTable; answers jseAddLibrary's result.
CU_EXPORT int ExtensionLoadFunc(const jseContext_* ctx);
// The same registration under a second name.
CU_EXPORT int LoadLibrary_XmlParser(const jseContext_* ctx);

// Module hooks of the host's device entry; this module does its work on the
// script road only, so all three answer 0.
CU_EXPORT int32_t OvSDK_ExtensionLoad();
CU_EXPORT int32_t OvSDK_ExtensionGetInfo(void* arg);
CU_EXPORT int32_t OvSDK_ExtensionUnload();

// The class table handed to the engine: constructor, 11 methods, 13 default
// event methods, ended by a zero row.
CU_EXPORT extern LibraryFunctionEntry XmlParserFuncTable[];
// Object callbacks of every XmlParser object: only the delete callback is set.
CU_EXPORT extern jseObjectCallbacks xmlparserCallbacks;

// The table functions. Each answers a new variable or null for no value.
#define XMLPARSER_TABLE_FUNCTION(name) \
  CU_EXPORT _seAPIVar* name(const jseContext_* ctx, unsigned int argc, _seAPIVar** argv)
XMLPARSER_TABLE_FUNCTION(XmlParserConstructor);
XMLPARSER_TABLE_FUNCTION(XmlParserParse);
XMLPARSER_TABLE_FUNCTION(XmlParserGetErrorCode);
XMLPARSER_TABLE_FUNCTION(XmlParserGetErrorString);
XMLPARSER_TABLE_FUNCTION(XmlParserGetCurrentByteIndex);
XMLPARSER_TABLE_FUNCTION(XmlParserGetCurrentLineNumber);
XMLPARSER_TABLE_FUNCTION(XmlParserGetCurrentColumnNumber);
XMLPARSER_TABLE_FUNCTION(XmlParserSetBase);
XMLPARSER_TABLE_FUNCTION(XmlParserGetBase);
XMLPARSER_TABLE_FUNCTION(XmlParserGetSpecifiedAttributeCount);
XMLPARSER_TABLE_FUNCTION(XmlParserSetEncoding);
XMLPARSER_TABLE_FUNCTION(XmlParserSetParamEntityParsing);
// Default event methods: they do nothing until a script overrides them.
XMLPARSER_TABLE_FUNCTION(XmlParserStartElementHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserEndElementHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserCharacterDataHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserProcessingInstructionHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserCommentHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserStartCdataSectionHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserEndCdataSectionHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserDefaultHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserExternalEntityRefHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserStartNamespaceDeclHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserEndNamespaceDeclHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserUnparsedEntityDeclHandler);
XMLPARSER_TABLE_FUNCTION(XmlParserNotationDeclHandler);
// Not in the table: a script that wants the unknown-encoding event defines
// unknownEncodingHandler itself.
XMLPARSER_TABLE_FUNCTION(XmlParserUnknownEncodingHandler);
#undef XMLPARSER_TABLE_FUNCTION

// Delete callback: with a null name (the object itself is destroyed) frees the
// object's parser and answers 1; with a member name does nothing and answers 0.
CU_EXPORT int XmlParserDestructor(const jseContext_* ctx, _seAPIVar* obj, void* name);

// Stores the wide form of UTF-8 text into var (invalid text stores "").
CU_EXPORT void utf8PutString(const jseContext_* ctx, _seAPIVar* var, const char* utf8);

}  // extern "C"

// Helpers for native code that works with script objects.
namespace Quillon {

// Constructs an object of the global class className with the arguments in
// args (null: none). 1 and the object in *out, or 0 and null. args is always
// destroyed, also on failure.
CU_EXPORT int CreateScriptEaseObject(const jseContext_* ctx, wchar_t* className,
                                     seCallStack* args, _seAPIVar** out);
// new Array(length) into *out; 1 on success, 0 and null otherwise.
CU_EXPORT int CreateScriptEaseArray(const jseContext_* ctx, _seAPIVar** out, long length);
// The first member of obj whose name equals name ignoring case; null if none.
CU_EXPORT _seAPIVar* GetMemberCaseInsensitive(const jseContext_* ctx, _seAPIVar* obj,
                                              const wchar_t* name);
// Formats with the wide printf rules (at most 16,383 characters) and raises
// the text as a script error.
CU_EXPORT void QlUtilErrorPrintf(const jseContext_* ctx, const wchar_t* format, ...);

}  // namespace Quillon
