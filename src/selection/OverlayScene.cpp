// SPDX-License-Identifier: GPL-3.0-or-later
#include "selection/OverlayScene.h"

#include "selection/AreaSelector.h"
#include "selection/OverlayPainter.h"

#include <cmath>

namespace stillwick {

namespace {

// Parts of every hint are set apart by two blanks, a middle dot and two blanks.
QString hintText(std::initializer_list<const char*> parts)
{
    // Runs during static initialization for the hint constants below, so it must not depend on
    // globals set up in other source files.
    QStringList texts;
    for (const char* part : parts)
        texts << QString::fromUtf8(part);
    return texts.join(QStringLiteral("  \u00B7  "));
}

// Used wherever the dim has a hole: around a hovered window, a selection or a placement.
constexpr double dimAlpha = 0.45;
// Used while no window is hovered. With no hole to stand out against, the whole display is
// darkened only lightly.
constexpr double windowModeDimAlpha = 0.2;
// Must equal the sample's side times the magnification: (2 × 7 + 1) × 9 = 135. Change one of the
// three and the magnified pixels no longer fill the square.
constexpr double loupeSize = 135;
constexpr double loupeOffset = 24;
// The gap of 4 and the pill height of 18 that loupeAt puts below the square. Keep the sum in step
// with them.
constexpr double loupePillRoom = 22;
constexpr int loupeSampleRadius = 7; // 15 × 15 pixels
constexpr double loupeMagnification = 9;

// Takes long long because window sizes arrive as scaled doubles cut to that type; the int sizes of
// sizeLabel simply widen.
QString multiplied(long long width, long long height)
{
    return QString::number(width) + QStringLiteral(" \u00D7 ") + QString::number(height);
}

// A dark label below the rectangle, else above it, else inside its top.
OverlayScene::Label labelAt(const QString& text, const QRectF& r, const QRectF& bounds)
{
    // The box is measured from the text, 8 points of padding at each side and 4 above and below,
    // so the tests below work with its real size.
    const QSizeF size = OverlayPainter::textSize(text);
    const double boxWidth = size.width() + 16;
    const double boxHeight = size.height() + 8;
    double x = r.left();
    double y = r.bottom() + 6;
    // With bounds from 0 to 800, a rectangle from 300 to 790 and a box 22 high, y starts at 796
    // and would end at 818, so the box moves up to 300 - 22 - 6 = 272. A rectangle from 0 to 800
    // would then give -28, and the next test puts the box inside at 6.
    if (y + boxHeight > bounds.bottom())
        y = r.top() - boxHeight - 6;
    if (y < bounds.top())
        y = r.top() + 6;
    if (x <= bounds.left() + 4)
        x = bounds.left() + 4;
    // The right edge is applied last, so it wins over the left margin when the box is wider than
    // the bounds.
    x = std::min(x, bounds.right() - boxWidth - 4);
    return {text, QRectF(x, y, boxWidth, boxHeight)};
}

OverlayScene::Label sizeLabel(const SelectionOverlayModel& model, const QRectF& r)
{
    // The label counts image pixels, while its position is worked out from the rectangle in
    // points.
    const QRect pixels = model.pixelRect(r);
    return labelAt(multiplied(pixels.width(), pixels.height()), r, model.bounds());
}

OverlayScene::Hint hintPill(const QString& text, const QRectF& bounds)
{
    const QSizeF size = OverlayPainter::textSize(text);
    // Centred by taking half the text width plus 12 points of padding from the middle. Text 200
    // wide around x = 720 gives a pill from 608 to 832.
    const QRectF pill(bounds.center().x() - size.width() / 2 - 12, bounds.top() + 48, size.width() + 24,
                      size.height() + 10);
    return {text, pill};
}

QPointF crosshairAt(QPointF cursor)
{
    // Any cursor position within one point gives the same crosshair, so a move from 100.2 to 100.7
    // leaves it at 100.5 and two scenes compare equal there. Using floor keeps this true below
    // zero as well: -0.3 becomes -0.5.
    return QPointF(std::floor(cursor.x()) + 0.5, std::floor(cursor.y()) + 0.5);
}

OverlayScene::Loupe loupeAt(const SelectionOverlayModel& model, const QImage& image, QPointF cursor)
{
    // `image` must be the picture that model.imageSize() describes: the sample is clipped to that
    // size, while the colour is read from the image itself.
    const QRectF bounds = model.bounds();
    double left = cursor.x() + loupeOffset;
    double top = cursor.y() + loupeOffset;
    // Each axis flips on its own. With the right edge at 1440 and the cursor at 1300, 1324 + 135
    // passes the edge, so the loupe starts at 1300 - 24 - 135 = 1141.
    if (left + loupeSize > bounds.right())
        left = cursor.x() - loupeOffset - loupeSize;
    // The pill hangs below the square, so its room counts in the test and in the flip. Without it
    // the pill could leave the display or come closer to the cursor than the offset.
    if (top + loupeSize + loupePillRoom > bounds.bottom())
        top = cursor.y() - loupeOffset - loupeSize - loupePillRoom;

    OverlayScene::Loupe loupe;
    loupe.square = QRectF(left, top, loupeSize, loupeSize);
    loupe.pixel = model.pixelUnder(cursor);
    // The unclipped sample keeps the cursor pixel in its middle, even where it reaches past the
    // image. Its top left corner is the reference for the offset below.
    const QRect fullSample(loupe.pixel - QPoint(loupeSampleRadius, loupeSampleRadius),
                           QSize(2 * loupeSampleRadius + 1, 2 * loupeSampleRadius + 1));
    loupe.sample = fullSample.intersected(QRect(QPoint(0, 0), model.imageSize()));
    if (!loupe.sample.isEmpty()) {
        // Shifts the clipped pixels so that the cursor pixel stays in the centre cell. For pixel x
        // = 2 the full sample starts at -5 and the clipped one at 0, so drawing starts 5 × 9 = 45
        // points in, and pixel 2 lands at 45 + 18 = 63, where centreCell begins.
        const QPointF offset = QPointF(loupe.sample.topLeft() - fullSample.topLeft()) * loupeMagnification;
        loupe.sampleTarget = QRectF(loupe.square.topLeft() + offset, QSizeF(loupe.sample.size()) * loupeMagnification);
    }
    loupe.centreCell = QRectF(left + loupeSampleRadius * loupeMagnification,
                              top + loupeSampleRadius * loupeMagnification, loupeMagnification, loupeMagnification);
    loupe.text = QString::number(loupe.pixel.x()) + QStringLiteral(", ") + QString::number(loupe.pixel.y());
    // When no colour can be read at this pixel, the text holds the coordinates alone.
    if (const auto rgb = readPixelColor(image, loupe.pixel.x(), loupe.pixel.y())) {
        const SRGBColor color{(*rgb)[0] / 255.0, (*rgb)[1] / 255.0, (*rgb)[2] / 255.0};
        loupe.text += QStringLiteral("  ") + color.hex();
    }
    loupe.pill = QRectF(left, loupe.square.bottom() + 4, loupeSize, 18);
    return loupe;
}

void buildWindowMode(OverlayScene& scene, const SelectionOverlayModel& model)
{
    // Without a cursor the scene stays bare: no dim, no highlight and no hint.
    if (!model.cursor())
        return;
    const auto hovered = model.hoveredWindow();
    if (!hovered) {
        scene.dim = OverlayScene::Dim{windowModeDimAlpha, std::nullopt};
    } else {
        // Hole, highlight and label position use only the part on this display, so the label is
        // not placed by an edge that lies outside it.
        const QRectF visible = hovered->rect.normalized().intersected(model.bounds());
        scene.dim = OverlayScene::Dim{dimAlpha, visible};
        scene.highlight = visible;
        // The label tells the whole window's size, also where it runs off
        // this display.
        const double scale = model.scale();
        const QString name = hovered->target.appName.value_or(QStringLiteral("Window"));
        // Points times scale gives pixels, and the cast drops any fraction: 800.25 points at scale
        // 2 is shown as 1600.
        const QString text = name + QStringLiteral("  ")
            + multiplied(static_cast<long long>(hovered->rect.width() * scale),
                         static_cast<long long>(hovered->rect.height() * scale));
        scene.label = labelAt(text, visible, model.bounds());
    }
    scene.hint = hintPill(OverlayScene::windowHint, model.bounds());
}

void buildAreaMode(OverlayScene& scene, const SelectionOverlayModel& model, const QImage& image)
{
    const auto cursor = model.cursor();
    const auto selection = model.selection();
    const std::optional<QString> override = model.hintOverride();

    // The cases run in order: a placement before any selection exists, then a selection with some
    // extent, then the bare cursor.
    if (!selection && cursor) {
        // Yields a rectangle only for a fixed size. Free and aspect constraints fall through to
        // the crosshair.
        if (const auto placed = model.constraint().placement(*cursor, model.bounds(), model.scale())) {
            scene.dim = OverlayScene::Dim{dimAlpha, *placed};
            scene.frame = *placed;
            scene.label = sizeLabel(model, *placed);
            scene.hint = hintPill(override.value_or(OverlayScene::placementHint), model.bounds());
            return;
        }
    }
    // One side above zero is enough, so a perfectly straight drag still shows its frame and size.
    // A selection with no extent goes on to the crosshair.
    if (selection && (selection->width() > 0 || selection->height() > 0)) {
        scene.dim = OverlayScene::Dim{dimAlpha, *selection};
        scene.frame = *selection;
        scene.label = sizeLabel(model, *selection);
        if (cursor)
            scene.loupe = loupeAt(model, image, *cursor);
        return;
    }
    if (!cursor)
        return;
    scene.crosshair = crosshairAt(*cursor);
    scene.loupe = loupeAt(model, image, *cursor);
    // A selection without extent already drops the hint, though crosshair and loupe remain.
    if (!selection)
        scene.hint = hintPill(override.value_or(OverlayScene::areaHint), model.bounds());
}

void buildMeasureMode(OverlayScene& scene, const SelectionOverlayModel& model)
{
    const auto cursor = model.cursor();
    if (!cursor)
        return;
    const auto selection = model.selection();
    // A box with some extent takes precedence, and the edges are then not scanned at all.
    if (selection && (selection->width() > 0 || selection->height() > 0)) {
        scene.measureBox = *selection;
        if (const std::optional<QString> text = model.measurementText())
            scene.label = labelAt(*text, *selection, model.bounds());
    } else if (const std::optional<EdgeMeasurement> edges = model.measureEdges()) {
        // The edges are scanned once a redraw: the text comes from this scan.
        const QString text = Measuring::text(edges->width(), edges->height(), model.measuresInPixels(), model.scale());
        // One factor for both axes: the points a pixel takes.
        const double k = 1 / model.scale();
        // Right and bottom name the last pixel of the run, so one is added to reach its outer
        // edge. At scale 2 a run from pixel 10 to 19 spans 5 to 10 points, and cursor pixel 12 has
        // its middle at 6.25.
        OverlayScene::EdgeLines lines;
        lines.left = edges->left * k;
        lines.right = (edges->right + 1) * k;
        lines.top = edges->top * k;
        lines.bottom = (edges->bottom + 1) * k;
        lines.x = (edges->x + 0.5) * k;
        lines.y = (edges->y + 0.5) * k;
        scene.edgeLines = lines;

        // Beside the cursor, on whichever side has room.
        const QSizeF size = OverlayPainter::textSize(text);
        const QRectF bounds = model.bounds();
        // moveLeft and moveTop shift the box without changing its size. At x = 1400 with a box 100
        // wide and the right edge at 1440, it moves to 1400 - 12 - 100 = 1288.
        QRectF box(cursor->x() + 12, cursor->y() + 12, size.width() + 12, size.height() + 6);
        if (box.right() > bounds.right())
            box.moveLeft(cursor->x() - 12 - box.width());
        if (box.bottom() > bounds.bottom())
            box.moveTop(cursor->y() - 12 - box.height());
        scene.measureLabel = OverlayScene::Label{text, box};
    }
    scene.hint = hintPill(OverlayScene::measureHint(model.measuresInPixels()), model.bounds());
}

} // namespace

QString OverlayScene::measureHint(bool inPixels)
{
    // The hint offers the unit not in use: while measuring in pixels it reads "U: points".
    return hintText({"Move to measure between edges", "Drag to measure a box", inPixels ? "U: points" : "U: pixels",
                     "Return: copy", "Esc: done"});
}

// These constants are filled at program start, in no fixed order relative to other source files,
// so static initializers elsewhere must not read them.
const QString OverlayScene::areaHint = hintText({"Drag to capture", "F: full screen", "Space: window", "Esc: cancel"});
const QString OverlayScene::placementHint = hintText({"Click to place", "Esc: cancel"});
const QString OverlayScene::colorHint =
    hintText({"Click to pick a color", "Arrow keys: move 1 pt, then Return", "Esc: cancel"});
const QString OverlayScene::windowHint = hintText({"Click a window", "Space: area", "Esc: cancel"});

OverlayScene OverlayScene::build(const SelectionOverlayModel& model, const QImage& image)
{
    // Each build starts from an empty scene, and a part left unset is absent, so nothing carries
    // over from the previous one.
    OverlayScene scene;
    scene.bounds = model.bounds();
    switch (model.mode()) {
    case SelectionMode::measure:
        buildMeasureMode(scene, model);
        break;
    case SelectionMode::color:
        // Picking a colour sets no dim, which leaves the colours around the cursor as they are.
        if (const auto cursor = model.cursor()) {
            scene.crosshair = crosshairAt(*cursor);
            scene.loupe = loupeAt(model, image, *cursor);
            scene.hint = hintPill(colorHint, model.bounds());
        }
        break;
    case SelectionMode::window:
        buildWindowMode(scene, model);
        break;
    case SelectionMode::area:
        buildAreaMode(scene, model, image);
        break;
    }
    return scene;
}

} // namespace stillwick
