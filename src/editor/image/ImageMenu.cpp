// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/image/ImageMenu.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/ImageTransform.h"
#include "capture/CaptureStore.h"
#include "editor/EditorModel.h"
#include "editor/FileDialogs.h"
#include "editor/Popover.h"
#include "editor/image/ResizeForm.h"
#include "editor/toolbar/ToolbarButtons.h"
#include "foundation/Async.h"
#include "foundation/Log.h"
#include "platform/imageio/ImageDecoder.h"
#include "platform/workspace/FileApplications.h"
#include "ui/HoverTitleSource.h"

#include <QApplication>
#include <QColorSpace>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>

namespace stillwick {

// Builds the toolbar button whose menu rotates, flips, resizes, exports and adds pictures, and
// carries those commands out on the model's document. Rotating, flipping and resizing go straight
// through applyImageTransform, while an export paints a separate canvas and leaves the document
// alone. Inserting and stitching are coroutines: files are decoded in the background, and the
// document is changed only after the wait, once the menu is known to still exist. An export that
// cannot be composed or written, and a stitch overtaken by another change, end in m_beep.
Popover* ImageMenu::resizePopover() const
{
    return m_resize;
}

ImageMenu::ImageMenu(EditorModel& model, QWidget* parent)
    : QToolButton(parent), m_model(model), m_document(model.document()), m_menu(new QMenu(this)), m_beep([] {
          QApplication::beep();
      })
{
    setObjectName(QStringLiteral("imageMenu"));
    setAutoRaise(false);
    setIcon(ToolbarButtons::symbol(QStringLiteral("rotate.right"), palette()));
    setIconSize(QSize(16, 16));
    setFixedSize(32, 28);
    // Clicking the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    // A press opens the menu at once; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    setAccessibleName(QStringLiteral("Image"));
    // Hides the arrow Qt draws on a button with a menu, leaving the small fixed size to the icon.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    HoverTitleSource::attach(
        this, QStringLiteral("Rotate, flip, resize, or add images (you can also paste or drop one)"), Qt::AlignHCenter);

    // Adds one item that applies a fixed change. Only items given keys join m_shortcuts, so the
    // two rotations are in it and the flips are not.
    const auto transform = [this](const QString& title, ImageTransform change, const QKeySequence& keys = {}) {
        QAction* action = m_menu->addAction(title, this, [this, change] { m_document.applyImageTransform(change); });
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WindowShortcut);
            m_shortcuts.append(action);
        }
    };
    transform(QStringLiteral("Rotate Left"), ImageTransform::rotateLeft(), QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    transform(QStringLiteral("Rotate Right"), ImageTransform::rotateRight(),
              QKeySequence(QStringLiteral("Ctrl+Alt+R")));
    m_menu->addSeparator();
    transform(QStringLiteral("Flip Horizontal"), ImageTransform::flipHorizontal());
    transform(QStringLiteral("Flip Vertical"), ImageTransform::flipVertical());
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Resize…"), this, &ImageMenu::showResizeForm);
    m_menu->addSeparator();
    QMenu* appStore = m_menu->addMenu(QStringLiteral("Save for App Store"));
    for (const auto& [device, sizes] : DeviceScreenshotSize::grouped()) {
        QMenu* group = appStore->addMenu(device);
        // The size is captured by value, because the list grouped() returned is gone once the loop
        // ends.
        for (const DeviceScreenshotSize& size : sizes)
            group->addAction(size.title(), this, [this, size] { exportForAppStore(size); });
    }
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Insert Image…"), this, [this] {
        FileDialogs::chooseImages(window(), [this](const QList<QUrl>& files) {
            detach(insertImages(files), QStringLiteral("Inserting pictures"), log::Editor());
        });
    });
    m_menu->addAction(QStringLiteral("Add Image to the Right…"), this, [this] {
        FileDialogs::chooseImages(window(), [this](const QList<QUrl>& files) {
            detach(stitchImages(files, false), QStringLiteral("Stitching pictures"), log::Editor());
        });
    });
    m_menu->addAction(QStringLiteral("Add Image Below…"), this, [this] {
        FileDialogs::chooseImages(window(), [this](const QList<QUrl>& files) {
            detach(stitchImages(files, true), QStringLiteral("Stitching pictures"), log::Editor());
        });
    });
}

void ImageMenu::showResizeForm()
{
    // While a resize popover is there, choosing the item again leaves it and the numbers typed in
    // it untouched.
    if (m_resize)
        return;
    // The form's callback holds a guarded pointer, as it may be called when the menu no longer
    // exists.
    QPointer<ImageMenu> menu(this);
    auto* form = new ResizeForm(m_document.image().size(), [menu](int width, int height) {
        if (!menu)
            return;
        // The resize is applied before the popover is closed, and m_resize is tested afterwards
        // because it may be empty by then.
        menu->m_document.applyImageTransform(ImageTransform::resize(width, height));
        if (menu->m_resize)
            menu->m_resize->close();
    });
    m_resize = new Popover(form, this);
    m_resize->open();
    // With the width focused and selected, typing replaces the current value straight away.
    form->widthField()->setFocus();
    form->widthField()->selectAll();
}

// Gives none when the canvas cannot be created or painted on, so the caller has a single failure
// to handle.
std::optional<QImage> ImageMenu::appStoreImage(const QImage& rendered, const DeviceScreenshotSize& size)
{
    QImage canvas(size.width, size.height, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    // This labels the pixels as sRGB; it does not convert them.
    canvas.setColorSpace(QColorSpace::SRgb);
    // A new QImage starts with undefined pixels. The white shows in the bars beside the picture
    // and through its transparent parts.
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    if (!painter.isActive())
        return std::nullopt;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no margin the picture reaches both edges on one axis. One of 2560 × 1440 on a 1280 ×
    // 800 canvas becomes 1280 × 720, with a white bar of 40 above and below.
    const QRect where =
        DeviceScreenshotSize::placement(rendered.width(), rendered.height(), size.width, size.height, 0);
    // A good shrink first; drawing does the rest (and any enlargement).
    const QImage fitted = where.width() < rendered.width()
        ? rendered.scaled(where.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        : rendered;
    painter.drawImage(QRectF(where), fitted);
    // Painting has to end before the canvas is handed back, since the painter still refers to it.
    painter.end();
    return canvas;
}

void ImageMenu::exportForAppStore(const DeviceScreenshotSize& size)
{
    const std::optional<QImage> rendered = m_document.renderedImage();
    // The picture is composed before the dialog is made, so a failure beeps without first asking
    // for a place to save.
    const std::optional<QImage> composite = rendered ? appStoreImage(*rendered, size) : std::nullopt;
    if (!composite) {
        m_beep();
        return;
    }
    // The document's own file supplies the folder and the base name that the dialog suggests.
    const QFileInfo file(m_document.fileURL().toLocalFile());
    const QString name = QStringLiteral("%1 %2x%3.png").arg(file.completeBaseName()).arg(size.width).arg(size.height);
    const QString message = QStringLiteral("%1 \u2014 %2. The capture is centred at %3 \u00D7 %4 pixels.")
                                .arg(size.device, size.detail)
                                .arg(size.width)
                                .arg(size.height);
    QFileDialog* dialog =
        FileDialogs::saveDialog(nullptr, file.absolutePath(), name, {QStringLiteral("PNG Image (*.png)")}, message);
    // The callback gets its own copies of the picture and the beep instead of the menu, so it
    // works even if the menu is gone when a place is chosen. Copying a QImage shares its pixels,
    // so this is cheap.
    const QImage image = *composite;
    const std::function<void()> beep = m_beep;
    FileDialogs::runSave(dialog, [image, beep](const QUrl& chosen) {
        // The file is revealed only after a successful write; otherwise the user hears the beep.
        if (CaptureStore::write(image, chosen, ImageFormat::png))
            workspace::revealFile(chosen.toLocalFile());
        else
            beep();
    });
}

QCoro::Task<void> ImageMenu::insertImages(QList<QUrl> files)
{
    // Runs in the background, so it owns a copy of the list and does not touch the menu or the
    // document.
    auto read = [files] {
        QList<QImage> images;
        for (const QUrl& file : files) {
            // A file that cannot be decoded gives a null image and is left out; the others keep
            // their order.
            const QImage image = ImageDecoder::read(file.toLocalFile());
            if (!image.isNull())
                images.append(image);
        }
        return images;
    };
    // Taken before the wait, because the menu can be destroyed while the files are being read. No
    // member may be used after the co_await until this is checked.
    QPointer<ImageMenu> self(this);
    const QList<QImage> images = co_await runInBackground(std::move(read));
    if (!self)
        co_return;
    for (const QImage& image : images)
        m_model.insertImage(image, std::nullopt, m_document.pointScale());
}

QCoro::Task<void> ImageMenu::stitchImages(QList<QUrl> files, bool below)
{
    // Each picture is stitched on to what the one before made, as the steps
    // the user will undo one by one.
    const QImage base = m_document.image();
    const StitchPlacement placement = below ? StitchPlacement::below : StitchPlacement::right;
    // Works on copies only: base is the picture as it was when the stitch was asked for, and the
    // check after the wait compares against it.
    auto stitch = [files, base, placement] {
        QList<QImage> steps;
        QImage current = base;
        for (const QUrl& file : files) {
            const QImage added = ImageDecoder::read(file.toLocalFile());
            if (added.isNull())
                continue;
            // A picture that cannot be joined is skipped and current stays as it was. With three
            // files of which the second fails, there are two steps: base with the first, then that
            // with the third.
            const std::optional<QImage> stitched = stitchImage(current, added, placement, 0);
            if (!stitched)
                continue;
            current = *stitched;
            // Each step is a whole picture, not a difference, so it can replace the document's
            // image directly.
            steps.append(current);
        }
        return steps;
    };
    QPointer<ImageMenu> self(this);
    const QList<QImage> steps = co_await runInBackground(std::move(stitch));
    if (!self)
        co_return;
    // Changed meanwhile (undone, rotated, another stitch): joining the
    // pictures to the old one would throw that change away.
    if (m_document.image().cacheKey() != base.cacheKey()) {
        // None of the steps is applied in this case, so the newer picture stays as it is.
        m_beep();
        co_return;
    }
    // pushUndo comes before replaceImage so that the undo entry is made while the document still
    // holds the earlier picture. With no steps, nothing is pushed and the document is unchanged.
    for (const QImage& step : steps) {
        m_document.pushUndo();
        m_document.replaceImage(step);
    }
}

} // namespace stillwick
