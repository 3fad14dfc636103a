#ifndef QV_WMOSAICINGBETWEENWIZARD_H
#define QV_WMOSAICINGBETWEENWIZARD_H

#include <libtilemergeui/configmosaicing.h>
#include <libtilemergeui/wmosaicingbetweenwizardpages.h>

#include <QString>
#include <QWizard>

#include <vector>

namespace qv {

class PlugDataStorage;

// Builds mosaics around snapshots taken in one or more movies: page 0 chooses the
// snapshots of a list file, page 1 finds their scenes and builds the mosaics. Emits
// mosaicComputed once per mosaic the user chose to open.
class WMosaicingBetweenWizard : public QWizard
{
    Q_OBJECT
public:
    explicit WMosaicingBetweenWizard(PlugDataStorage* storage, QWidget* parent = nullptr,
                                     Qt::WindowFlags flags = Qt::WindowFlags());
    ~WMosaicingBetweenWizard() override;

    // Reads the snapshot list file: lines "snapshot,movie,frame index"; invalid lines are
    // skipped, a repeated snapshot takes the later line's movie and index at its first place.
    void init(const QString& listFile);
    // On page 0 hands the selected snapshots to the mosaicing page.
    int nextId() const override;

    const std::vector<FreezeInfo>& freezeInfoVector() const { return _freezeInfoVector; }
    SelectFreezePage* selectFreezePage() const { return _selectFreezePage; }
    MosaicingPage* mosaicingPage() const { return _mosaicingPage; }

    static ConfigMosaicing _pluginConfig;

signals:
    void mosaicComputed(QString mosaicZrvImageFileName);
    void notifyFileSystemModification(QString path);

public slots:
    void slotCustomButtonClicked(int customId);

private:
    SelectFreezePage* _selectFreezePage;
    MosaicingPage* _mosaicingPage;
    std::vector<FreezeInfo> _freezeInfoVector;
};

} // namespace qv

#endif
