#ifndef QV_WAUTOMOSAICPARAM_H
#define QV_WAUTOMOSAICPARAM_H

#include "ui_wautomosaicparam.h"

#include <QWidget>

namespace qv {

class PlugDataStorage;

// The export formats of the automatic road, read from the storage at construction and
// written back at each change ("auto_image_format", "auto_video_format"). The storage may
// be null and must outlive the widget.
class WAutoMosaicParam : public QWidget, public Ui_WAutoMosaicParam
{
    Q_OBJECT
public:
    explicit WAutoMosaicParam(PlugDataStorage* store, QWidget* parent = nullptr,
                              Qt::WindowFlags flags = Qt::WindowFlags());
    ~WAutoMosaicParam() override;

    // Always 3: the mosaic image with both video exports.
    int getExportType() const;
    QString getVideoExportFormat() const;
    QString getImageExportFormat() const;

public slots:
    void storeConfig(int unused = 0);

private:
    PlugDataStorage* _store;
};

} // namespace qv

#endif
