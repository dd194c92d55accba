#include "app/registry.h"

namespace app {

void registerAssetOps(Registry&, App&) {}

}  // namespace app
