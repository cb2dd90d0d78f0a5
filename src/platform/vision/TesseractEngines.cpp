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

std::unique_ptr<tesseract::TessBaseAPI> startEngine(TesseractEngines::Kind kind)
{
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    // The dictionaries can only be chosen when the engine starts.
    // Finding the lines of a page looks for fixed-pitch text to cut it into
    // characters, which only the old character classifier used: the line
    // recogniser finds characters and spaces itself.
    std::vector<std::string> names{"textord_all_prop"};
    std::vector<std::string> values{"1"};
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
