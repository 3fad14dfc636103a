/*
 * Turns the choice between preview and full mosaic into three loop counts, and keeps that choice
 * and the export formats in the plugin storage. Selecting a radio button runs its toggled slot,
 * which writes a preset into the spin boxes; their valueChanged signals then emit sigParamChanged
 * and save the settings. The getters hold no copy of anything: they read the controls at the
 * moment of the call.
 */
#include <libtilemergeui/wmosaicparam.h>

#include <libaddonapi/plugdatastorage.h>
#include <libtilemerge/zrvmosaicmaker.h>
#include <libtilemergeui/storedformat.h>
#include <libuseraccess/useraccess.h>

namespace qv {

namespace {

// The mosaic builder's output type "one-frame mosaic with both video exports".
constexpr int mosaicParamExportType = ZRVMosaicMaker<float, short>::OneFrameZRVandBothVideoExports;

} // namespace

WMosaicParam::WMosaicParam(PlugDataStorage* store, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), _store(store)
{
    setupUi(this);
    // Hiding does not disable the boxes: the presets still fill them and getParameters() still
    // reads them for users who cannot see them.
    if (!UserAccess::instance()->loggedUser()->hasRole(ROLE_ZRV)) {
        for (QWidget* w : {static_cast<QWidget*>(sLabel), static_cast<QWidget*>(speedUpdatesBox),
                           static_cast<QWidget*>(lLabel), static_cast<QWidget*>(lineariterBox),
                           static_cast<QWidget*>(fLabel), static_cast<QWidget*>(freeFormiterBox)})
            w->hide();
    }
    // Connected before the stored mode is restored below, so that a button changed by setChecked()
    // also applies its preset.
    connect(previewBtn, &QRadioButton::toggled, this, &WMosaicParam::previewToggled);
    connect(fullMosaicBtn, &QRadioButton::toggled, this, &WMosaicParam::fullMosaicToggled);
    connect(speedUpdatesBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &WMosaicParam::paramChanged);
    connect(freeFormiterBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &WMosaicParam::paramChanged);

    if (_store) {
        detail::selectStoredFormat(*_store, QStringLiteral("manual_image_format"), exportImageFormatBox);
        detail::selectStoredFormat(*_store, QStringLiteral("manual_video_format"), exportVideoFormatBox);
        int fullMode = 0;
        // With no stored mode the form keeps its initial selection. Any value other than 0 selects
        // the full mosaic.
        if (_store->get(QStringLiteral("full_mosaic_mode"), fullMode)) {
            if (fullMode != 0)
                fullMosaicBtn->setChecked(true);
            else
                previewBtn->setChecked(true);
        }
    }

    // Connected only now, so that loading the stored choice writes nothing.
    connect(speedUpdatesBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &WMosaicParam::storeConfig);
    connect(freeFormiterBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &WMosaicParam::storeConfig);
    connect(exportImageFormatBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WMosaicParam::storeConfig);
    connect(exportVideoFormatBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WMosaicParam::storeConfig);
}

WMosaicParam::~WMosaicParam() = default;

void WMosaicParam::getParameters(int& speedUpdates, int& linearIter, int& freeFormIter) const
{
    speedUpdates = speedUpdatesBox->value();
    linearIter = lineariterBox->value();
    freeFormIter = freeFormiterBox->value();
}

int WMosaicParam::getExportType() const { return mosaicParamExportType; }

QString WMosaicParam::getVideoExportFormat() const { return exportVideoFormatBox->currentText(); }

QString WMosaicParam::getImageExportFormat() const { return exportImageFormatBox->currentText(); }

void WMosaicParam::paramChanged(int) { emit sigParamChanged(); }

void WMosaicParam::previewToggled(bool on)
{
    // The button that loses its selection emits toggled as well, with false; without this return
    // its preset would be applied too.
    if (!on)
        return;
    speedUpdatesBox->setValue(1);
    lineariterBox->setValue(0);
    freeFormiterBox->setValue(0);
}

void WMosaicParam::fullMosaicToggled(bool on)
{
    if (!on)
        return;
    // Signals go out between these lines: coming from the preview preset, listeners are told once
    // at 2, 0, 0 and again at 2, 0, 10.
    speedUpdatesBox->setValue(2);
    lineariterBox->setValue(0);
    freeFormiterBox->setValue(10);
}

// Shared by spin boxes and combo boxes, so the argument, a count or an index, is ignored. The
// radio buttons are not connected here: a new mode is saved because its preset changes a count.
// The counts themselves are not stored.
void WMosaicParam::storeConfig(int)
{
    if (!_store)
        return;
    _store->set(QStringLiteral("manual_image_format"), exportImageFormatBox->currentText());
    _store->set(QStringLiteral("manual_video_format"), exportVideoFormatBox->currentText());
    _store->set(QStringLiteral("full_mosaic_mode"), fullMosaicBtn->isChecked() ? 1 : 0);
    _store->save();
}

} // namespace qv
