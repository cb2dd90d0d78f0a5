// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"
#include "selection/ColorInspectorModel.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace stillwick {

class UserDefaults;
class InspectorSwatch;
class ContrastSample;
class LevelBadge;

// The colour inspector's content: the picked colour as a swatch and in every
// text format with a copy button each, the way to compare it with a second
// colour and the contrast ratings once there is one, and the button that
// saves it to the palette. It follows its model.
class ColorInspectorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 320;
    static constexpr int padding = 16;

    // `onCompare` starts picking a background; `defaults` hold the palette.
    ColorInspectorView(ColorInspectorModel& model, std::function<void()> onCompare, UserDefaults& defaults,
                       QWidget* parent = nullptr);

    // The actions of the copy buttons and of the save button.
    void copy(const QString& text);
    void saveToPalette();

    // Named parts, for the window's tests.
    QPushButton* compareButton() const { return m_compareButton; }
    QToolButton* copyButton(ColorFormat format) const { return m_copyButtons[size_t(format)]; }
    QToolButton* swapButton() const { return m_swapButton; }
    QToolButton* eyedropperButton() const { return m_eyedropperButton; }
    QToolButton* saveButton() const { return m_saveButton; }
    QWidget* contrastSection() const { return m_contrast; }

private:
    void refresh();
    QWidget* makeFormatRow(ColorFormat format);
    QWidget* makeContrastSection();

    ColorInspectorModel& m_model;
    std::function<void()> m_onCompare;
    UserDefaults& m_defaults;

    InspectorSwatch* m_swatch = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_hex = nullptr;
    std::array<QLabel*, 4> m_formatTexts{};
    std::array<QToolButton*, 4> m_copyButtons{};
    QPushButton* m_compareButton = nullptr;
    QWidget* m_contrast = nullptr;
    ContrastSample* m_sample = nullptr;
    QLabel* m_backgroundHex = nullptr;
    QToolButton* m_swapButton = nullptr;
    QToolButton* m_eyedropperButton = nullptr;
    QLabel* m_ratio = nullptr;
    std::array<LevelBadge*, 4> m_badges{};
    QLabel* m_lc = nullptr;
    QLabel* m_verdict = nullptr;
    QToolButton* m_saveButton = nullptr;
    QLabel* m_savedCaption = nullptr;
    QLabel* m_copiedCaption = nullptr;
};

} // namespace stillwick
