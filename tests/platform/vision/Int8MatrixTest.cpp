// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/Int8Matrix.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using stillwick::vision::Int8Matrix;

namespace {

// Shapes of the recogniser's layers and awkward ones around vector widths.
struct Shape {
    int rows;
    int columns;
    int batch;
};

class Int8MatrixShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(Int8MatrixShapes, SumsEveryProductExactly)
{
    const Shape shape = GetParam();
    std::mt19937 random(shape.rows * 131 + shape.columns * 7 + shape.batch);
    std::uniform_int_distribution<int> value(-127, 127);
    std::vector<std::int8_t> weights(std::size_t(shape.rows) * std::size_t(shape.columns));
    for (auto& w : weights)
        w = std::int8_t(value(random));
    // Inputs with a gap between vectors, outputs likewise: strides are honoured.
    const int inputStride = shape.columns + 3;
    const int outputStride = shape.rows + 5;
    std::vector<std::int8_t> inputs(std::size_t(shape.batch) * std::size_t(inputStride), 99);
    for (int b = 0; b < shape.batch; ++b)
        for (int k = 0; k < shape.columns; ++k)
            inputs[std::size_t(b * inputStride + k)] = std::int8_t(value(random));
    // The extremes, where a kernel that offsets signed values could overflow.
    if (shape.columns > 0) {
        weights[0] = -127;
        inputs[0] = -127;
    }
    std::vector<std::int32_t> outputs(std::size_t(shape.batch) * std::size_t(outputStride), -1);
    Int8Matrix matrix(shape.rows, shape.columns, weights.data());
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

INSTANTIATE_TEST_SUITE_P(Shapes, Int8MatrixShapes,
                         ::testing::Values(Shape{1, 1, 1}, Shape{16, 10, 37}, Shape{192, 48 + 48 + 1, 1},
                                           Shape{384, 145, 16}, Shape{768, 289, 3}, Shape{111, 193, 33},
                                           Shape{7, 63, 5}, Shape{9, 65, 2}, Shape{31, 129, 1}, Shape{5, 0, 2}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::to_string(info.param.rows) + "x" + std::to_string(info.param.columns)
                                    + "_batch" + std::to_string(info.param.batch);
                         });

} // namespace
