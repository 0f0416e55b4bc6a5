// The shipped plug-in that XMLSCRIPT_PLUGIN names, opened as a host opens it.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

namespace test_support {

// The library's handle, or null after reporting a failure; close with dlclose.
inline void* OpenShippedPlugin() {
  const char* path = getenv("XMLSCRIPT_PLUGIN");
  if (path == nullptr) {
    ADD_FAILURE() << "XMLSCRIPT_PLUGIN names the plug-in";
    return nullptr;
  }
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) ADD_FAILURE() << dlerror();
  return library;
}

}  // namespace test_support
