// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/Int8Matrix.h"

namespace stillwick::vision {

Int8Matrix::Int8Matrix(int rows, int columns, const std::int8_t* values)
    : m_rows(rows), m_columns(columns), m_values(values, values + std::size_t(rows) * std::size_t(columns))
{
}

void Int8Matrix::multiply(const std::int8_t* inputs, int batch, int inputStride, std::int32_t* outputs,
                          int outputStride) const
{
    for (int b = 0; b < batch; ++b) {
        const std::int8_t* input = inputs + std::size_t(b) * std::size_t(inputStride);
        std::int32_t* output = outputs + std::size_t(b) * std::size_t(outputStride);
        for (int r = 0; r < m_rows; ++r) {
            const std::int8_t* row = m_values.data() + std::size_t(r) * std::size_t(m_columns);
            std::int32_t sum = 0;
            for (int k = 0; k < m_columns; ++k)
                sum += std::int32_t(row[k]) * std::int32_t(input[k]);
            output[r] = sum;
        }
    }
}

} // namespace stillwick::vision
