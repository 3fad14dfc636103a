#ifndef QV_WCLIPEXPORT_H
#define QV_WCLIPEXPORT_H

#include "ui_wclipexportbase.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace qv {

class ExporterBase;
class PlugClipExport;

// The export window: a frame range (two-handle slider) or a single frame, a format of the
// "what you see" list (videos, images) or of the data list (volumes, movie cut, TIFF), and the
// export run behind "Export". Frame indices in the sliders are from 0; the line edits show
// numbers from 1.
class WClipExport : public QWidget, public Ui::WClipExportBase
{
    Q_OBJECT
public:
    enum FrameId
    {
        DoubleSlider = 0,
        SingleSlider = 1
    };
    enum DescriptionType
    {
        Extension = 0,
        Details = 1,
        FormatVersion = 2
    };
    enum OutputType
    {
        SingleFile = 0,
        MultipleFiles = 1
    };

    WClipExport(QWidget* parent, PlugClipExport* plug, Qt::WindowFlags fl = Qt::WindowFlags());
    ~WClipExport() override;

    void initWidget();

    bool eventFilter(QObject* obj, QEvent* event) override;

    // The output file; false when cancelled. Asks again for an MHD path longer than 254
    // characters and for an output that is the movie itself.
    bool getSaveFileName(QString defaultName, QString& fileName, const QString& fileType, QStringList typeList);
    // A writable folder; false when cancelled or when the user declines a non-empty folder.
    bool getSaveDirName(QString& dir);

public slots:
    void setupComboVisuFormats();
    void setupComboQuantifFormats();
    void setDescriptionLabel();
    void toggleSingleFrameMode(int state);

private slots:
    void _exportClicked();
    void _sliderValueChanged(int value);
    void _checkLeditValues();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // The files an export to the chosen path writes, as the run will name them.
    QStringList _outputsOf(const QString& chosen, const QString& fileType) const;
    // The chosen path, or what it writes, is the movie: by text ignoring case, or the same file.
    bool _writesOntoMovie(const QString& chosen, const QString& fileType) const;
    // The list shown and the description beside it read whole: the box is never narrower
    // than its longest entry (nor than the form's 80 pixels), and the window widens for them.
    void _fitFormats();

    QPointer<PlugClipExport> _plugin;
    std::unique_ptr<ExporterBase> _exporter;
};

} // namespace qv

#endif
