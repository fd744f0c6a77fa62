// A core source that uses its own folder, a library it links to and the standard library.
#include "core/base/asciitext.h"
#include "core/colour/colour.h"
#include <string>
