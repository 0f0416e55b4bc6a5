# Checks the dynamic symbol table of the shipped plug-in: the host SDK client
# exports exactly its forwarders, the device entry, the registry and the
# module hooks, and none of its internals.
#   cmake -DLIBRARY=libxmlparser.so -DTABLE=host_members.def -DNM=nm -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()

file(STRINGS ${TABLE} rows REGEX "^OVSDK_MEMBER\\(")
set(table "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^OVSDK_MEMBER\\([^,]+,[^,]+,[^,]+, *([A-Za-z0-9_]+),.*" "\\1" name "${row}")
  list(APPEND table "${name}")
endforeach()
list(LENGTH table count)
if(NOT count EQUAL 289)
  message(FATAL_ERROR "read ${count} members from ${TABLE}, not 289")
endif()

set(entry OvSDKDeviceEntrypoint OvSDK_InitMainInterface OvSDK_GetInterface
          OvSDK_InitFromScriptEase OvSDK_ExtensionLoad OvSDK_ExtensionGetInfo
          OvSDK_ExtensionUnload)
# Names other parts of the host SDK client export on top of the forwarders.
set(helpers OvSDK_LogDebug OvSDK_LogInfo OvSDK_LogWarning OvSDK_LogStatus OvSDK_LogError
            OvSDK_LogSevere OvSDK_LogAlways OvSDK_PipeObjAttachSizePrefixedMeta
            OvSDK_PipeObjAttachStringMeta OvSDK_ScanPSFile)

set(problems "")
foreach(name IN LISTS table entry)
  if(NOT name IN_LIST exported)
    list(APPEND problems "missing: ${name}")
  endif()
endforeach()
foreach(name IN LISTS exported)
  if(name MATCHES "^OvSDK" AND NOT name IN_LIST table AND NOT name IN_LIST entry
     AND NOT name IN_LIST helpers)
    list(APPEND problems "unexpected: ${name}")
  endif()
  # Internals: the registry's detail namespace, the caches, the error-list
  # helpers, the stand-in host.
  if(name MATCHES "ovsdk6detail|itf_|FindSlot|CachedInterface|ResetInterfaces|errToString|standard_errors|sMissText|ovhost|OvHost_|appendPrefix|formatBehind")
    list(APPEND problems "internal: ${name}")
  endif()
endforeach()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "export check of ${LIBRARY}:\n  ${text}")
endif()
message(STATUS "${count} forwarders and ${LIBRARY} exports checked")
