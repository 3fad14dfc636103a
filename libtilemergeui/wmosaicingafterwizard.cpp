#include "wmosaicingafterwizard.h"

namespace qv {

ConfigMosaicing WMosaicingAfterWizard::_pluginConfig;

WMosaicingAfterWizard::WMosaicingAfterWizard(const QFileInfo& movie, PlugDataStorage*, QWidget* parent,
                                             Qt::WindowFlags flags)
    : QWizard(parent, flags), _inputFile(movie)
{
}

WMosaicingAfterWizard::~WMosaicingAfterWizard() = default;

bool WMosaicingAfterWizard::isMosaicingRunning() const
{
    return false;
}

void WMosaicingAfterWizard::stopAndWaitCompletion()
{
}

int WMosaicingAfterWizard::nextId() const
{
    return QWizard::nextId();
}

void WMosaicingAfterWizard::slotCustomButtonClicked(int)
{
}

} // namespace qv
