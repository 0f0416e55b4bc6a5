// An independent check of the member table: the 22 keys with their members in
// slot order, the first slot needing version 3 and the result kinds, typed out
// here as plain data from the host's documentation and compared with the table
// that generates the forwarders and the stand-in host.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One interface key with its members. A member's slot is not written down but follows from its
// position in the list, so inserting or moving a name changes the expected slot of every name
// after it.
struct KeyListing {
  const char* key;
  // Slots from this number on need version 3, the ones before it version 2. A value of 0 makes the
  // whole key version 3.
  int firstVersion3;  // -1: version 2 throughout
  // Names separated by blanks, taken apart by split().
  const char* members;  // in slot order
};

// The keys must stand in the same order as in the member table, because the test walks both side
// by side. Adjacent string pieces are joined by the compiler without a separator, so a piece that
// is followed by another must end in a blank or two names would fuse into one.
const KeyListing kKeys[] = {
    {"Piff", 28,
     "OvSDK_FOpen OvSDK_FClose OvSDK_FRead OvSDK_FWrite OvSDK_FSeek OvSDK_FTell "
     "OvSDK_FSize OvSDK_FExists OvSDK_FDelete OvSDK_FModDate OvSDK_FAccDate "
     "OvSDK_FGetSize OvSDK_FGetc OvSDK_FReadLE OvSDK_FReadLEStruct OvSDK_FReadHE "
     "OvSDK_FReadHEStruct OvSDK_FPutc OvSDK_FWriteLE OvSDK_FWriteHE "
     "OvSDK_FWriteHEStruct OvSDK_FCreateMissingDirectories OvSDK_FCreatePath "
     "OvSDK_FList OvSDK_FAddDependency OvSDK_FSetFSData OvSDK_FGetFSData "
     "OvSDK_FMakeNativePath OvSDK_FOpenNative OvSDK_FForceToDisk "
     "OvSDK_FReleaseFromDisk OvSDK_FRemoveDirectory"},
    {"ImagePal", -1,
     "OvSDK_ImagePalGetInfo OvSDK_ImagePalCreateLookup OvSDK_ImagePalNew "
     "OvSDK_ImagePalNewGray OvSDK_ImagePalFree OvSDK_ImagePalDup OvSDK_ImagePalGetSize "
     "OvSDK_ImagePalGetColors OvSDK_ImagePalColorClosest"},
    {"FXF", 12,
     "OvSDK_FXFFinish OvSDK_FXFGetInfo OvSDK_FXFSetInfo OvSDK_FXFReadInit "
     "OvSDK_FXFWriteInit OvSDK_FXFStoreRow OvSDK_FXFCalcBestDepth "
     "OvSDK_FXFGetFileBuffer OvSDK_FXFGetY OvSDK_FXFRetrieveRow OvSDK_FXFExtractRaster "
     "OvSDK_FXFFree OvSDK_FXFFormatStringToRType"},
    {"Util", 10,
     "OvSDK_Malloc OvSDK_Calloc OvSDK_Realloc OvSDK_Free OvSDK_FreeZ OvSDK_Log "
     "OvSDK_DictGet OvSDK_Strdup OvSDK_StringListGetCount OvSDK_StringListGetString "
     "OvSDK_DictNew OvSDK_DictFree OvSDK_DictSet OvSDK_DictSetS32 OvSDK_DictSetDouble "
     "OvSDK_DictCopy OvSDK_S32ListNew OvSDK_S32ListCopy OvSDK_S32ListFree"},
    {"Log", 0,
     "OvSDK_LogBufferAdd OvSDK_LogBufferGetString OvSDK_LogBufferClear "
     "OvSDK_LogBufferCapture OvSDK_LogBufferPassThru"},
    {"Properties", 10,
     "OvSDK_PropsGetValue OvSDK_PropsGetHelp OvSDK_PropsGetType OvSDK_PropsGetAsInt "
     "OvSDK_PropsGetAsDouble OvSDK_PropsGetAsBool OvSDK_PropsGetNode "
     "OvSDK_PropsIterInit OvSDK_PropsIterNextKey OvSDK_PropsIterEnd "
     "OvSDK_PropsSetValue OvSDK_PropsDeleteValue"},
    {"PipeCmd", 28,
     "OvSDK_PipeParamParse OvSDK_PipeParamAddInfo OvSDK_PipeParamGetB8 "
     "OvSDK_PipeParamGetEnum OvSDK_PipeParamGetDouble OvSDK_PipeParamGetFixDouble "
     "OvSDK_PipeParamGetCheckDouble OvSDK_PipeParamGetS32 OvSDK_PipeParamGetFixS32 "
     "OvSDK_PipeParamGetCheckS32 OvSDK_PipeParamGetString OvSDK_PipeParamIsPresent "
     "OvSDK_PipeParamIsPercent OvSDK_PipeParamNew OvSDK_PipeParamFree "
     "OvSDK_PipeParamCopy OvSDK_PipeParamSet OvSDK_PipeParamSetB8 "
     "OvSDK_PipeParamSetDouble OvSDK_PipeParamSetS32 OvSDK_PipeParamSetString "
     "OvSDK_PipeParamRemove OvSDK_PipeParamSave OvSDK_PipeParamGetName "
     "OvSDK_PipeParamSetName OvSDK_PipeParamDupAsString OvSDK_PipeParamAddPipeIterInfo "
     "OvSDK_PipeParamAddRasterCompositeInfo OvSDK_PipeParamGetS64 "
     "OvSDK_PipeParamGetFixS64 OvSDK_PipeParamGetColor OvSDK_PipeParamGetRasterType "
     "OvSDK_PipeParamGetList OvSDK_PipeParamSetS64 OvSDK_PipeParamSetColor"},
    {"Pipe", -1,
     "OvSDK_AddTransformHandler OvSDK_RemoveTransformHandler "
     "OvSDK_AddFileFormatHandler OvSDK_RemoveFileFormatHandler OvSDK_AddCommandHandler "
     "OvSDK_RemoveCommandHandler OvSDK_AddErrorList OvSDK_RemoveErrorList "
     "OvSDK_ChildListCompute OvSDK_AddInterface OvSDK_RemoveInterface "
     "OvSDK_FileFormatLoad OvSDK_FileFormatSave OvSDK_PipeCommandExecute "
     "OvSDK_PipeExecute"},
    {"PipeObj", -1,
     "OvSDK_PipeObjFree OvSDK_PipeObjFreeZ OvSDK_PipeObjSetFlags OvSDK_PipeObjGetFlags "
     "OvSDK_PipeObjRelease OvSDK_PipeObjFindFirst OvSDK_PipeObjGetName "
     "OvSDK_PipeObjSetName OvSDK_PipeObjGetMeta OvSDK_PipeObjAttachMeta "
     "OvSDK_PipeObjGetWidth OvSDK_PipeObjGetHeight OvSDK_PipeObjSetWidth "
     "OvSDK_PipeObjSetHeight OvSDK_PipeObjCopy OvSDK_PipeObjGetType "
     "OvSDK_PipeObjDuplicate OvSDK_PipeObjDestruct"},
    {"PipeContext", 9,
     "OvSDK_PipeContextNew OvSDK_PipeContextSetError OvSDK_PipeContextSetReturnBool "
     "OvSDK_PipeContextSetReturnInt OvSDK_PipeContextSetReturnDouble "
     "OvSDK_PipeContextSetReturnString OvSDK_PipeContextSetReturnPipeObj "
     "OvSDK_PipeContextCopy OvSDK_PipeContextFree OvSDK_PipeContextSetReturnDict "
     "OvSDK_PipeContextSetReturnS32List"},
    {"Raster", 37,
     "OvSDK_RasterNewFromInfo OvSDK_RasterFree OvSDK_RasterClone OvSDK_RasterCopy "
     "OvSDK_RasterGetInfo OvSDK_RasterGetPixelInfo OvSDK_RasterIsGrayscale "
     "OvSDK_RasterGetPalette OvSDK_RasterSetDpi OvSDK_RasterGetDpi OvSDK_RasterSegNew "
     "OvSDK_RasterSegFree OvSDK_RasterSegGet OvSDK_RasterSegNextScanline "
     "OvSDK_RasterSegGetInfo OvSDK_RasterNew OvSDK_RasterGetSize "
     "OvSDK_RasterSetBackColorIndex OvSDK_RasterSetForeColorIndex "
     "OvSDK_RasterSetPalette OvSDK_RasterGetDestType OvSDK_RasterGetBackColorIndex "
     "OvSDK_RasterGetType OvSDK_RasterGetXSize OvSDK_RasterGetYSize "
     "OvSDK_RasterChooseColor OvSDK_RasterGetColor OvSDK_RasterComposite "
     "OvSDK_RasterSetAlpha OvSDK_RasterSetHandleXY OvSDK_RasterSetOpacity "
     "OvSDK_RasterSetBlend OvSDK_RasterGetOpacity OvSDK_RasterGetBlend "
     "OvSDK_RasterSetOrigin OvSDK_RasterFill OvSDK_RasterCopyChannel "
     "OvSDK_RasterCloneToType OvSDK_RasterGetColorspace OvSDK_RasterGetAlphaChannel "
     "OvSDK_RasterTypeToBaseType OvSDK_RasterSetForeColor OvSDK_RasterSetBackColor"},
    {"Media", 5,
     "OvSDK_MediaNew OvSDK_MediaFree OvSDK_MediaAdd OvSDK_MediaGetLayerCount "
     "OvSDK_MediaGetInfo OvSDK_MediaGetLayer"},
    {"Packbits", -1,
     "OvSDK_PackbitsMaxPackedSize OvSDK_PackbitsCompress OvSDK_PackbitsCompress16 "
     "OvSDK_PackbitsDecompress OvSDK_PackbitsDecompress16"},
    {"Track", -1,
     "OvSDK_TrackNew OvSDK_TrackAddFrame OvSDK_TrackSetTimeBase "
     "OvSDK_TrackGetFrameDuration OvSDK_TrackGetTimeBase OvSDK_TrackParent "
     "OvSDK_TrackGetFrameCount OvSDK_TrackGetFrame"},
    {"PipeIter", -1,
     "OvSDK_PipeIterInit OvSDK_PipeIterNext OvSDK_PipeIterNextM OvSDK_PipeIterEnd "
     "OvSDK_PipeIterReset OvSDK_PipeIterSubInit OvSDK_PipeIterGetFrameCount "
     "OvSDK_PipeIterFocus OvSDK_PipeIterPutResult"},
    {"FileSys", 8,
     "OvSDK_AddFileSystem OvSDK_GetFileSystem OvSDK_GetFileSystemProps "
     "OvSDK_RemoveFileSystem OvSDK_PrependPathSpecifierFilter "
     "OvSDK_AppendPathSpecifierFilter OvSDK_GetSpecifierPaths OvSDK_MakeSpecifiedPath "
     "OvSDK_VirtualFileSystemPathSet OvSDK_VirtualFileSystemPathGet"},
    {"Modules", -1,
     "OvSDK_MessageAddListener OvSDK_MessageRemoveListener OvSDK_MessageSend"},
    {"Cache", -1,
     "OvSDK_AddCacheDevice OvSDK_RemoveCacheDevice OvSDK_GetTagFilePath "
     "OvSDK_GetImageFilePath OvSDK_GetUrl"},
    {"Quillon", 0,
     "OvSDK_QuillonSetMediaPtr OvSDK_QuillonGetMediaPtr OvSDK_QuillonIsMediaObj "
     "OvSDK_QuillonAddLibrary OvSDK_QuillonCreateMediaObj"},
    {"MetadataLoader", 0,
     "OvSDK_AddMetadataHandler OvSDK_RemoveMetadataHandler OvSDK_FindMetadataHandler "
     "OvSDK_CountMetadataTypes OvSDK_GetMetadataType OvSDK_KnownMetadataType"},
    {"XMLMetadataDoc", 0,
     "OvSDK_XMLDocNew OvSDK_XMLDocFree OvSDK_XMLDocSetXMLString OvSDK_XMLDocCreateNode "
     "OvSDK_XMLDocCloseNode OvSDK_XMLDocAddAttribute OvSDK_XMLDocAppendValue "
     "OvSDK_XMLDocSetCData OvSDK_XMLDocGetAsString OvSDK_XMLDocParse "
     "OvSDK_XMLDocCountAtributes OvSDK_XMLDocCountNodes OvSDK_XMLDocOpenNode "
     "OvSDK_XMLDocGetAtributeKey OvSDK_XMLDocGetAtributeValue "
     "OvSDK_XMLDocGetAtributeValueForKey OvSDK_XMLDocGetNodeName "
     "OvSDK_XMLDocGetNodeValue"},
    {"MediaEngine", 0,
     "OvSDK_MediaGenRequestHandler_Register OvSDK_MediaGenRequestHandler_Unregister"},
};

// Members that return a pointer. The ResultKinds test treats a name found in none of these lists
// as I32, so a new member with another result has to be entered in the list of its kind. The order
// of names inside a list does not matter.
const char kKindPTR[] =
    "OvSDK_FGetFSData OvSDK_FMakeNativePath OvSDK_ImagePalGetColors "
    "OvSDK_FXFGetFileBuffer OvSDK_FXFExtractRaster OvSDK_Malloc OvSDK_Calloc "
    "OvSDK_DictGet OvSDK_Strdup OvSDK_StringListGetString OvSDK_DictNew "
    "OvSDK_DictCopy OvSDK_S32ListNew OvSDK_S32ListCopy OvSDK_LogBufferAdd "
    "OvSDK_LogBufferGetString OvSDK_PropsGetValue OvSDK_PropsGetHelp "
    "OvSDK_PropsGetType OvSDK_PropsGetNode OvSDK_PropsIterNextKey "
    "OvSDK_PipeParamGetString OvSDK_PipeParamGetName OvSDK_PipeParamDupAsString "
    "OvSDK_PipeParamGetList OvSDK_ChildListCompute OvSDK_PipeObjFindFirst "
    "OvSDK_PipeObjGetName OvSDK_PipeObjGetMeta OvSDK_PipeObjDuplicate "
    "OvSDK_PipeContextNew OvSDK_PipeContextCopy OvSDK_RasterGetPalette "
    "OvSDK_RasterGetBlend OvSDK_TrackParent OvSDK_TrackGetFrame OvSDK_GetFileSystem "
    "OvSDK_GetFileSystemProps OvSDK_GetSpecifierPaths OvSDK_MakeSpecifiedPath "
    "OvSDK_GetTagFilePath OvSDK_GetImageFilePath OvSDK_GetUrl "
    "OvSDK_FindMetadataHandler OvSDK_GetMetadataType OvSDK_XMLDocGetAtributeKey "
    "OvSDK_XMLDocGetAtributeValue OvSDK_XMLDocGetAtributeValueForKey "
    "OvSDK_XMLDocGetNodeName OvSDK_XMLDocGetNodeValue";

// Members without a result. Some have names that sound like getters, such as OvSDK_RasterGetDpi
// and OvSDK_RasterGetSize, and still belong here because they return void.
const char kKindNONE[] =
    "OvSDK_FSetFSData OvSDK_ImagePalFree OvSDK_FXFFinish OvSDK_FXFFree OvSDK_Free "
    "OvSDK_FreeZ OvSDK_Log OvSDK_DictFree OvSDK_DictSet OvSDK_DictSetS32 "
    "OvSDK_DictSetDouble OvSDK_S32ListFree OvSDK_LogBufferClear "
    "OvSDK_LogBufferCapture OvSDK_LogBufferPassThru OvSDK_PropsIterEnd "
    "OvSDK_PropsSetValue OvSDK_PropsDeleteValue OvSDK_PipeParamSetName "
    "OvSDK_PipeObjSetFlags OvSDK_PipeObjSetName OvSDK_PipeObjDestruct "
    "OvSDK_PipeContextFree OvSDK_RasterSetDpi OvSDK_RasterGetDpi OvSDK_RasterGetSize "
    "OvSDK_RasterSetBackColorIndex OvSDK_RasterSetForeColorIndex "
    "OvSDK_RasterSetPalette OvSDK_RasterChooseColor OvSDK_RasterGetColor "
    "OvSDK_RasterSetOrigin OvSDK_RasterSetForeColor OvSDK_RasterSetBackColor "
    "OvSDK_TrackSetTimeBase OvSDK_AddFileSystem OvSDK_RemoveFileSystem "
    "OvSDK_PrependPathSpecifierFilter OvSDK_AppendPathSpecifierFilter "
    "OvSDK_VirtualFileSystemPathSet OvSDK_MessageAddListener "
    "OvSDK_MessageRemoveListener OvSDK_MessageSend "
    "OvSDK_MediaGenRequestHandler_Unregister";

// Only getters whose result is a double belong here. Setters that merely take one, such as
// OvSDK_PipeParamSetDouble, are covered by kArgs.
const char kKindDBL[] =
    "OvSDK_PropsGetAsDouble OvSDK_PipeParamGetDouble OvSDK_PipeParamGetFixDouble "
    "OvSDK_PipeParamGetCheckDouble";

// OvSDK_PipeParamSetS64 is left out on purpose: it takes a 64-bit value but returns a 32-bit
// integer.
const char kKindI64[] =
    "OvSDK_PipeParamGetS64 OvSDK_PipeParamGetFixS64";

const char kKindCOLOR[] =
    "OvSDK_PipeParamGetColor";

// Members whose arguments are not all words, whose result is a double, a
// 64-bit integer or a colour, or that take none or six (w word, d double,
// c colour by value).
struct ArgListing {
  const char* name;
  // Compared as text with the output of words(), so the spelling must be exact: single letters
  // joined by a comma and one blank, or an empty string for a member without parameters.
  const char* words;
  // A phrase that must be one of the keys of the results map in the ArgumentWords test, which
  // translates it to the kind column. An unknown phrase makes the lookup throw.
  const char* result;
};
// A 64-bit parameter counts as two words here. OvSDK_PipeParamSetS64 has three C++ parameters, two
// pointers and one int64_t, and so is listed with four words. A member with a double or colour
// parameter, or with none or six words, has to appear here, since the test accepts only one to
// five plain words from the rest.
const ArgListing kArgs[] = {
    {"OvSDK_RasterSetDpi", "w, d, d", "none"},
    {"OvSDK_DictSetDouble", "w, w, d", "none"},
    {"OvSDK_PropsGetAsDouble", "w, w, d", "double"},
    {"OvSDK_PipeParamGetFixDouble", "w, w, d", "double"},
    {"OvSDK_PipeParamSetDouble", "w, w, d", "32-bit integer"},
    {"OvSDK_PipeContextSetReturnDouble", "w, d", "32-bit integer"},
    {"OvSDK_PipeParamSetColor", "w, w, c", "32-bit integer"},
    {"OvSDK_RasterSetForeColor", "w, c", "none"},
    {"OvSDK_RasterSetBackColor", "w, c", "none"},
    {"OvSDK_PipeParamGetDouble", "w, w", "double"},
    {"OvSDK_PipeParamGetCheckDouble", "w, w, w", "double"},
    {"OvSDK_PipeParamGetS64", "w, w", "64-bit integer"},
    {"OvSDK_PipeParamGetFixS64", "w, w, w, w", "64-bit integer"},
    {"OvSDK_PipeParamSetS64", "w, w, w, w", "32-bit integer"},
    {"OvSDK_PipeParamGetColor", "w, w", "OvSDK_Color"},
    {"OvSDK_PipeContextNew", "", "pointer"},
    {"OvSDK_CountMetadataTypes", "", "32-bit integer"},
    {"OvSDK_FXFReadInit", "w, w, w, w, w, w", "32-bit integer"},
};

// Members the library itself calls.
struct UsedListing {
  // Ties a member name to the exact key, slot and minimum version expected of it, so a change to
  // the table that moves one of these members is reported by name.
  const char* name;
  const char* key;
  int slot;
  int version;
};
// Slots count from 0 within their key, so OvSDK_PipeObjAttachMeta at slot 9 is the tenth name of
// PipeObj above. OvSDK_FOpenNative is the one entry that needs version 3.
const UsedListing kUsed[] = {
    {"OvSDK_FOpenNative", "Piff", 28, 3},
    {"OvSDK_FClose", "Piff", 1, 2},
    {"OvSDK_FRead", "Piff", 2, 2},
    {"OvSDK_FWrite", "Piff", 3, 2},
    {"OvSDK_FSeek", "Piff", 4, 2},
    {"OvSDK_FTell", "Piff", 5, 2},
    {"OvSDK_PropsGetValue", "Properties", 0, 2},
    {"OvSDK_Malloc", "Util", 0, 2},
    {"OvSDK_Free", "Util", 3, 2},
    {"OvSDK_Log", "Util", 5, 2},
    {"OvSDK_Strdup", "Util", 7, 2},
    {"OvSDK_PipeObjAttachMeta", "PipeObj", 9, 2},
};
// The member table as the library compiles it.
struct TableRow {
  std::string key;
  int slot;
  // The lowest record version that serves the slot, either 2 or 3 in the expected data.
  int version;
  std::string name;
  std::string kind;
  // The parameter list as it is spelled in the table, including its parentheses; words() relies on
  // them being there.
  std::string types;
};

// Expands the table into strings and numbers only. Name is stringized and never used as a
// function, so no declaration of the members is needed here. Each call builds a new vector, which
// is why a test that needs stable references keeps the result in a local variable.
std::vector<TableRow> table() {
  return {
#define OVSDK_MEMBER(Key, slot, minVersion, Name, Kind, Result, arity, Types) \
  {#Key, slot, minVersion, #Name, #Kind, #Types},
#include "host_members.def"
  };
}

// Cuts the text at the separator, trims blanks from both ends of each piece and drops pieces that
// are empty. "w, w, d" cut at commas gives three items, and an empty text gives none, so a member
// without parameters counts as zero words.
std::vector<std::string> split(const std::string& text, char separator = ' ') {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, separator)) {
    const size_t a = item.find_first_not_of(' ');
    const size_t b = item.find_last_not_of(' ');
    // For a piece made only of blanks both searches return npos, and substr would throw for such a
    // start position, so the piece is skipped.
    if (a != std::string::npos) out.push_back(item.substr(a, b - a + 1));
  }
  return out;
}

// A row's parameters as the host documents them: a double is d, a colour c, a
// 64-bit value the two words it travelled as, anything else one word.
std::string words(const std::string& types) {
  // Removes the first and last character, which are the parentheses. "(void*, int64_t)" becomes
  // "void*, int64_t" and ends up as "w, w, w". The text must hold at least these two characters.
  std::string inner = types.substr(1, types.size() - 2);
  std::vector<std::string> out;
  // The cut is purely textual, so a type that contained a comma of its own would be counted as
  // several parameters.
  for (const std::string& type : split(inner, ',')) {
    // Types are recognised by their exact spelling. A double or a colour written through an alias
    // would fall into the last branch and count as a plain word.
    if (type == "double") {
      out.push_back("d");
    } else if (type == "OvSDK_Color") {
      out.push_back("c");
    } else if (type == "int64_t") {
      // Two entries on purpose: the listing counts the value in the halves it travelled as,
      // although the C++ parameter is a single one.
      out.push_back("w");
      out.push_back("w");
    } else {
      out.push_back("w");
    }
  }
  std::string joined;
  // The separator goes in front of every item but the first, giving the same "w, d, d" form that
  // kArgs uses.
  for (const std::string& w : out) joined += (joined.empty() ? "" : ", ") + w;
  return joined;
}

TEST(MemberListing, KeysAndMembersInSlotOrder) {
  const std::vector<TableRow> rows = table();
  // Runs through the table across all keys, while slot starts again at 0 for each key. Together
  // they require the rows to be grouped by key and ordered by slot without gaps.
  size_t next = 0;
  for (const KeyListing& key : kKeys) {
    const std::vector<std::string> members = split(key.members);
    for (size_t slot = 0; slot < members.size(); ++slot, ++next) {
      // Must be an ASSERT: it ends the test before rows[next] would read past the end when the
      // table is shorter than the listing.
      ASSERT_LT(next, rows.size()) << key.key;
      const TableRow& row = rows[next];
      EXPECT_EQ(row.key, key.key) << members[slot];
      EXPECT_EQ(row.slot, static_cast<int>(slot)) << members[slot];
      EXPECT_EQ(row.name, members[slot]) << key.key << " slot " << slot;
      // For Piff the limit is 28, so slot 27 expects version 2 and slot 28 version 3. With a limit
      // of 0 the comparison holds from the first slot on, and the check for a negative limit keeps
      // -1 from having the same effect.
      const bool needs3 = key.firstVersion3 >= 0 && static_cast<int>(slot) >= key.firstVersion3;
      EXPECT_EQ(row.version, needs3 ? 3 : 2) << members[slot];
    }
  }
  // Catches the opposite case, rows at the end of the table that the listing does not have.
  EXPECT_EQ(next, rows.size());
}

TEST(MemberListing, ResultKinds) {
  std::map<std::string, std::string> expected;
  const std::pair<const char*, const char*> lists[] = {
      {"PTR", kKindPTR}, {"NONE", kKindNONE}, {"DBL", kKindDBL},
      {"I64", kKindI64}, {"COLOR", kKindCOLOR}};
  for (const auto& list : lists) {
    for (const std::string& name : split(list.second)) {
      // emplace does not overwrite, and its second member is false when the name is already there.
      // A name put in two kind lists is therefore reported instead of silently keeping one of
      // them.
      EXPECT_TRUE(expected.emplace(name, list.first).second) << name << " listed twice";
    }
  }
  for (const TableRow& row : table()) {
    auto it = expected.find(row.name);
    // A name without an entry must be I32, so forgetting to list a pointer or void member fails
    // here with its name.
    EXPECT_EQ(row.kind, it == expected.end() ? "I32" : it->second) << row.name;
  }
}

TEST(MemberListing, ArgumentWords) {
  std::map<std::string, ArgListing> listed;
  for (const ArgListing& a : kArgs) listed.emplace(a.name, a);
  // Translates the wording of kArgs into the kind tokens of the table.
  const std::map<std::string, std::string> results = {
      {"none", "NONE"}, {"double", "DBL"}, {"64-bit integer", "I64"},
      {"32-bit integer", "I32"}, {"pointer", "PTR"}, {"OvSDK_Color", "COLOR"}};
  for (const TableRow& row : table()) {
    const std::string got = words(row.types);
    auto it = listed.find(row.name);
    if (it != listed.end()) {
      // For the listed members both the parameter letters and the result kind are checked, so a
      // double that was turned into an integer on either side is noticed.
      EXPECT_EQ(got, it->second.words) << row.name;
      EXPECT_EQ(row.kind, results.at(it->second.result)) << row.name;
    } else {
      // Everything else takes one to five plain words.
      EXPECT_EQ(got.find_first_of("dc"), std::string::npos) << row.name << ": " << got;
      // Counts words and not C++ parameters, so a 64-bit parameter would add two.
      const size_t count = split(got, ',').size();
      EXPECT_GE(count, 1u) << row.name;
      EXPECT_LE(count, 5u) << row.name;
    }
  }
}

TEST(MemberListing, MembersTheLibraryCalls) {
  const std::vector<TableRow> rows = table();
  for (const UsedListing& used : kUsed) {
    // Without this flag a member that vanished from the table would pass, because the inner loop
    // would simply never compare anything.
    bool found = false;
    for (const TableRow& row : rows) {
      // The search goes on after a match, so a name that occurred twice would have both of its
      // rows checked.
      if (row.name != used.name) continue;
      found = true;
      EXPECT_EQ(row.key, used.key) << used.name;
      EXPECT_EQ(row.slot, used.slot) << used.name;
      EXPECT_EQ(row.version, used.version) << used.name;
    }
    EXPECT_TRUE(found) << used.name;
  }
}

// Guards against rows being added or lost unnoticed. The version counts add up to 219 + 70 = 289
// and the kind counts to 188 + 50 + 44 + 4 + 2 + 1 = 289, so adding a member means changing a
// number in both groups as well as the name total.
TEST(MemberListing, Totals) {
  std::map<std::string, int> byKind;
  std::map<int, int> byVersion;
  // Sets drop duplicates. Since the rows also number 289 by version, 289 distinct names mean that
  // no name is used twice.
  std::set<std::string> names, keys;
  for (const TableRow& row : table()) {
    ++byKind[row.kind];
    ++byVersion[row.version];
    names.insert(row.name);
    keys.insert(row.key);
  }
  EXPECT_EQ(names.size(), 289u);
  EXPECT_EQ(keys.size(), 22u);
  EXPECT_EQ(byVersion[2], 219);
  EXPECT_EQ(byVersion[3], 70);
  // Indexing a map with an absent kind yields 0, so a kind that disappeared fails the comparison
  // instead of stopping the test.
  EXPECT_EQ(byKind["I32"], 188);
  EXPECT_EQ(byKind["PTR"], 50);
  EXPECT_EQ(byKind["NONE"], 44);
  EXPECT_EQ(byKind["DBL"], 4);
  EXPECT_EQ(byKind["I64"], 2);
  EXPECT_EQ(byKind["COLOR"], 1);
  // The "Atribute" members keep their single t.
  for (const char* name : {"OvSDK_XMLDocCountAtributes", "OvSDK_XMLDocGetAtributeKey",
                           "OvSDK_XMLDocGetAtributeValue", "OvSDK_XMLDocGetAtributeValueForKey"}) {
    // The spelling is part of the interface that callers compile against, so correcting it in the
    // table would break them; this check makes such a change visible.
    EXPECT_EQ(names.count(name), 1u) << name;
  }
}

}  // namespace
