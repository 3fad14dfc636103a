/*
 * Turns an XML file into a small element tree, applies that tree to a configuration record, and
 * writes records back as XML. Reading has three stages: the file is parsed into memory, the tree
 * is checked against the record, and the same tree is walked again to set the keys. An error in
 * the first two stages throws before the record changes. Writing likewise builds the whole
 * document in memory before the file is replaced.
 */
#include <libsettings/configparser.h>

#include <libbasics/safesave.h>
#include <libjournal/logthrow.h>
#include <libsettings/baseconfig.h>
#include <libsettings/configexception.h>

#include <QBuffer>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <list>
#include <memory>
#include <vector>

namespace qv {

namespace {

Logger* configParserLogger()
{
    static Logger* const log = Logger::logger("settings.configparser");
    return log;
}

// Does not return, so code after a guard that calls it can rely on the guarded condition, such as
// an opened file or a non-null pointer.
[[noreturn]] void fail(const char* code, const QString& message, const QString& path)
{
    QV_THROW(ConfigException, configParserLogger(), CONFIG, QString::fromLatin1(code), message,
             QStringLiteral("file=[%1]").arg(path));
}

// Records nest a few levels; deeper documents are refused while reading, so that neither
// the tree nor its destruction goes deeper than this.
constexpr int kMaxDepth = 64;

// Owns its children, so dropping the root frees the whole tree recursively. text gathers the
// element's own characters, not those of its children.
struct Element
{
    QString name;
    QString text;
    qint64 line = 0;
    std::vector<std::unique_ptr<Element>> children;
};

// Builds the tree with a stack of open elements: the last entry is the one being filled, and new
// elements are attached to it. The result is never null.
std::unique_ptr<Element> readDocument(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("CONFIG_FILE_OPEN", QStringLiteral("Cannot open configuration file %1: %2").arg(path, file.errorString()),
             path);
    QXmlStreamReader xml(&file);
    std::unique_ptr<Element> document;
    std::vector<Element*> open;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Tested before the push: with 63 open a 64th is accepted, with 64 open the next one
            // is refused.
            if (open.size() >= std::size_t(kMaxDepth))
                fail("CONFIG_FILE_PARSE",
                     QStringLiteral("Malformed configuration file %1, line %2: elements nested deeper than %3 levels")
                         .arg(path)
                         .arg(xml.lineNumber())
                         .arg(kMaxDepth),
                     path);
            auto e = std::make_unique<Element>();
            e->name = xml.name().toString();
            e->line = xml.lineNumber();
            // Taken before the move, which leaves e null; the element itself stays at this address
            // when a children vector grows.
            Element* raw = e.get();
            if (open.empty())
                document = std::move(e);
            else
                open.back()->children.push_back(std::move(e));
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement: open.pop_back(); break;
        case QXmlStreamReader::Characters:
            // Appended because a comment inside a value splits it into several tokens: 12, a
            // comment, then 34 gives 1234.
            if (!open.empty())
                open.back()->text += xml.text();
            break;
        default: break;
        }
    }
    // atEnd() is also true after an error, so a malformed file leaves the loop like a complete one
    // and its partial tree must be rejected here.
    if (xml.hasError())
        fail("CONFIG_FILE_PARSE",
             QStringLiteral("Malformed configuration file %1, line %2: %3")
                 .arg(path)
                 .arg(xml.lineNumber())
                 .arg(xml.errorString()),
             path);
    if (!document)
        fail("CONFIG_FILE_PARSE", QStringLiteral("Configuration file %1 holds no element.").arg(path), path);
    return document;
}

// Tells whether the text converts to the key's type, without setting anything. Numbers must fit:
// 3000000000 fails for T_INT but passes for T_UINT. Empty text passes only for T_STR.
bool validText(const Property& p, const QString& text)
{
    bool ok = false;
    const QString t = text.trimmed();
    switch (p.type) {
    case Property::T_INT: t.toInt(&ok, 10); return ok;
    case Property::T_UINT: t.toUInt(&ok, 10); return ok;
    // Base 16 takes both 1F and 0x1F as 31.
    case Property::T_HEXA: t.toUInt(&ok, 16); return ok;
    case Property::T_FLOAT: t.toFloat(&ok); return ok;
    case Property::T_STR: return true;
    case Property::T_BOOL:
        return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
               t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
    case Property::T_EMPTY: return false;
    }
    return false;
}

// Checks (apply false) or sets (apply true) the node from the element's children.
void walk(BaseConfig& node, const Element& element, const QString& where, const QString& path, bool apply)
{
    // Indentation between child elements is whitespace and passes. Testing in the checking pass is
    // enough, as the tree does not change before the second one.
    if (!apply && !element.text.trimmed().isEmpty())
        fail("CONFIG_BAD_VALUE",
             QStringLiteral("Configuration file %1, line %2: <%3> holds text but is a group of keys.")
                 .arg(path)
                 .arg(element.line)
                 .arg(where),
             path);
    for (const auto& e : element.children) {
        const QString here = where + QLatin1Char('/') + e->name;
        // Children are looked up first, so a child node wins over a key of the same name.
        if (BaseConfig* child = node.child(e->name)) {
            walk(*child, *e, here, path, apply);
            continue;
        }
        const Property* key = node.keyBinding(e->name);
        if (!key)
            fail("CONFIG_UNKNOWN_KEY",
                 QStringLiteral("Configuration file %1, line %2: unknown key <%3>.").arg(path).arg(e->line).arg(here),
                 path);
        // A key given twice is checked twice and then set twice, in file order, so the last one
        // stands.
        if (apply) {
            node.setFromString(e->name, key->type == Property::T_STR ? e->text : e->text.trimmed());
        } else if (!e->children.empty() || !validText(*key, e->text)) {
            fail("CONFIG_BAD_VALUE",
                 QStringLiteral("Configuration file %1, line %2: bad value \"%3\" for key <%4>.")
                     .arg(path)
                     .arg(e->line)
                     .arg(e->text.trimmed(), here),
                 path);
        }
    }
}

// The first walk throws on a bad name or value, so the second meets only what was already
// accepted.
void apply(BaseConfig& root, const Element& element, const QString& where, const QString& path)
{
    walk(root, element, where, path, false);
    walk(root, element, where, path, true);
}

QString keyText(const Property& p)
{
    switch (p.type) {
    case Property::T_INT: return QString::number(*p.data.i);
    case Property::T_UINT: return QString::number(*p.data.u);
    case Property::T_HEXA: return QStringLiteral("0x") + QString::number(*p._hex._val, 16);
    // Nine significant digits are enough to read back the same float: 0.1f is written as
    // 0.100000001.
    case Property::T_FLOAT: return QString::number(static_cast<double>(*p.data.f), 'g', 9);
    case Property::T_STR: return *p.data.s;
    case Property::T_BOOL: return *p.data.b ? QStringLiteral("true") : QStringLiteral("false");
    case Property::T_EMPTY: break;
    }
    return QString();
}

// Writes the set keys first, then every child node, even one with nothing set below it; such an
// empty element is accepted when read back.
void writeNode(QXmlStreamWriter& xml, BaseConfig& node)
{
    std::list<QString> names;
    node.getList(names);
    for (const QString& name : names) {
        const Property* p = node.keyBinding(name);
        if (p && p->_isSet && p->type != Property::T_EMPTY)
            xml.writeTextElement(name, keyText(*p));
    }
    for (int i = 0; i < node.childCount(); ++i) {
        xml.writeStartElement(node.childName(i));
        writeNode(xml, *node[i]);
        xml.writeEndElement();
    }
}

} // namespace

ConfigParser::ConfigParser(BaseConfig* root) : _root(root) {}

void ConfigParser::parse(const QString& path)
{
    const std::unique_ptr<Element> document = readDocument(path);
    apply(*_root, *document, document->name, path);
}

void ConfigParser::parse(const QString& path, const QString& section)
{
    const std::unique_ptr<Element> document = readDocument(path);
    for (const auto& e : document->children) {
        // Other sections, and later elements of the same name, are not checked, so an unknown key
        // there raises nothing.
        if (e->name == section) {
            apply(*_root, *e, document->name + QLatin1Char('/') + section, path);
            return;
        }
    }
    fail("CONFIG_SECTION_MISSING", QStringLiteral("Configuration file %1 has no section <%2>.").arg(path, section),
         path);
}

void ConfigParser::write(const QString& path, const QString& section) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("configuration"));
    xml.writeStartElement(section);
    writeNode(xml, *_root);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    QString error;
    // Evaluated left to right: after a writer error the file is left alone and the error text
    // stays empty.
    if (xml.hasError() || !saveFileSafely(path, bytes, &error))
        fail("CONFIG_FILE_WRITE", QStringLiteral("Cannot write configuration file %1: %2").arg(path, error), path);
}

} // namespace qv
