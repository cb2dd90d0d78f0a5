// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QWidget>

namespace stillwick {

// A row of mutually exclusive choices drawn as one rounded bar, the chosen
// segment raised; clicks and the arrow keys choose.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    int count() const { return int(m_titles.size()); }
    // The segment's rectangle, in the control's coordinates.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // By the user only.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);

    QStringList m_titles;
    int m_current = 0;
};

} // namespace stillwick
