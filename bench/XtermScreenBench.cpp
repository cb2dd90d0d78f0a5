// SPDX-License-Identifier: GPL-3.0-or-later
// How well text is read off real terminal windows, in fonts the drawn
// screens do not use, against the library's own page reader on the same
// pixels. Runs inside scripts/test-session (an X server with a window
// manager): `make bench` does.
//
// Each screen is an xterm (`-fa FAMILY -fs SIZE`, light on dark or dark on
// light) in Anonymous Pro, mononoki, Hermit, Fantasque Sans Mono, Courier
// Prime or FreeMono, at sizes whose character cells are 9 to 20 pixels
// high. A shell prints into it, from its second line: a table (a header and
// five rows, cells two characters apart, numbers to the right of their
// column: names, counts, prices, times, dates, hexadecimal numbers, paths),
// the cursor block waiting at the start of the line under it, then a piece
// of code (Python, C, shell or JSON, indented) and lines that hold
// sensitive items (card numbers whole and in groups of four, e-mail
// addresses, phone numbers, IPv4 addresses, keys). The cell size is the
// window's size over its size in characters, and the screen is grabbed as
// the X server shows it.
//
// The table is read over the areas a user selects: the whole table with a
// margin that takes in part of the title bar, the table tight, every column
// alone, every row alone and the last row with the cursor's line under it.
// Three readers read each area: text capture (recognizeNow with language
// correction), the history's index (recognizeTiled) and the library's page
// reader (bench/TextBenchReaders.h). A cell is found when a word of the text
// read is that cell, each cell once; recall is the share of cells found,
// precision the share of the words read that are cells.
//
// The code is read as the code format copies it (without language
// correction, laid out with its indentation): a line is right when it comes
// back exactly, indentation included. The sensitive lines are checked as
// the sensitive-info check checks a screenshot (RedactionDetector), over
// those lines and over the whole window: an item is found when what the
// check hides covers its ink; what it hides that crosses no item is counted
// apart.
//
// --quick reads two families at two sizes; --families A,B,... reads those
// families instead, at 6 to 14 points (scripts/setup test installs Go Mono,
// Monoid, Agave, League Mono, monofur and IBM 3270 to check a change on
// fonts it was not made on); --misses prints what was not
// read right; --ours leaves the library out; --muted shows the windows in
// a theme of low contrast on tinted grounds in place of black and white;
// --save FOLDER writes each screen and each area read as an image.
#include "TextBenchReaders.h"
#include "platform/vision/VisionRequests.h"
#include "support/DrawnScreens.h"
#include "text/RedactionDetector.h"
#include "text/SensitiveTextMatcher.h"
#include "text/TextFormat.h"
#include "text/TextRecognizer.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRect>
#include <QRegion>
#include <QRegularExpression>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace stillwick;
using test::TerminalTable;
using test::WordScore;

namespace {

enum Reader { capture, indexing, library, readerCount };
const char* const kReaderNames[readerCount] = {"text capture", "history index", "library --psm 6"};

const char* const kAreaKinds[] = {"with margin", "tight", "column", "1-char column", "row", "row over cursor"};

struct Figures {
    std::array<WordScore, readerCount> scores;
};

// --- What the shell prints ---------------------------------------------------------

// One kind of table column: its header, whether it is right-aligned, and a
// cell of it.
struct PrintedColumn {
    const char* name;
    QString header;
    bool numeric;
    std::function<QString(QRandomGenerator&)> cell;
};

template <typename List> QString pickFrom(QRandomGenerator& random, const List& list)
{
    return QString::fromLatin1(list[random.bounded(int(std::size(list)))]);
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

const std::vector<PrintedColumn>& columnKinds()
{
    static const char* const names[] = {"alpha", "rigel", "lima", "banana", "omega", "kilo",  "sierra", "tango",
                                        "vega",  "nginx", "bash", "cron",   "sshd",  "orion", "delta",  "python3"};
    static const char* const paths[] = {"/dev/sda1", "./build", "/var/log",  "~/src",     "/tmp/x0",  "/etc/fstab",
                                        "/opt/app",  "./bin",   "/dev/sdb2", "/home/ann", "/srv/www", "/boot/efi"};
    static const char* const states[] = {"running", "stopped", "idle", "sleeping", "waiting", "done", "failed", "ok"};
    static const std::vector<PrintedColumn> kinds = {
        {"name", QStringLiteral("Name"), false, [](QRandomGenerator& r) { return pickFrom(r, names); }},
        {"digit", QStringLiteral("N"), true, [](QRandomGenerator& r) { return QString::number(r.bounded(10)); }},
        {"count", QStringLiteral("Qty"), true,
         [](QRandomGenerator& r) {
             const int value = r.bounded(4) == 0 ? 0 : int(r.bounded(1, 300)) * (r.bounded(3) == 0 ? 10 : 1);
             return QString::number(value);
         }},
        {"price", QStringLiteral("Cost"), true,
         [](QRandomGenerator& r) {
             return QStringLiteral("%1.%2")
                 .arg(r.bounded(5) == 0 ? 0 : r.bounded(1, 1000))
                 .arg(twoDigits(int(r.bounded(100))));
         }},
        {"time", QStringLiteral("Time"), false,
         [](QRandomGenerator& r) { return twoDigits(int(r.bounded(24))) + u':' + twoDigits(int(r.bounded(60))); }},
        {"clock", QStringLiteral("Started"), false,
         [](QRandomGenerator& r) {
             return twoDigits(int(r.bounded(24))) + u':' + twoDigits(int(r.bounded(60))) + u':'
                 + twoDigits(int(r.bounded(60)));
         }},
        {"hex", QStringLiteral("Addr"), false,
         [](QRandomGenerator& r) { return QStringLiteral("0x%1").arg(r.bounded(16, 4096), 0, 16); }},
        {"date", QStringLiteral("Date"), false,
         [](QRandomGenerator& r) {
             return QStringLiteral("%1-%2-%3")
                 .arg(r.bounded(2019, 2027))
                 .arg(twoDigits(int(r.bounded(1, 13))), twoDigits(int(r.bounded(1, 29))));
         }},
        {"path", QStringLiteral("Path"), false, [](QRandomGenerator& r) { return pickFrom(r, paths); }},
        {"percent", QStringLiteral("Use%"), true,
         [](QRandomGenerator& r) { return QStringLiteral("%1%").arg(r.bounded(101)); }},
        {"state", QStringLiteral("State"), false, [](QRandomGenerator& r) { return pickFrom(r, states); }},
        {"flag", QStringLiteral("S"), false,
         [](QRandomGenerator& r) { return QString(QLatin1Char("RSDZTI"[r.bounded(6)])); }},
    };
    return kinds;
}

// Columns of each table, left to right (indices into columnKinds()).
const std::vector<std::vector<int>>& tableLayouts()
{
    static const std::vector<std::vector<int>> layouts = {{0, 1, 2, 3, 10}, {4, 0, 3, 8, 1}, {7, 5, 6, 2, 11},
                                                          {8, 9, 2, 4, 0},  {0, 3, 5, 7, 1}, {6, 10, 3, 4, 9}};
    return layouts;
}

const std::vector<QStringList>& codeSnippets()
{
    static const std::vector<QStringList> snippets = {
        {QStringLiteral("def total(items, rate=0.20):"), QStringLiteral("    result = 0"),
         QStringLiteral("    for name, qty, price in items:"), QStringLiteral("        if qty > 0:"),
         QStringLiteral("            result += qty * price"),
         QStringLiteral("    return round(result * (1 + rate), 2)")},
        {QStringLiteral("int count_even(const int *v, size_t n)"), QStringLiteral("{"),
         QStringLiteral("    int total = 0;"), QStringLiteral("    for (size_t i = 0; i < n; ++i) {"),
         QStringLiteral("        if (v[i] % 2 == 0) {"), QStringLiteral("            total += 1;"),
         QStringLiteral("        }"), QStringLiteral("    }"), QStringLiteral("    return total;"),
         QStringLiteral("}")},
        {QStringLiteral("for f in ./build/*.log; do"), QStringLiteral("    if grep -q \"error\" \"$f\"; then"),
         QStringLiteral("        echo \"failed: $f\""), QStringLiteral("        exit 1"), QStringLiteral("    fi"),
         QStringLiteral("done")},
        {QStringLiteral("{"), QStringLiteral("  \"name\": \"stillwick\","), QStringLiteral("  \"version\": \"1.0.3\","),
         QStringLiteral("  \"ports\": [8080, 9000],"), QStringLiteral("  \"limits\": {"),
         QStringLiteral("    \"cpu\": 0.5,"), QStringLiteral("    \"memory\": \"512M\""), QStringLiteral("  }"),
         QStringLiteral("}")},
    };
    return snippets;
}

// A line holding one sensitive item.
struct SensitiveLine {
    const char* kind; // for the table
    QString before;
    QString item;
    QString after;
};

const std::vector<SensitiveLine>& sensitiveLines()
{
    static const std::vector<SensitiveLine> lines = {
        {"card, grouped", QStringLiteral("Card: "), QStringLiteral("4111 1111 1111 1111"), QString()},
        {"card, grouped", QStringLiteral("Visa "), QStringLiteral("4012 8888 8888 1881"), QString()},
        {"card, whole", QStringLiteral("paid with "), QStringLiteral("5555555555554444"), QStringLiteral(" today")},
        {"e-mail", QStringLiteral("mail "), QStringLiteral("anna.berg@example.com"), QString()},
        {"phone", QStringLiteral("call "), QStringLiteral("+44 20 7946 0958"), QStringLiteral(" after 10")},
        {"IPv4", QStringLiteral("server "), QStringLiteral("192.168.10.254"), QStringLiteral(" is up")},
        {"key", QStringLiteral("export TOKEN="), QStringLiteral("ghp_4kTz9QmW2xR7vLpN3sY8bD1fH6jC0aEuGiKo"), QString()},
        {"card, whole", QStringLiteral("amex "), QStringLiteral("378282246310005"), QString()},
        {"e-mail", QStringLiteral("From: "), QStringLiteral("ops-team@stillwick.org"), QString()},
        {"card, grouped", QStringLiteral("card on file "), QStringLiteral("5105 1051 0510 5100"), QString()},
        {"IPv4", QStringLiteral("gateway "), QStringLiteral("10.0.4.1"), QStringLiteral(" via eth0")},
        {"key", QStringLiteral("aws_key "), QStringLiteral("AKIAIOSFODNN7EXAMPLE"), QString()},
        {"phone", QStringLiteral("tel. "), QStringLiteral("+1 415-555-2671"), QString()},
    };
    return lines;
}

constexpr int kSensitivePerScreen = 6;
constexpr int kTerminalColumns = 80;
constexpr int kTableRows = 5;
// xterm's text starts this many pixels inside its window.
constexpr int kInnerBorder = 2;

// What one screen shows and where, in lines and columns of the terminal.
struct ScreenText {
    QStringList lines; // as printed, from the terminal's first line
    int tableTop = 1;
    int cursorLine = 0;
    int codeTop = 0;
    QStringList code;
    int sensitiveTop = 0;
    std::vector<const SensitiveLine*> sensitive;
    std::vector<int> tableKinds;
    std::vector<int> columnStarts; // each table column's first character
    TerminalTable table; // the text, widths; boxes once the grid is known
};

ScreenText screenText(int number)
{
    ScreenText screen;
    // Both grounds of a size show the same kinds of columns and code.
    screen.tableKinds = tableLayouts()[std::size_t(number / 2) % tableLayouts().size()];
    QRandomGenerator random(quint32(20260727 + number * 7919));
    TerminalTable& table = screen.table;
    table.text.resize(kTableRows + 1);
    for (const int kind : screen.tableKinds)
        table.text[0] << columnKinds()[std::size_t(kind)].header;
    for (int r = 1; r <= kTableRows; ++r) {
        for (const int kind : screen.tableKinds)
            table.text[std::size_t(r)] << columnKinds()[std::size_t(kind)].cell(random);
    }
    int start = 0;
    for (std::size_t c = 0; c < screen.tableKinds.size(); ++c) {
        int width = 0;
        for (const QStringList& row : table.text)
            width = std::max(width, int(row[qsizetype(c)].size()));
        table.widths.push_back(width);
        screen.columnStarts.push_back(start);
        start += width + 2;
    }

    screen.lines << QString();
    for (const QStringList& row : table.text) {
        QString line;
        for (std::size_t c = 0; c < screen.tableKinds.size(); ++c) {
            const QString& cell = row[qsizetype(c)];
            const int first = screen.columnStarts[c]
                + (columnKinds()[std::size_t(screen.tableKinds[c])].numeric ? table.widths[c] - int(cell.size()) : 0);
            line = line.leftJustified(first, u' ') + cell;
        }
        screen.lines << line;
    }
    screen.cursorLine = int(screen.lines.size());
    // The cursor's line, then room for the margin of the table's area.
    screen.lines << QString() << QString() << QString();
    screen.codeTop = int(screen.lines.size());
    screen.code = codeSnippets()[std::size_t(number / 2) % codeSnippets().size()];
    screen.lines << screen.code << QString();
    screen.sensitiveTop = int(screen.lines.size());
    for (int i = 0; i < kSensitivePerScreen; ++i) {
        const SensitiveLine& line =
            sensitiveLines()[std::size_t(number * kSensitivePerScreen + i) % sensitiveLines().size()];
        screen.sensitive.push_back(&line);
        screen.lines << line.before + line.item + line.after;
    }
    return screen;
}

// --- The terminal ------------------------------------------------------------------

QByteArray runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
    }
    return process.readAllStandardOutput();
}

struct Screen {
    QString family;
    double points = 0;
    bool lightOnDark = true;
    int number = 0;
    bool muted = false; // a theme of low contrast and tinted grounds
};

// The window's ground and text colours: black and white, or a muted theme
// (grey-blue text on a dark teal ground, grey text on cream).
QColor groundColor(const Screen& screen)
{
    if (screen.muted)
        return screen.lightOnDark ? QColor(0x00, 0x2b, 0x36) : QColor(0xfd, 0xf6, 0xe3);
    return screen.lightOnDark ? QColor(Qt::black) : QColor(Qt::white);
}

QColor textColor(const Screen& screen)
{
    if (screen.muted)
        return screen.lightOnDark ? QColor(0x83, 0x94, 0x96) : QColor(0x65, 0x7b, 0x83);
    return screen.lightOnDark ? QColor(0xcc, 0xcc, 0xcc) : QColor(Qt::black);
}

// A running xterm showing a screen's text, the cursor at the start of the
// line under the table.
class Terminal {
public:
    Terminal(const Screen& screen, const ScreenText& text) : m_lines(int(text.lines.size()) + 1)
    {
        const QString title = QStringLiteral("stillwick-xterm-screen-%1").arg(screen.number);
        QString printed = text.lines.join(u'\n');
        printed += QStringLiteral("\033[%1;1H").arg(text.cursorLine + 1);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("STILLWICK_SCREEN"), printed);
        m_process.setProcessEnvironment(environment);
        // Every other screen a little elsewhere, so that the last window's
        // text is never taken for this one's.
        const QPoint at = screen.number % 2 ? QPoint(180, 90) : QPoint(240, 130);
        m_process.start(QStringLiteral("xterm"),
                        {QStringLiteral("-T"), title, QStringLiteral("-fa"), screen.family, QStringLiteral("-fs"),
                         QString::number(screen.points), QStringLiteral("-bg"), groundColor(screen).name(),
                         QStringLiteral("-fg"), textColor(screen).name(), QStringLiteral("-geometry"),
                         QStringLiteral("%1x%2+%3+%4").arg(kTerminalColumns).arg(m_lines).arg(at.x()).arg(at.y()),
                         QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("printf '%s' \"$STILLWICK_SCREEN\"; exec sleep 600")});
        const QByteArray found =
            runProgram(QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--limit"),
                        QStringLiteral("1"), QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
        m_window = found.trimmed();
    }

    ~Terminal()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The window in root coordinates once it is on the screen.
    std::optional<QRect> place()
    {
        if (m_window.isEmpty())
            return std::nullopt;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            const QString info = QString::fromUtf8(
                runProgram(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::fromLatin1(m_window)}));
            const auto field = [&](const char* name) {
                const QRegularExpression pattern(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)));
                const QRegularExpressionMatch match = pattern.match(info);
                return match.hasMatch() ? match.captured(1).toInt() : -1;
            };
            if (info.contains(QLatin1String("IsViewable")) && field("Width") > 100)
                return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                             field("Height"));
            QThread::msleep(20);
        }
        return std::nullopt;
    }

    void focus()
    {
        runProgram(QStringLiteral("xdotool"),
                   {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(m_window)});
    }

    int lines() const { return m_lines; }

private:
    QProcess m_process;
    QByteArray m_window;
    int m_lines;
};

// A screen's terminal once it shows the screen's text: its window, its
// character grid and the screen grabbed.
struct Shown {
    std::unique_ptr<Terminal> terminal;
    QRect window;
    QPoint origin; // the grid's first cell
    int cell = 0;
    int line = 0;
    QImage grabbed;

    QRect box(int row, int column, int characters) const
    {
        return QRect(origin.x() + column * cell, origin.y() + row * line, characters * cell, line);
    }
};

// Whether a cell of the grabbed screen holds ink: a pixel far from the
// terminal's ground.
bool inked(const QImage& screen, const QRect& box, QRgb ground)
{
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (std::abs(qGray(screen.pixel(x, y)) - qGray(ground)) > 48)
                return true;
        }
    }
    return false;
}

// Starts the screen's terminal and waits until it shows the whole text: the
// first and last character of every line inked and the cursor a solid block
// (the window has the focus). Nothing, and why, when it does not.
std::optional<Shown> show(const Screen& screen, const ScreenText& text, QString& why)
{
    Shown shown;
    shown.terminal = std::make_unique<Terminal>(screen, text);
    const std::optional<QRect> window = shown.terminal->place();
    if (!window) {
        why = QStringLiteral("its window never showed");
        return std::nullopt;
    }
    shown.window = *window;
    const int lines = shown.terminal->lines();
    shown.cell = (window->width() - 2 * kInnerBorder) / kTerminalColumns;
    shown.line = (window->height() - 2 * kInnerBorder) / lines;
    if ((window->width() - 2 * kInnerBorder) % kTerminalColumns != 0
        || (window->height() - 2 * kInnerBorder) % lines != 0) {
        why = QStringLiteral("the window is %1x%2, not a whole grid").arg(window->width()).arg(window->height());
        return std::nullopt;
    }
    shown.origin = window->topLeft() + QPoint(kInnerBorder, kInnerBorder);

    const QRgb ground = groundColor(screen).rgb();
    const auto isShown = [&](const QImage& image) {
        for (qsizetype row = 0; row < text.lines.size(); ++row) {
            const QString& printed = text.lines[row];
            if (printed.isEmpty())
                continue;
            const int leading = int(printed.indexOf(printed.trimmed()));
            if (!inked(image, shown.box(int(row), leading, 1), ground)
                || !inked(image, shown.box(int(row), int(printed.size()) - 1, 1), ground))
                return false;
        }
        const QRect cursor = shown.box(text.cursorLine, 0, 1);
        return std::abs(qGray(image.pixel(cursor.center())) - qGray(ground)) > 96;
    };
    QElapsedTimer waiting;
    waiting.start();
    bool focused = false;
    while (waiting.elapsed() < 15000) {
        shown.grabbed = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (isShown(shown.grabbed))
            return shown;
        if (!focused && waiting.elapsed() > 1000) {
            shown.terminal->focus();
            focused = true;
        }
        QThread::msleep(20);
    }
    why = QStringLiteral("it never showed its text with a solid cursor");
    return std::nullopt;
}

// --- Scores ------------------------------------------------------------------------

// Lines of the code format against the code printed: exact (indentation
// included), or right but for the indentation. Trailing blanks and blank
// lines do not count.
struct CodeScore {
    int lines = 0;
    int exact = 0;
    int indentationOnly = 0;
    int snippets = 0;
    int snippetsExact = 0;
    WordScore words;
    CodeScore& operator+=(const CodeScore& other)
    {
        lines += other.lines;
        exact += other.exact;
        indentationOnly += other.indentationOnly;
        snippets += other.snippets;
        snippetsExact += other.snippetsExact;
        words += other.words;
        return *this;
    }
};

QString withoutTrailingBlanks(QString line)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

CodeScore scoreCode(const QString& read, const QStringList& code)
{
    QStringList got;
    for (const QString& line : read.split(u'\n')) {
        if (!line.trimmed().isEmpty())
            got << withoutTrailingBlanks(line);
    }
    CodeScore score;
    score.lines = int(code.size());
    score.snippets = 1;
    score.snippetsExact = got == code ? 1 : 0;
    std::vector<bool> used(std::size_t(got.size()), false);
    for (const QString& line : code) {
        bool exact = false;
        for (qsizetype i = 0; i < got.size() && !exact; ++i) {
            if (!used[std::size_t(i)] && got[i] == line)
                used[std::size_t(i)] = exact = true;
        }
        if (exact) {
            ++score.exact;
            continue;
        }
        for (qsizetype i = 0; i < got.size(); ++i) {
            if (!used[std::size_t(i)] && got[i].trimmed() == line.trimmed()) {
                used[std::size_t(i)] = true;
                ++score.indentationOnly;
                break;
            }
        }
    }
    score.words = test::scoreWords(read, code.join(u' ').split(u' ', Qt::SkipEmptyParts));
    return score;
}

// Sensitive items: there, found by the check over the lines and over the
// window, read right by text capture, and found of those read right.
struct SensitiveScore {
    int items = 0;
    int foundInLines = 0;
    int foundInWindow = 0;
    int readRight = 0;
    int foundOfReadRight = 0;
    int matchedInReading = 0; // what the matcher finds in text capture's reading
    SensitiveScore& operator+=(const SensitiveScore& other)
    {
        items += other.items;
        foundInLines += other.foundInLines;
        foundInWindow += other.foundInWindow;
        readRight += other.readRight;
        foundOfReadRight += other.foundOfReadRight;
        matchedInReading += other.matchedInReading;
        return *this;
    }
};

// Whether the check's rectangles (in the area's pixels) hide the item in
// `box`: its ink, the pixels of the box far from the terminal's ground, all
// but a faint fringe. The cell's empty rows above and below the glyphs need
// no hiding: a line's spacing differs from family to family.
bool covered(const std::vector<RedactionDetector::Detection>& detections, const QImage& area, const QRect& box,
             QRgb ground)
{
    QRegion hidden;
    for (const RedactionDetector::Detection& detection : detections)
        hidden += detection.rect;
    qint64 ink = 0;
    qint64 inkHidden = 0;
    const QRect inside = box & area.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (std::abs(qGray(area.pixel(x, y)) - qGray(ground)) <= 48)
                continue;
            ++ink;
            inkHidden += hidden.contains(QPoint(x, y)) ? 1 : 0;
        }
    }
    return ink > 0 && inkHidden >= ink * 98 / 100;
}

// --- Output ------------------------------------------------------------------------

void printHeader(const char* what)
{
    std::printf("%-22s", what);
    for (const char* reader : kReaderNames)
        std::printf(" | %-26s", reader);
    std::printf("\n%-22s", "");
    for (int reader = 0; reader < readerCount; ++reader)
        std::printf(" | %-8s %-8s %-8s", "recall", "precis.", "cells");
    std::printf("\n");
}

void printFigures(const QString& name, const Figures& figures, bool recallAlone = false)
{
    std::printf("%-22s", qPrintable(name));
    for (const WordScore& score : figures.scores) {
        if (recallAlone)
            std::printf(" | %6.1f%%  %7s  %-8d", 100 * score.recall(), "", score.drawn);
        else
            std::printf(" | %6.1f%%  %6.1f%%  %-8d", 100 * score.recall(), 100 * score.precision(), score.drawn);
    }
    std::printf("\n");
}

double percent(int part, int whole)
{
    return whole == 0 ? 0.0 : 100.0 * part / whole;
}

void printCode(const QString& name, const CodeScore& score)
{
    std::printf("%-20s %4d of %4d lines exact (%5.1f%%), %3d more right but for indentation;"
                " %3d of %3d pieces exact; words %5.1f%% recall %5.1f%% precision\n",
                qPrintable(name), score.exact, score.lines, percent(score.exact, score.lines), score.indentationOnly,
                score.snippetsExact, score.snippets, 100 * score.words.recall(), 100 * score.words.precision());
}

void printSensitive(const QString& name, const SensitiveScore& score)
{
    std::printf("%-20s %4d items | found: lines %4d (%5.1f%%) window %4d (%5.1f%%) | text capture reads %4d right,"
                " found of those %4d | matcher on text capture %4d\n",
                qPrintable(name), score.items, score.foundInLines, percent(score.foundInLines, score.items),
                score.foundInWindow, percent(score.foundInWindow, score.items), score.readRight, score.foundOfReadRight,
                score.matchedInReading);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "XtermScreenBench reads real xterm windows: run it in scripts/test-session\n");
        return 1;
    }
    const QStringList arguments = app.arguments();
    const bool quick = arguments.contains(QStringLiteral("--quick"));
    const bool misses = arguments.contains(QStringLiteral("--misses"));
    const bool oursAlone = arguments.contains(QStringLiteral("--ours"));
    const bool muted = arguments.contains(QStringLiteral("--muted"));
    const qsizetype saveAt = arguments.indexOf(QStringLiteral("--save"));
    const QString saveTo = saveAt >= 0 && saveAt + 1 < arguments.size() ? arguments[saveAt + 1] : QString();
    if (!saveTo.isEmpty())
        QDir().mkpath(saveTo);

    // Point sizes per family whose character cells are about 9, 11, 13, 15,
    // 18 and 20 pixels high at the session's 100 dots per inch.
    const std::vector<std::pair<QString, std::vector<double>>> allFamilies = {
        {QStringLiteral("Anonymous Pro"), {6, 7, 8.5, 10, 12, 14}},
        {QStringLiteral("mononoki"), {5, 6, 7, 8.5, 10, 11}},
        {QStringLiteral("Hermit"), {6, 7, 8.5, 10, 12, 14}},
        {QStringLiteral("Fantasque Sans Mono"), {6, 7, 8.5, 10, 12, 14}},
        {QStringLiteral("Courier Prime"), {5, 6, 7, 8, 9, 10.5}},
        {QStringLiteral("FreeMono"), {6, 7, 9, 10, 12, 14}},
    };
    std::vector<std::pair<QString, std::vector<double>>> families;
    const qsizetype familiesAt = arguments.indexOf(QStringLiteral("--families"));
    if (familiesAt >= 0 && familiesAt + 1 < arguments.size()) {
        for (const QString& family : arguments[familiesAt + 1].split(u',', Qt::SkipEmptyParts))
            families.push_back({family.trimmed(), {6, 7, 8.5, 10, 12, 14}});
    } else if (quick)
        families = {{allFamilies[0].first, {7, 12}}, {allFamilies[5].first, {6, 10}}};
    else
        families = allFamilies;
    // A family fontconfig does not know would be shown in another one.
    for (const auto& [family, sizes] : families) {
        const QString matched = QString::fromUtf8(
            runProgram(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{family}"), family}));
        if (!matched.split(u',').contains(family)) {
            std::fprintf(stderr, "%s is not installed (scripts/setup test installs it); fontconfig gives %s\n",
                         qPrintable(family), qPrintable(matched));
            return 1;
        }
    }

    std::vector<Screen> screens;
    for (const auto& [family, sizes] : families) {
        for (const double points : sizes) {
            for (const bool dark : {true, false})
                screens.push_back({family, points, dark, int(screens.size()), muted});
        }
    }

    bench::LibraryReader libraryReader;
    const SensitiveTextMatcher::CustomPatternSet noPatterns;
    // Engines and the line network start before the clock does.
    {
        QImage warm(400, 60, QImage::Format_RGB32);
        warm.fill(Qt::white);
        QPainter painter(&warm);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.drawText(QPoint(10, 30), QStringLiteral("Card: 4111 1111 1111 1111  0.50"));
        painter.end();
        TextRecognizer::recognizeNow(warm, true);
        TextRecognizer::recognizeNow(warm, false);
        QCoro::waitFor(TextRecognizer::recognizeTiled(warm));
        RedactionDetector::detectInTiles(warm, noPatterns);
        libraryReader.read(warm);
    }

    std::map<int, Figures> bySize;
    std::map<QString, Figures> byKind;
    std::map<QString, Figures> byColumn;
    std::map<QString, Figures> byFamily;
    std::map<std::pair<int, QString>, Figures> bySizeAndKind;
    std::array<int, readerCount> belowLibrary{};
    Figures overall;
    Figures zeroCells;
    Figures otherCells;
    Figures codeWords;
    CodeScore codeOverall;
    std::map<QString, CodeScore> codeByFamily;
    SensitiveScore sensitiveOverall;
    std::map<QString, SensitiveScore> sensitiveByKind;
    std::map<QString, SensitiveScore> sensitiveByFamily;
    std::array<double, readerCount> seconds{};
    double codeSeconds = 0;
    double checkSeconds = 0;
    // What the check hid that is no item: rectangles over the lines and over
    // the window that cross no item's cells.
    int otherHiddenInLines = 0;
    int otherHiddenInWindow = 0;
    int areas = 0;
    int shown = 0;
    std::map<QString, std::vector<int>> cellHeights;
    QElapsedTimer wholeRun;
    wholeRun.start();

    const auto readArea = [&](const QImage& area, std::array<QString, readerCount>& texts) {
        QElapsedTimer timer;
        timer.start();
        texts[capture] = TextRecognizer::recognizeNow(area, true).text;
        seconds[capture] += double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        texts[indexing] = QCoro::waitFor(TextRecognizer::recognizeTiled(area));
        seconds[indexing] += double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        if (!oursAlone)
            texts[library] = libraryReader.read(area);
        seconds[library] += double(timer.nsecsElapsed()) / 1e9;
    };

    for (const Screen& screen : screens) {
        ScreenText text = screenText(screen.number);
        std::optional<Shown> shownScreen;
        for (int attempt = 1; attempt <= 3 && !shownScreen; ++attempt) {
            QString why;
            shownScreen = show(screen, text, why);
            if (!shownScreen)
                std::fprintf(stderr, "xterm in %s %g pt (attempt %d): %s\n", qPrintable(screen.family), screen.points,
                             attempt, qPrintable(why));
        }
        if (!shownScreen)
            continue;
        const QRect window = shownScreen->window;
        const QPoint origin = shownScreen->origin;
        const int cell = shownScreen->cell;
        const int line = shownScreen->line;
        const QImage& grabbed = shownScreen->grabbed;
        const auto box = [&](int row, int column, int characters) { return shownScreen->box(row, column, characters); };
        ++shown;
        cellHeights[screen.family].push_back(line);
        const QString screenName =
            QStringLiteral("%1 %2pt (%3x%4 px) %5")
                .arg(screen.family)
                .arg(screen.points)
                .arg(cell)
                .arg(line)
                .arg(screen.lightOnDark ? QStringLiteral("light-on-dark") : QStringLiteral("dark-on-light"));
        if (!saveTo.isEmpty())
            grabbed.copy(window.adjusted(-60, -60, 60, 60))
                .save(QStringLiteral("%1/screen-%2.png").arg(saveTo).arg(screen.number));

        // The table's cells on the grid.
        TerminalTable& table = text.table;
        table.name = screenName;
        table.boxes.assign(table.text.size(), {});
        for (std::size_t r = 0; r < table.text.size(); ++r) {
            for (std::size_t c = 0; c < text.tableKinds.size(); ++c) {
                const QString& cellText = table.text[r][qsizetype(c)];
                const bool numeric = columnKinds()[std::size_t(text.tableKinds[c])].numeric;
                const int first = text.columnStarts[c] + (numeric ? table.widths[c] - int(cellText.size()) : 0);
                table.boxes[r].push_back(box(text.tableTop + int(r), first, int(cellText.size())));
            }
        }
        const int columnsWide = text.columnStarts.back() + table.widths.back();
        table.cells =
            QRect(origin.x(), origin.y() + text.tableTop * line, columnsWide * cell, int(table.text.size()) * line);
        const int margin = std::max(2 * line, 24);
        table.withMargin = table.cells.adjusted(-margin, -margin, margin, margin) & grabbed.rect();
        for (std::size_t c = 0; c < table.widths.size(); ++c)
            table.columns.push_back(QRect(origin.x() + (text.columnStarts[c] - 1) * cell, table.cells.top() - 2,
                                          (table.widths[c] + 2) * cell, table.cells.height() + 4));
        for (std::size_t r = 0; r < table.text.size(); ++r)
            table.rows.push_back(QRect(table.cells.left() - cell, table.cells.top() + int(r) * line,
                                       table.cells.width() + 2 * cell, line));

        struct Area {
            QString kind;
            QRect rect;
            QString column; // the column's kind, for a column alone
        };
        std::vector<Area> cuts = {{QLatin1String(kAreaKinds[0]), table.withMargin, {}},
                                  {QLatin1String(kAreaKinds[1]), table.cells, {}}};
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            cuts.push_back({QLatin1String(kAreaKinds[table.widths[c] == 1 ? 3 : 2]), table.columns[c],
                            QLatin1String(columnKinds()[std::size_t(text.tableKinds[c])].name)});
        for (const QRect& row : table.rows)
            cuts.push_back({QLatin1String(kAreaKinds[4]), row, {}});
        cuts.push_back({QLatin1String(kAreaKinds[5]), table.rows.back().adjusted(0, 0, 0, line), {}});

        for (const Area& cut : cuts) {
            const QImage area = grabbed.copy(cut.rect);
            const QStringList cells = table.cellsIn(cut.rect);
            QStringList withZero;
            QStringList without;
            for (const QString& cellText : cells)
                (cellText.contains(u'0') ? withZero : without) << cellText;
            ++areas;
            if (!saveTo.isEmpty())
                area.save(QStringLiteral("%1/%2-%3.png").arg(saveTo).arg(areas).arg(cut.kind).replace(u' ', u'_'));
            std::array<QString, readerCount> texts;
            readArea(area, texts);
            for (std::size_t reader = 0; reader < readerCount; ++reader) {
                const WordScore score = test::scoreWords(texts[reader], cells);
                bySize[line].scores[reader] += score;
                bySizeAndKind[{line, cut.kind}].scores[reader] += score;
                byKind[cut.kind].scores[reader] += score;
                if (cut.kind == QLatin1String(kAreaKinds[3]))
                    byKind[QLatin1String(kAreaKinds[2])].scores[reader] += score;
                if (!cut.column.isEmpty())
                    byColumn[cut.column].scores[reader] += score;
                byFamily[screen.family].scores[reader] += score;
                overall.scores[reader] += score;
                zeroCells.scores[reader] += test::scoreWords(texts[reader], withZero);
                otherCells.scores[reader] += test::scoreWords(texts[reader], without);
                if (!oursAlone && score.found < test::scoreWords(texts[library], cells).found)
                    ++belowLibrary[reader];
                if (misses && (score.found != score.drawn || score.read != score.drawn))
                    std::printf("MISS %-16s %-52s %5d %-15s: %s\n    read: %s\n", kReaderNames[reader],
                                qPrintable(screenName), areas, qPrintable(cut.kind), qPrintable(cells.join(u' ')),
                                qPrintable(texts[reader].simplified()));
            }
        }

        // The code, as a user selects it: a character cell either side.
        {
            int longest = 0;
            for (const QString& code : text.code)
                longest = std::max(longest, int(code.size()));
            const QRect rect = QRect(origin.x() - cell, origin.y() + text.codeTop * line - 3, (longest + 2) * cell,
                                     int(text.code.size()) * line + 6);
            const QImage area = grabbed.copy(rect);
            if (!saveTo.isEmpty())
                area.save(QStringLiteral("%1/screen-%2-code.png").arg(saveTo).arg(screen.number));
            QElapsedTimer timer;
            timer.start();
            const QString read = TextFormats::codeText(TextRecognizer::recognizeNow(area, false).pieces);
            codeSeconds += double(timer.nsecsElapsed()) / 1e9;
            const CodeScore score = scoreCode(read, text.code);
            codeOverall += score;
            codeByFamily[screen.family] += score;
            if (misses && score.snippetsExact == 0)
                std::printf("MISS code format     %-52s\n    drawn:\n%s\n    read:\n%s\n", qPrintable(screenName),
                            qPrintable(text.code.join(u'\n')), qPrintable(read));
            std::array<QString, readerCount> texts;
            readArea(area, texts);
            const QStringList words = text.code.join(u' ').split(u' ', Qt::SkipEmptyParts);
            for (std::size_t reader = 0; reader < readerCount; ++reader)
                codeWords.scores[reader] += test::scoreWords(texts[reader], words);
        }

        // The sensitive lines, as a user selects them, and the whole window
        // with its frame.
        {
            int longest = 0;
            for (const SensitiveLine* item : text.sensitive)
                longest = std::max(longest, int((item->before + item->item + item->after).size()));
            const QRect linesRect = QRect(origin.x() - cell, origin.y() + text.sensitiveTop * line - 3,
                                          (longest + 2) * cell, int(text.sensitive.size()) * line + 6);
            const QRect windowRect = window.adjusted(-1, -24, 1, 1) & grabbed.rect();
            const QRgb ground = groundColor(screen).rgb();
            const QImage linesArea = grabbed.copy(linesRect);
            const QImage windowArea = grabbed.copy(windowRect);
            if (!saveTo.isEmpty()) {
                linesArea.save(QStringLiteral("%1/screen-%2-sensitive.png").arg(saveTo).arg(screen.number));
                windowArea.save(QStringLiteral("%1/screen-%2-window.png").arg(saveTo).arg(screen.number));
            }
            QElapsedTimer timer;
            timer.start();
            const std::vector<RedactionDetector::Detection> inLines =
                RedactionDetector::detectInTiles(linesArea, noPatterns);
            const std::vector<RedactionDetector::Detection> inWindow =
                RedactionDetector::detectInTiles(windowArea, noPatterns);
            checkSeconds += double(timer.nsecsElapsed()) / 1e9;
            const auto besidesTheItems = [&](const std::vector<RedactionDetector::Detection>& detections,
                                             const QRect& area) {
                QStringList texts;
                for (const RedactionDetector::Detection& detection : detections) {
                    bool onAnItem = false;
                    for (std::size_t i = 0; i < text.sensitive.size(); ++i) {
                        const SensitiveLine& item = *text.sensitive[i];
                        const QRect itemBox =
                            box(text.sensitiveTop + int(i), int(item.before.size()), int(item.item.size()));
                        onAnItem = onAnItem || detection.rect.intersects(itemBox.translated(-area.topLeft()));
                    }
                    if (!onAnItem)
                        texts << detection.text;
                }
                return texts;
            };
            const QStringList otherInLines = besidesTheItems(inLines, linesRect);
            const QStringList otherInWindow = besidesTheItems(inWindow, windowRect);
            otherHiddenInLines += int(otherInLines.size());
            otherHiddenInWindow += int(otherInWindow.size());
            if (misses && !(otherInLines.isEmpty() && otherInWindow.isEmpty()))
                std::printf("HIDDEN besides the items %-52s lines: %s; window: %s\n", qPrintable(screenName),
                            qPrintable(otherInLines.join(QStringLiteral(" | "))),
                            qPrintable(otherInWindow.join(QStringLiteral(" | "))));
            const QString read = TextRecognizer::recognizeNow(linesArea, true).text;
            QStringList readLines;
            for (const QString& readLine : read.split(u'\n'))
                readLines << readLine.simplified();
            for (std::size_t i = 0; i < text.sensitive.size(); ++i) {
                const SensitiveLine& item = *text.sensitive[i];
                const QRect itemBox = box(text.sensitiveTop + int(i), int(item.before.size()), int(item.item.size()));
                SensitiveScore score;
                score.items = 1;
                score.foundInLines =
                    covered(inLines, linesArea, itemBox.translated(-linesRect.topLeft()), ground) ? 1 : 0;
                score.foundInWindow =
                    covered(inWindow, windowArea, itemBox.translated(-windowRect.topLeft()), ground) ? 1 : 0;
                bool readRight = false;
                bool matched = false;
                for (const QString& readLine : readLines) {
                    if (!readLine.contains(item.item))
                        continue;
                    readRight = true;
                    for (const SensitiveTextMatcher::Match& match : SensitiveTextMatcher::matches(readLine, noPatterns))
                        matched = matched || readLine.mid(match.start, match.end - match.start) == item.item;
                }
                score.readRight = readRight ? 1 : 0;
                score.foundOfReadRight = readRight && score.foundInLines ? 1 : 0;
                score.matchedInReading = matched ? 1 : 0;
                sensitiveOverall += score;
                sensitiveByKind[QLatin1String(item.kind)] += score;
                sensitiveByFamily[screen.family] += score;
                if (misses && (!score.foundInLines || !score.foundInWindow || !readRight)) {
                    QStringList hidden;
                    for (const RedactionDetector::Detection& detection : inLines)
                        hidden << detection.text;
                    std::printf("MISS sensitive       %-52s %-13s %s: lines %s, window %s, text capture %s\n"
                                "    hidden in the lines: %s\n",
                                qPrintable(screenName), item.kind, qPrintable(item.item),
                                score.foundInLines ? "found" : "MISSED", score.foundInWindow ? "found" : "MISSED",
                                readRight ? "right" : "WRONG", qPrintable(hidden.join(QStringLiteral(" | "))));
                    if (!readRight)
                        std::printf("    text capture read: %s\n", qPrintable(read.simplified()));
                    if (readRight && !score.foundInLines)
                        std::printf(
                            "    the check read in the lines: %s\n",
                            qPrintable(bench::checkReading(linesArea, itemBox.translated(-linesRect.topLeft()))));
                    if (readRight && !score.foundInWindow)
                        std::printf(
                            "    the check read in the window: %s\n",
                            qPrintable(bench::checkReading(windowArea, itemBox.translated(-windowRect.topLeft()))));
                }
            }
        }
    }

    std::printf("Xterm screens: %d of %zu shown, %d table areas\n", shown, screens.size(), areas);
    for (const auto& [family, heights] : cellHeights) {
        QStringList list;
        for (const int height : heights)
            list << QString::number(height);
        list.removeDuplicates();
        std::printf("  %-20s cells %s px high\n", qPrintable(family), qPrintable(list.join(u' ')));
    }
    std::printf("\n");
    printHeader("cell height");
    for (const auto& [pixels, figures] : bySize)
        printFigures(QStringLiteral("%1 px").arg(pixels), figures);
    std::printf("\n");
    printHeader("area");
    for (const char* kind : kAreaKinds)
        printFigures(QLatin1String(kind), byKind[QLatin1String(kind)]);
    std::printf("\n");
    printHeader("column alone");
    for (const auto& [column, figures] : byColumn)
        printFigures(column, figures);
    std::printf("\n");
    printHeader("font");
    for (const auto& [family, figures] : byFamily)
        printFigures(family, figures);
    std::printf("\n");
    printFigures(QStringLiteral("cells with a 0"), zeroCells, true);
    printFigures(QStringLiteral("cells without"), otherCells, true);
    printFigures(QStringLiteral("all cells"), overall);
    if (!oursAlone) {
        std::printf("\nareas where fewer cells are found than by the library: text capture %d, history index %d\n",
                    belowLibrary[capture], belowLibrary[indexing]);
        std::printf("cell heights and areas where text capture reads below the library (recall or precision):\n");
        for (const auto& [where, figures] : bySizeAndKind) {
            const WordScore& ours = figures.scores[capture];
            const WordScore& theirs = figures.scores[library];
            if (ours.recall() < theirs.recall() || ours.precision() < theirs.precision())
                printFigures(QStringLiteral("%1 px %2").arg(where.first).arg(where.second), figures);
        }
    }
    std::printf("\n");
    printFigures(QStringLiteral("code (words)"), codeWords);
    std::printf("\nCode format (read without language correction, with its indentation):\n");
    for (const auto& [family, score] : codeByFamily)
        printCode(family, score);
    printCode(QStringLiteral("all"), codeOverall);
    std::printf("\nSensitive-info check (RedactionDetector), over the lines and over the window:\n");
    for (const auto& [kind, score] : sensitiveByKind)
        printSensitive(kind, score);
    for (const auto& [family, score] : sensitiveByFamily)
        printSensitive(family, score);
    printSensitive(QStringLiteral("all"), sensitiveOverall);
    std::printf("hidden besides the items: lines %d, window %d rectangles\n", otherHiddenInLines, otherHiddenInWindow);
    std::printf("\ntime %-18s", "");
    for (std::size_t reader = 0; reader < readerCount; ++reader)
        std::printf(" | %6.1f s, %5.0f ms an area ", seconds[reader],
                    1000 * seconds[reader] / std::max(areas + shown, 1));
    std::printf("\n     code format %.1f s, sensitive check %.1f s; whole run %.0f s\n", codeSeconds, checkSeconds,
                double(wholeRun.elapsed()) / 1000);
    return 0;
}
