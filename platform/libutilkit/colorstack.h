#ifndef QV_COLORSTACK_H
#define QV_COLORSTACK_H

#include <QString>
#include <QStringList>

namespace qv {

// The free colours of a set of numbered items (segments, ROIs): colours are handed out
// in the order of the default list and handed back when an item goes. Names are
// QColor::name() texts ("#rrggbb"). GUI thread only.
class ColorStack
{
public:
    ColorStack() = default;

    // The 16 default colours, in the order they are handed out.
    static QStringList getDefaultColors();

    // Refills the stack with every default colour.
    void init();
    // Takes the first free colour out of the stack; an empty stack gives the first default
    // colour again.
    QString grabColor();
    // Puts a colour back (ignored when it is already free); the stack keeps the default
    // order, colours outside it go last.
    void add(const QString& name);
    // Takes a colour out without handing it to anyone; false when it was not free.
    bool remove(const QString& name);

    bool isEmpty() const { return _free.isEmpty(); }
    int size() const { return _free.size(); }
    const QStringList& freeColors() const { return _free; }

private:
    QStringList _free;
};

} // namespace qv

#endif
