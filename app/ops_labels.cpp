#include "app/registry.h"

namespace app {

void registerLabelOps(Registry&, App&) {}

}  // namespace app
