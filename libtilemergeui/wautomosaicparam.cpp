/*
 * Restores the two export format boxes from the plugin storage and writes both back whenever
 * either selection changes. The widget keeps no copy of the choice: the format getters read the
 * current text of the boxes, and the same text is what gets stored.
 */
#include <libtilemergeui/wautomosaicparam.h>

#include <libaddonapi/plugdatastorage.h>
#include <libtilemerge/zrvmosaicmaker.h>
#include <libtilemergeui/storedformat.h>

namespace qv {

namespace {

constexpr int autoMosaicParamExportType = ZRVMosaicMaker<float, short>::OneFrameZRVandBothVideoExports;

} // namespace

WAutoMosaicParam::WAutoMosaicParam(PlugDataStorage* store, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), _store(store)
{
    setupUi(this);
    if (_store) {
        detail::selectStoredFormat(*_store, QStringLiteral("auto_image_format"), exportImageFormatBox);
        detail::selectStoredFormat(*_store, QStringLiteral("auto_video_format"), exportVideoFormatBox);
    }
    // Connected after the restore above, so selecting the stored entries does not write the
    // storage straight back.
    connect(exportImageFormatBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WAutoMosaicParam::storeConfig);
    connect(exportVideoFormatBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WAutoMosaicParam::storeConfig);
}

WAutoMosaicParam::~WAutoMosaicParam() = default;

int WAutoMosaicParam::getExportType() const { return autoMosaicParamExportType; }

QString WAutoMosaicParam::getVideoExportFormat() const { return exportVideoFormatBox->currentText(); }

QString WAutoMosaicParam::getImageExportFormat() const { return exportImageFormatBox->currentText(); }

void WAutoMosaicParam::storeConfig(int)
{
    // Without a storage the choice lasts only as long as the widget.
    if (!_store)
        return;
    _store->set(QStringLiteral("auto_image_format"), exportImageFormatBox->currentText());
    _store->set(QStringLiteral("auto_video_format"), exportVideoFormatBox->currentText());
    _store->save();
}

} // namespace qv
