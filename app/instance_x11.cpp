#include "app/instance.h"

namespace quelmo {

bool HandOverToRunningCopy() {
    return false;
}

} // namespace quelmo
