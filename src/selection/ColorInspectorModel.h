// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selection/SRGBColor.h"

#include <QObject>
#include <QString>

#include <optional>

namespace stillwick {

// What the colour inspector shows: the inspected colour and, in a
// comparison, the background it is rated on, with the last copied text and
// the last colour saved to the palette. Each field tells its observers only
// when its value differs. Main thread.
class ColorInspectorModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The inspected colour; in a comparison, the text colour.
    const SRGBColor& text() const { return m_text; }
    void setText(const SRGBColor& color);
    const std::optional<SRGBColor>& background() const { return m_background; }
    void setBackground(const std::optional<SRGBColor>& color);
    // The exact text last copied from a format row.
    const std::optional<QString>& copied() const { return m_copied; }
    void setCopied(const std::optional<QString>& text);
    // The #RRGGBB of the colour last saved to the palette.
    const std::optional<QString>& savedToPalette() const { return m_savedToPalette; }
    void setSavedToPalette(const std::optional<QString>& hex);

    // Exchanges text and background; nothing without a background.
    void swap();

Q_SIGNALS:
    void textChanged();
    void backgroundChanged();
    void copiedChanged();
    void savedToPaletteChanged();

private:
    SRGBColor m_text;
    std::optional<SRGBColor> m_background;
    std::optional<QString> m_copied;
    std::optional<QString> m_savedToPalette;
};

} // namespace stillwick
