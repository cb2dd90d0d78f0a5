// SPDX-License-Identifier: GPL-3.0-or-later
// How fast each Int8Matrix kernel this CPU runs multiplies the line
// recogniser's layer shapes, one vector at a time (one time step of one line)
// and in batches (one time step of many lines).
//
// Printed: billions of multiply-adds per second (GMAC/s) per kernel, the best
// of several timed runs on one core, and each kernel's speed over the scalar
// loop; the machine's load average before and after, since other work on the
// machine lowers the figures. On x86 also the peak of the dot-product
// instructions alone (independent chains on registers, no memory), the
// ceiling a kernel can reach on this core.
#include "platform/vision/Int8Matrix.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using stillwick::vision::Int8Matrix;

namespace {

using Clock = std::chrono::steady_clock;

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Repeats `work` (which does `macs` multiply-adds) in runs of at least 20 ms
// and gives the best run's rate.
template <class Work> double gmacPerSecond(double macs, Work&& work)
{
    long repeats = 1;
    for (;;) {
        const auto start = Clock::now();
        for (long i = 0; i < repeats; ++i)
            work();
        if (Clock::now() - start > std::chrono::milliseconds(20))
            break;
        repeats *= 2;
    }
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (long i = 0; i < repeats; ++i)
            work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, macs * double(repeats) / seconds / 1e9);
    }
    return best;
}

#if defined(__x86_64__)
// Independent sums, more than the instruction's latency times its
// throughput, so that only the throughput shows; 1000 rounds. Folds over an
// index pack keep the sums in registers.
template <class Value> void keep(const Value& value)
{
    __asm__ volatile("" : : "m"(value));
}

template <std::size_t... S>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void avx512VnniChains(std::index_sequence<S...>)
{
    // Distinct sums from inputs the compiler cannot see: no chain folds
    // into another.
    __m512i sums[] = {_mm512_set1_epi32(int(S))...};
    __m512i a = _mm512_set1_epi8(1);
    __m512i b = _mm512_set1_epi8(2);
    __asm__("" : "+v"(a), "+v"(b));
    for (int i = 0; i < 1000; ++i)
        ((sums[S] = _mm512_dpbusd_epi32(sums[S], a, b)), ...);
    (keep(sums[S]), ...);
}

template <std::size_t... S> __attribute__((target("avx2,avxvnni"))) void avxVnniChains(std::index_sequence<S...>)
{
    __m256i sums[] = {_mm256_set1_epi32(int(S))...};
    __m256i a = _mm256_set1_epi8(1);
    __m256i b = _mm256_set1_epi8(2);
    __asm__("" : "+x"(a), "+x"(b));
    for (int i = 0; i < 1000; ++i)
        ((sums[S] = _mm256_dpbusd_avx_epi32(sums[S], a, b)), ...);
    (keep(sums[S]), ...);
}
#endif

struct Shape {
    int rows;
    int columns;
};

} // namespace

int main()
{
    const Shape shapes[] = {{384, 145}, {384, 193}, {768, 289}, {192, 65}, {16, 10}, {111, 193}};
    const int batches[] = {1, 4, 16, 64};
    const auto& kernels = Int8Matrix::availableKernels();

    std::printf("Int8Matrix, GMAC/s on one core (best of 5 runs), speed-up over the scalar loop in brackets\n");
    std::printf("load average before: %s\n", loadAverage().c_str());
#if defined(__x86_64__)
    for (const auto kernel : kernels) {
        if (kernel == Int8Matrix::Kernel::Avx512Vnni)
            std::printf("peak of vpdpbusd zmm alone: %.0f GMAC/s\n",
                        gmacPerSecond(64.0 * 16 * 1000, [] { avx512VnniChains(std::make_index_sequence<16>()); }));
        if (kernel == Int8Matrix::Kernel::AvxVnni)
            std::printf("peak of vpdpbusd ymm (VEX) alone: %.0f GMAC/s\n",
                        gmacPerSecond(32.0 * 10 * 1000, [] { avxVnniChains(std::make_index_sequence<10>()); }));
    }
#endif
    std::printf("%-9s %5s", "shape", "batch");
    for (const auto kernel : kernels)
        std::printf(" %19s", Int8Matrix::kernelName(kernel));
    std::printf("\n");

    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-127, 127);
    for (const Shape& shape : shapes) {
        std::vector<std::int8_t> weights(std::size_t(shape.rows) * std::size_t(shape.columns));
        for (auto& w : weights)
            w = std::int8_t(value(random));
        for (const int batch : batches) {
            std::vector<std::int8_t> inputs(std::size_t(batch) * std::size_t(shape.columns));
            for (auto& x : inputs)
                x = std::int8_t(value(random));
            std::vector<std::int32_t> outputs(std::size_t(batch) * std::size_t(shape.rows));
            const double macs = double(shape.rows) * shape.columns * batch;
            std::printf("%4dx%-4d %5d", shape.rows, shape.columns, batch);
            double scalar = 0;
            for (const auto kernel : kernels) {
                const Int8Matrix matrix(shape.rows, shape.columns, weights.data(), kernel);
                const double rate = gmacPerSecond(macs, [&] {
                    matrix.multiply(inputs.data(), batch, shape.columns, outputs.data(), shape.rows);
                    __asm__ volatile("" : : "r"(outputs.data()) : "memory");
                });
                if (kernel == Int8Matrix::Kernel::Scalar) {
                    scalar = rate;
                    std::printf(" %11.2f        ", rate);
                } else {
                    std::printf(" %11.2f (%5.1fx)", rate, rate / scalar);
                }
                std::fflush(stdout);
            }
            std::printf("\n");
        }
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
