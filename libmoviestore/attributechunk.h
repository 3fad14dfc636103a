#ifndef QV_ATTRIBUTECHUNK_H
#define QV_ATTRIBUTECHUNK_H

#include <QFlags>
#include <QString>

#include <map>

namespace qv {

// One attribute value, kept as text.
class Attribute
{
public:
    Attribute() = default;
    explicit Attribute(const QString& value) : _val(value) {}
    const QString& value() const { return _val; }

    QString _val;
};

// The key-to-value attribute list of a movie. Text form: one "key=value" line per
// attribute, keys in QString order. Keys that could not be read back from that form
// are refused, and line feeds in values are stored as BEL characters.
class AttributeChunk
{
public:
    enum MergeFlag
    {
        NoFlags = 0,
        RemoveFrameTimer = 1, // keys beginning "frame_timer" are not taken over
        RemovePlugEvent = 2   // keys beginning "plug_event" are not taken over
    };
    Q_DECLARE_FLAGS(MergeFlags, MergeFlag)

    typedef std::map<QString, Attribute> AttributeMap;

    AttributeChunk() = default;
    virtual ~AttributeChunk();

    AttributeMap& attributes() { return _attrMap; }
    const AttributeMap& attributes() const { return _attrMap; }

    // Each getter returns false and leaves value untouched when the key is absent.
    bool get(const QString& key, QString& value) const;
    bool get(const QString& key, int& value) const;
    bool get(const QString& key, float& value) const;
    bool get(const QString& key, char& value) const;

    void set(const QString& key, int value);
    void set(const QString& key, char value);
    void set(const QString& key, float value);
    void set(const QString& key, const QString& value);

    int erase(const QString& key);
    void clear() { _attrMap.clear(); }

    // Appends the text form to text.
    void dump(QString& text) const;
    // Adds the attributes found in a text form; unreadable lines are skipped.
    void parse(const QString& text);

    // Copies every attribute of other, overwriting equal keys.
    void merge(const AttributeChunk& other);
    // Copies the attributes of other that this list lacks, never "endian" nor
    // "compression_type", and minus the keys excluded by flags.
    void safeMerge(const AttributeChunk& other, MergeFlags flags);

    // A copy of text storable as one value: BEL becomes a space, line feed becomes BEL.
    static QString formatComment(const QString& text);

    // Whether key survives the text form (not empty, no "=" nor line feed, no leading "#").
    static bool isStorableKey(const QString& key);

    void dumpDebug() const;

private:
    void _set(const QString& key, const QString& value);

    AttributeMap _attrMap;
};

} // namespace qv

Q_DECLARE_OPERATORS_FOR_FLAGS(qv::AttributeChunk::MergeFlags)

#endif
