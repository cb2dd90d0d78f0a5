// SPDX-License-Identifier: GPL-3.0-or-later
// stillwick-typing-fixture: a window of another program to type into, with
// a text field, a password field and a button that has the focus at first,
// on a plain grey ground below them. Run it with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 to have it report its focus on the
// accessibility bus as assistive technologies see it.
//
//   stillwick-typing-fixture --x=N --y=N --width=N --height=N
//
// Once the window shows it prints "ready PID TEXTX TEXTY PASSWORDX
// PASSWORDY", the global centres of the two fields, and then "text T" and
// "password T" as their contents change.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

int option(const QStringList& arguments, const QString& name, int fallback)
{
    const QString prefix = QStringLiteral("--%1=").arg(name);
    for (const QString& argument : arguments) {
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size()).toInt();
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Typing fixture"));
    window.setStyleSheet(QStringLiteral("QWidget#ground { background: rgb(128, 128, 128); }"));
    window.setObjectName(QStringLiteral("ground"));
    window.setAttribute(Qt::WA_StyledBackground);
    const int width = option(arguments, QStringLiteral("width"), 400);
    const int height = option(arguments, QStringLiteral("height"), 300);
    window.setGeometry(option(arguments, QStringLiteral("x"), 100), option(arguments, QStringLiteral("y"), 100), width,
                       height);
    auto* text = new QLineEdit(&window);
    text->setGeometry(20, 20, width - 40, 36);
    auto* password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    password->setGeometry(20, 70, width - 40, 36);
    auto* button = new QPushButton(QStringLiteral("Start"), &window);
    button->setGeometry(20, 120, 100, 30);
    QObject::connect(text, &QLineEdit::textChanged, [](const QString& t) { say(QStringLiteral("text ") + t); });
    QObject::connect(password, &QLineEdit::textChanged, [](const QString& t) { say(QStringLiteral("password ") + t); });
    window.show();
    button->setFocus();
    window.activateWindow();
    // Once the window manager has placed it.
    QTimer::singleShot(500, &window, [&] {
        const QPoint textCentre = text->mapToGlobal(text->rect().center());
        const QPoint passwordCentre = password->mapToGlobal(password->rect().center());
        say(QStringLiteral("ready %1 %2 %3 %4 %5")
                .arg(QCoreApplication::applicationPid())
                .arg(textCentre.x())
                .arg(textCentre.y())
                .arg(passwordCentre.x())
                .arg(passwordCentre.y()));
    });
    return app.exec();
}
