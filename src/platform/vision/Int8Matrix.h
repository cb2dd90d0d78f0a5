// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/vision/CpuFeatures.h"

#include <cstdint>
#include <vector>

namespace stillwick::vision {

// A matrix of signed 8-bit weights, multiplied with batches of signed 8-bit
// vectors into exact 32-bit sums: the inner loop of the line recogniser's
// network, where nearly all of reading text goes.
//
// The weights are laid out once, at construction, for the fastest kernel the
// CPU runs; every kernel gives exactly the same sums.
class Int8Matrix {
public:
    // The ways of multiplying, slowest first.
    enum class Kernel {
        Scalar,
        Avx2, // 16-bit pair sums, made exact by giving the input the weight's sign
        AvxVnni, // 256-bit 4-byte dot products
        Avx512Vnni, // 512-bit 4-byte dot products
    };

    // The kernels this CPU runs, slowest first: always Scalar.
    static const std::vector<Kernel>& availableKernels();
    // The fastest kernel for a processor with these features (as far as
    // this one has them too).
    static Kernel fastestKernel(const CpuFeatures& features);
    static const char* kernelName(Kernel kernel);

    Int8Matrix() = default;
    // `values` holds rows × columns weights, one row after the other.
    Int8Matrix(int rows, int columns, const std::int8_t* values);
    // The same with the given kernel; one the CPU lacks gives the scalar one.
    Int8Matrix(int rows, int columns, const std::int8_t* values, Kernel kernel);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    Kernel kernel() const { return m_kernel; }

    // For each of `batch` input vectors (`columns` values each, the vector b
    // starting at inputs + b·inputStride, every value within ±127):
    // outputs[b·outputStride + r] = Σ_k weight(r, k) · input_b[k].
    void multiply(const std::int8_t* inputs, int batch, int inputStride, std::int32_t* outputs, int outputStride) const;

private:
    // A cache line of packed weights: kernels load aligned vectors.
    struct alignas(64) Line {
        std::int8_t bytes[64];
    };

    int m_rows = 0;
    int m_columns = 0;
    Kernel m_kernel = Kernel::Scalar;
    // Scalar: the rows one after the other. Otherwise laid out for the
    // vector kernel (see Int8MatrixKernels.h): blocks of 8 or 16 rows, one
    // per 32-bit lane, 4 columns at a time, zeros padding rows and columns.
    std::vector<Line> m_packed;
};

} // namespace stillwick::vision
