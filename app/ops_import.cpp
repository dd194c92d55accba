#include "app/registry.h"

namespace app {

void registerImportOps(Registry&, App&) {}

}  // namespace app
