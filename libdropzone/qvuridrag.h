#ifndef QV_QVURIDRAG_H
#define QV_QVURIDRAG_H

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QStringList>

class QWidget;

namespace qv {

// A drag of file URIs as "text/zrv-uri-list": each URI escaped (pure ASCII), followed by
// CR LF, the whole payload ended by one zero byte. Its static conversions serve both drags.
// Readers stop at the end of the bytes they are given, whatever the payload holds.
class QvUriDrag : public QMimeData
{
    Q_OBJECT
public:
    explicit QvUriDrag(QWidget* dragSource = nullptr);
    QvUriDrag(const QList<QByteArray>& uris, QWidget* dragSource = nullptr);
    ~QvUriDrag() override;

    QWidget* dragSource() const;

    // Replaces the payload; each URI counts up to its first zero byte.
    virtual void setUris(const QList<QByteArray>& uris);
    // Absolute paths only: a relative path is left out.
    void setFileNames(const QStringList& fnames);
    void setUnicodeUris(const QStringList& uuris);

    static bool canDecode(const QMimeData* e);
    // Lines of the payload, "#" comment lines left out; false (l untouched) without a payload.
    static bool decode(const QMimeData* e, QList<QByteArray>& l);
    static bool decodeLocalFiles(const QMimeData* e, QStringList& l);
    static bool decodeToUnicodeUris(const QMimeData* e, QStringList& l);

    // Null for a relative path.
    static QByteArray localFileToUri(const QString& filename);
    static QByteArray unicodeUriToUri(const QString& uuri);
    static QString uriToUnicodeUri(const QByteArray& uri);
    // Null for a null URI, another scheme, a host name, a bare absolute path, and a name that
    // unescapes to nothing ("file:/", an empty line, "%") or holds a zero byte ("%00").
    static QString uriToLocalFile(const QByteArray& uri);

private:
    QPointer<QWidget> _dragSource;
};

} // namespace qv

#endif
