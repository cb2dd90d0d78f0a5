// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/VideoWindowBar.h"

#include "ui/MonospacedFont.h"
#include "ui/SymbolIcon.h"
#include "video/VideoWindowModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace stillwick {

namespace {

// Both are in points. The slider and snappedPadding() work from this pair, so the maximum should
// stay a multiple of the step.
constexpr double kPaddingStep = 4;
constexpr double kPaddingMaximum = 160;

// The most lines the status takes: room for every message the window
// gives; a longer text (an error that quotes a long path) ends in "…".
constexpr int kStatusLines = 3;

// The status text as it is drawn `width` wide: wrapped between words (or
// inside a word longer than a line) into at most kStatusLines lines, the
// last one cut with "…" when the text goes on.
QStringList statusLines(const QString& message, const QFont& font, int width)
{
    // One paragraph: a line break in an error's text is a space here.
    QString text = message;
    // One character replaces one character, so the positions the layout reports can be used on
    // this string.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // A line has no extent until its width is set, so setLineWidth() comes before its start and
    // length are read. The loop ends when the text is used up or the last allowed line is reached.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With three lines allowed, this is met when two are stored. The third then takes all the
        // remaining text, not just what the layout would put there; elidedText() returns it whole
        // if it fits and cuts it with "…" if not.
        if (lines.size() == kStatusLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        // Trimming drops the space at which the line was wrapped.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The status line: the whole message, taking the height of as many lines as
// it needs at the width the bar leaves it (the bar grows for it); the
// tooltip holds the text as it was given.
class StatusLabel : public QLabel {
public:
    explicit StatusLabel(QWidget* parent) : QLabel(parent)
    {
        // Ignored across, so that a long message does not push the bar, and with it the window,
        // wider. The height then follows from the width the row hands out.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Answered here and not left to the size policy, whose flag QLabel sets again from its own
    // word wrap when the text changes. Word wrap is off, because the wrapping is done by
    // statusLines().
    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        // Uses the same function and the same inner width as paintEvent(), so the height asked for
        // fits the lines drawn. The width is kept at 1 or more for the moments when the margins
        // take it all.
        const qsizetype lines =
            statusLines(text(), font(), std::max(1, width - margins.left() - margins.right())).size();
        // At least one line is counted. Two lines at a spacing of 16 with no margins give 32.
        return int(std::max<qsizetype>(1, lines)) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
    }

    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        // The size of the message on a single unwrapped line. The Ignored policy keeps the width
        // from being binding.
        return {fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right(),
                fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
    }

    QSize minimumSizeHint() const override
    {
        // The width is the one set from outside, 40 in the bar, so the message gives way before
        // the buttons do.
        return {minimumWidth(), fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom()};
    }

protected:
    // Replaces QLabel's drawing altogether: QLabel would draw the text unwrapped and uncut.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect box = contentsRect();
        const QFontMetrics metrics = fontMetrics();
        const QStringList lines = statusLines(text(), font(), box.width());
        // The lines as one block, centred on the buttons beside it.
        int y = box.top() + (box.height() - int(lines.size()) * metrics.lineSpacing()) / 2;
        painter.setPen(palette().color(foregroundRole()));
        for (const QString& line : lines) {
            // drawText() at a point takes the baseline, while y is the top of the line, hence the
            // ascent.
            painter.drawText(QPoint(box.left(), y + metrics.ascent()), line);
            y += metrics.lineSpacing();
        }
    }
};

QToolButton* actionButton(const QString& text, const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(help);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const SymbolIcon icon = SymbolIcon::named(symbol);
    // An unknown symbol leaves a button with its text alone. A template symbol is drawn in the
    // button's text colour; any other keeps its own colours.
    if (!icon.isNull()) {
        const QColor tint = parent->palette().color(QPalette::ButtonText);
        button->setIcon(icon.isTemplate ? QIcon(icon.pixmap(16, parent->devicePixelRatioF(), tint)) : icon.icon);
    }
    button->setAutoRaise(false);
    // Reached with Tab, never taken by a click: Space stays with the player.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QString paddingText(double points)
{
    // Rounded to a whole number for display only; the stored padding is not changed.
    return QStringLiteral("%1 pt").arg(int(std::lround(points)));
}

} // namespace

// --- The popovers' rules -------------------------------------------------------

VideoExportOptions ExportChoices::options() const
{
    // Turns the popover's choices into what the composer takes. The background picture is not
    // filled in here; exportVideo() loads it when the backdrop is an image.
    VideoExportOptions options;
    options.zoomOnClicks = zoomOnClicks;
    // exportVideo() switches this on when the recording allows the pointer to be drawn anew.
    options.smoothPointer = false;
    options.backdrop = backdrop;
    // With the slider's row hidden the export gets no padding, but the chosen value stays stored
    // and returns with the row.
    options.padding = showsPadding() ? padding : 0;
    options.aspect = aspect;
    options.cornerRadius = 12;
    options.pointerHotspot = QPointF(4, 4);
    options.pointerSize = QSizeF(24, 24);
    return options;
}

double ExportChoices::snappedPadding(double points)
{
    // Comes first because clamping would let a NaN through. Infinities end here as well and give
    // 0.
    if (!std::isfinite(points))
        return 0;
    // Rounded to the nearest step, halves upward, and then held in range: 30 is 7.5 steps, becomes
    // 8 and gives 32; 170 gives 172 and is held at 160.
    return std::clamp(std::round(points / kPaddingStep) * kPaddingStep, 0.0, kPaddingMaximum);
}

void YouTubeChoices::prefill(const QString& defaultTitle)
{
    // A title already there is kept, so what was typed survives closing and reopening the card. An
    // emptied title is filled in again at the next opening.
    if (title.isEmpty())
        title = defaultTitle;
}

QString YouTubeChoices::trimmedTitle() const
{
    // Narrows the range [first, last) from both ends. For two spaces, "My clip" and a tab, first
    // stops at 2 and last at 9, which leaves the 7 characters between.
    qsizetype first = 0;
    qsizetype last = title.size();
    // Only spaces and tabs count; other white space stays in the title.
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(title[first]))
        ++first;
    // Bounded by first, so a title of nothing but blanks ends with both equal and gives an empty
    // string.
    while (last > first && blank(title[last - 1]))
        --last;
    return title.mid(first, last - first);
}

// --- The popover card -----------------------------------------------------------

BarPopover::BarPopover(QWidget* anchor) : QFrame(anchor, Qt::Popup), m_anchor(anchor)
{
    // As a Qt::Popup the card closes on a click outside it, and as a child of its anchor it is
    // deleted with that button.
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
}

// A key arrives here only when the focused child did not use it, so Return in the multi-line
// description still starts a new line there.
void BarPopover::keyPressEvent(QKeyEvent* event)
{
    // As in a dialog, which this card is not, so Qt would not do it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Null when the focus is on something else, such as the title field. A focused button goes
        // before the default one, so Enter on Cancel cancels.
        QPushButton* pressed = qobject_cast<QPushButton*>(focusWidget());
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (!pressed && button->isDefault())
                pressed = button;
        }
        // A disabled button is not clicked, so Enter does nothing while the title does not allow
        // an upload.
        if (pressed && pressed->isVisible() && pressed->isEnabled())
            pressed->click();
        // Accepted even when nothing was pressed, so that the key does not travel further.
        event->accept();
        return;
    }
    // Other keys keep their usual meaning, among them Escape, with which Qt closes a popup.
    QFrame::keyPressEvent(event);
}

void BarPopover::open(bool below)
{
    // The place is worked out from the card's width and height, so these must be settled first.
    adjustSize();
    const QRect button(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    // Centred on the button with a gap of 6: for a centre at 500 and a width of 320 the card
    // starts at 340.
    QPoint place(button.center().x() - width() / 2, below ? button.bottom() + 6 : button.top() - height() - 6);
    if (QScreen* screen = m_anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // The inner max() keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. A card larger than the screen then starts at its left or top edge.
        place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - width())));
        place.setY(std::clamp(place.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    }
    // Moved before it is shown, so that it does not appear elsewhere and jump.
    move(place);
    show();
    activateWindow();
}

// --- The bar --------------------------------------------------------------------

VideoWindowBar::VideoWindowBar(VideoWindowModel& model, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_model(model), m_callbacks(std::move(callbacks))
{
    // The model is held by reference and must outlive the bar. The widgets are made first, then
    // the connections, and the closing refresh() brings them in line with the model.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    m_trim = actionButton(QStringLiteral("Trim"), QStringLiteral("timeline.selection"),
                          QStringLiteral("Cut the start or end (Ctrl+T)"), this);
    m_export = actionButton(QStringLiteral("Export…"), QStringLiteral("square.and.arrow.up.on.square"),
                            QStringLiteral("Export with smart zoom on clicks, a background, and a landscape, square "
                                           "or vertical shape"),
                            this);
    m_gif = actionButton(QStringLiteral("Save as GIF"), QStringLiteral("photo.stack"),
                         QStringLiteral("Save a looping GIF next to the video"), this);
    m_youTube = actionButton(QStringLiteral("Upload to YouTube…"), QStringLiteral("play.rectangle.on.rectangle"),
                             QStringLiteral("Upload this recording to your own YouTube channel"), this);
    m_guide = actionButton(QStringLiteral("Make Guide…"), QStringLiteral("list.bullet.rectangle"),
                           QStringLiteral("Turn what you clicked into a written how-to with pictures"), this);
    m_busy = new QProgressBar(this);
    // An equal minimum and maximum make Qt show a bar that moves without a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 10);
    m_status = new StatusLabel(this);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    // Gives StatusLabel's minimum size hint its width.
    m_status->setMinimumWidth(40);
    m_duration = new QLabel(this);
    m_duration->setForegroundRole(QPalette::PlaceholderText);
    // Digits of one width keep the length from shifting as its figures change.
    m_duration->setFont(monospacedFont(m_duration->font()));
    m_showInFolder = new QPushButton(QStringLiteral("Show in Folder"), this);
    m_showInFolder->setAutoDefault(false);
    m_showInFolder->setFocusPolicy(Qt::TabFocus);
    // Keeps its own height when a message of several lines makes the bar taller.
    m_showInFolder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    row->addWidget(m_trim);
    row->addWidget(m_export);
    row->addWidget(m_gif);
    row->addWidget(m_youTube);
    row->addWidget(m_guide);
    row->addWidget(m_busy);
    // The status line takes the room there is; without one a flexible
    // space keeps the length and Show in Folder at the right end.
    row->addWidget(m_status, 100);
    row->addStretch(1);
    row->addWidget(m_duration);
    row->addWidget(m_showInFolder);

    // Wraps a callback so that one left unset does nothing; calling an empty std::function would
    // throw. The callback is copied into the wrapper.
    auto call = [](const std::function<void()>& callback) {
        return [callback] {
            if (callback)
                callback();
        };
    };
    connect(m_trim, &QToolButton::clicked, this, call(m_callbacks.onTrim));
    connect(m_gif, &QToolButton::clicked, this, call(m_callbacks.onSaveGIF));
    connect(m_guide, &QToolButton::clicked, this, call(m_callbacks.onMakeGuide));
    connect(m_showInFolder, &QPushButton::clicked, this, call(m_callbacks.onShowInFinder));
    // These two open a card first; their callbacks run from confirmExport() and confirmUpload().
    connect(m_export, &QToolButton::clicked, this, &VideoWindowBar::openExportPopover);
    connect(m_youTube, &QToolButton::clicked, this, &VideoWindowBar::openYouTubePopover);
    // Ctrl+T in the window starts trimming while the Trim button may.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // Goes through the button, so the shortcut follows the same rule and the same path as a
        // click.
        if (m_trim->isEnabled())
            m_trim->click();
    });

    // The signals share one signature, which lets their pointers stand in one list. Whichever
    // changes, the whole bar is read anew from the model, so their order does not matter.
    for (auto signal :
         {&VideoWindowModel::titleChanged, &VideoWindowModel::durationTextChanged, &VideoWindowModel::messageChanged,
          &VideoWindowModel::isTrimmingChanged, &VideoWindowModel::isBusyChanged, &VideoWindowModel::isPlayableChanged})
        connect(&m_model, signal, this, &VideoWindowBar::refresh);
    // The signals tell of changes only, so the first state has to be fetched here.
    refresh();
}

void VideoWindowBar::refresh()
{
    // Every action works on the movie: none while another runs, nor when
    // the player cannot read it.
    const bool free = !m_model.isTrimming() && !m_model.isBusy() && m_model.isPlayable();
    for (QToolButton* button : {m_trim, m_export, m_gif, m_youTube, m_guide})
        button->setEnabled(free);
    // Asked again at each refresh, and hidden when no such callback was given. The enabled state
    // set above is kept apart from this.
    m_youTube->setVisible(m_callbacks.isYouTubeConnected && m_callbacks.isYouTubeConnected());
    m_busy->setVisible(m_model.isBusy());
    // Without a message the label is hidden and not just emptied, which leaves its room to the
    // stretch beside it.
    m_status->setVisible(m_model.message().has_value());
    m_fullStatus = m_model.message().value_or(QString());
    // The label gets the whole text and does its own cutting; the tooltip shows what was cut.
    m_status->setText(m_fullStatus);
    m_status->setToolTip(m_fullStatus);
    m_duration->setVisible(!m_model.durationText().isEmpty());
    m_duration->setText(m_model.durationText());
}

void VideoWindowBar::paintEvent(QPaintEvent*)
{
    // The bar's own material: a shade apart from the window, a hairline on top.
    QPainter painter(this);
    // darker(104) divides the brightness by 1.04, so a value of 208 becomes 200.
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(104));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
}

// --- Export popover -------------------------------------------------------------

void VideoWindowBar::buildExportPopover()
{
    // Runs once, at the first opening; the card is then kept as a child of its button. The
    // controls start from m_exportChoices and write back to it as they change.
    m_exportPopover = new BarPopover(m_export);
    auto* stack = new QVBoxLayout(m_exportPopover);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    // With the width fixed, only the height changes when the padding row comes and goes.
    m_exportPopover->setFixedWidth(320);

    stack->addWidget(headline(QStringLiteral("Export Video"), m_exportPopover));

    auto* zoom = new QCheckBox(QStringLiteral("Zoom in on clicks"), m_exportPopover);
    zoom->setChecked(m_exportChoices.zoomOnClicks);
    auto* zoomBlock = new QVBoxLayout();
    zoomBlock->setSpacing(2);
    zoomBlock->addWidget(zoom);
    auto* zoomCaption = caption(QStringLiteral("Eases toward each click and back out."), m_exportPopover);
    zoomCaption->setContentsMargins(24, 0, 0, 0);
    zoomBlock->addWidget(zoomCaption);
    stack->addLayout(zoomBlock);

    // Adds a labelled combo box to the card. The enum's number travels as the item's data, so the
    // order of the entries is free to differ from the order of the enum.
    auto picker = [&](const QString& label, const std::vector<std::pair<int, QString>>& items, int current) {
        auto* line = new QHBoxLayout();
        line->addWidget(new QLabel(label, m_exportPopover));
        auto* combo = new QComboBox(m_exportPopover);
        for (const auto& [value, text] : items)
            combo->addItem(text, value);
        // Selects by value; a value not in the list gives -1, which leaves nothing selected.
        combo->setCurrentIndex(combo->findData(current));
        line->addWidget(combo, 1);
        stack->addLayout(line);
        return combo;
    };
    auto* background = picker(QStringLiteral("Background"),
                              {{int(Backdrop::none), QStringLiteral("None")},
                               {int(Backdrop::aurora), QStringLiteral("Aurora")},
                               {int(Backdrop::sunset), QStringLiteral("Sunset")},
                               {int(Backdrop::ocean), QStringLiteral("Ocean")},
                               {int(Backdrop::mint), QStringLiteral("Mint")},
                               {int(Backdrop::graphite), QStringLiteral("Graphite")},
                               {int(Backdrop::paper), QStringLiteral("Paper")},
                               {int(Backdrop::image), QStringLiteral("Your Image (from Settings)")}},
                              int(m_exportChoices.backdrop));
    auto* shape = picker(QStringLiteral("Shape"),
                         {{int(CanvasAspect::auto_), QStringLiteral("Fit the capture")},
                          {int(CanvasAspect::square), QStringLiteral("Square (1:1)")},
                          {int(CanvasAspect::landscape16x9), QStringLiteral("Landscape (16:9)")},
                          {int(CanvasAspect::landscape4x3), QStringLiteral("Landscape (4:3)")},
                          {int(CanvasAspect::portrait9x16), QStringLiteral("Portrait (9:16)")},
                          {int(CanvasAspect::portrait4x5), QStringLiteral("Portrait (4:5)")}},
                         int(m_exportChoices.aspect));

    // A widget of its own rather than a bare layout, so that label, slider and value can be hidden
    // in one go.
    m_paddingRow = new QWidget(m_exportPopover);
    auto* padding = new QHBoxLayout(m_paddingRow);
    padding->setContentsMargins(0, 0, 0, 0);
    padding->addWidget(new QLabel(QStringLiteral("Padding"), m_paddingRow));
    m_paddingSlider = new QSlider(Qt::Horizontal, m_paddingRow);
    // Steps of 4 points: the slider counts the steps.
    m_paddingSlider->setRange(0, int(kPaddingMaximum / kPaddingStep));
    // Points to steps: 64 points put the slider at 16. Its signal is connected further down, so
    // setting the value here writes nothing back.
    m_paddingSlider->setValue(int(m_exportChoices.padding / kPaddingStep));
    padding->addWidget(m_paddingSlider, 1);
    m_paddingValue = new QLabel(paddingText(m_exportChoices.padding), m_paddingRow);
    m_paddingValue->setFont(monospacedFont(m_paddingValue->font()));
    // Fixed, so that the slider does not change length between "8 pt" and "120 pt".
    m_paddingValue->setFixedWidth(48);
    m_paddingValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    padding->addWidget(m_paddingValue);
    stack->addWidget(m_paddingRow);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* exportButton = new QPushButton(QStringLiteral("Export"), m_exportPopover);
    // Marks the button that BarPopover::keyPressEvent() presses on Enter.
    exportButton->setDefault(true);
    exportButton->setAutoDefault(true);
    buttons->addWidget(exportButton);
    stack->addLayout(buttons);

    connect(zoom, &QCheckBox::toggled, this, [this](bool on) { m_exportChoices.zoomOnClicks = on; });
    // The number is read back from the item's data and not from its index, matching how picker()
    // stored it.
    connect(background, &QComboBox::currentIndexChanged, this, [this, background] {
        m_exportChoices.backdrop = Backdrop(background->currentData().toInt());
        syncExportPopover();
    });
    connect(shape, &QComboBox::currentIndexChanged, this, [this, shape] {
        m_exportChoices.aspect = CanvasAspect(shape->currentData().toInt());
        syncExportPopover();
    });
    connect(m_paddingSlider, &QSlider::valueChanged, this, [this](int steps) {
        // The way back from steps to points: position 10 stores 40.
        m_exportChoices.padding = steps * kPaddingStep;
        m_paddingValue->setText(paddingText(m_exportChoices.padding));
    });
    connect(exportButton, &QPushButton::clicked, this, &VideoWindowBar::confirmExport);
    // Hides the padding row from the start if the initial choices do not call for it.
    syncExportPopover();
}

void VideoWindowBar::syncExportPopover()
{
    // The row exists only once the card has been built.
    if (!m_paddingRow)
        return;
    m_paddingRow->setVisible(m_exportChoices.showsPadding());
    // After the row's visibility, so that the card shrinks or grows to what it now holds.
    m_exportPopover->adjustSize();
}

void VideoWindowBar::openExportPopover()
{
    // Built on demand and then reused, so the controls still show the last choices when the card
    // opens again.
    if (!m_exportPopover)
        buildExportPopover();
    m_exportPopover->open(true);
}

void VideoWindowBar::confirmExport()
{
    // The choices are turned into options of their own before the callback, which gets nothing
    // that later changes in the card could alter.
    const VideoExportOptions options = m_exportChoices.options();
    // Hidden first, so that the card is out of the way when the callback starts the export.
    if (m_exportPopover)
        m_exportPopover->hide();
    if (m_callbacks.onExport)
        m_callbacks.onExport(options);
}

// --- Upload popover -------------------------------------------------------------

void VideoWindowBar::buildYouTubePopover()
{
    // Built once like the export card, but the title, the privacy and the state of the button are
    // set at each opening by openYouTubePopover().
    m_youTubePopover = new BarPopover(m_youTube);
    auto* stack = new QVBoxLayout(m_youTubePopover);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);
    stack->addWidget(headline(QStringLiteral("Upload to YouTube"), m_youTubePopover));
    m_titleField = new QLineEdit(m_youTubePopover);
    m_titleField->setPlaceholderText(QStringLiteral("Title"));
    m_titleField->setFixedWidth(320);
    stack->addWidget(m_titleField);
    m_descriptionField = new QPlainTextEdit(m_youTubePopover);
    m_descriptionField->setPlaceholderText(QStringLiteral("Description"));
    m_descriptionField->setFixedWidth(320);
    const int line = QFontMetrics(m_descriptionField->font()).lineSpacing();
    // Between two and four lines of text plus 12: at a spacing of 17 that is 46 to 80.
    m_descriptionField->setMinimumHeight(2 * line + 12);
    m_descriptionField->setMaximumHeight(4 * line + 12);
    stack->addWidget(m_descriptionField);
    auto* privacyRow = new QHBoxLayout();
    privacyRow->addWidget(new QLabel(QStringLiteral("Who can see it"), m_youTubePopover));
    m_privacyPicker = new QComboBox(m_youTubePopover);
    m_privacyPicker->addItem(QStringLiteral("Private"), int(YouTubeVideo::Privacy::private_));
    m_privacyPicker->addItem(QStringLiteral("Unlisted (anyone with the link)"), int(YouTubeVideo::Privacy::unlisted));
    m_privacyPicker->addItem(QStringLiteral("Public"), int(YouTubeVideo::Privacy::public_));
    privacyRow->addWidget(m_privacyPicker, 1);
    stack->addLayout(privacyRow);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_youTubePopover);
    m_uploadButton = new QPushButton(QStringLiteral("Upload"), m_youTubePopover);
    m_uploadButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_uploadButton);
    stack->addLayout(buttons);

    // textEdited comes from typing alone, not from setText(), so filling in the title from code
    // does not run this.
    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_youTubeChoices.title = text;
        m_uploadButton->setEnabled(m_youTubeChoices.canUpload());
    });
    // The description goes one way, from the field to the choices. Nothing sets the field again,
    // as the reused card keeps its text.
    connect(m_descriptionField, &QPlainTextEdit::textChanged, this,
            [this] { m_youTubeChoices.description = m_descriptionField->toPlainText(); });
    connect(m_privacyPicker, &QComboBox::currentIndexChanged, this,
            [this] { m_youTubeChoices.privacy = YouTubeVideo::Privacy(m_privacyPicker->currentData().toInt()); });
    // Only hides the card, so what was typed is there at the next opening.
    connect(cancel, &QPushButton::clicked, m_youTubePopover, &QWidget::hide);
    connect(m_uploadButton, &QPushButton::clicked, this, &VideoWindowBar::confirmUpload);
}

void VideoWindowBar::openYouTubePopover()
{
    if (!m_youTubePopover)
        buildYouTubePopover();
    // Must come before the field is filled, since it may put the window's title into the choices.
    m_youTubeChoices.prefill(m_model.title());
    m_titleField->setText(m_youTubeChoices.title);
    m_privacyPicker->setCurrentIndex(m_privacyPicker->findData(int(m_youTubeChoices.privacy)));
    // Needed here because setText() above does not trigger the handler that otherwise keeps the
    // button up to date.
    m_uploadButton->setEnabled(m_youTubeChoices.canUpload());
    // Opens above its button, unlike the export card, which opens below.
    m_youTubePopover->open(false);
}

void VideoWindowBar::confirmUpload()
{
    // The button is disabled in this case too; the check here holds whichever way the method is
    // reached.
    if (!m_youTubeChoices.canUpload())
        return;
    // Copied out before the card closes and handed on by value of its own, so the upload does not
    // depend on the fields.
    const YouTubeVideo video = m_youTubeChoices.video();
    if (m_youTubePopover)
        m_youTubePopover->hide();
    if (m_callbacks.onUploadToYouTube)
        m_callbacks.onUploadToYouTube(video);
}

} // namespace stillwick
