#ifndef QV_WMOSAICPARAM_H
#define QV_WMOSAICPARAM_H

#include "ui_wmosaicparam.h"

#include <QWidget>

namespace qv {

class PlugDataStorage;

// The mosaic parameters of the interactive road: preview or full mosaic (each button, when
// selected, applies its preset of speed updates, linear and free-form loops: 1, 0, 0 and
// 2, 0, 10), the three counts (shown to ROLE_ZRV users only) and the export formats. The
// result mode and formats are read from the storage at construction and written back at
// each change ("manual_image_format", "manual_video_format", "full_mosaic_mode"). The
// storage may be null and must outlive the widget.
class WMosaicParam : public QWidget, public Ui_WMosaicParam
{
    Q_OBJECT
public:
    explicit WMosaicParam(PlugDataStorage* store, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~WMosaicParam() override;

    // Speed updates, linear and free-form registration loops.
    void getParameters(int& speedUpdates, int& linearIter, int& freeFormIter) const;
    // Always 3: the mosaic image with both video exports.
    int getExportType() const;
    QString getVideoExportFormat() const;
    QString getImageExportFormat() const;

signals:
    void sigParamChanged();

public slots:
    void paramChanged(int value);
    void previewToggled(bool on);
    void fullMosaicToggled(bool on);
    void storeConfig(int unused = 0);

private:
    PlugDataStorage* _store;
};

} // namespace qv

#endif
