// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/Int8Matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using stillwick::vision::Int8Matrix;

namespace stillwick::vision {
void PrintTo(Int8Matrix::Kernel kernel, std::ostream* out)
{
    *out << Int8Matrix::kernelName(kernel);
}
} // namespace stillwick::vision

namespace {

// What the values are drawn from.
enum class Fill {
    Random, // anywhere in [-127, 127]
    Extremes, // weights among -128, -127 and 127, inputs ±127: 16-bit pair sums at their largest
    Largest, // every weight -128, every input -127: each row's sum as large as it gets
};

// Shapes of the recogniser's layers and awkward ones around vector widths
// (4 columns to a group, 64 to a copied input; 8 or 16 rows to a block, 4
// blocks to a panel; several blocks and vectors to a tile, 64 vectors at a
// time at most).
struct Case {
    int rows;
    int columns;
    int batch;
    Fill fill = Fill::Random;
    // Extra values between one vector and the next, inputs and outputs; 0
    // puts the last input at the very end of its buffer.
    int gap = 3;
};

std::string caseName(const Case& c)
{
    static const char* fills[] = {"", "_extremes", "_largest"};
    return std::to_string(c.rows) + "x" + std::to_string(c.columns) + "_batch" + std::to_string(c.batch)
        + fills[int(c.fill)] + (c.gap == 0 ? "_packed" : "");
}

const Case cases[] = {
    {1, 1, 1},
    {16, 10, 37},
    {192, 48 + 48 + 1, 1},
    {192, 65, 64},
    {384, 145, 16},
    {384, 193, 4, Fill::Random, 0},
    {768, 289, 3},
    {768, 289, 1, Fill::Extremes},
    {111, 193, 33},
    {7, 63, 5},
    {9, 65, 2, Fill::Random, 0},
    {31, 129, 1},
    {50, 64, 1},
    {48, 33, 70},
    {17, 3, 7, Fill::Extremes, 0},
    {129, 257, 13, Fill::Extremes},
    {40, 4099, 2, Fill::Largest},
    {5, 0, 2},
    {6, 8, 0},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << caseName(c);
}

std::string kernelName(Int8Matrix::Kernel kernel)
{
    std::string name = Int8Matrix::kernelName(kernel);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class Int8MatrixKernels : public ::testing::TestWithParam<std::tuple<Int8Matrix::Kernel, Case>> {};

TEST_P(Int8MatrixKernels, SumsEveryProductExactly)
{
    const Int8Matrix::Kernel kernel = std::get<0>(GetParam());
    const Case shape = std::get<1>(GetParam());
    std::mt19937 random(shape.rows * 131 + shape.columns * 7 + shape.batch);
    std::uniform_int_distribution<int> value(-127, 127);
    std::uniform_int_distribution<int> pick(0, 2);
    const auto weight = [&] {
        switch (shape.fill) {
        case Fill::Random:
            return value(random);
        case Fill::Extremes:
            return std::array{-128, -127, 127}[std::size_t(pick(random))];
        case Fill::Largest:
            return -128;
        }
        return 0;
    };
    const auto input = [&] {
        switch (shape.fill) {
        case Fill::Random:
            return value(random);
        case Fill::Extremes:
            return pick(random) == 0 ? 127 : -127;
        case Fill::Largest:
            return -127;
        }
        return 0;
    };
    std::vector<std::int8_t> weights(std::size_t(shape.rows) * std::size_t(shape.columns));
    for (auto& w : weights)
        w = std::int8_t(weight());
    // Inputs with a gap between vectors, outputs likewise: strides are honoured.
    const int inputStride = shape.columns + shape.gap;
    const int outputStride = shape.rows + shape.gap;
    std::vector<std::int8_t> inputs(std::size_t(std::max(0, shape.batch * inputStride - shape.gap)), 99);
    for (int b = 0; b < shape.batch; ++b)
        for (int k = 0; k < shape.columns; ++k)
            inputs[std::size_t(b * inputStride + k)] = std::int8_t(input());
    // The extremes, where a kernel that offsets signed values could overflow.
    if (shape.columns > 0 && shape.batch > 0) {
        weights[0] = -127;
        inputs[0] = -127;
    }
    std::vector<std::int32_t> outputs(std::size_t(std::max(0, shape.batch * outputStride - shape.gap)), -1);
    Int8Matrix matrix(shape.rows, shape.columns, weights.data(), kernel);
    ASSERT_EQ(matrix.kernel(), kernel);
    matrix.multiply(inputs.data(), shape.batch, inputStride, outputs.data(), outputStride);
    for (int b = 0; b < shape.batch; ++b) {
        for (int r = 0; r < shape.rows; ++r) {
            std::int64_t expected = 0;
            for (int k = 0; k < shape.columns; ++k)
                expected += std::int64_t(weights[std::size_t(r * shape.columns + k)])
                    * inputs[std::size_t(b * inputStride + k)];
            ASSERT_EQ(outputs[std::size_t(b * outputStride + r)], expected) << "row " << r << " of vector " << b;
        }
        // Nothing written between one vector's outputs and the next.
        for (int r = shape.rows; r < outputStride && b + 1 < shape.batch; ++r)
            ASSERT_EQ(outputs[std::size_t(b * outputStride + r)], -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Int8MatrixKernels,
                         ::testing::Combine(::testing::ValuesIn(Int8Matrix::availableKernels()),
                                            ::testing::ValuesIn(cases)),
                         [](const auto& info) {
                             return kernelName(std::get<0>(info.param)) + "_" + caseName(std::get<1>(info.param));
                         });

// The kernels above are those this CPU runs; the log names the others, which
// this run did not test.
TEST(Int8Matrix, PicksTheFastestKernelTheCpuRuns)
{
    const auto& available = Int8Matrix::availableKernels();
    ASSERT_FALSE(available.empty());
    EXPECT_EQ(available.front(), Int8Matrix::Kernel::Scalar);
    std::string tested, untested;
    for (const auto kernel : {Int8Matrix::Kernel::Scalar, Int8Matrix::Kernel::Avx2, Int8Matrix::Kernel::AvxVnni,
                              Int8Matrix::Kernel::Avx512Vnni}) {
        const bool runs = std::find(available.begin(), available.end(), kernel) != available.end();
        (runs ? tested : untested) += std::string(" ") + Int8Matrix::kernelName(kernel);
    }
    std::cout << "Int8Matrix kernels tested on this CPU:" << tested
              << "; not on this CPU, untested:" << (untested.empty() ? " none" : untested) << std::endl;

    const std::int8_t weights[] = {1, -2, 3};
    const Int8Matrix matrix(1, 3, weights);
    EXPECT_EQ(matrix.kernel(), available.back());
}

// The recogniser reads several lines at once through the same layers: each
// thread's multiplications stay its own.
TEST(Int8Matrix, ThreadsMultiplyThroughOneMatrixAtOnce)
{
    constexpr int rows = 96;
    constexpr int columns = 77;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> value(-127, 127);
    std::vector<std::int8_t> weights(rows * columns);
    for (auto& w : weights)
        w = std::int8_t(value(random));
    const Int8Matrix reference(rows, columns, weights.data(), Int8Matrix::Kernel::Scalar);
    for (const auto kernel : Int8Matrix::availableKernels()) {
        const Int8Matrix matrix(rows, columns, weights.data(), kernel);
        // A different batch in every thread, so that their working spaces
        // differ in size as well as in content.
        constexpr int threads = 4;
        std::vector<std::vector<std::int8_t>> inputs(threads);
        std::vector<std::vector<std::int32_t>> expected(threads);
        for (int t = 0; t < threads; ++t) {
            const int batch = 1 + 5 * t;
            inputs[std::size_t(t)].resize(std::size_t(batch * columns));
            for (auto& x : inputs[std::size_t(t)])
                x = std::int8_t(value(random));
            expected[std::size_t(t)].resize(std::size_t(batch * rows));
            reference.multiply(inputs[std::size_t(t)].data(), batch, columns, expected[std::size_t(t)].data(), rows);
        }
        std::atomic<int> wrong{0};
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&, t] {
                const int batch = 1 + 5 * t;
                std::vector<std::int32_t> outputs(std::size_t(batch * rows));
                for (int round = 0; round < 300; ++round) {
                    matrix.multiply(inputs[std::size_t(t)].data(), batch, columns, outputs.data(), rows);
                    if (outputs != expected[std::size_t(t)])
                        ++wrong;
                }
            });
        }
        for (auto& thread : running)
            thread.join();
        EXPECT_EQ(wrong, 0) << Int8Matrix::kernelName(kernel);
    }
}

} // namespace
