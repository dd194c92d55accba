#include "app/registry.h"

namespace app {

void registerFinanceOps(Registry&, App&) {}

}  // namespace app
