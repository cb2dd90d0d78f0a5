// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace stillwick::vision {

// Tesseract engines are expensive to start (the model is loaded each time)
// and not safe to share between threads, so started engines are kept and
// lent out one per thread. There are two kinds: with the dictionary, and
// without it for text that must be read exactly as it looks (code).
class TesseractEngines {
public:
    class Lease {
    public:
        Lease(TesseractEngines* owner, bool dictionary, std::unique_ptr<tesseract::TessBaseAPI> engine);
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        tesseract::TessBaseAPI* operator->() const { return m_engine.get(); }
        tesseract::TessBaseAPI& operator*() const { return *m_engine; }

    private:
        TesseractEngines* m_owner;
        bool m_dictionary;
        std::unique_ptr<tesseract::TessBaseAPI> m_engine;
    };

    static TesseractEngines& shared();

    // The number of engines of one kind that may run at once; also the
    // number of threads that read lines in parallel.
    int limit() const { return m_limit; }

    // Lends an engine, starting one when fewer than limit() exist, otherwise
    // waiting for one to come back. Throws VisionError when no engine can
    // be started (language data missing).
    Lease acquire(bool dictionary);

    // Ends the engines that are not lent out, and the word lists that only
    // they used.
    void releaseIdleEngines();

    // Engines of both kinds, lent out or idle.
    int startedCount();

private:
    explicit TesseractEngines(int limit);
    ~TesseractEngines();
    // False when there was none.
    bool endIdleEngines();
    void giveBack(bool dictionary, std::unique_ptr<tesseract::TessBaseAPI> engine);

    struct Kind {
        std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle;
        int started = 0;
    };

    std::mutex m_mutex;
    std::condition_variable m_returned;
    Kind m_kinds[2];
    int m_limit;
};

} // namespace stillwick::vision
