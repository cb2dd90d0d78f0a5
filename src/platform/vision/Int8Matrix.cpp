// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/Int8Matrix.h"

#include "platform/vision/CpuFeatures.h"
#include "platform/vision/Int8MatrixKernels.h"

#include <algorithm>
#include <cstring>

namespace stillwick::vision {

namespace {

// Packs a matrix of signed bytes once, in the constructor, into the layout its kernel reads, then
// multiplies batches of vectors by it. The choice is settled at construction and kept in m_kernel,
// and multiply looks up the same kernel entry from it, so packing and arithmetic agree on lanes,
// panels and weight offset. A null entry from this lookup selects the scalar path, which the
// constructor and multiply each handle themselves.
const int8kernels::Kernel* vectorKernel(Int8Matrix::Kernel kernel)
{
    switch (kernel) {
    case Int8Matrix::Kernel::Scalar:
        return nullptr;
    case Int8Matrix::Kernel::Avx2:
        return int8kernels::avx2();
    case Int8Matrix::Kernel::AvxVnni:
        return int8kernels::avxVnni();
    case Int8Matrix::Kernel::Avx512Vnni:
        return int8kernels::avx512Vnni();
    }
    return nullptr;
}

bool isAvailable(Int8Matrix::Kernel kernel)
{
    for (const Int8Matrix::Kernel available : Int8Matrix::availableKernels())
        if (available == kernel)
            return true;
    return false;
}

std::vector<Int8Matrix::Kernel> kernelsFor(const CpuFeatures& features)
{
    // Masking with this processor's own features lets a caller narrow the choice but never gain a
    // kernel the CPU cannot run.
    const CpuFeatures cpu = features & cpuFeatures();
    // Scalar goes in first and faster kernels follow, so the list is never empty and back() is the
    // fastest.
    std::vector<Int8Matrix::Kernel> found{Int8Matrix::Kernel::Scalar};
    if (cpu.avx2 && int8kernels::avx2())
        found.push_back(Int8Matrix::Kernel::Avx2);
    if (cpu.avxVnni && int8kernels::avxVnni())
        found.push_back(Int8Matrix::Kernel::AvxVnni);
    if (cpu.avx512Vnni && int8kernels::avx512Vnni())
        found.push_back(Int8Matrix::Kernel::Avx512Vnni);
    return found;
}

} // namespace

const std::vector<Int8Matrix::Kernel>& Int8Matrix::availableKernels()
{
    static const std::vector<Kernel> kernels = kernelsFor(cpuFeatures());
    return kernels;
}

Int8Matrix::Kernel Int8Matrix::fastestKernel(const CpuFeatures& features)
{
    return kernelsFor(features).back();
}

const char* Int8Matrix::kernelName(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Scalar:
        return "scalar";
    case Kernel::Avx2:
        return "avx2";
    case Kernel::AvxVnni:
        return "avx-vnni";
    case Kernel::Avx512Vnni:
        return "avx512-vnni";
    }
    return "unknown";
}

Int8Matrix::Int8Matrix(int rows, int columns, const std::int8_t* values)
    : Int8Matrix(rows, columns, values, availableKernels().back())
{
}

// An unavailable kernel becomes Scalar before anything is packed, because the layout below depends
// on m_kernel.
Int8Matrix::Int8Matrix(int rows, int columns, const std::int8_t* values, Kernel kernel)
    : m_rows(rows), m_columns(columns), m_kernel(isAvailable(kernel) ? kernel : Kernel::Scalar)
{
    const std::size_t count = std::size_t(rows) * std::size_t(columns);
    const int8kernels::Kernel* vector = vectorKernel(m_kernel);
    if (!vector) {
        m_packed.resize((count + sizeof(Line) - 1) / sizeof(Line));
        // With no weights, values may be null, which memcpy must not be given even for zero bytes.
        if (count > 0)
            std::memcpy(m_packed.data(), values, count);
        return;
    }
    const std::size_t lanes = std::size_t(vector->lanes);
    const std::size_t panelBlocks = std::size_t(vector->panelBlocks);
    const std::size_t lineBytes = lanes * 4;
    // Columns round up to groups of 4 and rows to blocks of lanes: 20 rows by 10 columns with 8
    // lanes give 3 groups, 3 blocks and 3 · 3 · 32 = 288 bytes.
    const std::size_t groups = std::size_t(columns + 3) / 4;
    const std::size_t blocks = (std::size_t(rows) + lanes - 1) / lanes;
    const std::size_t bytes = blocks * groups * lineBytes;
    // resize zeroes the new lines, and the loop below writes only real weights, so the padding
    // stays zero.
    m_packed.resize((bytes + sizeof(Line) - 1) / sizeof(Line));
    auto* packed = reinterpret_cast<std::uint8_t*>(m_packed.data());
    // Flipping the top bit of a signed byte equals adding 128: -128 becomes 0, 0 becomes 128 and
    // 127 becomes 255.
    const std::uint8_t flip = vector->offsetsWeights ? 0x80 : 0;
    for (std::size_t r = 0; r < std::size_t(rows); ++r) {
        const std::size_t block = r / lanes;
        const std::size_t panel = block - block % panelBlocks;
        // The last panel may be short, and its groups then lie closer together, so the step
        // between groups uses this count.
        const std::size_t blocksInPanel = std::min(panelBlocks, blocks - panel);
        // In that example with panels of 4 blocks, row 13 is lane 5 of block 1, at byte 32 + 20 =
        // 52; its column 6 lies one group on, at 52 + 3 · 32 + 2 = 150.
        std::uint8_t* lane = packed + panel * groups * lineBytes + (block - panel) * lineBytes + r % lanes * 4;
        const std::int8_t* row = values + r * std::size_t(columns);
        for (std::size_t k = 0; k < std::size_t(columns); ++k)
            lane[k / 4 * blocksInPanel * lineBytes + k % 4] = std::uint8_t(row[k]) ^ flip;
    }
}

void Int8Matrix::multiply(const std::int8_t* inputs, int batch, int inputStride, std::int32_t* outputs,
                          int outputStride) const
{
    if (batch <= 0 || m_rows <= 0)
        return;
    const int8kernels::Kernel* vector = vectorKernel(m_kernel);
    if (!vector) {
        // Empty storage here means zero columns, so the pointer is never read and each sum is 0.
        const std::int8_t* values = m_packed.empty() ? nullptr : m_packed.front().bytes;
        for (int b = 0; b < batch; ++b) {
            const std::int8_t* input = inputs + std::size_t(b) * std::size_t(inputStride);
            std::int32_t* output = outputs + std::size_t(b) * std::size_t(outputStride);
            for (int r = 0; r < m_rows; ++r) {
                const std::int8_t* row = values + std::size_t(r) * std::size_t(m_columns);
                std::int32_t sum = 0;
                for (int k = 0; k < m_columns; ++k)
                    sum += std::int32_t(row[k]) * std::int32_t(input[k]);
                output[r] = sum;
            }
        }
        return;
    }

    // The kernels read whole groups of 4 columns, and sum whole vectors of
    // bytes: each vector is copied into a run of whole cache lines, padded
    // with zeros.
    const std::size_t stride = (std::size_t(m_columns) + sizeof(Line) - 1) / sizeof(Line) * sizeof(Line);
    // One buffer per thread keeps concurrent calls apart; it grows but never shrinks, so later
    // calls reuse it.
    thread_local std::vector<Line> copies;
    const std::size_t lines = std::max<std::size_t>(std::size_t(batch) * stride / sizeof(Line), 1);
    if (copies.size() < lines)
        copies.resize(lines);
    auto* copied = reinterpret_cast<std::int8_t*>(copies.data());
    for (int b = 0; b < batch; ++b) {
        std::int8_t* to = copied + std::size_t(b) * stride;
        std::memcpy(to, inputs + std::size_t(b) * std::size_t(inputStride), std::size_t(m_columns));
        // The buffer may still hold an earlier call's bytes, which would enter the last group's
        // products and the offset summed over the whole stride.
        std::memset(to + m_columns, 0, stride - std::size_t(m_columns));
    }
    const int8kernels::PackedWeights packed{reinterpret_cast<const std::uint8_t*>(m_packed.data()), m_rows,
                                            (m_columns + 3) / 4};
    vector->multiply(packed, copied, stride, batch, outputs, std::size_t(outputStride));
}

} // namespace stillwick::vision
