// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/LineNetwork.h"

#include "platform/vision/CpuFeatures.h"
#include "platform/vision/Int8Matrix.h"
#include "platform/vision/VisionRequests.h"

#include <QFile>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace stillwick::vision {
namespace {

// The container: a count of components, then a table of their offsets.
constexpr int kComponentCount = 24;
constexpr int kNetworkComponent = 17;
constexpr int kCharacterSetComponent = 21;
constexpr int kRecoderComponent = 22;
// Flags of the network as a whole and of its weight matrices.
constexpr std::uint32_t kLayerLearningRates = 64;
constexpr int kRecodedOutputs = 64;
constexpr std::uint8_t kWeightsInt8 = 1;
constexpr std::uint8_t kWeightsDouble = 128;
// Limits past which a file is taken as damaged rather than trusted.
constexpr std::uint32_t kMaxDimension = 65535;
constexpr std::uint32_t kMaxCharacters = 65535;
constexpr int kMaxCodeLength = 9;
// The cell state is kept within this, as the recogniser was trained.
constexpr float kStateClip = 100.0f;
// The softmax adds its exponentials up in this many partial sums, whatever
// the vector width (see sumOfExp).
constexpr int kSumLanes = 16;
// A character less likely than e^this at a step is not begun there.
constexpr float kLeastCertainty = -20.0f;
// A line read with a mean certainty below this is read again with its colours
// the other way round.
constexpr float kInvertBelow = 0.5f;
// A word's confidence is 1 + this × the log-probability of its least certain
// character (clipped to 0..1): the scale of the library's own word
// confidences, so that both readers' words weigh alike.
constexpr float kCertaintyScale = 7.0f * 5.0f / 100.0f;
// Lines read through the network together.
constexpr std::size_t kBatchLines = 24;

[[noreturn]] void damaged(const QString& name, const QString& why)
{
    throw VisionError(QStringLiteral("The text recognition model %1 cannot be used: %2.").arg(name, why));
}

// Reads little-endian values from a byte range, never past its end.
class Reader {
public:
    Reader(const char* data, std::size_t size, const QString& name) : m_data(data), m_left(size), m_name(name) {}

    template <typename T> T value()
    {
        T result;
        std::memcpy(&result, take(sizeof(T)), sizeof(T));
        return result;
    }
    const char* take(std::size_t size)
    {
        if (size > m_left)
            damaged(m_name, QStringLiteral("it is truncated"));
        const char* at = m_data;
        m_data += size;
        m_left -= size;
        return at;
    }
    QByteArray text()
    {
        const auto size = value<std::uint32_t>();
        if (size > 4096)
            damaged(m_name, QStringLiteral("a name is %1 bytes long").arg(size));
        return QByteArray(take(size), qsizetype(size));
    }
    std::size_t left() const { return m_left; }
    const QString& name() const { return m_name; }

private:
    const char* m_data;
    std::size_t m_left;
    const QString& m_name;
};

// A layer's weights: an 8-bit matrix, a bias per row and a scale per row.
struct Dense {
    int rows = 0;
    int inputs = 0;
    Int8Matrix weights;
    std::vector<std::int32_t> bias; // already times 127, the value of a full input
    std::vector<float> scales; // from the sums to the real outputs
    std::vector<std::int8_t> raw; // rows × inputs, until `build`

    void build(Int8Matrix::Kernel kernel)
    {
        weights = Int8Matrix(rows, inputs, raw.data(), kernel);
        raw = {};
    }

    float output(int row, std::int32_t sum) const
    {
        return float(sum + bias[std::size_t(row)]) * scales[std::size_t(row)];
    }
};

Dense readDense(Reader& in)
{
    const auto mode = in.value<std::uint8_t>();
    if (!(mode & kWeightsInt8))
        damaged(in.name(), QStringLiteral("its weights are not 8-bit"));
    if (!(mode & kWeightsDouble))
        damaged(in.name(), QStringLiteral("its weights are of an old format"));
    const auto rows = in.value<std::uint32_t>();
    const auto columns = in.value<std::uint32_t>();
    if (rows == 0 || rows > kMaxDimension || columns < 2 || columns > kMaxDimension)
        damaged(in.name(), QStringLiteral("a weight matrix is %1×%2").arg(rows).arg(columns));
    in.value<std::int8_t>(); // the value of unused cells
    const auto* values = reinterpret_cast<const std::int8_t*>(in.take(std::size_t(rows) * columns));
    const auto scaleCount = in.value<std::uint32_t>();
    if (scaleCount < rows || std::size_t(scaleCount) * sizeof(double) > in.left())
        damaged(in.name(), QStringLiteral("a weight matrix has %1 scales for %2 rows").arg(scaleCount).arg(rows));
    Dense dense;
    dense.rows = int(rows);
    dense.inputs = int(columns) - 1;
    dense.raw.resize(std::size_t(rows) * std::size_t(dense.inputs));
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::copy_n(values + std::size_t(r) * columns, dense.inputs,
                    dense.raw.begin() + std::ptrdiff_t(r) * dense.inputs);
        dense.bias.push_back(std::int32_t(values[std::size_t(r) * columns + columns - 1]) * 127);
    }
    for (std::uint32_t s = 0; s < scaleCount; ++s) {
        const auto scale = in.value<double>();
        if (s < rows) {
            if (!std::isfinite(scale))
                damaged(in.name(), QStringLiteral("a weight scale is not a number"));
            dense.scales.push_back(float(scale / 127.0));
        }
    }
    return dense;
}

// A serialised layer: its kind, sizes and what follows for its kind.
struct Layer {
    QByteArray kind;
    std::uint32_t flags = 0;
    int inputs = 0;
    int outputs = 0;
    std::vector<Layer> children;
    std::array<std::int32_t, 5> values{}; // shape, or the two halves / scales
    std::vector<Dense> weights;
};

// The kinds of layer this code knows, as the file names them.
const char* const kLayerKinds[] = {
    "Invalid",      "Input",     "Convolve",     "Maxpool",     "Parallel",          "Replicated",  "ParBidiLSTM",
    "DepParUDLSTM", "Par2dLSTM", "Series",       "Reconfig",    "RTLReversed",       "TTBReversed", "XYTranspose",
    "LSTM",         "SummLSTM",  "Logistic",     "LinLogistic", "LinTanh",           "Tanh",        "Relu",
    "Linear",       "Softmax",   "SoftmaxNoCTC", "LSTMSoftmax", "LSTMBinarySoftmax", "TensorFlow",
};

Layer readLayer(Reader& in, int depth)
{
    if (depth > 8)
        damaged(in.name(), QStringLiteral("its layers nest too deeply"));
    Layer layer;
    const auto type = in.value<std::int8_t>();
    if (type == 0) {
        layer.kind = in.text();
    } else if (type > 0 && std::size_t(type) < std::size(kLayerKinds)) {
        layer.kind = kLayerKinds[type];
    } else {
        damaged(in.name(), QStringLiteral("a layer is of unknown kind %1").arg(type));
    }
    in.value<std::int8_t>(); // training state
    in.value<std::int8_t>(); // whether it learns
    layer.flags = in.value<std::uint32_t>();
    layer.inputs = in.value<std::int32_t>();
    layer.outputs = in.value<std::int32_t>();
    in.value<std::int32_t>(); // weight count
    in.text(); // name
    const QByteArray& kind = layer.kind;
    if (kind == "Series" || kind == "XYTranspose" || kind == "RTLReversed") {
        const auto count = in.value<std::uint32_t>();
        if (count > 32)
            damaged(in.name(), QStringLiteral("a layer holds %1 layers").arg(count));
        for (std::uint32_t i = 0; i < count; ++i)
            layer.children.push_back(readLayer(in, depth + 1));
        if (layer.flags & kLayerLearningRates) {
            const auto rates = in.value<std::uint32_t>();
            in.take(std::size_t(std::min<std::uint32_t>(rates, 1u << 20)) * sizeof(float));
            if (rates > (1u << 20))
                damaged(in.name(), QStringLiteral("it is truncated"));
        }
    } else if (kind == "Input") {
        for (int i = 0; i < 5; ++i)
            layer.values[std::size_t(i)] = in.value<std::int32_t>();
    } else if (kind == "Convolve" || kind == "Maxpool") {
        layer.values[0] = in.value<std::int32_t>();
        layer.values[1] = in.value<std::int32_t>();
    } else if (kind == "Tanh" || kind == "Softmax") {
        layer.weights.push_back(readDense(in));
    } else if (kind == "LSTM" || kind == "SummLSTM") {
        layer.values[0] = in.value<std::int32_t>(); // inputs plus state
        for (int gate = 0; gate < 4; ++gate)
            layer.weights.push_back(readDense(in));
    } else {
        damaged(in.name(),
                QStringLiteral("it holds a layer of kind %1, which is not read here").arg(QString::fromLatin1(kind)));
    }
    return layer;
}

// The element-wise work in the widest vectors the processor has: 16 values
// with AVX-512, else 4, each width in a region compiled for its instruction
// set (CpuFeatures.h). Every width must give the same values to the last bit,
// or a line reads differently on another processor: a multiply and an add
// stay two roundings where the instruction set could fuse them into one, as
// they must where it cannot.
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif
namespace narrow::steps {
constexpr int kWidth = 4;
#include "platform/vision/LineNetworkSteps.inc"
} // namespace narrow::steps

#if defined(__x86_64__)
STILLWICK_TARGET_BEGIN("avx512f,avx512bw,avx512dq")
namespace wide::steps {
constexpr int kWidth = 16;
#include "platform/vision/LineNetworkSteps.inc"
} // namespace wide::steps
STILLWICK_TARGET_END
#endif
#if defined(__clang__)
#pragma clang fp contract(on)
#else
#pragma GCC pop_options
#endif

struct Steps {
    int width;
    decltype(&narrow::steps::lstmStep) lstmStep;
    decltype(&narrow::steps::poolTanh) poolTanh;
    decltype(&narrow::steps::sumOfExp) sumOfExp;
};

constexpr Steps kNarrowSteps{narrow::steps::kWidth, narrow::steps::lstmStep, narrow::steps::poolTanh,
                             narrow::steps::sumOfExp};

// The widest steps a processor with these features runs for layers of these
// sizes.
Steps stepsFor(std::initializer_list<int> sizes, const CpuFeatures& features)
{
#if defined(__x86_64__)
    constexpr Steps wide{wide::steps::kWidth, wide::steps::lstmStep, wide::steps::poolTanh, wide::steps::sumOfExp};
    const bool fits = std::all_of(sizes.begin(), sizes.end(), [](int size) { return size % wide.width == 0; });
    if (fits && (features & cpuFeatures()).avx512)
        return wide;
#else
    (void)sizes;
    (void)features;
#endif
    return kNarrowSteps;
}

// An LSTM whose four gates (cell input, input, forget, output) are one matrix
// over the layer's input followed by its previous output.
struct Lstm {
    int inputs = 0;
    int size = 0;
    Dense gates;
};

Lstm makeLstm(const Layer& layer, const QByteArray& kind, int inputs, const QString& name, Int8Matrix::Kernel kernel)
{
    const int size = layer.outputs;
    const bool shaped = layer.kind == kind && layer.inputs == inputs && size > 0 && size % narrow::steps::kWidth == 0
        && layer.values[0] == inputs + size && layer.weights.size() == 4
        && std::all_of(layer.weights.begin(), layer.weights.end(),
                       [&](const Dense& gate) { return gate.rows == size && gate.inputs == inputs + size; });
    if (!shaped)
        damaged(name,
                QStringLiteral("its recurrent layer %1 is not of the expected shape").arg(QString::fromLatin1(kind)));
    Lstm lstm{inputs, size, {}};
    Dense& gates = lstm.gates;
    gates.rows = 4 * size;
    gates.inputs = inputs + size;
    for (const Dense& gate : layer.weights) {
        gates.raw.insert(gates.raw.end(), gate.raw.begin(), gate.raw.end());
        gates.bias.insert(gates.bias.end(), gate.bias.begin(), gate.bias.end());
        gates.scales.insert(gates.scales.end(), gate.scales.begin(), gate.scales.end());
    }
    gates.build(kernel);
    return lstm;
}

} // namespace

struct LineNetwork::Model {
    QString name;
    int height = 0; // of the input
    Dense convolution; // over 3×3 neighbourhoods, then tanh
    int poolX = 0; // max-pooling
    int poolY = 0;
    Lstm columns; // down each column, keeping the last output
    Lstm forward; // along x
    Lstm backward; // along x, from the right
    Lstm forward2; // along x
    Dense output; // softmax over the codes
    // The convolution and its pool as one product: for each cell of the
    // pool (its 5×5 pixels, column by column), the sums of every position
    // in it (3×3, row by row) for every feature.
    Int8Matrix poolPatches;
    Steps steps = kNarrowSteps;
    int nullCode = 0;
    int stepWidth = 0; // input columns per time step
    std::vector<QString> characters; // by character number
    // The characters' codes as a tree: from the root (node 0), each code
    // leads to a node that spells a character, or begins more, or both.
    struct CodeNode {
        std::map<int, int> next; // code → node
        int character = -1; // the character the codes up to here spell
    };
    std::vector<CodeNode> codeTree{CodeNode{}};
};

namespace {

template <typename T> std::unique_ptr<T[]> uninitialised(std::size_t count)
{
    return std::unique_ptr<T[]>(new T[count]);
}

// Pooled cells are this many pixels wide and tall, with the neighbours the
// 3×3 convolution reaches around their 3×3 positions.
constexpr int kPatch = 5;

// The convolution and its pool as one matrix (see Model::poolPatches).
Int8Matrix poolPatchMatrix(const std::vector<std::int8_t>& convolution, int features, int poolX, int poolY,
                           Int8Matrix::Kernel kernel)
{
    const int positions = poolX * poolY;
    std::vector<std::int8_t> weights(std::size_t(positions * features * kPatch * kPatch), 0);
    for (int py = 0; py < poolY; ++py) {
        for (int px = 0; px < poolX; ++px) {
            for (int f = 0; f < features; ++f) {
                std::int8_t* row = weights.data() + std::size_t(((py * poolX + px) * features + f) * kPatch * kPatch);
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy)
                        row[(px + dx + 1) * kPatch + (py + dy + 1)] =
                            convolution[std::size_t(f * 9 + (dx + 1) * 3 + (dy + 1))];
            }
        }
    }
    return Int8Matrix(positions * features, kPatch * kPatch, weights.data(), kernel);
}

std::vector<QString> readCharacters(const char* data, std::size_t size, const QString& name)
{
    const QList<QByteArray> lines = QByteArray(data, qsizetype(size)).split('\n');
    bool ok = false;
    const uint count = lines.isEmpty() ? 0 : lines.front().trimmed().toUInt(&ok);
    if (!ok || count == 0 || count > kMaxCharacters || qsizetype(count) >= lines.size())
        damaged(name, QStringLiteral("its character set is damaged"));
    std::vector<QString> characters;
    for (uint i = 1; i <= count; ++i) {
        const QByteArray line = lines[qsizetype(i)];
        const qsizetype end = line.indexOf(' ');
        const QByteArray text = end < 0 ? line.trimmed() : line.left(end);
        if (text.isEmpty())
            damaged(name, QStringLiteral("its character set is damaged"));
        characters.push_back(text == "NULL" ? QStringLiteral(" ") : QString::fromUtf8(text));
    }
    return characters;
}

std::unique_ptr<LineNetwork::Model> readModel(const QByteArray& file, const QString& name, const CpuFeatures& cpu)
{
    const Int8Matrix::Kernel kernel = Int8Matrix::fastestKernel(cpu);
    Reader container(file.constData(), std::size_t(file.size()), name);
    if (container.value<std::int32_t>() != kComponentCount)
        damaged(name, QStringLiteral("it is not language data of the version this program reads"));
    std::array<std::int64_t, kComponentCount> offsets{};
    for (auto& offset : offsets)
        offset = container.value<std::int64_t>();
    const std::int64_t headerEnd = 4 + 8 * kComponentCount;
    // A component runs to the next one present, or to the end of the file.
    const auto component = [&](int index) -> std::pair<const char*, std::size_t> {
        const std::int64_t start = offsets[std::size_t(index)];
        if (start < headerEnd || start >= file.size())
            damaged(name, start < 0 ? QStringLiteral("it has no line recogniser") : QStringLiteral("it is truncated"));
        std::int64_t end = file.size();
        for (int next = index + 1; next < kComponentCount; ++next) {
            if (offsets[std::size_t(next)] >= 0) {
                end = offsets[std::size_t(next)];
                break;
            }
        }
        if (end < start || end > file.size())
            damaged(name, QStringLiteral("it is truncated"));
        return {file.constData() + start, std::size_t(end - start)};
    };

    auto model = std::make_unique<LineNetwork::Model>();
    model->name = name;
    const auto [networkData, networkSize] = component(kNetworkComponent);
    Reader in(networkData, networkSize, name);
    const Layer top = readLayer(in, 0);
    in.text(); // the network's description
    const auto trainingFlags = in.value<std::int32_t>();
    in.value<std::int32_t>(); // iterations
    in.value<std::int32_t>(); // sample iterations
    model->nullCode = in.value<std::int32_t>();

    // Input, 3×3 convolution with tanh, max-pool, LSTM summarising each
    // column, LSTMs forward, backward and forward along x, softmax.
    const auto unexpected = [&] { damaged(name, QStringLiteral("its network is not of the shape this program runs")); };
    const std::vector<Layer>& layers = top.children;
    if (top.kind != "Series" || layers.size() != 8)
        unexpected();
    const Layer& input = layers[0];
    const Layer& convolution = layers[1];
    const Layer& pool = layers[2];
    if (input.kind != "Input" || input.values[1] < 9 || input.values[1] > 256 || input.values[3] != 1)
        unexpected();
    model->height = input.values[1];
    if (convolution.kind != "Series" || convolution.children.size() != 2 || convolution.children[0].kind != "Convolve"
        || convolution.children[0].values[0] != 1 || convolution.children[0].values[1] != 1
        || convolution.children[0].inputs != 1 || convolution.children[1].kind != "Tanh"
        || convolution.children[1].weights.size() != 1 || convolution.children[1].weights[0].inputs != 9)
        unexpected();
    model->convolution = convolution.children[1].weights[0];
    const int features = model->convolution.rows;
    // Pooling before the tanh needs outputs that rise with the sums.
    if (features % narrow::steps::kWidth != 0
        || std::any_of(model->convolution.scales.begin(), model->convolution.scales.end(),
                       [](float scale) { return scale < 0; }))
        unexpected();
    if (pool.kind != "Maxpool" || pool.values[0] < 1 || pool.values[0] > 8 || pool.values[1] < 1 || pool.values[1] > 8
        || pool.inputs != features || model->height % pool.values[1] != 0)
        unexpected();
    model->poolX = pool.values[0];
    model->poolY = pool.values[1];
    if (model->poolX != 3 || model->poolY != 3)
        unexpected();
    model->poolPatches = poolPatchMatrix(model->convolution.raw, features, model->poolX, model->poolY, kernel);
    model->convolution.raw = {};
    model->stepWidth = model->poolX;
    if (layers[3].kind != "XYTranspose" || layers[3].children.size() != 1 || layers[5].kind != "RTLReversed"
        || layers[5].children.size() != 1)
        unexpected();
    model->columns = makeLstm(layers[3].children[0], "SummLSTM", features, name, kernel);
    model->forward = makeLstm(layers[4], "LSTM", model->columns.size, name, kernel);
    model->backward = makeLstm(layers[5].children[0], "LSTM", model->forward.size, name, kernel);
    model->forward2 = makeLstm(layers[6], "LSTM", model->backward.size, name, kernel);
    const Layer& output = layers[7];
    if (output.kind != "Softmax" || output.weights.size() != 1 || output.weights[0].inputs != model->forward2.size)
        unexpected();
    model->output = output.weights[0];
    model->output.build(kernel);
    model->steps =
        stepsFor({features, model->columns.size, model->forward.size, model->backward.size, model->forward2.size}, cpu);
    const int codes = model->output.rows;
    if (model->nullCode < 0 || model->nullCode >= codes)
        unexpected();

    const auto [characterData, characterSize] = component(kCharacterSetComponent);
    model->characters = readCharacters(characterData, characterSize, name);
    const auto addCode = [&](const std::vector<int>& code, int character) {
        std::vector<LineNetwork::Model::CodeNode>& tree = model->codeTree;
        int node = 0;
        for (const int part : code) {
            const auto found = tree[std::size_t(node)].next.find(part);
            if (found != tree[std::size_t(node)].next.end()) {
                node = found->second;
                continue;
            }
            tree.emplace_back();
            tree[std::size_t(node)].next.emplace(part, int(tree.size() - 1));
            node = int(tree.size() - 1);
        }
        if (tree[std::size_t(node)].character < 0)
            tree[std::size_t(node)].character = character;
    };
    if (trainingFlags & kRecodedOutputs) {
        const auto [recoderData, recoderSize] = component(kRecoderComponent);
        Reader recoder(recoderData, recoderSize, name);
        const auto count = recoder.value<std::uint32_t>();
        if (count != model->characters.size())
            damaged(name, QStringLiteral("its character codes do not match its character set"));
        for (std::uint32_t c = 0; c < count; ++c) {
            recoder.value<std::int8_t>();
            const auto length = recoder.value<std::int32_t>();
            if (length < 1 || length > kMaxCodeLength)
                damaged(name, QStringLiteral("its character codes are damaged"));
            std::vector<int> code;
            for (int i = 0; i < length; ++i) {
                const auto value = recoder.value<std::int32_t>();
                if (value < 0 || value >= codes)
                    damaged(name, QStringLiteral("its character codes are damaged"));
                code.push_back(value);
            }
            if (code != std::vector<int>{model->nullCode})
                addCode(code, int(c));
        }
    } else {
        for (int c = 0; c < int(model->characters.size()) && c < codes; ++c) {
            if (c != model->nullCode)
                addCode({c}, c);
        }
    }
    const auto space = model->codeTree.front().next.find(0);
    if (space == model->codeTree.front().next.end() || model->codeTree[std::size_t(space->second)].character < 0
        || model->characters[std::size_t(model->codeTree[std::size_t(space->second)].character)] != QStringLiteral(" "))
        damaged(name, QStringLiteral("its character codes have no space"));
    return model;
}

// A line's values between two layers: a vector per time step (per cell of
// the pool before the column LSTM).
struct Sequence {
    int steps = 0;
    std::vector<std::int8_t> values;
};

// Codes after the two most likely kept at each step: what a character may
// also be (a "0" the network saw as "@" first and "Q" second).
constexpr int kFurtherChoices = 2;

// What the output layer says at one step: the two most likely codes (the
// first the more likely, the lower code first among equals), the null's
// probability (which may be one of the two), and the next likeliest codes.
struct StepChoices {
    std::int16_t first = 0;
    std::int16_t second = 0;
    float firstProbability = 0;
    float secondProbability = 0;
    float nullProbability = 0;
    std::array<std::int16_t, kFurtherChoices> further{};
    std::array<float, kFurtherChoices> furtherProbabilities{};
};

// One line on its way through the network.
struct LineState {
    int index = 0; // in the caller's list
    bool lightOnDark = false; // read inverted
    QRect area; // of the grey image, what is read
    int enlargement = 1; // of the area, before it is scaled to the network's height
    float scale = 1; // network pixels per image pixel
    int width = 0; // network input width
    std::vector<std::int8_t> pixels; // height × width
    Sequence sequence; // the current layer's input
    std::vector<StepChoices> choices; // at each step
};

// The grey pixels of `area`, read the way the library's recogniser reads a
// line in TesseractText: enlarged `enlargement` times (smoothly, as Qt scales)
// when the text is small, then scaled to the network's height the way the
// library scales a line and stretched between the line's black and white.
// Small text read through both scalings loses fewer of its digits and dots
// than scaled once to the network's height (more words found on drawn
// screens of 12 to 18 pixel text).
bool prepare(const QImage& grey, const QRect& area, int enlargement, int height, bool inverted, LineState& line)
{
    if (area.width() < 3 || area.height() < 3)
        return false;
    QImage part = partWithGround(grey, area);
    if (part.isNull())
        return false;
    if (inverted)
        part.invertPixels();
    if (enlargement > 1)
        part = part.scaled(part.size() * enlargement, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_Grayscale8);
    Pix* source = pixCreate(part.width(), part.height(), 8);
    if (!source)
        return false;
    const int wpl = pixGetWpl(source);
    l_uint32* data = pixGetData(source);
    for (int y = 0; y < part.height(); ++y) {
        const uchar* row = part.constScanLine(y);
        l_uint32* to = data + std::ptrdiff_t(y) * wpl;
        for (int x = 0; x < part.width(); ++x)
            SET_DATA_BYTE(to, x, row[x]);
    }
    const float factor = float(height) / float(part.height());
    Pix* scaled = pixScale(source, factor, factor);
    pixDestroy(&source);
    if (!scaled)
        return false;
    const int width = int(pixGetWidth(scaled));
    if (int(pixGetHeight(scaled)) != height || width <= 3) {
        pixDestroy(&scaled);
        return false;
    }
    const int swpl = pixGetWpl(scaled);
    const l_uint32* sdata = pixGetData(scaled);

    // Black and white from the local minima and maxima along the middle row.
    std::array<int, 256> minima{};
    std::array<int, 256> maxima{};
    int minimumCount = 0;
    int maximumCount = 0;
    {
        const l_uint32* row = sdata + std::ptrdiff_t(height / 2) * swpl;
        int previous = int(GET_DATA_BYTE(row, 0));
        int current = int(GET_DATA_BYTE(row, 1));
        for (int x = 1; x + 1 < width; ++x) {
            const int next = int(GET_DATA_BYTE(row, x + 1));
            if ((current < previous && current <= next) || (current <= previous && current < next)) {
                ++minima[std::size_t(current)];
                ++minimumCount;
            }
            if ((current > previous && current >= next) || (current >= previous && current > next)) {
                ++maxima[std::size_t(current)];
                ++maximumCount;
            }
            previous = current;
            current = next;
        }
    }
    if (minimumCount == 0) {
        minima[0] = 1;
        minimumCount = 1;
    }
    if (maximumCount == 0) {
        maxima[255] = 1;
        maximumCount = 1;
    }
    // The value below which `fraction` of the samples lie, between buckets.
    const auto quantile = [](const std::array<int, 256>& counts, int total, double fraction) {
        const int target = std::clamp(int(std::lround(fraction * total)), 1, total);
        int sum = 0;
        int index = 0;
        while (index < 256 && sum < target)
            sum += counts[std::size_t(index++)];
        return float(index - double(sum - target) / counts[std::size_t(index - 1)]);
    };
    const float black = quantile(minima, minimumCount, 0.25);
    const float white = quantile(maxima, maximumCount, 0.75);
    float contrast = (white - black) / 2.0f;
    if (contrast <= 0)
        contrast = 1;

    line.area = area;
    line.enlargement = enlargement;
    line.scale = factor * float(enlargement);
    line.width = width;
    line.pixels.resize(std::size_t(height) * std::size_t(width));
    for (int y = 0; y < height; ++y) {
        const l_uint32* row = sdata + std::ptrdiff_t(y) * swpl;
        for (int x = 0; x < width; ++x) {
            const float value = (float(GET_DATA_BYTE(row, x)) - black) / contrast - 1.0f;
            const float scaledValue = value * 128.0f;
            const int rounded = int(scaledValue >= 0 ? scaledValue + 0.5f : scaledValue - 0.5f);
            line.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::int8_t(std::clamp(rounded, -127, 127));
        }
    }
    pixDestroy(&scaled);
    return true;
}

// The convolution (each pixel's 3×3 neighbourhood, with nothing outside the
// image), its tanh layer and the max-pool: the line's input to the column
// LSTM, `poolY` rows of width / poolX vectors, row by row. The pool takes
// the largest sum before the tanh: the layer's scales are positive, so its
// outputs rise with its sums, and the largest output is that of the largest
// sum, for a ninth of the tanhs.
void convolveAndPool(const LineNetwork::Model& model, LineState& line)
{
    const int height = model.height;
    const int width = line.width;
    const int features = model.convolution.rows;
    const int rows = height / model.poolY;
    const int columns = width / model.poolX;
    constexpr int patchSize = kPatch * kPatch;
    const int sumsPerCell = model.poolPatches.rows();
    line.sequence.steps = columns;
    line.sequence.values.resize(std::size_t(rows) * std::size_t(columns) * std::size_t(features));
    // A row of cells at a time: a very long line needs no huge buffers.
    auto patches = uninitialised<std::int8_t>(std::size_t(columns) * patchSize);
    auto sums = uninitialised<std::int32_t>(std::size_t(columns) * std::size_t(sumsPerCell));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            std::int8_t* patch = patches.get() + std::size_t(c) * patchSize;
            for (int ix = 0; ix < kPatch; ++ix) {
                const int x = c * model.poolX - 1 + ix;
                for (int iy = 0; iy < kPatch; ++iy) {
                    const int y = r * model.poolY - 1 + iy;
                    const bool inside = x >= 0 && x < width && y >= 0 && y < height;
                    *patch++ = inside ? line.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] : 0;
                }
            }
        }
        model.poolPatches.multiply(patches.get(), columns, patchSize, sums.get(), sumsPerCell);
        model.steps.poolTanh(model.convolution.bias.data(), model.convolution.scales.data(), features,
                             model.poolX * model.poolY, columns, sums.get(),
                             line.sequence.values.data()
                                 + std::size_t(r) * std::size_t(columns) * std::size_t(features));
    }
}

// An LSTM over a batch of items, one step of all of them at a time: before
// each step the caller sets the inputs of the items still running (the
// first `count`), and after it reads their outputs.
class LstmBatch {
public:
    LstmBatch(const Lstm& lstm, const Steps& steps, int items) : m_lstm(lstm), m_steps(steps)
    {
        const std::size_t n = std::size_t(items);
        m_source.assign(n * std::size_t(stride()), 0);
        m_state.assign(n * std::size_t(lstm.size), 0.0f);
        m_sums = uninitialised<std::int32_t>(n * std::size_t(4 * lstm.size));
    }
    int stride() const { return m_lstm.inputs + m_lstm.size; }
    // The input part of item b's next source vector.
    std::int8_t* input(int b) { return m_source.data() + std::size_t(b) * std::size_t(stride()); }
    // Item b's output after the last step.
    const std::int8_t* output(int b) const
    {
        return m_source.data() + std::size_t(b) * std::size_t(stride()) + std::size_t(m_lstm.inputs);
    }
    // One step of the first `count` items (their inputs set).
    void step(int count)
    {
        const int size = m_lstm.size;
        const Dense& gates = m_lstm.gates;
        gates.weights.multiply(m_source.data(), count, stride(), m_sums.get(), 4 * size);
        m_steps.lstmStep(gates.bias.data(), gates.scales.data(), size, count, m_sums.get(), m_state.data(),
                         m_source.data() + m_lstm.inputs, stride());
    }

private:
    const Lstm& m_lstm;
    const Steps& m_steps;
    std::vector<std::int8_t> m_source; // items × (input, previous output)
    std::vector<float> m_state;
    std::unique_ptr<std::int32_t[]> m_sums;
};

// The column LSTM: each column of each line is summarised, top to bottom,
// into one vector: the lines' sequences along x.
void summariseColumns(const LineNetwork::Model& model, std::vector<LineState*>& lines)
{
    const int rows = model.height / model.poolY;
    const int features = model.columns.inputs;
    const int size = model.columns.size;
    std::vector<std::vector<std::int8_t>> summaries(lines.size());
    // Every column of every line, as (line, column).
    std::vector<std::pair<std::size_t, int>> items;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        summaries[i].resize(std::size_t(lines[i]->sequence.steps) * std::size_t(size));
        for (int c = 0; c < lines[i]->sequence.steps; ++c)
            items.emplace_back(i, c);
    }
    // So many columns at a time: the buffers stay small, however long the
    // lines.
    constexpr std::size_t kColumnsTogether = 2048;
    for (std::size_t first = 0; first < items.size(); first += kColumnsTogether) {
        const int count = int(std::min(kColumnsTogether, items.size() - first));
        LstmBatch batch(model.columns, model.steps, count);
        for (int r = 0; r < rows; ++r) {
            for (int k = 0; k < count; ++k) {
                const auto [i, c] = items[first + std::size_t(k)];
                const Sequence& pooled = lines[i]->sequence;
                std::memcpy(batch.input(k),
                            pooled.values.data()
                                + (std::size_t(r) * std::size_t(pooled.steps) + std::size_t(c)) * std::size_t(features),
                            std::size_t(features));
            }
            batch.step(count);
        }
        for (int k = 0; k < count; ++k) {
            const auto [i, c] = items[first + std::size_t(k)];
            std::memcpy(summaries[i].data() + std::size_t(c) * std::size_t(size), batch.output(k), std::size_t(size));
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i]->sequence.values = std::move(summaries[i]);
}

// An LSTM along x over every line, the same step of all lines together
// (`lines` longest first); from the right when `reversed`.
void runAlongX(const Lstm& lstm, const Steps& steps, std::vector<LineState*>& lines, bool reversed)
{
    if (lines.empty())
        return;
    const int items = int(lines.size());
    LstmBatch batch(lstm, steps, items);
    std::vector<std::vector<std::int8_t>> outputs(lines.size());
    for (std::size_t b = 0; b < lines.size(); ++b)
        outputs[b].resize(std::size_t(lines[b]->sequence.steps) * std::size_t(lstm.size));
    const int longest = lines.front()->sequence.steps;
    int active = items;
    for (int t = 0; t < longest; ++t) {
        while (active > 0 && lines[std::size_t(active - 1)]->sequence.steps <= t)
            --active;
        for (int b = 0; b < active; ++b) {
            const Sequence& in = lines[std::size_t(b)]->sequence;
            const int at = reversed ? in.steps - 1 - t : t;
            std::memcpy(batch.input(b), in.values.data() + std::size_t(at) * std::size_t(lstm.inputs),
                        std::size_t(lstm.inputs));
        }
        batch.step(active);
        for (int b = 0; b < active; ++b) {
            const int at = reversed ? lines[std::size_t(b)]->sequence.steps - 1 - t : t;
            std::memcpy(outputs[std::size_t(b)].data() + std::size_t(at) * std::size_t(lstm.size), batch.output(b),
                        std::size_t(lstm.size));
        }
    }
    for (std::size_t b = 0; b < lines.size(); ++b)
        lines[b]->sequence.values = std::move(outputs[b]);
}

// The output layer: at each step, the two most likely codes and the null,
// with their probabilities.
void softmax(const LineNetwork::Model& model, LineState& line)
{
    const Dense& output = model.output;
    const int steps = line.sequence.steps;
    const int codes = output.rows;
    const int padded = (codes + kSumLanes - 1) / kSumLanes * kSumLanes;
    auto sums = uninitialised<std::int32_t>(std::size_t(steps) * std::size_t(padded));
    output.weights.multiply(line.sequence.values.data(), steps, output.inputs, sums.get(), padded);
    line.choices.resize(std::size_t(steps));
    std::vector<float> values(static_cast<std::size_t>(padded), -std::numeric_limits<float>::infinity());
    for (int t = 0; t < steps; ++t) {
        const std::int32_t* in = sums.get() + std::size_t(t) * std::size_t(padded);
        int first = 0;
        int second = -1;
        for (int c = 0; c < codes; ++c) {
            const float value = output.output(c, in[c]);
            values[std::size_t(c)] = value;
            if (c == 0)
                continue;
            if (value > values[std::size_t(first)]) {
                second = first;
                first = c;
            } else if (second < 0 || value > values[std::size_t(second)]) {
                second = c;
            }
        }
        const float highest = values[std::size_t(first)];
        const float sum = model.steps.sumOfExp(values.data(), padded, highest);
        const auto probability = [&](int code) { return std::exp(values[std::size_t(code)] - highest) / sum; };
        StepChoices& choices = line.choices[std::size_t(t)];
        choices.first = std::int16_t(first);
        choices.second = std::int16_t(std::max(second, 0));
        choices.firstProbability = 1.0f / sum;
        choices.secondProbability = second < 0 ? 0.0f : probability(second);
        choices.nullProbability = probability(model.nullCode);
        // The next likeliest, one pass each: the first two are known.
        for (int k = 0; k < kFurtherChoices; ++k) {
            int best = -1;
            for (int c = 0; c < codes; ++c) {
                if (c == first || c == second
                    || std::find(choices.further.begin(), choices.further.begin() + k, std::int16_t(c))
                        != choices.further.begin() + k)
                    continue;
                if (best < 0 || values[std::size_t(c)] > values[std::size_t(best)])
                    best = c;
            }
            choices.further[std::size_t(k)] = std::int16_t(std::max(best, 0));
            choices.furtherProbabilities[std::size_t(k)] = best < 0 ? 0.0f : probability(best);
        }
    }
    line.sequence = {};
}

void forwardAll(const LineNetwork::Model& model, std::vector<LineState*> lines)
{
    for (LineState* line : lines)
        convolveAndPool(model, *line);
    summariseColumns(model, lines);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LineState* a, const LineState* b) { return a->sequence.steps > b->sequence.steps; });
    runAlongX(model.forward, model.steps, lines, false);
    runAlongX(model.backward, model.steps, lines, true);
    runAlongX(model.forward2, model.steps, lines, false);
    for (LineState* line : lines)
        softmax(model, *line);
}

// How sure the network is of what it sees: the mean probability of the best
// code wherever that is not the null. A line read with its colours the wrong
// way round gives little but nulls and unsure characters.
float meanCertainty(const LineNetwork::Model& model, const LineState& line)
{
    double sum = 0;
    int count = 0;
    for (const StepChoices& choices : line.choices) {
        if (choices.first != model.nullCode) {
            sum += std::floor(choices.firstProbability * 127.0f) / 127.0;
            ++count;
        }
    }
    return count == 0 ? 0.0f : float(sum / count);
}

// A character read: its text and the time steps it covers.
struct Character {
    QString text;
    int first = 0;
    int last = 0;
    float certainty = 0; // the log-probability of its least certain step
    // The likeliest other character at its steps, and that likelihood.
    QString alternative;
    float alternativeProbability = 0;
    // The likeliest digit at its steps, other than itself, and that
    // likelihood.
    QChar digit;
    float digitProbability = 0;
    // Every character seen at its steps, likeliest first.
    CharacterChoices choices;
};

// Fills in each character's alternative: the likeliest code other than its
// own and the null among the two likeliest at the steps it covers; and its
// choices, every character of one code seen at those steps.
void findAlternatives(const LineNetwork::Model& model, const LineState& line, std::vector<Character>& characters)
{
    const auto characterOf = [&](int code) -> const QString* {
        const auto next = model.codeTree.front().next.find(code);
        if (next == model.codeTree.front().next.end() || model.codeTree[std::size_t(next->second)].character < 0)
            return nullptr;
        return &model.characters[std::size_t(model.codeTree[std::size_t(next->second)].character)];
    };
    for (Character& character : characters) {
        const auto choiceAt = [&](int code, float probability) {
            if (code == model.nullCode)
                return;
            if (const QString* text = characterOf(code); text && text->size() == 1)
                character.choices.offer(text->front(), probability);
        };
        for (int t = character.first; t <= character.last; ++t) {
            const StepChoices& choices = line.choices[std::size_t(t)];
            for (const auto& [code, probability] : {std::pair{int(choices.first), choices.firstProbability},
                                                    std::pair{int(choices.second), choices.secondProbability}}) {
                if (code == model.nullCode || probability <= character.alternativeProbability)
                    continue;
                const QString* text = characterOf(code);
                if (!text || *text == character.text)
                    continue;
                character.alternative = *text;
                character.alternativeProbability = probability;
            }
            const auto digitAt = [&](int code, float probability) {
                if (code == model.nullCode || probability <= character.digitProbability)
                    return;
                const QString* text = characterOf(code);
                if (!text || *text == character.text || text->size() != 1 || !text->front().isDigit()
                    || text->front().unicode() >= 128)
                    return;
                character.digit = text->front();
                character.digitProbability = probability;
            };
            digitAt(choices.first, choices.firstProbability);
            digitAt(choices.second, choices.secondProbability);
            for (int k = 0; k < kFurtherChoices; ++k)
                digitAt(choices.further[std::size_t(k)], choices.furtherProbabilities[std::size_t(k)]);
            choiceAt(choices.first, choices.firstProbability);
            choiceAt(choices.second, choices.secondProbability);
            for (int k = 0; k < kFurtherChoices; ++k)
                choiceAt(choices.further[std::size_t(k)], choices.furtherProbabilities[std::size_t(k)]);
        }
    }
}

bool isHexDigit(QChar c, bool upper)
{
    return (c >= u'0' && c <= u'9') || (upper ? (c >= u'A' && c <= u'F') : (c >= u'a' && c <= u'f'));
}

// A hex number (a hash, an address, a colour) is a run of digits and
// letters in no word, and a 0 or 1 at screen sizes is easily seen as O, Q,
// @ or l: where a word is hex digits (after an optional 0x) but for a few
// characters whose next likeliest reading is a hex digit, that reading is
// taken.
void repairHexWord(std::vector<Character>& characters, std::size_t start, std::size_t end)
{
    constexpr float kLikelyEnough = 0.05f;
    const std::size_t count = end - start;
    const auto single = [&](std::size_t i, bool alternative) -> QChar {
        const QString& text = alternative ? characters[start + i].alternative : characters[start + i].text;
        return text.size() == 1 ? text.front() : QChar();
    };
    const auto canBe = [&](std::size_t i, QChar wanted) {
        const Character& character = characters[start + i];
        return single(i, false) == wanted
            || (character.alternativeProbability >= kLikelyEnough && single(i, true) == wanted)
            || (character.digitProbability >= kLikelyEnough && character.digit == wanted);
    };
    // Before an x, a round glyph is the zero of a 0x prefix, however the
    // network saw it.
    const bool prefixed = count >= 4 && (canBe(0, u'0') || QStringLiteral("OoQD@").contains(single(0, false)))
        && (single(1, false) == u'x' || single(1, false) == u'X');
    const std::size_t from = prefixed ? 2 : 0;
    if (count - from < (prefixed ? 2u : 8u))
        return;
    for (const bool upper : {false, true}) {
        std::vector<QChar> taken;
        int digits = 0;
        int changed = 0;
        bool fits = true;
        for (std::size_t i = from; i < count && fits; ++i) {
            const QChar own = single(i, false);
            const QChar other =
                characters[start + i].alternativeProbability >= kLikelyEnough ? single(i, true) : QChar();
            if (!own.isNull() && isHexDigit(own, upper)) {
                taken.push_back(own);
            } else if (!other.isNull() && isHexDigit(other, upper)) {
                taken.push_back(other);
                ++changed;
            } else {
                fits = false;
                break;
            }
            digits += taken.back().isDigit() ? 1 : 0;
        }
        if (!fits || (!prefixed && digits < 2) || changed * 4 > int(count - from) || (changed == 0 && !prefixed))
            continue;
        if (prefixed)
            characters[start].text = QStringLiteral("0");
        for (std::size_t i = from; i < count; ++i)
            characters[start + i].text = QString(taken[i - from]);
        return;
    }
}

// Marks that stand between the digits of a number: its decimal point,
// the separators of a time, a date or a version, a sign.
bool isNumberMark(QChar c)
{
    return QStringLiteral(".,:-/+").contains(c);
}

// A number (an amount, a time, a date, a count, a card's group) is a run of
// digits and the marks between them, and the network sees a digit drawn
// with a slash or a dot ("0"), or with a serif ("1"), as a look-alike that
// is no digit ("@", "Q", "O", "l", "%"). In a run of digits, marks and such
// look-alikes at which the network also saw a digit, bounded by anything
// else (a bracket, a letter it saw no digit in), the look-alikes are those
// digits: where the run holds two digits for each look-alike, or a digit and
// a mark between them (a "0.50" read "@.5@"). A symbol alone at which the
// network also saw a digit ("result = @") is that digit. Letters the run
// cannot take keep a word with a letter or two ("64MB", "v2") as read.
// Returns whether a look-alike was taken for a digit.
bool repairNumbers(std::vector<Character>& characters, std::size_t start, std::size_t end)
{
    constexpr float kLikelyEnough = 0.01f;
    const auto own = [&](std::size_t i) {
        return characters[i].text.size() == 1 ? characters[i].text.front() : QChar();
    };
    const auto isDigit = [&](std::size_t i) { return own(i).isDigit() && own(i).unicode() < 128; };
    const auto isMark = [&](std::size_t i) {
        // A share's sign ends a number; elsewhere it may be a look-alike.
        return (!own(i).isNull() && isNumberMark(own(i))) || (own(i) == u'%' && i + 1 == end && i > start);
    };
    const auto isLookAlike = [&](std::size_t i) {
        return !own(i).isNull() && !isDigit(i) && !isMark(i) && characters[i].digitProbability >= kLikelyEnough;
    };
    // A round glyph is a zero drawn with a slash or a dot, whichever digit
    // the network saw likeliest beside it (an "@" it also saw as an 8).
    const auto digitFor = [&](std::size_t i) {
        return QStringLiteral("@OoQD\u00AE\u00A9\u00B0").contains(own(i)) ? QChar(u'0') : characters[i].digit;
    };
    if (end - start == 1) {
        const QChar alone = own(start);
        const bool symbol = alone == u'@' || (alone.unicode() >= 128 && alone.category() >= QChar::Symbol_Math);
        if (!symbol || !isLookAlike(start))
            return false;
        characters[start].text = QString(digitFor(start));
        return true;
    }
    // A date and a time written as one word ("2022-07-27T09:05:33Z") hold
    // letters between and after their numbers, which the network may also
    // have seen as digits: a letter between a date's three numbers and a
    // time's two or three, and one that ends such a time, are letters.
    const auto inNumber = [&](std::size_t i) { return isDigit(i) || isLookAlike(i); };
    // Where the first of `count` numbers or more parted by `mark` begins,
    // when they end right before `at`.
    const auto numbersBefore = [&](std::size_t at, QChar mark, int count) -> std::optional<std::size_t> {
        std::size_t i = at;
        int numbers = 0;
        while (true) {
            const std::size_t last = i;
            while (i > start && inNumber(i - 1) && !own(i - 1).isLetter())
                --i;
            if (i == last)
                return std::nullopt;
            if (++numbers >= count && (i == start || own(i - 1) != mark || i - 1 == start))
                return i;
            if (i == start || own(i - 1) != mark)
                return std::nullopt;
            --i;
        }
    };
    const auto numbersAfter = [&](std::size_t at, QChar mark, int count) {
        std::size_t i = at + 1;
        for (int n = 0; n < count; ++n) {
            if (n > 0) {
                if (i >= end || own(i) != mark)
                    return false;
                ++i;
            }
            const std::size_t first = i;
            while (i < end && inNumber(i) && !own(i).isLetter())
                ++i;
            if (i == first)
                return false;
        }
        return true;
    };
    std::vector<bool> dateTimeLetter(end - start, false);
    for (std::size_t i = start; i < end; ++i) {
        if (own(i).isLetter() && numbersBefore(i, u'-', 3) && numbersAfter(i, u':', 2))
            dateTimeLetter[i - start] = true;
    }
    for (std::size_t i = start; i < end; ++i) {
        const bool ends = i + 1 == end || !(isDigit(i + 1) || isMark(i + 1) || isLookAlike(i + 1));
        if (!own(i).isLetter() || !ends)
            continue;
        const std::optional<std::size_t> time = numbersBefore(i, u':', 2);
        if (time && *time > start && dateTimeLetter[*time - 1 - start])
            dateTimeLetter[i - start] = true;
    }
    const auto isDateTimeLetter = [&](std::size_t i) { return dateTimeLetter[i - start]; };
    bool repaired = false;
    for (std::size_t from = start; from < end;) {
        if (isDateTimeLetter(from)) {
            ++from;
            continue;
        }
        if (!isDigit(from) && !isMark(from) && !isLookAlike(from)) {
            ++from;
            continue;
        }
        std::size_t to = from;
        int digits = 0;
        bool marked = false;
        std::vector<std::size_t> taken;
        for (; to < end && !isDateTimeLetter(to) && (isDigit(to) || isMark(to) || isLookAlike(to)); ++to) {
            if (isDigit(to))
                ++digits;
            else if (isMark(to))
                marked = marked || (to > from && to + 1 < end);
            else
                taken.push_back(to);
        }
        // A run right after a letter is part of a word ("root@8.8.8.8").
        const bool afterLetter = from > start && !isDateTimeLetter(from - 1) && characters[from - 1].text.size() == 1
            && characters[from - 1].text.front().isLetter();
        const bool number = !afterLetter && digits >= 1
            && (2 * int(taken.size()) <= digits || (marked && int(taken.size()) <= digits + 1));
        if (!taken.empty() && number) {
            for (const std::size_t i : taken)
                characters[i].text = QString(digitFor(i));
            repaired = true;
        }
        from = to;
    }
    return repaired;
}

// The most likely reading of a line: the path through the steps, one code
// at each, with the highest product of probabilities among those that spell
// characters, as the network was trained to give them (a run of one code is
// one code, nulls between codes only part them). Only the two most likely
// codes and the null are tried at each step.
//
// A character the network is unsure of shows as a few steps at which it and
// the null share nearly all the probability, the null a little ahead: the
// single most likely code at each step drops it (the dots of "v1.2.3", the
// colon of "main.cpp:128"). But wherever two of the paths that give the same
// text differ at one step only, that step may count with the sum of their
// probabilities: a character X before, at or after which the null is as good
// (X X|null, X|null X), or a step between X and Y that could be either or the
// null (X X|Y|null Y). Sums must not chain: X X|null X would also read "X
// null X", which is two X. So a step counted as X|null after a plain X must be
// followed by something other than X ("ends"), and one counted as X|null
// before a plain X must be followed by a plain X ("opens").
//
// The states of a step are (code, how it was counted, where in the code tree
// the character being spelled stands): the best path to each of them is all
// that the rest of the line depends on, which keeps the search exact.
std::vector<Character> decode(const LineNetwork::Model& model, const LineState& line)
{
    enum class Kind : std::uint8_t {
        plain, // counted with its own probability: anything may follow
        opens, // X|null before a repeat of X: only that repeat may follow
        ends, // X|null after X: anything but X may follow
    };
    struct Node {
        int code;
        Kind kind;
        int tree; // node of the code tree after this step
        int previous; // index in the last step's nodes, or -1
        double score; // Σ log-probability up to here
        float certainty; // log-probability of this step
        bool repeats; // the same code as the step before, not a new one
        int character; // the character this step completes, or -1
    };
    const int nullCode = model.nullCode;
    const auto& tree = model.codeTree;
    const auto logOf = [](float probability) { return std::log(std::max(probability, 1e-30f)); };

    std::vector<std::vector<Node>> steps(line.choices.size());
    const std::vector<Node> start{Node{nullCode, Kind::plain, 0, -1, 0.0, 0.0f, false, -1}};
    for (std::size_t t = 0; t < line.choices.size(); ++t) {
        const StepChoices& choices = line.choices[t];
        const std::vector<Node>& before = t == 0 ? start : steps[t - 1];
        std::vector<Node>& nodes = steps[t];
        const auto probabilityOf = [&](int code) {
            if (code == nullCode)
                return choices.nullProbability;
            if (code == choices.first)
                return choices.firstProbability;
            return code == choices.second ? choices.secondProbability : 0.0f;
        };
        // Keeps the better of two paths to the same state.
        const auto offer = [&](const Node& node) {
            for (Node& known : nodes) {
                if (known.code == node.code && known.kind == node.kind && known.tree == node.tree) {
                    if (node.score > known.score)
                        known = node;
                    return;
                }
            }
            nodes.push_back(node);
        };
        int candidates[3] = {choices.first, choices.second, nullCode};
        const int candidateCount = choices.first == nullCode || choices.second == nullCode ? 2 : 3;
        for (std::size_t p = 0; p < before.size(); ++p) {
            const Node& previous = before[p];
            const bool isFirst = t == 0;
            const auto make = [&](int code, Kind kind, int treeNode, float probability, bool repeats, int character) {
                const float certainty = logOf(probability);
                return Node{code,      kind,    treeNode, isFirst ? -1 : int(p), previous.score + certainty,
                            certainty, repeats, character};
            };
            if (!isFirst) {
                // The same code again.
                if (previous.kind != Kind::ends && probabilityOf(previous.code) > 0)
                    offer(make(previous.code, Kind::plain, previous.tree, probabilityOf(previous.code), true, -1));
                if (previous.kind == Kind::plain && previous.code != nullCode && probabilityOf(previous.code) > 0)
                    offer(make(previous.code, Kind::ends, previous.tree,
                               probabilityOf(previous.code) + choices.nullProbability, true, -1));
                if (previous.kind == Kind::opens)
                    continue;
                // A null inside a character of several codes.
                if (previous.code != nullCode && previous.tree != 0)
                    offer(make(nullCode, Kind::plain, previous.tree, choices.nullProbability, false, -1));
            }
            for (int k = 0; k < candidateCount; ++k) {
                const int code = candidates[k];
                if (code == previous.code && !isFirst)
                    continue;
                const float probability = probabilityOf(code);
                if (code == nullCode) {
                    if (previous.tree == 0)
                        offer(make(code, Kind::plain, 0, probability, false, -1));
                    continue;
                }
                const auto next = tree[std::size_t(previous.tree)].next.find(code);
                if (next == tree[std::size_t(previous.tree)].next.end() || logOf(probability) < kLeastCertainty)
                    continue;
                const int reached = next->second;
                // X|null, or X|Y|null between a plain Y and X, the two most
                // likely codes here.
                float opening = probability + choices.nullProbability;
                if (!isFirst && previous.kind == Kind::plain && previous.code != nullCode
                    && ((previous.code == choices.first && code == choices.second)
                        || (code == choices.first && previous.code == choices.second)))
                    opening += probabilityOf(previous.code);
                const int character = tree[std::size_t(reached)].character;
                if (character >= 0) {
                    offer(make(code, Kind::plain, 0, probability, false, character));
                    offer(make(code, Kind::opens, 0, opening, false, character));
                }
                if (!tree[std::size_t(reached)].next.empty()) {
                    offer(make(code, Kind::plain, reached, probability, false, -1));
                    offer(make(code, Kind::opens, reached, opening, false, -1));
                }
            }
        }
    }

    // The best path that ends between characters, followed back.
    std::vector<const Node*> path(line.choices.size(), nullptr);
    const Node* best = nullptr;
    if (!steps.empty()) {
        for (const Node& node : steps.back()) {
            if (node.kind != Kind::opens && node.tree == 0 && (!best || node.score > best->score))
                best = &node;
        }
    }
    for (std::size_t t = path.size(); best && t-- > 0;) {
        path[t] = best;
        best = t > 0 && best->previous >= 0 ? &steps[t - 1][std::size_t(best->previous)] : nullptr;
    }
    if (!path.empty() && !path.front())
        return {};

    // Characters with the steps they cover: from the first code that spells
    // them to the last repeat of their last code.
    std::vector<Character> characters;
    int begun = -1; // the step where the character being spelled began
    float begunCertainty = 0;
    bool lastOpen = false; // repeats still belong to the last character
    for (std::size_t t = 0; t < path.size(); ++t) {
        const Node& node = *path[t];
        if (node.code == nullCode) {
            lastOpen = false;
            continue;
        }
        if (node.repeats) {
            if (lastOpen) {
                characters.back().last = int(t);
                characters.back().certainty = std::min(characters.back().certainty, node.certainty);
            } else if (begun >= 0) {
                begunCertainty = std::min(begunCertainty, node.certainty);
            }
            continue;
        }
        if (begun < 0) {
            begun = int(t);
            begunCertainty = 0;
        }
        begunCertainty = std::min(begunCertainty, node.certainty);
        if (node.character >= 0) {
            characters.push_back(
                {model.characters[std::size_t(node.character)], begun, int(t), begunCertainty, {}, 0, {}, 0, {}});
            begun = -1;
            lastOpen = true;
        } else {
            lastOpen = false;
        }
    }
    return characters;
}

// The middle of the steps a character was seen at.
float stepMiddle(const Character& character)
{
    return float(character.first + character.last + 1) / 2.0f;
}

bool isWordCharacter(const Character& character)
{
    return !character.text.trimmed().isEmpty();
}

// The usual distance between the middles of neighbouring characters of a
// word on the line (the median); nothing where fewer than three pairs tell.
std::optional<float> usualSpacing(const std::vector<Character>& characters)
{
    std::vector<float> distances;
    for (std::size_t i = 0; i + 1 < characters.size(); ++i) {
        if (isWordCharacter(characters[i]) && isWordCharacter(characters[i + 1]))
            distances.push_back(stepMiddle(characters[i + 1]) - stepMiddle(characters[i]));
    }
    if (distances.size() < 3)
        return std::nullopt;
    std::nth_element(distances.begin(), distances.begin() + std::ptrdiff_t(distances.size() / 2), distances.end());
    return distances[distances.size() / 2];
}

// One glyph read as two characters: where the network is torn between two
// readings of a glyph's first steps ("1" with a long flag: "4" or "7"), the
// likeliest path reads the one, then the other for the rest of the glyph,
// and "1111" comes back "11114". Two characters of a word whose middles
// stand closer than a third of the usual distance between characters of the
// line, with no null between them, each the other's likeliest alternative
// or one the other's, are one glyph: the one seen at fewer steps is dropped.
void dropDoubleReadings(std::vector<Character>& characters)
{
    const auto inWord = [&](std::size_t i) { return isWordCharacter(characters[i]); };
    const std::optional<float> usual = usualSpacing(characters);
    if (!usual)
        return;
    for (std::size_t i = 0; i + 1 < characters.size();) {
        Character& one = characters[i];
        Character& other = characters[i + 1];
        const bool close = inWord(i) && inWord(i + 1) && 3.0f * (stepMiddle(other) - stepMiddle(one)) < *usual
            && other.first - one.last <= 1;
        if (!close || (one.alternative != other.text && other.alternative != one.text)) {
            ++i;
            continue;
        }
        const int oneSteps = one.last - one.first;
        const int otherSteps = other.last - other.first;
        const bool dropOne = oneSteps != otherSteps ? oneSteps < otherSteps : one.certainty < other.certainty;
        if (dropOne) {
            other.first = one.first;
            characters.erase(characters.begin() + std::ptrdiff_t(i));
        } else {
            one.last = other.last;
            characters.erase(characters.begin() + std::ptrdiff_t(i + 1));
        }
    }
}

// A space the network passed over: in "i = 0" read "i=0" each character
// still stands where it was seen, a cell apart, and the blank cell between
// two of them puts their middles twice the usual distance apart. Where the
// middles of two characters stand further apart than this many times the
// line's usual distance, with nulls between them, a space is put in: a
// proportional font's wide letters stand no further apart than that.
constexpr float kSpaceDistance = 1.5f;

void restoreSpaces(std::vector<Character>& characters)
{
    const auto inWord = [&](std::size_t i) { return isWordCharacter(characters[i]); };
    const std::optional<float> usual = usualSpacing(characters);
    if (!usual)
        return;
    for (std::size_t i = 0; i + 1 < characters.size(); ++i) {
        const Character& one = characters[i];
        const Character& other = characters[i + 1];
        if (!inWord(i) || !inWord(i + 1) || stepMiddle(other) - stepMiddle(one) <= kSpaceDistance * *usual
            || other.first - one.last < 2)
            continue;
        Character space;
        space.text = QStringLiteral(" ");
        space.first = one.last + 1;
        space.last = other.first - 1;
        characters.insert(characters.begin() + std::ptrdiff_t(i + 1), space);
        ++i;
    }
}

// What a screen shows without language correction (code, commands, paths,
// numbers, keys) is written in ASCII, and the network, trained on printed
// text, reads many of its marks as typographic ones: a straight quote as a
// curly one, "*" as "«", "{" as "¢", "f" as "£". A mark or symbol outside
// ASCII at whose steps the network also saw an ASCII character, at least
// this likely, is that character; a curly quote is that character only
// where the network saw it likelier than the quote, and else the straight
// quote. Letters (the "é" of a name) are left as read.
constexpr float kAsciiLikelyEnough = 0.1f;

void takeAsciiMarks(std::vector<Character>& characters)
{
    for (Character& character : characters) {
        if (character.text.size() != 1 || character.text.front().unicode() < 128
            || character.text.front().isLetterOrNumber())
            continue;
        const char16_t mark = character.text.front().unicode();
        const bool doubleQuote = mark == u'\u201C' || mark == u'\u201D';
        const bool singleQuote = mark == u'\u2018' || mark == u'\u2019';
        const bool asciiSeen = character.alternative.size() == 1 && character.alternative.front().unicode() < 128
            && !character.alternative.front().isSpace() && character.alternativeProbability >= kAsciiLikelyEnough;
        if (asciiSeen
            && (!(doubleQuote || singleQuote) || character.alternativeProbability > std::exp(character.certainty)))
            std::swap(character.text, character.alternative);
        else if (doubleQuote)
            character.text = QStringLiteral("\"");
        else if (singleQuote)
            character.text = QStringLiteral("'");
    }
}

// The words of a line read, boxes relative to `crop`.
std::vector<LineWord> wordsOf(const LineNetwork::Model& model, const LineState& line, const LineToRead& request)
{
    std::vector<Character> characters = decode(model, line);
    findAlternatives(model, line, characters);
    dropDoubleReadings(characters);
    takeAsciiMarks(characters);
    restoreSpaces(characters);
    for (std::size_t start = 0; start < characters.size();) {
        std::size_t end = start;
        while (end < characters.size() && !characters[end].text.trimmed().isEmpty())
            ++end;
        if (end > start && !repairNumbers(characters, start, end))
            repairHexWord(characters, start, end);
        start = end + 1;
    }
    // Step s covers image columns from s·stepWidth on, in network pixels.
    const float pixelsPerStep = float(model.stepWidth) / line.scale;
    const float left = float(line.area.x() - request.crop.x());
    const int top = request.line.y() - request.crop.y();
    const int height = request.line.height();
    const auto toX = [&](float step) {
        return std::clamp(int(std::lround(left + step * pixelsPerStep)), 0, request.crop.width());
    };
    // A character's middle is the middle of the steps it was seen at; its
    // edges lie halfway to its neighbours'.
    const float lone = 0.3f * float(model.height) / float(model.stepWidth);
    std::vector<LineWord> words;
    std::size_t start = 0;
    while (start < characters.size()) {
        if (characters[start].text.trimmed().isEmpty()) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < characters.size() && !characters[end].text.trimmed().isEmpty())
            ++end;
        const std::size_t count = end - start;
        std::vector<float> middles;
        for (std::size_t i = start; i < end; ++i)
            middles.push_back((float(characters[i].first) + float(characters[i].last) + 1.0f) / 2.0f);
        const float half = count > 1 ? (middles.back() - middles.front()) / float(count - 1) / 2.0f : lone;
        LineWord word;
        float certainty = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const float from = i == 0 ? middles[i] - half : (middles[i - 1] + middles[i]) / 2.0f;
            const float to = i + 1 == count ? middles[i] + half : (middles[i] + middles[i + 1]) / 2.0f;
            const int x0 = toX(from);
            const int x1 = std::max(x0 + 1, toX(to));
            const QRect box(x0, top, x1 - x0, height);
            const Character& character = characters[start + i];
            word.text += character.text;
            word.characterBoxes.insert(word.characterBoxes.end(), std::size_t(character.text.size()), box);
            word.characterChoices.insert(word.characterChoices.end(), std::size_t(character.text.size()),
                                         character.text.size() == 1 ? character.choices : CharacterChoices{});
            word.box = word.box.united(box);
            certainty = std::min(certainty, character.certainty);
        }
        word.confidence = std::clamp(1.0f + kCertaintyScale * certainty, 0.0f, 1.0f);
        words.push_back(std::move(word));
        start = end;
    }
    return words;
}

// Lines are read a little wider and taller than their ink, as the library
// reads them: this many pixels of the size it reads them at.
constexpr int kLinePadding = 4;
// Where a line's text is, and which way round its colours are.
struct TextPlace {
    int top = 0;
    int bottom = 0;
    // Light text on a dark ground: the network reads dark on light.
    bool lightOnDark = false;
};

// The rows of the crop that hold the line's text. The box a page layout
// gives a line can take in parts of the rows above and below (a sidebar's
// entries sit between the lines of the text beside it), which scaled to the
// network's height together read as neither: the text is the run of rows
// with ink, blank rows of at most an eighth of the line's height inside it
// (the dot of an i), that holds the most ink.
TextPlace textRows(const LineToRead& request)
{
    const QImage& grey = *request.grey;
    const QRect& crop = request.crop;
    const int ground =
        groundOf(grey, QRect(QPoint(request.line.left(), crop.top()), QPoint(request.line.right(), crop.bottom())));
    std::vector<int> ink(std::size_t(crop.height()), 0);
    long lighter = 0;
    long darker = 0;
    for (int y = crop.top(); y <= crop.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        int count = 0;
        for (int x = request.line.left(); x <= request.line.right(); ++x) {
            const int difference = int(row[x]) - ground;
            if (difference > kInkContrast)
                ++lighter;
            else if (difference < -kInkContrast)
                ++darker;
            else
                continue;
            ++count;
        }
        ink[std::size_t(y - crop.top())] = count;
    }
    const int allowedGap = std::max(1, request.line.height() / 8);
    int bestTop = request.line.top();
    int bestBottom = request.line.bottom();
    long bestInk = 0;
    int y = 0;
    while (y < crop.height()) {
        if (ink[std::size_t(y)] == 0) {
            ++y;
            continue;
        }
        const int top = y;
        int bottom = y;
        long total = 0;
        int gap = 0;
        for (; y < crop.height() && gap <= allowedGap; ++y) {
            if (ink[std::size_t(y)] > 0) {
                bottom = y;
                gap = 0;
                total += ink[std::size_t(y)];
            } else {
                ++gap;
            }
        }
        if (total > bestInk) {
            bestInk = total;
            bestTop = crop.top() + top;
            bestBottom = crop.top() + bottom;
        }
    }
    return {bestTop, bestBottom, lighter > darker};
}

// The part of the image read for a line: its text with a margin.
QRect readArea(const TextPlace& place, const LineToRead& request)
{
    const int top = place.top;
    const int bottom = place.bottom;
    const int lineHeight = bottom - top + 1;
    // Small lines are enlarged before the library reads them, so the margin
    // it adds is that much smaller in the image.
    const int enlarged = smallLineEnlargement(lineHeight);
    const int pad = std::max(1, (kLinePadding + enlarged / 2) / enlarged);
    const QRect text(QPoint(request.line.left(), top), QPoint(request.line.right(), bottom));
    QRect area = text.adjusted(-pad, -pad, pad, pad) & request.crop;
    // Where the crop ends at the image's edge the margin goes on past it.
    if (request.crop.top() == 0)
        area.setTop(std::min(area.top(), top - pad));
    if (request.crop.bottom() == request.grey->height() - 1)
        area.setBottom(std::max(area.bottom(), bottom + pad));
    return area;
}

} // namespace

int groundOf(const QImage& grey, const QRect& area)
{
    // Four counts side by side: the ground is long runs of one value, and
    // one count alone would wait on its own last increment at every pixel.
    std::array<std::array<int, 256>, 4> counts{};
    const QRect inside = area & grey.rect();
    const int width = inside.width();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y) + inside.left();
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            ++counts[0][row[x]];
            ++counts[1][row[x + 1]];
            ++counts[2][row[x + 2]];
            ++counts[3][row[x + 3]];
        }
        for (; x < width; ++x)
            ++counts[0][row[x]];
    }
    int best = 0;
    int bestCount = -1;
    for (int value = 0; value < 256; ++value) {
        const int count = counts[0][value] + counts[1][value] + counts[2][value] + counts[3][value];
        if (count > bestCount) {
            best = value;
            bestCount = count;
        }
    }
    return best;
}

void appendWord(LineWord& first, const LineWord& second)
{
    const auto keptFor = [](const auto& perCharacter, const LineWord& word) {
        return perCharacter.size() == std::size_t(word.text.size());
    };
    const bool boxes = keptFor(first.characterBoxes, first) && keptFor(second.characterBoxes, second);
    const bool choices = keptFor(first.characterChoices, first) && keptFor(second.characterChoices, second);
    if (boxes)
        first.characterBoxes.insert(first.characterBoxes.end(), second.characterBoxes.begin(),
                                    second.characterBoxes.end());
    else
        first.characterBoxes.clear();
    if (choices)
        first.characterChoices.insert(first.characterChoices.end(), second.characterChoices.begin(),
                                      second.characterChoices.end());
    else
        first.characterChoices.clear();
    first.text += second.text;
    first.box |= second.box;
    first.confidence = std::min(first.confidence, second.confidence);
}

std::optional<std::pair<int, int>> inkRowsOf(const QImage& grey, const QRect& box, int ground)
{
    int top = -1;
    int bottom = -1;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = box.left(); x <= box.right(); ++x) {
            if (isInk(row[x], ground)) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    if (top < 0)
        return std::nullopt;
    return std::pair{top, bottom};
}

QImage partWithGround(const QImage& grey, const QRect& area)
{
    const QRect inside = area & grey.rect();
    if (inside.isEmpty())
        return {};
    if (inside == area)
        return grey.copy(area);
    QImage part(area.size(), QImage::Format_Grayscale8);
    part.fill(uint(groundOf(grey, inside)));
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        std::copy_n(grey.constScanLine(y) + inside.left(), inside.width(),
                    part.scanLine(y - area.top()) + (inside.left() - area.left()));
    return part;
}

int smallLineEnlargement(int lineHeight)
{
    constexpr int kSmallLineHeight = 20;
    return lineHeight < kSmallLineHeight ? 2 : 1;
}

void CharacterChoices::offer(QChar character, float probability)
{
    int at = 0;
    while (at < count && characters[std::size_t(at)] != character)
        ++at;
    if (at == count) {
        if (count < kMost)
            ++count;
        else if (probability <= probabilities[std::size_t(at - 1)])
            return;
        at = count - 1;
    } else if (probability <= probabilities[std::size_t(at)]) {
        return;
    }
    // Moved up to its place among the likelier.
    for (; at > 0 && probabilities[std::size_t(at - 1)] < probability; --at) {
        characters[std::size_t(at)] = characters[std::size_t(at - 1)];
        probabilities[std::size_t(at)] = probabilities[std::size_t(at - 1)];
    }
    characters[std::size_t(at)] = character;
    probabilities[std::size_t(at)] = probability;
}

std::optional<float> CharacterChoices::probabilityOf(QChar character) const
{
    if (count == 0)
        return std::nullopt;
    for (int k = 0; k < count; ++k) {
        if (characters[std::size_t(k)] == character)
            return probabilities[std::size_t(k)];
    }
    return probabilities[std::size_t(count - 1)];
}

LineNetwork::LineNetwork(std::unique_ptr<Model> model) : m_model(std::move(model)) {}

LineNetwork::~LineNetwork() = default;

std::unique_ptr<LineNetwork> LineNetwork::load(const QString& path, const CpuFeatures& features)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VisionError(
            QStringLiteral("The text recognition model %1 cannot be read: %2.").arg(path, file.errorString()));
    return fromData(file.readAll(), path, features);
}

std::unique_ptr<LineNetwork> LineNetwork::fromData(const QByteArray& data, const QString& name,
                                                   const CpuFeatures& features)
{
    return std::unique_ptr<LineNetwork>(new LineNetwork(readModel(data, name, features)));
}

std::vector<std::vector<LineWord>> LineNetwork::read(const std::vector<LineToRead>& requests) const
{
    const Model& model = *m_model;
    std::vector<std::vector<LineWord>> results(requests.size());
    for (std::size_t first = 0; first < requests.size(); first += kBatchLines) {
        const std::size_t last = std::min(requests.size(), first + kBatchLines);
        std::vector<LineState> states(last - first);
        std::vector<LineState*> batch;
        for (std::size_t i = first; i < last; ++i) {
            LineState& state = states[i - first];
            state.index = int(i);
            const LineToRead& request = requests[i];
            if (!request.grey)
                continue;
            const TextPlace place = textRows(request);
            state.lightOnDark = place.lightOnDark;
            const int enlargement = smallLineEnlargement(place.bottom - place.top + 1);
            if (prepare(*request.grey, readArea(place, request), enlargement, model.height, place.lightOnDark, state))
                batch.push_back(&state);
        }
        forwardAll(model, batch);
        // Lines the network is unsure of are read again with their colours
        // the other way round, and the surer reading kept.
        std::vector<LineState> inverted;
        inverted.reserve(batch.size());
        std::vector<LineState*> again;
        std::vector<float> before;
        for (LineState* state : batch) {
            const float certainty = meanCertainty(model, *state);
            if (certainty >= kInvertBelow)
                continue;
            inverted.emplace_back();
            LineState& other = inverted.back();
            other.index = state->index;
            if (prepare(*requests[std::size_t(state->index)].grey, state->area, state->enlargement, model.height,
                        !state->lightOnDark, other)) {
                again.push_back(&other);
                before.push_back(certainty);
            } else {
                inverted.pop_back();
            }
        }
        forwardAll(model, again);
        for (std::size_t k = 0; k < again.size(); ++k) {
            if (meanCertainty(model, *again[k]) > before[k])
                states[std::size_t(again[k]->index) - first] = std::move(*again[k]);
        }
        for (LineState* state : batch)
            results[std::size_t(state->index)] = wordsOf(model, *state, requests[std::size_t(state->index)]);
    }
    return results;
}

} // namespace stillwick::vision
