// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/TesseractEngines.h"

#include "platform/vision/VisionRequests.h"

#include <QFile>
#include <QThread>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>

namespace stillwick::vision {
namespace {

// The language data file: a count of entries, the offset of each (-1 when
// absent, little-endian), then the entries, each ending where the next
// present one starts. These two are what a layout engine reads of it.
constexpr std::uint32_t kLanguageSettingsEntry = 0;
constexpr std::uint32_t kVersionEntry = 23;
// Tesseract refuses files with more entries.
constexpr std::uint32_t kMaxEntries = 1000;

// Reads the language data without the recogniser's model and word lists:
// a layout engine only takes the language's settings from it, but would
// read and copy all 4 MB of it (a good part of the first reading's CPU, six
// engines over). The same file comes out with only the entries it uses.
bool readSettingsOnly(const char* filename, std::vector<char>* data)
{
    QFile file(QString::fromLocal8Bit(filename));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    std::uint32_t count = 0;
    if (file.read(reinterpret_cast<char*>(&count), sizeof count) != qint64(sizeof count) || count == 0
        || count > kMaxEntries)
        return false;
    std::vector<std::int64_t> offsets(count);
    const qint64 tableSize = qint64(count * sizeof(std::int64_t));
    if (file.read(reinterpret_cast<char*>(offsets.data()), tableSize) != tableSize)
        return false;
    const qint64 start = qint64(sizeof count) + tableSize;
    const auto entry = [&](std::uint32_t index) -> std::optional<QByteArray> {
        if (index >= count || offsets[index] < 0)
            return QByteArray();
        qint64 end = file.size();
        for (std::uint32_t next = index + 1; next < count; ++next) {
            if (offsets[next] >= 0) {
                end = offsets[next];
                break;
            }
        }
        if (offsets[index] < start || end < offsets[index] || end > file.size() || !file.seek(offsets[index]))
            return std::nullopt;
        QByteArray bytes = file.read(end - offsets[index]);
        if (bytes.size() != end - offsets[index])
            return std::nullopt;
        return bytes;
    };
    const std::optional<QByteArray> settings = entry(kLanguageSettingsEntry);
    const std::optional<QByteArray> version = entry(kVersionEntry);
    if (!settings || !version)
        return false;

    std::vector<std::int64_t> kept(count, -1);
    std::int64_t at = start;
    if (!settings->isEmpty()) {
        kept[kLanguageSettingsEntry] = at;
        at += settings->size();
    }
    if (!version->isEmpty())
        kept[kVersionEntry] = at;
    data->clear();
    const auto append = [data](const void* bytes, std::size_t size) {
        data->insert(data->end(), static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
    };
    append(&count, sizeof count);
    append(kept.data(), kept.size() * sizeof(std::int64_t));
    append(settings->constData(), std::size_t(settings->size()));
    append(version->constData(), std::size_t(version->size()));
    return true;
}

std::unique_ptr<tesseract::TessBaseAPI> startEngine(TesseractEngines::Kind kind)
{
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    // The dictionaries can only be chosen when the engine starts.
    // Finding the lines of a page looks for fixed-pitch text to cut it into
    // characters, which only the old character classifier used: the line
    // recogniser finds characters and spaces itself.
    // The layout's search for tables takes panes side by side (a sidebar, a
    // document, a code pane) for one table and reads their lines across as
    // one, and on a screen of aligned columns (terminal output) it costs time
    // growing with the square of the words: a minute for a 4K screen. Without
    // it the columns are still told apart.
    std::vector<std::string> names{"textord_all_prop", "textord_tabfind_find_tables"};
    std::vector<std::string> values{"1", "0"};
    switch (kind) {
    case TesseractEngines::Kind::layout:
        // Only the settings: finding lines needs neither the model nor the
        // character set, and the lines come out the same.
        names.emplace_back("tessedit_init_config_only");
        values.emplace_back("1");
        break;
    case TesseractEngines::Kind::plain:
        // The line recogniser loads its word lists only for the beam search
        // over the ratings matrix; without it, characters are read as seen.
        names.emplace_back("lstm_use_matrix");
        values.emplace_back("0");
        break;
    case TesseractEngines::Kind::dictionary:
        break;
    }
    if (kind == TesseractEngines::Kind::layout
        && engine->Init(nullptr, 0, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false,
                        &readSettingsOnly)
            == 0)
        return engine;
    // A file this reading does not understand is read whole, as Tesseract
    // reads it.
    if (kind == TesseractEngines::Kind::layout)
        engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        throw VisionError(QStringLiteral("Text recognition is not available: the English language data of "
                                         "Tesseract could not be loaded."));
    return engine;
}

} // namespace

TesseractEngines::Lease::Lease(TesseractEngines* owner, Kind kind, std::unique_ptr<tesseract::TessBaseAPI> engine)
    : m_owner(owner), m_kind(kind), m_engine(std::move(engine))
{
}

TesseractEngines::Lease::Lease(Lease&& other) noexcept
    : m_owner(other.m_owner), m_kind(other.m_kind), m_engine(std::move(other.m_engine))
{
}

TesseractEngines::Lease::~Lease()
{
    if (m_engine)
        m_owner->giveBack(m_kind, std::move(m_engine));
}

TesseractEngines& TesseractEngines::shared()
{
    // Never destroyed: engines may still be in use by pool threads at exit.
    static auto* engines = new TesseractEngines(std::clamp(QThread::idealThreadCount(), 1, 8));
    return *engines;
}

TesseractEngines::TesseractEngines(int limit) : m_limit(limit) {}

TesseractEngines::~TesseractEngines() = default;

TesseractEngines::Lease TesseractEngines::acquire(Kind kind)
{
    Engines& engines = this->engines(kind);
    {
        std::unique_lock lock(m_mutex);
        m_returned.wait(lock, [&] { return !engines.idle.empty() || engines.started < m_limit; });
        if (!engines.idle.empty()) {
            auto engine = std::move(engines.idle.back());
            engines.idle.pop_back();
            return Lease(this, kind, std::move(engine));
        }
        ++engines.started;
    }
    try {
        Lease lease(this, kind, startEngine(kind));
        // Registered after Tesseract's own caches exist, so it runs before
        // they are torn down at exit (they complain about engines left open).
        // The word lists' cache comes into being with the first engine that
        // loads them, which may start long after the first one without.
        static std::once_flag registered[3];
        std::call_once(registered[int(kind)], [] { std::atexit([] { shared().endIdleEngines(true); }); });
        return lease;
    } catch (...) {
        std::lock_guard lock(m_mutex);
        --engines.started;
        m_returned.notify_all();
        throw;
    }
}

bool TesseractEngines::endIdleEngines(bool layoutToo)
{
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> ending;
    {
        std::lock_guard lock(m_mutex);
        for (const Kind kind : {Kind::layout, Kind::plain, Kind::dictionary}) {
            if (kind == Kind::layout && !layoutToo)
                continue;
            Engines& engines = this->engines(kind);
            engines.started -= int(engines.idle.size());
            std::move(engines.idle.begin(), engines.idle.end(), std::back_inserter(ending));
            engines.idle.clear();
        }
    }
    return !ending.empty();
}

void TesseractEngines::releaseIdleEngines()
{
    // The word lists are shared by all engines and outlive them in a cache.
    // Not at exit: that cache may be gone by then.
    if (endIdleEngines(false))
        tesseract::TessBaseAPI::ClearPersistentCache();
}

int TesseractEngines::startedModelCount()
{
    std::lock_guard lock(m_mutex);
    return engines(Kind::plain).started + engines(Kind::dictionary).started;
}

void TesseractEngines::giveBack(Kind kind, std::unique_ptr<tesseract::TessBaseAPI> engine)
{
    {
        std::lock_guard lock(m_mutex);
        engines(kind).idle.push_back(std::move(engine));
    }
    m_returned.notify_all();
}

} // namespace stillwick::vision
