// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vision/TesseractEngines.h"

#include "platform/vision/VisionRequests.h"

#include <QThread>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <mutex>

namespace stillwick::vision {
namespace {

std::unique_ptr<tesseract::TessBaseAPI> startEngine(bool dictionary)
{
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    // The dictionaries can only be chosen when the engine starts.
    // Finding the lines of a page looks for fixed-pitch text to cut it into
    // characters, which only the old character classifier used: the line
    // recogniser finds characters and spaces itself.
    std::vector<std::string> names{"textord_all_prop"};
    std::vector<std::string> values{"1"};
    if (!dictionary) {
        // The line recogniser loads its word lists only for the beam search
        // over the ratings matrix; without it, characters are read as seen.
        names.emplace_back("lstm_use_matrix");
        values.emplace_back("0");
    }
    if (engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        throw VisionError(QStringLiteral("Text recognition is not available: the English language data of "
                                         "Tesseract could not be loaded."));
    return engine;
}

} // namespace

TesseractEngines::Lease::Lease(TesseractEngines* owner, bool dictionary, std::unique_ptr<tesseract::TessBaseAPI> engine)
    : m_owner(owner), m_dictionary(dictionary), m_engine(std::move(engine))
{
}

TesseractEngines::Lease::Lease(Lease&& other) noexcept
    : m_owner(other.m_owner), m_dictionary(other.m_dictionary), m_engine(std::move(other.m_engine))
{
}

TesseractEngines::Lease::~Lease()
{
    if (m_engine)
        m_owner->giveBack(m_dictionary, std::move(m_engine));
}

TesseractEngines& TesseractEngines::shared()
{
    // Never destroyed: engines may still be in use by pool threads at exit.
    static auto* engines = new TesseractEngines(std::clamp(QThread::idealThreadCount(), 1, 8));
    return *engines;
}

TesseractEngines::TesseractEngines(int limit) : m_limit(limit) {}

TesseractEngines::~TesseractEngines() = default;

TesseractEngines::Lease TesseractEngines::acquire(bool dictionary)
{
    Kind& kind = m_kinds[dictionary ? 1 : 0];
    {
        std::unique_lock lock(m_mutex);
        m_returned.wait(lock, [&] { return !kind.idle.empty() || kind.started < m_limit; });
        if (!kind.idle.empty()) {
            auto engine = std::move(kind.idle.back());
            kind.idle.pop_back();
            return Lease(this, dictionary, std::move(engine));
        }
        ++kind.started;
    }
    try {
        Lease lease(this, dictionary, startEngine(dictionary));
        // Registered after Tesseract's own caches exist, so it runs before
        // they are torn down at exit (they complain about engines left open).
        // The word lists' cache comes into being with the first engine that
        // loads them, which may start long after the first one without.
        static std::once_flag registered[2];
        std::call_once(registered[dictionary ? 1 : 0], [] { std::atexit([] { shared().endIdleEngines(); }); });
        return lease;
    } catch (...) {
        std::lock_guard lock(m_mutex);
        --kind.started;
        m_returned.notify_one();
        throw;
    }
}

bool TesseractEngines::endIdleEngines()
{
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> ending;
    {
        std::lock_guard lock(m_mutex);
        for (Kind& kind : m_kinds) {
            kind.started -= int(kind.idle.size());
            std::move(kind.idle.begin(), kind.idle.end(), std::back_inserter(ending));
            kind.idle.clear();
        }
    }
    return !ending.empty();
}

void TesseractEngines::releaseIdleEngines()
{
    // The word lists are shared by all engines and outlive them in a cache.
    // Not at exit: that cache may be gone by then.
    if (endIdleEngines())
        tesseract::TessBaseAPI::ClearPersistentCache();
}

int TesseractEngines::startedCount()
{
    std::lock_guard lock(m_mutex);
    return m_kinds[0].started + m_kinds[1].started;
}

void TesseractEngines::giveBack(bool dictionary, std::unique_ptr<tesseract::TessBaseAPI> engine)
{
    {
        std::lock_guard lock(m_mutex);
        m_kinds[dictionary ? 1 : 0].idle.push_back(std::move(engine));
    }
    m_returned.notify_one();
}

} // namespace stillwick::vision
