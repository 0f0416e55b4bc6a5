// Installs the bridges that turn expat's callbacks into calls of the script
// methods of the same names on the parser object.
#pragma once

#include <expat.h>

#include "jse.h"

namespace xmlparser::detail {

// Installs the fourteen bridges on parser. ctx is the handler data of the
// unknown-encoding bridge; every other bridge finds its context through the
// parser's user data, which parse sets before each XML_Parse.
void installParseBridges(XML_Parser parser, const jseContext_* ctx);

}  // namespace xmlparser::detail
