// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/preferences/SettingsEnums.h"
#include "video/VideoExportOptions.h"
#include "video/YouTubeVideo.h"

#include <QFrame>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;

namespace stillwick {

class VideoWindowModel;

// What the export popover holds while its window is open, and the export
// it asks for.
struct ExportChoices {
    bool zoomOnClicks = true;
    Backdrop backdrop = Backdrop::aurora;
    // Points, a multiple of 4 from 0 to 160.
    double padding = 48;
    CanvasAspect aspect = CanvasAspect::landscape16x9;

    // Padding means something only with a background or a shape.
    bool showsPadding() const { return backdrop != Backdrop::none || aspect != CanvasAspect::auto_; }
    VideoExportOptions options() const;
    // The slider's value for `points`: the nearest multiple of 4 in 0…160.
    static double snappedPadding(double points);
};

// What the upload popover holds while its window is open.
struct YouTubeChoices {
    QString title;
    QString description;
    YouTubeVideo::Privacy privacy = YouTubeVideo::Privacy::unlisted;

    // Each opening: an empty title becomes the window's.
    void prefill(const QString& defaultTitle);
    // The title without spaces and tabs at its ends.
    QString trimmedTitle() const;
    bool canUpload() const { return !trimmedTitle().isEmpty(); }
    YouTubeVideo video() const { return {trimmedTitle(), description, privacy}; }
};

// A card that opens beside a control and closes when the user clicks
// elsewhere or presses Escape; Return presses the button with the focus,
// else its default one.
class BarPopover : public QFrame {
    Q_OBJECT
public:
    explicit BarPopover(QWidget* anchor);
    // Below the anchor, or above it, kept on the anchor's screen.
    void open(bool below);
    QWidget* anchor() const { return m_anchor; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* m_anchor;
};

// The strip of controls under the player: Trim, Export…, Save as GIF,
// Upload to YouTube… (only with a connected account), Make Guide…, a busy
// indicator, the status line, the movie's length and Show in Folder. It
// reads the window's model and calls the window back; nothing more.
class VideoWindowBar : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onTrim;
        std::function<void()> onSaveGIF;
        std::function<void(VideoExportOptions)> onExport;
        std::function<void(YouTubeVideo)> onUploadToYouTube;
        std::function<void()> onMakeGuide;
        std::function<void()> onShowInFinder;
        // Whether a YouTube account is connected, asked whenever the bar
        // is brought up to date.
        std::function<bool()> isYouTubeConnected;
    };

    VideoWindowBar(VideoWindowModel& model, Callbacks callbacks, QWidget* parent = nullptr);

    QToolButton* trimButton() const { return m_trim; }
    QToolButton* exportButton() const { return m_export; }
    QToolButton* gifButton() const { return m_gif; }
    QToolButton* youTubeButton() const { return m_youTube; }
    QToolButton* guideButton() const { return m_guide; }
    QPushButton* showInFolderButton() const { return m_showInFolder; }
    QProgressBar* busyIndicator() const { return m_busy; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* durationLabel() const { return m_duration; }

    const ExportChoices& exportChoices() const { return m_exportChoices; }
    const YouTubeChoices& youTubeChoices() const { return m_youTubeChoices; }
    // The popovers (made on first opening; null until then).
    BarPopover* exportPopover() const { return m_exportPopover; }
    BarPopover* youTubePopover() const { return m_youTubePopover; }
    void openExportPopover();
    void openYouTubePopover();
    // Its Export and Upload buttons, as the user presses them.
    void confirmExport();
    void confirmUpload();

    // Brings every control up to date with the model.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildExportPopover();
    void buildYouTubePopover();
    void syncExportPopover();

    VideoWindowModel& m_model;
    Callbacks m_callbacks;
    QToolButton* m_trim;
    QToolButton* m_export;
    QToolButton* m_gif;
    QToolButton* m_youTube;
    QToolButton* m_guide;
    QProgressBar* m_busy;
    QLabel* m_status;
    QLabel* m_duration;
    QPushButton* m_showInFolder;
    QString m_fullStatus;

    ExportChoices m_exportChoices;
    BarPopover* m_exportPopover = nullptr;
    QWidget* m_paddingRow = nullptr;
    QSlider* m_paddingSlider = nullptr;
    QLabel* m_paddingValue = nullptr;

    YouTubeChoices m_youTubeChoices;
    BarPopover* m_youTubePopover = nullptr;
    QLineEdit* m_titleField = nullptr;
    QPlainTextEdit* m_descriptionField = nullptr;
    QComboBox* m_privacyPicker = nullptr;
    QPushButton* m_uploadButton = nullptr;
};

} // namespace stillwick
