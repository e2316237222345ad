// Deciphering one stored e-mail address: done once per recipient when a
// mailing is prepared. The anchor is enciphering and deciphering a single
// Blowfish block with a fresh key schedule, the cost a per-call schedule
// would add.

#include "container/blowfish.h"
#include "container/text_cipher.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace norvale::bench {
namespace {

void BM_DecipherText(benchmark::State& state) {
    const std::string address = "jonathan.whitfield@example.test";  // 31 bytes
    const std::string value = container::encipherText(container::kDataKey, address);
    for (auto _ : state) {
        std::string text = container::decipherText(container::kDataKey, value);
        benchmark::DoNotOptimize(text.data());
    }
}

void BM_EncipherText(benchmark::State& state) {
    const std::string address = "jonathan.whitfield@example.test";
    for (auto _ : state) {
        std::string value = container::encipherText(container::kDataKey, address);
        benchmark::DoNotOptimize(value.data());
    }
}

void BM_BlowfishKeySchedule(benchmark::State& state) {
    for (auto _ : state) {
        container::Blowfish cipher(container::kDataKey);
        std::uint32_t l = 1, r = 2;
        cipher.encryptBlock(l, r);
        benchmark::DoNotOptimize(l);
    }
}

BENCHMARK(BM_DecipherText);
BENCHMARK(BM_EncipherText);
BENCHMARK(BM_BlowfishKeySchedule);

}  // namespace
}  // namespace norvale::bench
