// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/image/DeviceScreenshotSize.h"

#include <QImage>
#include <QPointer>
#include <QToolButton>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace stillwick {

class AnnotationDocument;
class EditorModel;
class Popover;

// The image menu of the toolbar: rotate and flip the picture, resize it,
// export it at an App Store screenshot size, and add pictures as image
// annotations or stitched on to the right or below. Each change of the
// picture is one undo step.
class ImageMenu : public QToolButton {
    Q_OBJECT
public:
    explicit ImageMenu(EditorModel& model, QWidget* parent = nullptr);

    QMenu* itemsMenu() const { return m_menu; }
    // The actions with key equivalents, for the window to take their keys.
    QList<QAction*> shortcutActions() const { return m_shortcuts; }
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    // Shows the resize form under the button.
    void showResizeForm();
    Popover* resizePopover() const;

    // The flattened capture centred on white at the size; none when it
    // cannot be made.
    static std::optional<QImage> appStoreImage(const QImage& rendered, const DeviceScreenshotSize& size);
    // The export of one size: the composite, then a save panel, then the
    // file shown in the file manager.
    void exportForAppStore(const DeviceScreenshotSize& size);
    // Adds the pictures as image annotations, one undo step each. The files
    // are read in the background: the pictures come in a moment.
    QCoro::Task<void> insertImages(QList<QUrl> files);
    // Stitches the pictures on, one undo step each, read and joined in the
    // background. Beeps when the picture changed meanwhile.
    QCoro::Task<void> stitchImages(QList<QUrl> files, bool below);

private:
    EditorModel& m_model;
    AnnotationDocument& m_document;
    QMenu* m_menu;
    QList<QAction*> m_shortcuts;
    QPointer<Popover> m_resize;
    std::function<void()> m_beep;
};

} // namespace stillwick
