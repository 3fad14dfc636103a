#ifndef QV_SAVEFILEDIALOG_H
#define QV_SAVEFILEDIALOG_H

#include <QFileDialog>

namespace qv {

// A file dialog (Qt's own widgets, never the platform's) run through the dialog service.
class SaveFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    // text, when not empty, labels the file name field.
    SaveFileDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                   const QString& text, QFileDialog::FileMode mode, QFileDialog::AcceptMode acceptMode);

    // True when the user accepted: file is the chosen absolute path, ext its suffix and
    // filetype the name filter selected. Nothing is changed otherwise.
    bool run(QString& file, QString& ext, QString& filetype);
};

} // namespace qv

#endif
