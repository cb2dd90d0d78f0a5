// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace stillwick::test {

// An X11 window of another process (the stillwick-test-window helper), for
// building scenes: its colour or pattern, title, application id, process id,
// window type and place are chosen here. The server paints it, so it shows
// the same whoever looks. Construction returns once the window is mapped and
// managed; failures throw std::runtime_error.
class TestWindow {
public:
    struct Options {
        QRect geometry = QRect(100, 100, 200, 150); // the client area on the root
        QColor color = Qt::red;
        // A picture whose rows and columns all differ, instead of a flat colour.
        bool pattern = false;
        // A white bar moving across the colour, thirty steps a second.
        bool animate = false;
        QString title = {};
        bool titleInWmNameOnly = false; // only WM_NAME, as older programs do
        QString windowClass = QStringLiteral("StillwickTestWindow"); // WM_CLASS; instance lower-cased
        QString gtkApplicationID = {};
        // _NET_WM_PID: the helper's own process unless set; left out with noProcessID.
        std::optional<qint64> processID = {};
        bool noProcessID = false;
        QString type = QStringLiteral("normal"); // _NET_WM_WINDOW_TYPE_<TYPE>, lower case
        bool keptBelow = false;
        bool overrideRedirect = false;
        bool decorated = false;
        int shadow = 0; // _GTK_FRAME_EXTENTS on every side, drawn dark
        // A picture to show instead of the colour; the window takes its size.
        QImage image = {};
        // Screen edges the window reserves as a dock does (_NET_WM_STRUT):
        // left, right, top, bottom; none when all are 0.
        QMargins strut = {};
    };

    explicit TestWindow(const Options& options);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    std::uint32_t id() const { return m_id; }
    // The helper process (the window's owner unless processID was set).
    qint64 helperProcessID() const { return m_helperPid; }

    void map();
    void unmap();
    void raise();
    void move(QPoint topLeft);

private:
    void command(const QByteArray& line);

    std::unique_ptr<QProcess> m_process;
    std::uint32_t m_id = 0;
    qint64 m_helperPid = 0;
};

} // namespace stillwick::test
