// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/AnnotationStyle.h"
#include "annotation/AnnotationTool.h"

#include <QList>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QAction;
class QHBoxLayout;
class QScrollArea;

namespace stillwick {

class AnnotationDocument;
class EditorModel;
class ColorSwatch;
class HoldMenuButton;
class ImageMenu;
class PaletteButton;
class StrokeButton;
class ToolButton;
class ToolOptionsBar;
class UserDefaults;

// The row across the top of an editor window: the tools with their colour,
// stroke and option controls, undo and redo, delete, the image menu, the
// sensitive-info review, the zoom controls and the four file actions. When
// the window is too narrow for the whole tool strip, the colours and the
// stroke widths fold into one menu button each, then the last tools move
// into a More Tools menu, so that the palette and the tool's options stay in
// view; when that would hide more than half the tools, the strip moves to a
// second row of its own under the other controls, folding there as far as
// it needs. Every control reads
// and writes the window's editor and document; the file actions and the review call
// back. The keys of the buttons are actions the window takes.
class EditorToolbar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> copy;
        std::function<void()> save;
        std::function<void()> saveAs;
        std::function<void()> share;
        // The sensitive-info review; its button is disabled without one.
        std::function<void()> findSensitiveInfo;
    };

    EditorToolbar(EditorModel& model, UserDefaults& defaults, Actions actions, QWidget* parent = nullptr);

    // "Fit" for none, else the zoom in per cent, rounded half away from zero.
    static QString zoomLabel(std::optional<double> zoom);
    // Draws the tools' symbols ahead of the first toolbar, a few at a time
    // between the main thread's other work, while `context` lives (say,
    // while a picture is read for an editor).
    static void prepareSymbols(QObject* context);
    // "Arrow (A)": the tool's title and its key in capitals.
    static QString toolTitle(AnnotationTool tool);
    // The Delete button's title for a selection or none.
    static QString deleteTitle(bool hasSelection);

    // The actions whose keys work while the window is active.
    QList<QAction*> keyActions() const { return m_keyActions; }

    ToolButton* toolButton(AnnotationTool tool) const { return m_tools.at(tool); }
    const QList<ColorSwatch*>& swatches() const { return m_swatches; }
    const QList<StrokeButton*>& strokeButtons() const { return m_strokes; }
    PaletteButton* paletteButton() const { return m_palette; }
    ToolOptionsBar* optionsBar() const { return m_options; }
    HoldMenuButton* deleteButton() const { return m_delete; }
    HoldMenuButton* zoomButton() const { return m_zoom; }
    QToolButton* undoButton() const { return m_undo; }
    QToolButton* redoButton() const { return m_redo; }
    QToolButton* findSensitiveInfoButton() const { return m_find; }
    QToolButton* shareButton() const { return m_share; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* saveAsButton() const { return m_saveAs; }
    QPushButton* saveButton() const { return m_save; }
    ImageMenu* imageMenu() const { return m_imageMenu; }
    QScrollArea* toolStrip() const { return m_strip; }
    // The folded colour and stroke groups, and the menu of the tools that
    // do not fit; each shown only while the strip needs it.
    QToolButton* colorMenuButton() const { return m_colorMenu; }
    QToolButton* strokeMenuButton() const { return m_strokeMenu; }
    QToolButton* moreToolsButton() const { return m_moreTools; }
    // How many tools, counted from the end, are in the More Tools menu.
    int toolsInMenu() const { return m_toolsInMenu; }
    // True while the strip has a row of its own under the other controls.
    bool isWrapped() const { return m_wrapped; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildToolStrip(UserDefaults& defaults);
    void refresh();
    // A swatch or width chosen: the document's style, and the selection's.
    void pickColor(const AnnotationColor& color);
    void pickStrokeLevel(StrokeLevel level);
    // Lays the strip out in one row or two, and folds its groups as far as
    // its width needs.
    void fitToolStrip();
    // Folds the groups, then moves at most `mostToolsInMenu` tools into the
    // menu, until the strip needs at most `available` points; false when
    // even that is too wide.
    bool fitStripInto(int available, int mostToolsInMenu);
    // What the top row needs besides the strip when they share it.
    int widthBesideStrip() const;
    void setWrapped(bool wrapped);
    void scheduleFit();
    void setFolded(bool folded);
    void setToolsInMenu(int count);
    // The width the strip's content needs, with room for the widest options.
    int stripContentWidth() const;
    // An action with `keys` that the window takes, clicking `button`.
    QAction* keyAction(const QKeySequence& keys, QAbstractButton* button);

    EditorModel& m_model;
    AnnotationDocument& m_document;
    Actions m_actions;
    std::map<AnnotationTool, ToolButton*> m_tools;
    QList<ColorSwatch*> m_swatches;
    QList<StrokeButton*> m_strokes;
    QWidget* m_colorGroup = nullptr;
    QWidget* m_strokeGroup = nullptr;
    PaletteButton* m_palette = nullptr;
    ToolOptionsBar* m_options = nullptr;
    QScrollArea* m_strip = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_redo = nullptr;
    HoldMenuButton* m_delete = nullptr;
    ImageMenu* m_imageMenu = nullptr;
    QToolButton* m_find = nullptr;
    HoldMenuButton* m_zoom = nullptr;
    QToolButton* m_share = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_saveAs = nullptr;
    QPushButton* m_save = nullptr;
    QList<QAction*> m_keyActions;
    QToolButton* m_colorMenu = nullptr;
    QToolButton* m_strokeMenu = nullptr;
    QToolButton* m_moreTools = nullptr;
    QWidget* m_toolRow = nullptr;
    QWidget* m_toolDivider = nullptr;
    bool m_folded = false;
    int m_toolsInMenu = 0;
    bool m_fitQueued = false;
    bool m_fitting = false;
    bool m_wrapped = false;
    QHBoxLayout* m_topRow = nullptr;
    QWidget* m_stripDivider = nullptr;
};

} // namespace stillwick
