/*
 * Builds a file dialog from the caller's mode and texts, runs it through the dialog service, and
 * hands back the path, suffix and name filter once a file was accepted.
 */
#include <libcontrols/savefiledialog.h>

#include <libcontrols/dialogservice.h>

#include <QFileInfo>

namespace qv {

SaveFileDialog::SaveFileDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                               const QString& text, QFileDialog::FileMode mode, QFileDialog::AcceptMode acceptMode)
    : QFileDialog(parent, caption, directory, filter)
{
    setObjectName(QStringLiteral("saveFileDialog"));
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(mode);
    setAcceptMode(acceptMode);
    if (!text.isEmpty())
        setLabelText(QFileDialog::FileName, text);
}

bool SaveFileDialog::run(QString& file, QString& ext, QString& filetype)
{
    if (DialogService::instance()->execDialog(*this) != QDialog::Accepted)
        return false;
    const QStringList chosen = selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return false;
    const QFileInfo info(chosen.front());
    file = info.absoluteFilePath();
    // suffix() is what follows the last dot: "a.tar.gz" gives "gz", and a name without a dot
    // leaves ext empty.
    ext = info.suffix();
    filetype = selectedNameFilter();
    return true;
}

} // namespace qv
