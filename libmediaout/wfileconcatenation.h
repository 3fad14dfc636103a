#ifndef QV_WFILECONCATENATION_H
#define QV_WFILECONCATENATION_H

#include <libmediaout/filelistmodel.h>
#include <libmediaout/moviejoiner.h>
#include <libmediaout/ui_wfileconcatenationbase.h>

#include <QProgressDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

// The window that gathers movies and joins them into one. The result is written to a
// temporary file beside the chosen output and moved over it in one rename only when the join
// succeeded, so a failure or a cancel never costs an existing file. Boxes, questions, file
// dialogs and the progress window go through the dialog service. GUI thread only.
class WFileConcatenation : public QWidget, public Ui::WFileConcatenationBase
{
    Q_OBJECT
public:
    explicit WFileConcatenation(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~WFileConcatenation() override;

    void addFiles(const QStringList& files);
    void setSorting(FileListModel::Sorting sorting);
    void clear();

    FileListModel* fileListModel() const { return _fileListModel; }

    // The folder the user is looking at (the host's file browser), asked after each join: a
    // movie saved elsewhere is reported with its path, as the user would not see it appear.
    // Without one, the window's base folder is that folder.
    void setShownFolder(std::function<QString()> shownFolder) { _shownFolder = std::move(shownFolder); }

    // Bytes of the joined movie, at most: frames of the output size at pixBytes per pixel plus
    // 200000 for the header, in 64 bits. Results above maxJoinBytes are refused.
    static std::int64_t estimatedBytes(MovieJoiner::ResizingPolicy policy, int minWidth, int maxWidth, int minHeight,
                                       int maxHeight, const std::vector<int>& nframes, bool average, int pixBytes);
    static constexpr std::int64_t maxJoinBytes = 2147483646;

signals:
    void viewFiles(QStringList filenames);

private slots:
    void _slotConcatenate();
    void _slotAddButtonClicked();
    void _slotDelButtonClicked();
    void _slotUpButtonClicked();
    void _slotDownButtonClicked();
    void _slotViewButtonClicked();
    void _slotSortingChanged(int id);
    void _slotBasedirChanged(QString basedir);
    void _slotInvalidFiles(QStringList files);
    void _slotFilesChanged();
    void _slotCancel();

private:
    // True when every movie has the first one's size; pixBytes: bytes per pixel of their type.
    bool _checkSizes(const QStringList& files, int& minWidth, int& maxWidth, int& minHeight, int& maxHeight,
                     std::vector<int>& nframes, int& pixBytes);
    void _progressReport(float inc);
    void _moveRows(bool up);
    void _reportOutputElsewhere(const QString& output);

    FileListModel* _fileListModel = nullptr;
    QString _lastDir;
    std::unique_ptr<QProgressDialog> _progressDialog;
    float _lastReporting = 0.0f;
    float _progress = 0.0f;
    bool _cancel = false;
    std::function<QString()> _shownFolder;
};

} // namespace qv

#endif
