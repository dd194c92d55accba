// Entry point: creates the App and hands it to a shell.
#include <cstdio>
#include <memory>

#include "app/app.h"
#include "app/registry.h"

int main() {
    app::App a;
    app::Registry reg;
    app::registerAll(reg, a);
    std::fprintf(stderr, "Error: the desktop shell is not built yet\n");
    return 0;
}
