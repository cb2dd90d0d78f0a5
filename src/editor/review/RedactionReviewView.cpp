// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/review/RedactionReviewView.h"

#include "annotation/AnnotationDocument.h"
#include "editor/EditorModel.h"
#include "foundation/preferences/SettingsEnums.h"
#include "ui/SymbolIcon.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace stillwick {
namespace {

// Shows the suggestions of a scan for sensitive content, lets the user untick some and choose a
// style, and then applies or cancels. The state lives in AnnotationDocument and EditorModel; the
// view keeps little more than its current body and the Redact button. Control goes in a circle: a
// click changes the document or the model, their change signals queue one rebuild, and rebuild()
// throws the body away and makes a new one from the state it finds. The section table gives the
// rows their order, headers and symbols.
struct Section {
    // Has to match RedactionDetection::kind exactly, case included. rebuild() walks the table, so
    // a kind needs an entry there to get rows.
    const char* kind;
    const char* title;
    const char* symbol;
};

// The order of the kinds is the order of the sections.
constexpr std::array<Section, 7> sections{{
    {"apiKey", "Keys and tokens", "key.fill"},
    {"card", "Card numbers", "creditcard.fill"},
    {"email", "Email addresses", "envelope.fill"},
    {"phone", "Phone numbers", "phone.fill"},
    {"ipAddress", "IP addresses", "network"},
    {"face", "Faces", "person.crop.square.fill"},
    {"custom", "Your own patterns", "text.magnifyingglass"},
}};

// Returns a pointer into the static table, or null for an unknown kind, which sectionTitle() and
// sectionSymbol() turn into an empty string.
const Section* sectionOf(const QString& kind)
{
    for (const Section& section : sections) {
        if (kind == QLatin1String(section.kind))
            return &section;
    }
    return nullptr;
}

// Takes the widget's own text colour, so it suits light and dark palettes. The alpha is set and
// not multiplied, so a second makeSecondary() doesn't fade a label further.
QColor secondaryColor(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

void makeSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(widget));
    widget->setPalette(palette);
}

QLabel* symbolLabel(const QString& symbol, int size, const QColor& tint, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const SymbolIcon icon = SymbolIcon::named(symbol);
    if (!icon.isNull())
        label->setPixmap(icon.pixmap(size, parent->devicePixelRatioF(), tint));
    label->setFixedSize(size, size);
    return label;
}

// A label whose text is elided in the middle to the width it is given.
class MiddleElidedCheckBox : public QCheckBox {
public:
    MiddleElidedCheckBox(const QString& text, QWidget* parent) : QCheckBox(parent), m_full(text)
    {
        setToolTip(text);
        // The width is the layout's to decide: with the default policy a long key would ask for
        // its full length and push past the list.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QCheckBox::resizeEvent(event);
        // The room taken by the box, its gap and 4 pixels to spare. A row 240 wide with a 16-pixel
        // box and a 6-pixel gap leaves 240 - 26 = 214 for the text.
        const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this)
            + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this) + 4;
        // Cut from m_full and not from text(), so a wider row shows the lost letters again. A row
        // narrower than the box counts as 0 wide.
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(0, width() - indicator));
        if (shown != text())
            setText(shown);
    }

private:
    QString m_full;
};

} // namespace

// Builds the fixed title and the m_content layout once; what stands below the title is made by
// rebuild(). Without a model nothing is connected and rebuild() finds no document.
RedactionReviewView::RedactionReviewView(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("RedactionReviewView"));
    setFixedWidth(panelWidth);
    // The panel itself can take the focus, so keyPressEvent() hears Escape and Return.
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Redact Sensitive Info"), this);
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    outer->addWidget(title);
    m_content = new QVBoxLayout();
    m_content->setSpacing(12);
    outer->addLayout(m_content);

    if (m_model) {
        AnnotationDocument* document = &m_model->document();
        const auto queue = [this] {
            // Several fields change in one step (apply, a finished scan):
            // rebuild once, after them all.
            if (m_rebuildQueued)
                return;
            m_rebuildQueued = true;
            // Runs once control is back in the event loop; with this as context it is dropped if
            // the view has gone by then.
            QTimer::singleShot(0, this, [this] {
                // Cleared first, so a change that comes during rebuild() queues another one.
                m_rebuildQueued = false;
                rebuild();
            });
        };
        connect(document, &AnnotationDocument::isDetectingRedactionsChanged, this, queue);
        connect(document, &AnnotationDocument::redactionSuggestionsChanged, this, queue);
        connect(document, &AnnotationDocument::skippedSuggestionIDsChanged, this, queue);
        connect(m_model, &EditorModel::redactionStyleChanged, this, queue);
        connect(document, &AnnotationDocument::redactionDetectionFailedChanged, this, queue);
    }
    rebuild();
}

QString RedactionReviewView::redactTitle(int accepted)
{
    if (accepted == 1)
        return QStringLiteral("Redact 1 Item");
    return QStringLiteral("Redact ") + QString::number(accepted) + QStringLiteral(" Items");
}

QString RedactionReviewView::sectionTitle(const QString& kind)
{
    const Section* section = sectionOf(kind);
    return section ? QString::fromLatin1(section->title) : QString();
}

QString RedactionReviewView::sectionSymbol(const QString& kind)
{
    const Section* section = sectionOf(kind);
    return section ? QString::fromLatin1(section->symbol) : QString();
}

// position counts from 0 within the kind and is used only when there is no text: the first face
// becomes "Face 1", a third custom hit without text "Item 3".
QString RedactionReviewView::rowTitle(const QString& kind, const QString& text, int position)
{
    if (!text.isEmpty())
        return text;
    return (kind == QLatin1String("face") ? QStringLiteral("Face ") : QStringLiteral("Item "))
        + QString::number(position + 1);
}

// Replaces m_body by one of three views: the scan in progress, a message when it failed or found
// nothing, or the list with style and buttons. The running scan is tested first, so results of an
// earlier one don't show meanwhile. Each way out calls adjustSize(), as the height differs.
void RedactionReviewView::rebuild()
{
    // Gone at once, so that nothing finds the old rows; a rebuild never runs
    // inside one of their own signals (it is queued).
    delete m_body;
    m_body = nullptr;
    // The button was a child of the old body. It stays null on the two early returns, and
    // keyPressEvent() relies on that.
    m_redactButton = nullptr;
    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_content->addWidget(m_body);

    AnnotationDocument* document = m_model ? &m_model->document() : nullptr;
    const QColor secondary = secondaryColor(this);

    if (document && document->isDetectingRedactions()) {
        auto* row = new QWidget(m_body);
        row->setMinimumHeight(60);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setSpacing(8);
        rowLayout->addStretch();
        auto* spinner = new QProgressBar(row);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        rowLayout->addWidget(spinner);
        auto* text = new QLabel(QStringLiteral("Looking for sensitive info…"), row);
        makeSecondary(text);
        rowLayout->addWidget(text);
        rowLayout->addStretch();
        layout->addWidget(row);
        adjustSize();
        return;
    }

    const bool failed = document && document->redactionDetectionFailed();
    const std::optional<QList<RedactionDetection>> suggestions =
        document ? document->redactionSuggestions() : std::nullopt;
    // A failure wins even when suggestions are there. No list and an empty list read the same to
    // the user.
    if (failed || !suggestions || suggestions->isEmpty()) {
        auto* row = new QWidget(m_body);
        row->setMinimumHeight(40);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setSpacing(6);
        rowLayout->addStretch();
        rowLayout->addWidget(
            symbolLabel(failed ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.shield"),
                        16, secondary, row));
        // A scan that broke must not read as a clean bill.
        auto* text = new QLabel(failed ? QStringLiteral("Couldn't check for sensitive info")
                                       : QStringLiteral("Nothing sensitive found"),
                                row);
        makeSecondary(text);
        rowLayout->addWidget(text);
        rowLayout->addStretch();
        layout->addWidget(row);
        // The hint on what is looked for is left out after a failure, when none of it can be taken
        // as checked.
        if (!failed) {
            auto* caption = new QLabel(QStringLiteral("Stillwick looks for emails, phone numbers, card numbers, API "
                                                      "keys and tokens, IP addresses and faces. Draw over anything "
                                                      "else with the Blur or Pixelate tool."),
                                       m_body);
            caption->setWordWrap(true);
            QFont small = caption->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            caption->setFont(small);
            makeSecondary(caption);
            layout->addWidget(caption);
        }
        adjustSize();
        return;
    }

    // The list, grouped by kind in the fixed order; a kind without
    // suggestions shows nothing.
    auto* list = new QWidget();
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(10);
    // Past the return above, document and m_model are both non-null, as without them there are no
    // suggestions; the code below uses them unchecked.
    const QSet<QUuid> skipped = document->skippedSuggestionIDs();
    QFont rowFont = font();
    QFont monoFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monoFont.setPointSizeF(rowFont.pointSizeF());
    for (const Section& section : sections) {
        const QString kind = QString::fromLatin1(section.kind);
        QList<RedactionDetection> ofKind;
        for (const RedactionDetection& suggestion : *suggestions) {
            if (suggestion.kind == kind)
                ofKind.append(suggestion);
        }
        if (ofKind.isEmpty())
            continue;
        auto* group = new QWidget(list);
        group->setObjectName(QStringLiteral("section-") + kind);
        auto* groupLayout = new QVBoxLayout(group);
        groupLayout->setContentsMargins(0, 0, 0, 0);
        groupLayout->setSpacing(4);
        auto* header = new QWidget(group);
        auto* headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        headerLayout->setSpacing(6);
        headerLayout->addWidget(
            symbolLabel(QString::fromLatin1(section.symbol), 14, palette().color(QPalette::WindowText), header));
        auto* headerText = new QLabel(QString::fromLatin1(section.title), header);
        QFont semibold = headerText->font();
        semibold.setWeight(QFont::DemiBold);
        headerText->setFont(semibold);
        headerLayout->addWidget(headerText);
        headerLayout->addStretch();
        groupLayout->addWidget(header);
        for (int position = 0; position < ofKind.size(); ++position) {
            const RedactionDetection& suggestion = ofKind[position];
            auto* row = new MiddleElidedCheckBox(rowTitle(kind, suggestion.text, position), group);
            row->setObjectName(QStringLiteral("suggestion-") + suggestion.id.toString(QUuid::WithoutBraces));
            row->setFont(kind == QLatin1String("face") ? rowFont : monoFont);
            // Ticked means to be redacted. Only clicked is connected, which setChecked() doesn't
            // emit, so filling in the state doesn't toggle the suggestion.
            row->setChecked(!skipped.contains(suggestion.id));
            // A copy, as suggestion refers into ofKind, which is gone before the first click.
            const QUuid id = suggestion.id;
            connect(row, &QCheckBox::clicked, this, [this, id] {
                if (m_model)
                    m_model->document().toggleSuggestion(id);
            });
            groupLayout->addWidget(row);
        }
        listLayout->addWidget(group);
    }
    listLayout->addStretch();
    auto* scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(list);
    // 32 is the outer margin of 16 on both sides. Room for the scroll bar is kept even when the
    // list is short, so the rows don't change width with it. A panel of 320 and a bar of 14 would
    // leave 274.
    list->setFixedWidth(panelWidth - 32 - scroll->verticalScrollBar()->sizeHint().width());
    list->adjustSize();
    // As tall as the list, at most 260.
    scroll->setFixedHeight(std::min(260, list->sizeHint().height()));
    layout->addWidget(scroll);

    auto* picker = new QWidget(m_body);
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(8);
    pickerLayout->addWidget(new QLabel(QStringLiteral("Style"), picker));
    auto* segments = new QHBoxLayout();
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    const std::array<std::pair<RedactionStyle, const char*>, 3> styles{{{RedactionStyle::blur, "Blur"},
                                                                        {RedactionStyle::pixelate, "Pixelate"},
                                                                        {RedactionStyle::blackBox, "Black box"}}};
    for (const auto& [style, name] : styles) {
        auto* button = new QToolButton(picker);
        button->setText(QString::fromLatin1(name));
        button->setObjectName(QStringLiteral("style-") + rawValue(style));
        button->setCheckable(true);
        button->setChecked(m_model->redactionStyle() == style);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button);
        segments->addWidget(button);
        // The lambda needs its own copy; style refers into the local array.
        const RedactionStyle chosen = style;
        connect(button, &QToolButton::clicked, this, [this, chosen] {
            if (m_model)
                m_model->setRedactionStyle(chosen);
        });
    }
    pickerLayout->addLayout(segments, 1);
    layout->addWidget(picker);

    auto* footer = new QHBoxLayout();
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), m_body);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    // Leaves Return to the Redact button, which is the default one.
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &RedactionReviewView::cancel);
    footer->addWidget(cancelButton);
    footer->addStretch();
    // Counted by the document, so the number and the enabled state follow a toggled row with the
    // next rebuild.
    const int accepted = int(document->acceptedSuggestions().size());
    m_redactButton = new QPushButton(redactTitle(accepted), m_body);
    m_redactButton->setObjectName(QStringLiteral("redact"));
    m_redactButton->setDefault(true);
    m_redactButton->setEnabled(accepted > 0);
    connect(m_redactButton, &QPushButton::clicked, this, &RedactionReviewView::redact);
    footer->addWidget(m_redactButton);
    layout->addLayout(footer);
    adjustSize();
}

// Only ends the review in the model; this method leaves the suggestions and the skipped ones as
// they are.
void RedactionReviewView::cancel()
{
    if (m_model)
        m_model->setIsReviewingRedactions(false);
}

// Asks the document again instead of going by the button, which is brought up to date by the
// queued rebuild and can lag behind.
void RedactionReviewView::redact()
{
    if (m_model && !m_model->document().acceptedSuggestions().isEmpty())
        m_model->applySuggestions();
}

void RedactionReviewView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    // Return is the main key, Enter the one on the keypad. During a scan or with nothing accepted
    // the key goes on to QWidget, which leaves it to the parent.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_redactButton
        && m_redactButton->isEnabled()) {
        redact();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace stillwick
