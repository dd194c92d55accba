#include "app/registry.h"

namespace app {

void registerMovementOps(Registry&, App&) {}

}  // namespace app
