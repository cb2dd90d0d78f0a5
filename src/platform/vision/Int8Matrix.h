// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace stillwick::vision {

// A matrix of signed 8-bit weights, multiplied with batches of signed 8-bit
// vectors into exact 32-bit sums: the inner loop of the line recogniser's
// network, where nearly all of reading text goes.
class Int8Matrix {
public:
    Int8Matrix() = default;
    // `values` holds rows × columns weights, one row after the other.
    Int8Matrix(int rows, int columns, const std::int8_t* values);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    // For each of `batch` input vectors (`columns` values each, the vector b
    // starting at inputs + b·inputStride, every value within ±127):
    // outputs[b·outputStride + r] = Σ_k weight(r, k) · input_b[k].
    void multiply(const std::int8_t* inputs, int batch, int inputStride, std::int32_t* outputs,
                  int outputStride) const;

private:
    int m_rows = 0;
    int m_columns = 0;
    std::vector<std::int8_t> m_values;
};

} // namespace stillwick::vision
