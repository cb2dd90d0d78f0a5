// SPDX-License-Identifier: GPL-3.0-or-later
// stillwick-scroll-fixture: a window whose content scrolls, as a scrolling
// capture meets it in other programs: a fixed header and footer, a tall
// page between them that the wheel scrolls, a button floating over the
// page's margin and a box in the page that scrolls on its own (the pictures
// come from support/ScrollFixturePage).
//
//   stillwick-scroll-fixture [--x=N --y=N]
//
// Once the window shows it prints "ready ID PID". It then prints
// "key NAME" for every key pressed in it (Return, Escape, ...) and
// "scroll N" whenever the page's scroll position changes, and reads
// commands from standard input: "scroll N" scrolls the page to N, "quit".
#include "support/ScrollFixturePage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

using namespace stillwick::test;

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QLabel* pictureLabel(const QImage& image, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(QPixmap::fromImage(image));
    label->setFixedSize(image.size());
    label->setContentsMargins(0, 0, 0, 0);
    return label;
}

QScrollArea* scrollArea(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    // Three lines of 20 pixels a click.
    area->verticalScrollBar()->setSingleStep(scrollfixture::wheelStep / 3);
    return area;
}

class KeyReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat())
                say(QStringLiteral("key ") + QKeySequence(key->key()).toString());
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int x = 100;
    int y = 100;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("--x=")))
            x = argument.mid(4).toInt();
        else if (argument.startsWith(QLatin1String("--y=")))
            y = argument.mid(4).toInt();
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Scroll Fixture"));
    window.setFixedSize(scrollfixture::width, scrollfixture::windowHeight);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pictureLabel(scrollfixture::header(), &window));

    auto* page = pictureLabel(scrollfixture::content(), nullptr);
    auto* inner = scrollArea(pictureLabel(scrollfixture::innerContent(), nullptr), page);
    inner->setGeometry(scrollfixture::innerBox);
    auto* view = scrollArea(page, &window);
    view->setFixedHeight(scrollfixture::viewHeight);
    layout->addWidget(view);
    layout->addWidget(pictureLabel(scrollfixture::footer(), &window));

    // Floats over the page, outside the layout.
    QLabel* button = pictureLabel(scrollfixture::buttonImage(), &window);
    button->move(scrollfixture::button.topLeft());
    button->raise();

    QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged,
                     [](int value) { say(QStringLiteral("scroll %1").arg(value)); });
    KeyReporter keys;
    app.installEventFilter(&keys);
    window.setFocusPolicy(Qt::StrongFocus);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || line == "quit") {
            QApplication::quit();
            return;
        }
        const QString command = QString::fromStdString(line);
        if (command.startsWith(QLatin1String("scroll "))) {
            view->verticalScrollBar()->setValue(command.mid(7).toInt());
            say(QStringLiteral("ok"));
        }
    });

    window.move(x, y);
    window.show();
    window.activateWindow();
    // Ready once the first paint has reached the server.
    QMetaObject::invokeMethod(
        &window,
        [&window] {
            QApplication::processEvents();
            say(QStringLiteral("ready %1 %2").arg(window.winId()).arg(QCoreApplication::applicationPid()));
        },
        Qt::QueuedConnection);
    return app.exec();
}
