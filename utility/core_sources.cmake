# Streams, files, threads and file names.
set(_core ${CMAKE_CURRENT_SOURCE_DIR})
target_sources(plugin_core PRIVATE
  ${_core}/base/threads.cpp
  ${_core}/base/file_lock.cpp
  ${_core}/classes/reference_count.cpp
  ${_core}/classes/stream.cpp
  ${_core}/classes/stream_throw.cpp
  ${_core}/classes/mem_stream.cpp
  ${_core}/classes/byte_buffer.cpp
  ${_core}/classes/stream_buffer.cpp
  ${_core}/classes/stream_copy.cpp
  ${_core}/classes/stream_buffer8.cpp
  ${_core}/classes/stream_tokenizer.cpp
  ${_core}/classes/file.cpp
  ${_core}/classes/file_helpers.cpp
  ${_core}/classes/filename.cpp
)
unset(_core)
