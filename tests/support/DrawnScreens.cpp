// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/DrawnScreens.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace stillwick::test {
namespace {

// A painter that remembers the words it draws.
class Canvas {
public:
    Canvas(DrawnScreen& screen, int scale) : m_screen(screen), m_painter(&screen.image)
    {
        m_painter.setRenderHint(QPainter::TextAntialiasing);
        m_painter.scale(scale, scale);
    }
    QPainter& painter() { return m_painter; }
    void text(QPoint at, const QString& text)
    {
        m_painter.drawText(at, text);
        m_screen.words << text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }

private:
    DrawnScreen& m_screen;
    QPainter m_painter;
};

template <typename List> const auto& pick(QRandomGenerator& random, const List& list)
{
    return list[qsizetype(random.bounded(int(std::size(list))))];
}

// One line of shell output, the same on every run for the same generator.
QString terminalLine(QRandomGenerator& random)
{
    static const QStringList files = {
        QStringLiteral("main.cpp"),       QStringLiteral("SearchIndex.cpp"), QStringLiteral("README.md"),
        QStringLiteral("CMakeLists.txt"), QStringLiteral("history.json"),    QStringLiteral("notes-2024.txt"),
        QStringLiteral("server.log"),     QStringLiteral("Makefile"),        QStringLiteral("invoice_0042.pdf"),
        QStringLiteral("capture.png"),    QStringLiteral("config.yaml"),     QStringLiteral("deploy.sh")};
    static const QStringList words = {
        QStringLiteral("connection"), QStringLiteral("accepted"), QStringLiteral("timeout"),
        QStringLiteral("retrying"),   QStringLiteral("request"),  QStringLiteral("finished"),
        QStringLiteral("warning"),    QStringLiteral("database"), QStringLiteral("migration"),
        QStringLiteral("worker"),     QStringLiteral("started"),  QStringLiteral("listening"),
        QStringLiteral("session"),    QStringLiteral("closed"),   QStringLiteral("user"),
        QStringLiteral("upload"),     QStringLiteral("complete"), QStringLiteral("cache"),
        QStringLiteral("miss"),       QStringLiteral("disk"),     QStringLiteral("quota"),
        QStringLiteral("exceeded"),   QStringLiteral("backup"),   QStringLiteral("scheduled")};
    static const QStringList commands = {QStringLiteral("git status"),
                                         QStringLiteral("make -j8"),
                                         QStringLiteral("ls -l"),
                                         QStringLiteral("tail -f server.log"),
                                         QStringLiteral("grep -rn timeout src"),
                                         QStringLiteral("ssh build-02"),
                                         QStringLiteral("cd ~/projects/stillwick"),
                                         QStringLiteral("docker ps"),
                                         QStringLiteral("python3 manage.py migrate")};
    switch (random.bounded(6)) {
    case 0:
        return QStringLiteral("anna@workstation:~/projects$ ") + pick(random, commands);
    case 1:
        return QStringLiteral("-rw-r--r-- 1 anna staff %1 Mar %2 09:%3 %4")
            .arg(random.bounded(100, 99999))
            .arg(random.bounded(1, 29))
            .arg(random.bounded(10, 60))
            .arg(pick(random, files));
    case 2:
        return QStringLiteral("[%1%] Building CXX object src/history/%2.o")
            .arg(random.bounded(1, 100), 3)
            .arg(pick(random, files));
    case 3: {
        QString line =
            QStringLiteral("2024-03-07 09:%1:%2 INFO").arg(random.bounded(10, 60)).arg(random.bounded(10, 60));
        const int count = int(random.bounded(4, 10));
        for (int i = 0; i < count; ++i)
            line += QLatin1Char(' ') + pick(random, words);
        return line;
    }
    case 4:
        return QStringLiteral("commit %1 Fix the %2 %3 in %4")
            .arg(random.generate64(), 0, 16)
            .arg(pick(random, words), pick(random, words), pick(random, files));
    default: {
        QString line;
        const int count = int(random.bounded(3, 16));
        for (int i = 0; i < count; ++i)
            line += (i ? QStringLiteral(" ") : QString()) + pick(random, words);
        return line;
    }
    }
}

// A word or token of the kind screens show, for the mixed panes.
QString screenToken(QRandomGenerator& random)
{
    static const QStringList words = {
        QStringLiteral("the"),      QStringLiteral("report"),    QStringLiteral("invoice"),
        QStringLiteral("review"),   QStringLiteral("before"),    QStringLiteral("delivery"),
        QStringLiteral("address"),  QStringLiteral("Friday"),    QStringLiteral("meeting"),
        QStringLiteral("notes"),    QStringLiteral("moved"),     QStringLiteral("Thursday"),
        QStringLiteral("returns"),  QStringLiteral("accepted"),  QStringLiteral("within"),
        QStringLiteral("days"),     QStringLiteral("quarterly"), QStringLiteral("revenue"),
        QStringLiteral("outlook"),  QStringLiteral("period"),    QStringLiteral("error"),
        QStringLiteral("warning"),  QStringLiteral("failed"),    QStringLiteral("build"),
        QStringLiteral("linking"),  QStringLiteral("object"),    QStringLiteral("segment"),
        QStringLiteral("timeout"),  QStringLiteral("Settings"),  QStringLiteral("Appearance"),
        QStringLiteral("Display"),  QStringLiteral("Network"),   QStringLiteral("Privacy"),
        QStringLiteral("Keyboard"), QStringLiteral("Shortcuts"), QStringLiteral("Export"),
        QStringLiteral("and"),      QStringLiteral("with"),      QStringLiteral("from"),
        QStringLiteral("into"),     QStringLiteral("while"),     QStringLiteral("after"),
        QStringLiteral("queued"),   QStringLiteral("pending"),   QStringLiteral("Illinois"),
        QStringLiteral("little"),   QStringLiteral("filled"),    QStringLiteral("million"),
        QStringLiteral("Quality"),  QStringLiteral("JSON"),      QStringLiteral("UTF-8"),
        QStringLiteral("OK")};
    static const QStringList names = {
        QStringLiteral("main"),    QStringLiteral("parser"),  QStringLiteral("SearchIndex"), QStringLiteral("util"),
        QStringLiteral("capture"), QStringLiteral("io_ring"), QStringLiteral("LineNetwork"), QStringLiteral("app")};
    static const QStringList extensions = {QStringLiteral("cpp"), QStringLiteral("h"),  QStringLiteral("py"),
                                           QStringLiteral("rs"),  QStringLiteral("js"), QStringLiteral("go")};
    static const QStringList identifiers = {QStringLiteral("read_line()"),  QStringLiteral("std::vector<int>"),
                                            QStringLiteral("self.items"),   QStringLiteral("--verbose"),
                                            QStringLiteral("-Wall"),        QStringLiteral("nullptr"),
                                            QStringLiteral("user_id=4821"), QStringLiteral("HTTP/1.1"),
                                            QStringLiteral("200"),          QStringLiteral("kInkContrast"),
                                            QStringLiteral("[OK]"),         QStringLiteral("(3)"),
                                            QStringLiteral("a.b.c"),        QStringLiteral("I/O"),
                                            QStringLiteral("x86_64"),       QStringLiteral("libc.so.6"),
                                            QStringLiteral("#include"),     QStringLiteral("return;")};
    static const char hex[] = "0123456789abcdef";
    switch (random.bounded(12)) {
    case 0: {
        QString token = QStringLiteral("0x");
        const int digits = int(random.bounded(4, 13));
        for (int i = 0; i < digits; ++i)
            token += QLatin1Char(hex[random.bounded(16)]);
        return token;
    }
    case 1:
        return QStringLiteral("v%1.%2.%3")
            .arg(random.bounded(0, 12))
            .arg(random.bounded(0, 30))
            .arg(random.bounded(0, 40));
    case 2:
        return QStringLiteral("%1.%2:%3")
            .arg(pick(random, names), pick(random, extensions))
            .arg(random.bounded(1, 2000));
    case 3:
        return QStringLiteral("/%1/%2/%3.%4")
            .arg(pick(random,
                      QStringList{QStringLiteral("usr"), QStringLiteral("home"), QStringLiteral("var"),
                                  QStringLiteral("opt")}),
                 pick(random,
                      QStringList{QStringLiteral("lib"), QStringLiteral("anna"), QStringLiteral("log"),
                                  QStringLiteral("share")}),
                 pick(random, names), pick(random, extensions));
    case 4:
        return QStringLiteral("%1:%2:%3")
            .arg(random.bounded(0, 24), 2, 10, QLatin1Char('0'))
            .arg(random.bounded(0, 60), 2, 10, QLatin1Char('0'))
            .arg(random.bounded(0, 60), 2, 10, QLatin1Char('0'));
    case 5:
        return QStringLiteral("%1.%2")
            .arg(random.bounded(1, 99999))
            .arg(random.bounded(0, 100), 2, 10, QLatin1Char('0'));
    case 6:
        return pick(random, identifiers);
    default:
        return pick(random, words);
    }
}

} // namespace

DrawnScreen desktopScreen(int width, int height, int scale, int variant)
{
    DrawnScreen screen{
        QStringLiteral("ui-%1x%2").arg(width).arg(height), QImage(width, height, QImage::Format_RGB32), {}};
    screen.image.fill(QColor(246, 246, 248));
    Canvas canvas(screen, scale);
    QPainter& painter = canvas.painter();
    const int w = width / scale;
    const int h = height / scale;

    QFont ui(QStringLiteral("DejaVu Sans"));
    ui.setPixelSize(13);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(13);
    QFont heading(ui);
    heading.setPixelSize(22);
    heading.setBold(true);

    painter.fillRect(QRect(0, 0, w, 26), QColor(228, 228, 232));
    painter.setFont(ui);
    painter.setPen(QColor(30, 30, 30));
    int x = 14;
    for (const char* item : {"Files", "Edit", "View", "Go", "Window", "Help"}) {
        canvas.text(QPoint(x, 18), QString::fromLatin1(item));
        x += 64;
    }
    canvas.text(QPoint(w - 180, 18), QStringLiteral("Mon 14 Dec  09:41"));

    // Sidebar.
    painter.fillRect(QRect(0, 26, 240, h - 26), QColor(236, 236, 240));
    const char* places[] = {"Recent",        "Documents", "Downloads", "Pictures",       "Music",   "Projects",
                            "Invoices 2024", "Travel",    "Receipts",  "Shared with me", "Archive", "Trash"};
    int y = 60;
    for (const char* place : places) {
        canvas.text(QPoint(24, y), QString::fromLatin1(place));
        y += 28;
    }

    // Document column.
    const QString sentences[] = {
        QStringLiteral("The quarterly report summarises revenue, costs and the outlook for the next period."),
        QStringLiteral("Please review the attached invoice and confirm the delivery address before Friday."),
        QStringLiteral("Meeting notes: the design review moved to Thursday at 14:00 in room 3.2."),
        QStringLiteral("Shipping is free for orders above 50 EUR; returns are accepted within 30 days."),
    };
    painter.setFont(heading);
    canvas.text(QPoint(280, 70), QStringLiteral("Quarterly report - draft %1").arg(3 + variant));
    painter.setFont(ui);
    y = 104;
    for (int i = 0; y < h / 2; ++i) {
        canvas.text(QPoint(280 + 7 * ((i + variant) % 5), y),
                    QStringLiteral("%1. ").arg(i + 1 + 40 * variant) + sentences[(i + variant) % 4]);
        y += 20;
    }

    // Table.
    y += 16;
    const char* rows[][4] = {{"Item", "Quantity", "Price", "Total"},
                             {"Paper A4", "10", "4.50", "45.00"},
                             {"Toner black", "2", "61.00", "122.00"},
                             {"Stapler", "1", "12.90", "12.90"},
                             {"Folders", "25", "0.80", "20.00"}};
    for (const auto& row : rows) {
        for (int c = 0; c < 4; ++c)
            canvas.text(QPoint(280 + c * 150, y), QString::fromLatin1(row[c]));
        y += 22;
    }

    // Code pane on the right.
    const int codeX = std::min(w - 520, 960);
    painter.fillRect(QRect(codeX - 16, 50, 500, h - 80), QColor(40, 42, 48));
    painter.setFont(mono);
    painter.setPen(QColor(220, 220, 210));
    const QString code[] = {QStringLiteral("fn total(items: &[Item]) -> f64 {"),
                            QStringLiteral("    items.iter()"),
                            QStringLiteral("        .map(|item| item.price * item.quantity)"),
                            QStringLiteral("        .sum()"),
                            QStringLiteral("}"),
                            QString()};
    y = 76;
    for (int i = 0; y < h - 40; ++i) {
        canvas.text(QPoint(codeX, y), code[i % 6]);
        y += 19;
    }
    return screen;
}

DrawnScreen terminalScreen(int variant)
{
    DrawnScreen screen{QStringLiteral("terminal-3840x2160"), QImage(3840, 2160, QImage::Format_RGB32), {}};
    screen.image.fill(QColor(24, 26, 30));
    Canvas canvas(screen, 1);
    QPainter& painter = canvas.painter();
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(18);
    painter.setFont(mono);
    painter.setPen(QColor(208, 208, 204));
    painter.fillRect(QRect(1918, 0, 4, 2160), QColor(90, 90, 96));
    QRandomGenerator random(20240307 + variant);
    for (const int left : {12, 1932}) {
        for (int y = 24; y < 2150; y += 23)
            canvas.text(QPoint(left, y), terminalLine(random));
    }
    return screen;
}

DrawnScreen mixedScreen(int width, int height, int variant)
{
    DrawnScreen screen{
        QStringLiteral("mixed-%1x%2").arg(width).arg(height), QImage(width, height, QImage::Format_RGB32), {}};
    screen.image.fill(QColor(250, 250, 250));
    Canvas canvas(screen, 1);
    QPainter& painter = canvas.painter();
    QRandomGenerator random(7919 + variant);

    struct Ground {
        QColor ground;
        QColor ink;
    };
    static const Ground lightGrounds[] = {{QColor(255, 255, 255), QColor(24, 24, 24)},
                                          {QColor(243, 243, 246), QColor(40, 40, 48)},
                                          {QColor(250, 247, 235), QColor(60, 50, 40)},
                                          {QColor(232, 240, 250), QColor(20, 50, 110)}};
    static const Ground darkGrounds[] = {{QColor(30, 30, 30), QColor(212, 212, 212)},
                                         {QColor(24, 26, 30), QColor(152, 195, 121)},
                                         {QColor(40, 42, 54), QColor(248, 248, 242)},
                                         {QColor(0, 43, 54), QColor(147, 161, 161)}};
    static const char* const families[] = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};

    // Two or three columns, each cut into one to three panes.
    const int columns = int(random.bounded(2, 4));
    int left = 0;
    for (int c = 0; c < columns; ++c) {
        const int right = c + 1 == columns ? width : left + width / columns + int(random.bounded(-60, 61));
        const int panes = int(random.bounded(1, 4));
        int top = 0;
        for (int p = 0; p < panes; ++p) {
            const int bottom = p + 1 == panes ? height : top + height / panes + int(random.bounded(-50, 51));
            const QRect pane(left, top, right - left, bottom - top);
            const bool dark = random.bounded(5) < 2;
            const Ground& ground = dark ? pick(random, darkGrounds) : pick(random, lightGrounds);
            painter.fillRect(pane, ground.ground);
            painter.setPen(ground.ink);
            QFont font(QString::fromLatin1(pick(random, families)));
            font.setPixelSize(int(random.bounded(12, 18)));
            font.setBold(random.bounded(5) == 0);
            painter.setFont(font);
            const QFontMetrics metrics(font);
            const int lineHeight = metrics.height() + int(random.bounded(2, 8));
            const int margin = 14;
            for (int y = pane.top() + margin + metrics.ascent(); y + metrics.descent() < pane.bottom() - margin;
                 y += lineHeight) {
                // Now and then a short line or an empty one, as text ends.
                const int room = pane.width() - 2 * margin - int(random.bounded(0, pane.width() / 2));
                QString line;
                for (int k = 0; k < 40; ++k) {
                    const QString token = screenToken(random);
                    const QString longer = line.isEmpty() ? token : line + QLatin1Char(' ') + token;
                    if (metrics.horizontalAdvance(longer) > room)
                        break;
                    line = longer;
                }
                if (!line.isEmpty() && random.bounded(9) != 0)
                    canvas.text(QPoint(pane.left() + margin, y), line);
            }
            top = bottom;
        }
        left = right;
    }
    return screen;
}

namespace {

// One kind of column: its header and a cell of it.
struct TableColumn {
    QString header;
    bool numeric; // right-aligned
    std::function<QString(QRandomGenerator&)> cell;
    ColumnKind kind;
};

// Two digits, with a zero in many of them.
QString twoDigits(QRandomGenerator& random, int below)
{
    const int value = random.bounded(3) == 0 ? 10 * int(random.bounded((below + 9) / 10)) : int(random.bounded(below));
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

const TableColumn& tableColumn(int kind)
{
    static const QStringList names = {
        QStringLiteral("alpha"), QStringLiteral("kilo"),    QStringLiteral("omega"),    QStringLiteral("sierra"),
        QStringLiteral("delta"), QStringLiteral("tango"),   QStringLiteral("victor"),   QStringLiteral("echo"),
        QStringLiteral("nginx"), QStringLiteral("bash"),    QStringLiteral("postgres"), QStringLiteral("cron"),
        QStringLiteral("sshd"),  QStringLiteral("python3"), QStringLiteral("dockerd"),  QStringLiteral("Xorg")};
    static const QStringList paths = {
        QStringLiteral("/usr/bin"), QStringLiteral("/etc"),    QStringLiteral("/tmp/a1"), QStringLiteral("/var/log"),
        QStringLiteral("~/src"),    QStringLiteral("/home"),   QStringLiteral("/opt/qt"), QStringLiteral("/dev/sda1"),
        QStringLiteral("/boot"),    QStringLiteral("~/notes"), QStringLiteral("/srv"),    QStringLiteral("./bin")};
    static const QStringList places = {
        QStringLiteral("/dev/sda1"),   QStringLiteral("./build"),     QStringLiteral("/dev/nvme0n1"),
        QStringLiteral("./out/bin"),   QStringLiteral("/var/lib/pg"), QStringLiteral("/dev/loop0"),
        QStringLiteral("/tmp/0a1b"),   QStringLiteral("./src"),       QStringLiteral("/mnt/data"),
        QStringLiteral("/boot/efi"),   QStringLiteral("/dev/sdb2"),   QStringLiteral("~/.config"),
        QStringLiteral("./build/lib"), QStringLiteral("/etc/hosts"),  QStringLiteral("/opt/v1.0")};
    static const std::vector<TableColumn> columns = {
        {QStringLiteral("Name"), false, [](QRandomGenerator& r) { return names[r.bounded(int(names.size()))]; },
         ColumnKind::words},
        {QStringLiteral("N"), true, [](QRandomGenerator& r) { return QString::number(r.bounded(10)); },
         ColumnKind::numbers},
        {QStringLiteral("Qt"), true, [](QRandomGenerator& r) { return QString::number(10 + r.bounded(90)); },
         ColumnKind::numbers},
        {QStringLiteral("Price"), true,
         [](QRandomGenerator& r) {
             return QStringLiteral("%1.%2").arg(r.bounded(1, 1000)).arg(r.bounded(100), 2, 10, QLatin1Char('0'));
         },
         ColumnKind::prices},
        {QStringLiteral("%"), true, [](QRandomGenerator& r) { return QString::number(r.bounded(10)); },
         ColumnKind::numbers},
        {QStringLiteral("Date"), false,
         [](QRandomGenerator& r) {
             return QStringLiteral("%1-%2")
                 .arg(r.bounded(1, 13), 2, 10, QLatin1Char('0'))
                 .arg(r.bounded(1, 29), 2, 10, QLatin1Char('0'));
         },
         ColumnKind::codes},
        {QStringLiteral("Path"), false, [](QRandomGenerator& r) { return paths[r.bounded(int(paths.size()))]; },
         ColumnKind::codes},
        {QStringLiteral("Use%"), true,
         [](QRandomGenerator& r) {
             return r.bounded(3) == 0 ? QStringLiteral("%1.%2%").arg(r.bounded(10)).arg(r.bounded(10))
                                      : QStringLiteral("%1%").arg(r.bounded(101));
         },
         ColumnKind::numbers},
        {QStringLiteral("C"), false, [](QRandomGenerator& r) { return QString(QLatin1Char("RSDZTI"[r.bounded(6)])); },
         ColumnKind::words},
        // The columns of screenTable.
        {QStringLiteral("Time"), true,
         [](QRandomGenerator& r) {
             const QString hours = twoDigits(r, 24);
             return hours + QLatin1Char(':') + twoDigits(r, 60);
         },
         ColumnKind::times},
        {QStringLiteral("Start"), true,
         [](QRandomGenerator& r) {
             const QString hours = twoDigits(r, 24);
             const QString minutes = twoDigits(r, 60);
             return hours + QLatin1Char(':') + minutes + QLatin1Char(':') + twoDigits(r, 60);
         },
         ColumnKind::times},
        {QStringLiteral("Cost"), true,
         [](QRandomGenerator& r) {
             static const int ceilings[] = {10, 100, 1000, 10000};
             const int whole = r.bounded(ceilings[r.bounded(4)]);
             return QString::number(whole) + QLatin1Char('.') + twoDigits(r, 100);
         },
         ColumnKind::prices},
        {QStringLiteral("Addr"), false,
         [](QRandomGenerator& r) {
             static const char hex[] = "0123456789abcdef";
             QString code = QStringLiteral("0x");
             const int digits = 2 * int(r.bounded(1, 5));
             for (int i = 0; i < digits; ++i)
                 code += QLatin1Char(r.bounded(4) == 0 ? '0' : hex[r.bounded(16)]);
             return code;
         },
         ColumnKind::codes},
        {QStringLiteral("Date"), false,
         [](QRandomGenerator& r) {
             return QStringLiteral("20%1-%2-%3")
                 .arg(r.bounded(19, 27))
                 .arg(r.bounded(1, 13), 2, 10, QLatin1Char('0'))
                 .arg(r.bounded(1, 29), 2, 10, QLatin1Char('0'));
         },
         ColumnKind::codes},
        {QStringLiteral("Device"), false, [](QRandomGenerator& r) { return places[r.bounded(int(places.size()))]; },
         ColumnKind::codes},
        {QStringLiteral("Elapsed"), true,
         [](QRandomGenerator& r) {
             const int minutes = r.bounded(60);
             return QString::number(minutes) + QLatin1Char(':') + twoDigits(r, 60);
         },
         ColumnKind::times},
        {QStringLiteral("Qty"), true,
         [](QRandomGenerator& r) {
             static const int values[] = {0, 10, 100, 20, 305, 1000, 50, 0};
             return r.bounded(2) == 0 ? QString::number(values[r.bounded(8)]) : QString::number(r.bounded(1, 500));
         },
         ColumnKind::numbers},
    };
    return columns[std::size_t(kind)];
}

} // namespace

QStringList TerminalTable::cellsIn(const QRect& area) const
{
    QStringList inside;
    for (std::size_t r = 0; r < text.size(); ++r) {
        for (qsizetype c = 0; c < text[r].size(); ++c) {
            if (area.contains(boxes[r][std::size_t(c)]))
                inside << text[r][c];
        }
    }
    return inside;
}

namespace {

// Draws `table` (its text filled in, the header first) with columns of
// `kinds` in a terminal window, and lays out its areas.
void drawTable(TerminalTable& table, const std::vector<int>& kinds, const QString& family, int pixels, bool lightOnDark,
               bool cursor)
{
    const int rowCount = int(table.text.size()) - 1;
    for (std::size_t c = 0; c < kinds.size(); ++c) {
        int width = 0;
        for (const QStringList& row : table.text)
            width = std::max(width, int(row[qsizetype(c)].size()));
        table.widths.push_back(width);
        table.kinds.push_back(tableColumn(kinds[c]).kind);
    }

    QFont font(family);
    font.setPixelSize(pixels);
    font.setStyleHint(QFont::Monospace);
    const QFontMetrics metrics(font);
    // The grid of a terminal: whole pixels per character and per line.
    const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int line = metrics.ascent() + metrics.descent();
    constexpr int kGap = 2; // characters between columns
    int columnsWide = 0;
    for (const int width : table.widths)
        columnsWide += width + kGap;
    columnsWide -= kGap;

    // The window: a title bar, a one-pixel frame, two pixels of border inside
    // it, then the terminal's lines; the table starts on its second line,
    // at its first column.
    constexpr int kTitle = 26;
    const QRect window(24, 20, (columnsWide + 12) * cell + 6, kTitle + (rowCount + 4) * line + 6);
    const QPoint origin(window.left() + 3, window.top() + kTitle + 3 + line);
    table.image = QImage(window.right() + 25, window.bottom() + 25, QImage::Format_RGB32);
    table.image.fill(QColor(74, 96, 120));
    const QColor ground = lightOnDark ? QColor(30, 30, 30) : QColor(Qt::white);
    const QColor ink = lightOnDark ? QColor(208, 208, 208) : QColor(Qt::black);
    QPainter painter(&table.image);
    painter.fillRect(window, QColor(16, 16, 16));
    painter.fillRect(window.adjusted(1, 1, -1, -1), ground);
    painter.fillRect(QRect(window.left() + 1, window.top() + 1, window.width() - 2, kTitle),
                     lightOnDark ? QColor(56, 56, 56) : QColor(224, 224, 224));
    painter.setFont(font);
    painter.setPen(ink);
    painter.setRenderHint(QPainter::TextAntialiasing);
    table.boxes.resize(table.text.size());
    for (std::size_t r = 0; r < table.text.size(); ++r) {
        int column = 0;
        const int top = origin.y() + int(r) * line;
        for (std::size_t c = 0; c < kinds.size(); ++c) {
            const QString& text = table.text[r][qsizetype(c)];
            const int first = column + (tableColumn(kinds[c]).numeric ? table.widths[c] - int(text.size()) : 0);
            for (qsizetype k = 0; k < text.size(); ++k)
                painter.drawText(QPoint(origin.x() + (first + int(k)) * cell, top + metrics.ascent()),
                                 QString(text[k]));
            table.boxes[r].emplace_back(origin.x() + first * cell, top, int(text.size()) * cell, line);
            column += table.widths[c] + kGap;
        }
    }
    if (cursor) {
        table.cursor = QRect(origin.x(), origin.y() + int(table.text.size()) * line, cell, line);
        painter.fillRect(table.cursor, ink);
    }
    painter.end();

    table.cells = QRect(origin.x(), origin.y(), columnsWide * cell, int(table.text.size()) * line);
    const int margin = std::max(2 * line, 24);
    table.withMargin = table.cells.adjusted(-margin, -margin, margin, margin) & table.image.rect();
    int column = 0;
    for (const int width : table.widths) {
        table.columns.push_back(QRect(origin.x() + (column - 1) * cell, table.cells.top() - 2, (width + 2) * cell,
                                      table.cells.height() + 4));
        column += width + kGap;
    }
    for (std::size_t r = 0; r < table.text.size(); ++r)
        table.rows.push_back(
            QRect(table.cells.left() - cell, origin.y() + int(r) * line, table.cells.width() + 2 * cell, line));
}

// The header and `rows` rows of cells of columns of `kinds`.
std::vector<QStringList> tableText(const std::vector<int>& kinds, int rows, QRandomGenerator& random)
{
    std::vector<QStringList> text(std::size_t(rows) + 1);
    for (const int kind : kinds)
        text[0] << tableColumn(kind).header;
    for (int r = 1; r <= rows; ++r) {
        for (const int kind : kinds)
            text[std::size_t(r)] << tableColumn(kind).cell(random);
    }
    return text;
}

QString groundName(bool lightOnDark)
{
    return lightOnDark ? QStringLiteral("light-on-dark") : QStringLiteral("dark-on-light");
}

} // namespace

TerminalTable terminalTable(const QString& family, int pixels, bool lightOnDark, int variant)
{
    // Kinds of columns (tableColumn), left to right: every layout has a
    // column one character wide, at the table's edge in some.
    static const std::vector<std::vector<int>> layouts = {
        {0, 1, 2, 3, 4}, {5, 6, 1, 7, 2}, {8, 0, 3, 5, 4, 6}, {2, 7, 0, 1}, {6, 3, 8, 5, 0, 1}};
    const std::vector<int>& kinds = layouts[std::size_t(variant) % layouts.size()];
    QRandomGenerator random(quint32(qHash(family)) ^ quint32(pixels * 7919 + variant * 104729 + (lightOnDark ? 1 : 0)));

    TerminalTable table;
    table.name = QStringLiteral("%1 %2px %3 #%4").arg(family).arg(pixels).arg(groundName(lightOnDark)).arg(variant);
    table.text = tableText(kinds, 5, random);
    drawTable(table, kinds, family, pixels, lightOnDark, false);
    return table;
}

TerminalTable screenTable(const QString& family, int pixels, bool lightOnDark, int variant, bool cursor)
{
    // Kinds of columns (tableColumn), left to right: every layout has
    // prices, times or codes.
    static const std::vector<std::vector<int>> layouts = {{0, 9, 11, 12},    {13, 0, 15, 11, 1}, {14, 10, 16, 11},
                                                          {0, 1, 2, 11, 1},  {12, 14, 9, 13},    {16, 0, 10, 11, 15},
                                                          {0, 16, 11, 9, 14}};
    const std::vector<int>& kinds = layouts[std::size_t(variant) % layouts.size()];
    QRandomGenerator random(quint32(qHash(family))
                            ^ quint32(pixels * 6007 + variant * 130363 + (lightOnDark ? 1 : 0) + 0x5eed));

    TerminalTable table;
    table.name = QStringLiteral("%1 %2px %3 screen #%4%5")
                     .arg(family)
                     .arg(pixels)
                     .arg(groundName(lightOnDark))
                     .arg(variant)
                     .arg(cursor ? QStringLiteral(" with cursor") : QString());
    table.text = tableText(kinds, 5 + variant % 3, random);
    drawTable(table, kinds, family, pixels, lightOnDark, cursor);
    return table;
}

namespace {

struct Snippet {
    const char* language;
    std::vector<const char*> lines;
};

const std::vector<Snippet>& snippets()
{
    static const std::vector<Snippet> all = {
        {"Python",
         {"def total(items):", "    result = 0", "    for name, qty, price in items:", "        if qty > 0:",
          "            result += qty * price", "    return result", "", "print(total([(\"Banana\", 12, 0.50)]))"}},
        {"Python",
         {"class Cache:", "    def __init__(self, size=100):", "        self.size = size", "        self.data = {}", "",
          "    def get(self, key, default=None):", "        if key not in self.data:", "            return default",
          "        return self.data[key]"}},
        {"C",
         {"int count_odd(const int *v, int n)", "{", "    int odd = 0;", "    for (int i = 0; i < n; i++) {",
          "        if (i % 2) {", "            odd += v[i] != 0;", "        }", "    }", "    return odd;", "}"}},
        {"C",
         {"static int parse(const char *s)", "{", "    if (s == NULL)", "        return 1;", "    while (*s == ' ')",
          "        s++;", "", "    return s[0] == '0' ? 0 : -1;", "}"}},
        {"shell",
         {"#!/bin/sh", "set -eu", "for f in ./build/*.o; do", "    if [ -s \"$f\" ]; then", "        echo \"ok $f\"",
          "    else", "        rm -f \"$f\"", "    fi", "done", "exit 0"}},
        {"shell",
         {"backup() {", "  src=/dev/sda1", "  dest=/mnt/backup/$(date +%F)", "  mkdir -p \"$dest\" || return 1",
          "  rsync -a --delete \"$src\" \"$dest\"", "}", "", "backup && echo \"done: 0 errors\""}},
        {"JSON",
         {"{", "  \"name\": \"ledger\",", "  \"version\": \"1.0.0\",", "  \"port\": 8080,", "  \"debug\": false,",
          "  \"ratio\": 0.75,", "  \"paths\": [", "    \"./build\",", "    \"/dev/sda1\"", "  ]", "}"}},
        {"JSON",
         {"{", "  \"id\": 1024,", "  \"color\": \"0x7f00ff\",", "  \"created\": \"2022-07-27T09:05:33Z\",",
          "  \"items\": [", "    {\"qty\": 0, \"price\": 0.50},", "    {\"qty\": 12, \"price\": 178.38}", "  ],",
          "  \"total\": null", "}"}},
    };
    return all;
}

// Draws a window with a title bar on a desktop into `image`, with room for
// `columns` characters `cell` pixels wide and `lines` lines `line` pixels
// tall, light on dark or dark on light; gives the top left of its first
// character cell.
QPoint drawTerminalWindow(QImage& image, int columns, int lines, int cell, int line, bool lightOnDark)
{
    constexpr int kTitle = 26;
    const QRect window(24, 20, (columns + 4) * cell + 6, kTitle + (lines + 2) * line + 6);
    image = QImage(window.right() + 25, window.bottom() + 25, QImage::Format_RGB32);
    image.fill(QColor(74, 96, 120));
    QPainter painter(&image);
    painter.fillRect(window, QColor(16, 16, 16));
    painter.fillRect(window.adjusted(1, 1, -1, -1), lightOnDark ? QColor(30, 30, 30) : QColor(Qt::white));
    painter.fillRect(QRect(window.left() + 1, window.top() + 1, window.width() - 2, kTitle),
                     lightOnDark ? QColor(56, 56, 56) : QColor(224, 224, 224));
    return QPoint(window.left() + 3 + 2 * cell, window.top() + kTitle + 3 + line);
}

// Draws `text` one character to a cell of the grid, from `at` (the top
// left of its first cell).
void drawInGrid(QPainter& painter, const QFontMetrics& metrics, QPoint at, int cell, const QString& text)
{
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (text[k] != QLatin1Char(' '))
            painter.drawText(QPoint(at.x() + int(k) * cell, at.y() + metrics.ascent()), QString(text[k]));
    }
}

} // namespace

int codeSnippetCount()
{
    return int(snippets().size());
}

CodeScreen codeScreen(const QString& family, int pixels, bool lightOnDark, int snippet)
{
    const Snippet& chosen = snippets()[std::size_t(snippet) % snippets().size()];
    CodeScreen screen;
    screen.language = QString::fromLatin1(chosen.language);
    screen.name = QStringLiteral("%1 %2px %3 %4 #%5")
                      .arg(family)
                      .arg(pixels)
                      .arg(groundName(lightOnDark), screen.language)
                      .arg(snippet);
    int longest = 0;
    for (const char* text : chosen.lines) {
        screen.lines << QString::fromLatin1(text);
        longest = std::max(longest, int(screen.lines.back().size()));
    }

    QFont font(family);
    font.setPixelSize(pixels);
    font.setStyleHint(QFont::Monospace);
    const QFontMetrics metrics(font);
    const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int line = metrics.ascent() + metrics.descent();
    const QPoint origin = drawTerminalWindow(screen.image, longest, int(screen.lines.size()), cell, line, lightOnDark);
    QPainter painter(&screen.image);
    painter.setFont(font);
    painter.setPen(lightOnDark ? QColor(208, 208, 208) : QColor(Qt::black));
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (qsizetype i = 0; i < screen.lines.size(); ++i)
        drawInGrid(painter, metrics, origin + QPoint(0, int(i) * line), cell, screen.lines[i]);
    screen.area =
        QRect(origin.x() - cell, origin.y() - line / 2, (longest + 2) * cell, int(screen.lines.size()) * line + line);
    return screen;
}

namespace {

struct ItemPool {
    const char* kind;
    std::vector<const char*> items;
    std::vector<const char*> lines; // "%1" stands for the item
};

// Cards pass the Luhn check; phone numbers are valid numbers of their
// countries; keys have the shapes the matcher knows.
const std::vector<ItemPool>& itemPools()
{
    static const std::vector<ItemPool> pools = {
        {"card",
         {"4111111111111111", "5555555555554444", "4242424242424242", "6011111111111117", "5105105105105100",
          "4000056655665556"},
         {"Card: %1", "card_number=%1", "Mastercard %1", "CC %1 exp 09/27"}},
        {"card",
         {"4111 1111 1111 1111", "4012 8888 8888 1881", "5200 8282 8282 8210", "4000 0566 5566 5556",
          "5555 5555 5555 4444", "6011 0009 9013 9424"},
         {"Card: %1", "Visa %1", "Paid with %1", "Number: %1"}},
        {"email",
         {"anna.berg@example.com", "j.doe+invoices@mail.example.org", "ops-team@example.net", "kim_0@example.co.uk",
          "billing@shop.example.com", "l.olsen@example.io"},
         {"Mail: %1", "From: %1", "email=%1", "Contact %1"}},
        {"phone",
         {"+44 20 7946 0958", "+49 30 901820", "+1 650 253 0000", "+33 1 42 68 53 00", "+41 44 668 18 00",
          "+1 212 736 3100"},
         {"Phone: %1", "Tel. %1", "call %1 after 09:00", "Mobile: %1"}},
        {"key",
         {"sk_live_51Hx0aB2c3D4e5F6g7H8", "ghp_0aB1cD2eF3gH4iJ5kL6mN7oP8qR9sT0uV1wX", "AKIAIOSFODNN7EXAMPLE",
          "AIzaSyA0b1C2d3E4f5G6h7I8j9K0l1M2n3O4p5Q", "xoxb-2048-0a1b2c3d4e5f", "sk-proj-0Ab1Cd2Ef3Gh4Ij5Kl6Mn7"},
         {"API_KEY=%1", "token: %1", "export KEY=%1", "key %1"}},
        {"ip",
         {"192.168.1.20", "10.0.0.1", "172.16.254.3", "8.8.8.8", "203.0.113.7", "100.64.10.200"},
         {"inet %1/24", "host %1", "ssh root@%1", "Server: %1 port 8080"}},
    };
    return pools;
}

} // namespace

SensitiveScreen sensitiveScreen(const QString& family, int pixels, bool lightOnDark, bool grid, int variant)
{
    QRandomGenerator random(quint32(qHash(family)) ^ quint32(pixels * 4099 + variant * 92821 + (lightOnDark ? 1 : 0)));
    SensitiveScreen screen;
    screen.name = QStringLiteral("%1 %2px %3 #%4").arg(family).arg(pixels).arg(groundName(lightOnDark)).arg(variant);

    // One of each pool, two more of any, then lines with nothing to hide.
    std::vector<std::size_t> chosen(itemPools().size());
    for (std::size_t p = 0; p < chosen.size(); ++p)
        chosen[p] = p;
    chosen.push_back(std::size_t(random.bounded(int(itemPools().size()))));
    chosen.push_back(std::size_t(random.bounded(int(itemPools().size()))));
    struct Line {
        QString text;
        qsizetype itemAt = -1;
        SensitiveItem item;
    };
    std::vector<Line> lines;
    for (const std::size_t p : chosen) {
        const ItemPool& pool = itemPools()[p];
        // Each item once on a screen.
        QString item = QString::fromLatin1(pick(random, pool.items));
        while (std::any_of(lines.begin(), lines.end(), [&](const Line& taken) { return taken.item.text == item; }))
            item = QString::fromLatin1(pick(random, pool.items));
        const QString pattern = QString::fromLatin1(pick(random, pool.lines));
        Line line;
        line.itemAt = pattern.indexOf(QStringLiteral("%1"));
        line.text = pattern.arg(item);
        line.item = {item, QString::fromLatin1(pool.kind), {}, {}};
        lines.push_back(line);
    }
    static const QStringList plain = {QStringLiteral("$ cat customers.txt"),
                                      QStringLiteral("Order 1024 shipped on 2022-07-27"),
                                      QStringLiteral("Total: 178.38 EUR (paid 11:19)"),
                                      QStringLiteral("Delivery by Friday, room 3.2"),
                                      QStringLiteral("status: ok, 0 errors, 2 warnings"),
                                      QStringLiteral("Last login: Mon 09:05:33 from home")};
    for (int i = 0; i < 3; ++i)
        lines.push_back({plain[(variant + 2 * i) % plain.size()], -1, {}});
    // The order of a shuffle, the same on every run.
    for (std::size_t i = lines.size() - 1; i > 0; --i)
        std::swap(lines[i], lines[std::size_t(random.bounded(int(i) + 1))]);

    QFont font(family);
    font.setPixelSize(pixels);
    if (grid)
        font.setStyleHint(QFont::Monospace);
    const QFontMetrics metrics(font);
    const int cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int lineHeight = grid ? metrics.ascent() + metrics.descent() : metrics.height() + pixels / 2;
    int longest = 0;
    for (const Line& line : lines)
        longest =
            std::max(longest, grid ? int(line.text.size()) : (metrics.horizontalAdvance(line.text) + cell - 1) / cell);
    const QPoint origin = drawTerminalWindow(screen.image, longest, int(lines.size()), cell, lineHeight, lightOnDark);
    QPainter painter(&screen.image);
    painter.setFont(font);
    painter.setPen(lightOnDark ? QColor(208, 208, 208) : QColor(Qt::black));
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        const QPoint at = origin + QPoint(0, int(i) * lineHeight);
        if (grid)
            drawInGrid(painter, metrics, at, cell, line.text);
        else
            painter.drawText(QPoint(at.x(), at.y() + metrics.ascent()), line.text);
        screen.lines << line.text;
        if (line.itemAt < 0)
            continue;
        const int left = grid ? int(line.itemAt) * cell : metrics.horizontalAdvance(line.text.left(line.itemAt));
        const int width = grid ? int(line.item.text.size()) * cell : metrics.horizontalAdvance(line.item.text);
        line.item.box = QRect(at.x() + left, at.y(), width, metrics.ascent() + metrics.descent());
        for (qsizetype k = 0; k < line.item.text.size(); ++k) {
            const qsizetype before = line.itemAt + k;
            line.item.middles.push_back(at.x()
                                        + (grid ? int(before) * cell + cell / 2
                                                : metrics.horizontalAdvance(line.text.left(before))
                                                   + metrics.horizontalAdvance(line.text[before]) / 2));
        }
        screen.items.push_back(line.item);
    }
    return screen;
}

WordScore& WordScore::operator+=(const WordScore& other)
{
    drawn += other.drawn;
    read += other.read;
    found += other.found;
    return *this;
}

namespace {

QHash<QString, int> missingCounts(const QString& text, const QStringList& drawn, WordScore* score)
{
    QHash<QString, int> remaining;
    for (const QString& word : drawn)
        ++remaining[word];
    const QStringList read = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    int found = 0;
    for (const QString& word : read) {
        auto it = remaining.find(word);
        if (it != remaining.end() && *it > 0) {
            --*it;
            ++found;
        }
    }
    if (score)
        *score = {int(drawn.size()), int(read.size()), found};
    return remaining;
}

} // namespace

WordScore scoreWords(const QString& text, const QStringList& drawn)
{
    WordScore score;
    missingCounts(text, drawn, &score);
    return score;
}

QString missedWords(const QString& text, const QStringList& drawn, int limit)
{
    const QHash<QString, int> remaining = missingCounts(text, drawn, nullptr);
    std::vector<std::pair<int, QString>> missed;
    for (auto it = remaining.cbegin(); it != remaining.cend(); ++it) {
        if (it.value() > 0)
            missed.emplace_back(it.value(), it.key());
    }
    std::sort(missed.begin(), missed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QStringList parts;
    for (std::size_t i = 0; i < missed.size() && int(i) < limit; ++i)
        parts << (missed[i].first > 1 ? QStringLiteral("%1 ×%2").arg(missed[i].second).arg(missed[i].first)
                                      : missed[i].second);
    return parts.join(QStringLiteral(", "));
}

} // namespace stillwick::test
