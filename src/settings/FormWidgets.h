// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QString>

class QVBoxLayout;
class QHBoxLayout;

// The grouped forms of the settings window: a page of sections, each a
// title, a rounded box of rows and an optional footer; a row is a title with
// an optional caption below it and its control on the right.
namespace stillwick::Form {

// The widest a row's control grows, whatever its text: a third of the
// window, so that a long text never pushes the row past the window's edge.
inline constexpr int controlMaximumWidth = 230;

QFont captionFont(const QFont& base); // a little below the body size
QFont headlineFont(const QFont& base); // the body size, bold
// Text that stands back: the window text at 55 % strength.
QColor secondary(const QPalette& palette);
QColor orange();
QColor green();
// A label in the secondary style, wrapped when `wrap`.
QLabel* secondaryLabel(const QString& text, bool wrap = true, QWidget* parent = nullptr);
// A label in orange (problems) in the caption font.
QLabel* problemLabel(const QString& text, QWidget* parent = nullptr);

// An on/off switch, as desktop settings show Booleans.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One row: the title and its caption on the left, the controls on the
// right; or one control across the whole row.
class Row : public QWidget {
    Q_OBJECT
public:
    Row(const QString& title, const QString& caption = {}, QWidget* parent = nullptr);
    // A row that is only `content`, across its width.
    explicit Row(QWidget* content, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // An empty caption hides it.
    void setCaption(const QString& caption);
    QString title() const;
    QString caption() const;
    QLabel* titleLabel() const { return m_title; }
    QLabel* captionLabel() const { return m_caption; }
    // Adds a control on the right, after those added before.
    void addControl(QWidget* control);
    QHBoxLayout* controls() const { return m_controls; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_caption = nullptr;
    QHBoxLayout* m_controls = nullptr;
};

// A titled section of rows in one rounded box, with a footer below.
class Section : public QWidget {
    Q_OBJECT
public:
    explicit Section(const QString& title, const QString& footer = {}, QWidget* parent = nullptr);

    QString title() const;
    QString footer() const;
    // Adds a row at the end; returns it.
    template <typename T> T* add(T* row)
    {
        addRow(row);
        return row;
    }
    void addRow(QWidget* row);
    // Inserts a row before `before`.
    void insertRow(QWidget* row, QWidget* before);
    // The rows shown, top to bottom.
    QList<QWidget*> visibleRows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Box;
    QLabel* m_title;
    Box* m_box;
    QVBoxLayout* m_rows;
    QLabel* m_footer;
};

// A tab's page: its sections one below the other, scrolled when they do not
// fit.
class Page : public QScrollArea {
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);
    Section* addSection(const QString& title, const QString& footer = {});
    QList<Section*> sections() const { return m_sections; }

private:
    QVBoxLayout* m_layout;
    QList<Section*> m_sections;
};

} // namespace stillwick::Form
