#include "app/registry.h"

namespace app {

void registerExportOps(Registry&, App&) {}

}  // namespace app
