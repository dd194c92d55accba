// One libFuzzer executable per target; TB_FUZZ_TARGET names the body in targets.h.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tbfuzz::TB_FUZZ_TARGET(data, size);
}
