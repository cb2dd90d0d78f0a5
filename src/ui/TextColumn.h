// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <optional>

namespace stillwick {

// A title over an optional detail, as narrow as its text up to `maxWidth`,
// wrapping beyond that; the detail may be cut to a number of lines, the
// last one ending in an ellipsis.
class TextColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 320;

    // `detailLineLimit` 0: no limit.
    explicit TextColumn(int detailLineLimit, QWidget* parent = nullptr);

    void setTexts(const QString& title, const std::optional<QString>& detail);
    QString title() const { return m_title; }
    std::optional<QString> detail() const { return m_detail; }

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    QFont titleFont() const;
    QFont detailFont() const;

    int m_detailLineLimit;
    QString m_title;
    std::optional<QString> m_detail;
    QSize m_size;
    qreal m_textWidth = 0;
};

} // namespace stillwick
