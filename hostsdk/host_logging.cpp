// One variadic wrapper per host log level: modules write OvSDK_LogError(...)
// instead of handing the level and a va_list to OvSDK_Log themselves.
#include <stdarg.h>

#include "ovsdk.h"

#define OVSDK_LOG_WRAPPER(Name, level)         \
  void Name(const wchar_t* format, ...) {      \
    va_list args;                              \
    va_start(args, format);                    \
    OvSDK_Log(level, format, args);            \
    va_end(args);                              \
  }

extern "C" {
OVSDK_LOG_WRAPPER(OvSDK_LogDebug, OvSDK_LogLevelDebug)
OVSDK_LOG_WRAPPER(OvSDK_LogInfo, OvSDK_LogLevelInfo)
OVSDK_LOG_WRAPPER(OvSDK_LogWarning, OvSDK_LogLevelWarning)
OVSDK_LOG_WRAPPER(OvSDK_LogStatus, OvSDK_LogLevelStatus)
OVSDK_LOG_WRAPPER(OvSDK_LogError, OvSDK_LogLevelError)
OVSDK_LOG_WRAPPER(OvSDK_LogSevere, OvSDK_LogLevelSevere)
OVSDK_LOG_WRAPPER(OvSDK_LogAlways, OvSDK_LogLevelAlways)
}
