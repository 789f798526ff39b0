// Time to open a volume header: with the right password at the first trial (PRF 1,
// algorithm 1) and with a wrong one, which runs every trial of every PRF. Each with the keys
// derived on one thread (/1, the way every trial ran before, the yardstick) and on two (/2,
// what an open does now).
#include <benchmark/benchmark.h>

#include <cstring>

#include "pool/RandomPool.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

VolumePassword Password(const char* text) {
    VolumePassword password{};
    password.Length = static_cast<uint32_t>(std::strlen(text));
    std::memcpy(password.Text, text, password.Length);
    return password;
}

struct Header {
    uint8_t bytes[VOLUME_HEADER_SIZE];
    Header() {
        PoolStart();
        VolumeHeaderFields fields;
        fields.prf = PRF_RIPEMD160;
        fields.volumeSizeField = 1ull << 30;
        fields.encryptedAreaStart = HEADER_GROUP_SIZE;
        fields.encryptedAreaLength = 1ull << 30;
        const int status = BuildVolumeHeader(bytes, Password("benchmark password"), fields).status;
        PoolStop(true);
        if (status != VS_OK) {
            std::abort();
        }
    }
};

const Header& SharedHeader() {
    static const Header header;
    return header;
}

HeaderTrialThreads Threads(const benchmark::State& state) {
    return state.range(0) == 1 ? HeaderTrialThreads::One : HeaderTrialThreads::Two;
}

void BM_OpenVolumeHeader_RightPassword(benchmark::State& state) {
    const Header& header = SharedHeader();
    const VolumePassword password = Password("benchmark password");
    for (auto _ : state) {
        VolumeCryptoContext* context = nullptr;
        benchmark::DoNotOptimize(
            OpenVolumeHeader(header.bytes, password, &context, nullptr, Threads(state)));
        FreeVolumeContext(context);
    }
}
BENCHMARK(BM_OpenVolumeHeader_RightPassword)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_OpenVolumeHeader_WrongPassword(benchmark::State& state) {
    const Header& header = SharedHeader();
    const VolumePassword password = Password("not the password");
    for (auto _ : state) {
        VolumeCryptoContext* context = nullptr;
        if (OpenVolumeHeader(header.bytes, password, &context, nullptr, Threads(state)) !=
            VS_BAD_PASSWORD) {
            state.SkipWithError("a wrong password opened the header");
        }
    }
}
BENCHMARK(BM_OpenVolumeHeader_WrongPassword)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quvo

BENCHMARK_MAIN();
