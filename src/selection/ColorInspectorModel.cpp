// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/ColorInspectorModel.h"

namespace stillwick {

// Each setter drops an equal value and stores a new one before it emits, so a slot that reads the
// model back already sees the new value.
void ColorInspectorModel::setText(const SRGBColor& color)
{
    if (color == m_text)
        return;
    m_text = color;
    Q_EMIT textChanged();
}

void ColorInspectorModel::setBackground(const std::optional<SRGBColor>& color)
{
    if (color == m_background)
        return;
    m_background = color;
    Q_EMIT backgroundChanged();
}

void ColorInspectorModel::setCopied(const std::optional<QString>& text)
{
    if (text == m_copied)
        return;
    m_copied = text;
    Q_EMIT copiedChanged();
}

void ColorInspectorModel::setSavedToPalette(const std::optional<QString>& hex)
{
    if (hex == m_savedToPalette)
        return;
    m_savedToPalette = hex;
    Q_EMIT savedToPaletteChanged();
}

void ColorInspectorModel::swap()
{
    if (!m_background)
        return;
    // Both are copied first because setBackground() overwrites the old background. Its signal goes
    // out while text and background are still equal; setText() then completes the exchange.
    const SRGBColor oldText = m_text;
    const SRGBColor oldBackground = *m_background;
    setBackground(oldText);
    setText(oldBackground);
}

} // namespace stillwick
