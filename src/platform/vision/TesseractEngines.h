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

// Tesseract engines are not safe to share between threads, so started
// engines are kept and lent out one per thread. There are three kinds: with
// the dictionary; without it, for text that must be read exactly as it looks
// (code); and one that only finds the lines of a page, for readings whose
// lines our own run of the line recogniser reads. The first two load the
// recogniser's model (a third of a second and 14 MB each); a layout engine
// loads nothing, starts at once and stays small.
class TesseractEngines {
public:
    enum class Kind { layout, plain, dictionary };

    class Lease {
    public:
        Lease(TesseractEngines* owner, Kind kind, std::unique_ptr<tesseract::TessBaseAPI> engine);
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        tesseract::TessBaseAPI* operator->() const { return m_engine.get(); }
        tesseract::TessBaseAPI& operator*() const { return *m_engine; }

    private:
        TesseractEngines* m_owner;
        Kind m_kind;
        std::unique_ptr<tesseract::TessBaseAPI> m_engine;
    };

    static TesseractEngines& shared();

    // The number of engines of one kind that may run at once; also the
    // number of threads that read lines in parallel.
    int limit() const { return m_limit; }

    // Lends an engine, starting one when fewer than limit() exist, otherwise
    // waiting for one to come back. Throws VisionError when no engine can
    // be started (language data missing).
    Lease acquire(Kind kind);

    // Ends the engines with a model that are not lent out, and the word lists
    // that only they used. Layout engines stay: they are small, and every
    // reading of a screenshot starts with them.
    void releaseIdleEngines();

    // Engines with a model, lent out or idle.
    int startedModelCount();

private:
    explicit TesseractEngines(int limit);
    ~TesseractEngines();
    // False when there was none.
    bool endIdleEngines(bool layoutToo);
    void giveBack(Kind kind, std::unique_ptr<tesseract::TessBaseAPI> engine);

    struct Engines {
        std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle;
        int started = 0;
    };
    Engines& engines(Kind kind) { return m_kinds[int(kind)]; }

    std::mutex m_mutex;
    std::condition_variable m_returned;
    Engines m_kinds[3];
    int m_limit;
};

} // namespace stillwick::vision
