/*
 * Builds two thumbnail lists over two separate models, one for the snapshots on offer and one for
 * the chosen ones. init fills only the first model and getSelectedList reads only the second, so a
 * snapshot counts as selected once the second model holds it.
 */
#include <libtilemergeui/wfreezeselection.h>

#include <libtilemergeui/freezelistmodel.h>
#include <libtilemergeui/freezelistview.h>
#include <libtilemergeui/selectedfreezelistview.h>

#include <QGroupBox>
#include <QVBoxLayout>

namespace qv {

namespace {

void setUpSnapshotList(QListView* view)
{
    view->setFocusPolicy(Qt::NoFocus);
    // Both lists are drag source and drop target, so a snapshot can travel in either direction.
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->setDropIndicatorShown(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setViewMode(QListView::IconMode);
    view->setIconSize(QSize(120, 120));
    view->setResizeMode(QListView::Adjust);
}

QGroupBox* snapshotGroup(const QString& title, QWidget* view)
{
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(view);
    return box;
}

} // namespace

// The models are children of this widget. The views start without a parent and get one when the
// group layouts take them in.
WFreezeSelection::WFreezeSelection(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), _freezeView(new FreezeListView), _selectedFreezeView(new SelectedFreezeListView),
      _freezeModel(new FreezeListModel(this)), _selectedFreezeModel(new FreezeListModel(this))
{
    setUpSnapshotList(_freezeView);
    setUpSnapshotList(_selectedFreezeView);
    _freezeView->setModel(_freezeModel);
    _selectedFreezeView->setModel(_selectedFreezeModel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(snapshotGroup(tr("Available snapshots"), _freezeView));
    layout->addWidget(snapshotGroup(tr("Selected snapshots"), _selectedFreezeView));
}

WFreezeSelection::~WFreezeSelection() = default;

void WFreezeSelection::init(const QStringList& files) { _freezeModel->initFiles(files); }

QStringList WFreezeSelection::getSelectedList() const { return _selectedFreezeModel->getFreezeList(); }

} // namespace qv
