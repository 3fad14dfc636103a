#ifndef QV_CONFIGPARSER_H
#define QV_CONFIGPARSER_H

#include <QString>

namespace qv {

class BaseConfig;

// Reads and writes a configuration tree as XML. Below the document element (any name;
// written "configuration"), an element names a child node of the current node or one of
// its keys; a key element holds the key's text: decimal integers, hexadecimal for
// hexadecimal keys ("0x" optional), floats with '.', "true" or "false", strings as they
// are (other values are trimmed). Attributes are ignored. Example:
//
//   <configuration>
//     <calibration>
//       <standard><do_zoom>1</do_zoom></standard>
//     </calibration>
//   </configuration>
//
// A file is applied whole or not at all: every element is checked before any key is
// set. Failures are logged on "settings.configparser" and thrown as qv::ConfigException
// (origin CONFIG) with the code words "CONFIG_FILE_OPEN", "CONFIG_FILE_PARSE",
// "CONFIG_UNKNOWN_KEY", "CONFIG_BAD_VALUE", "CONFIG_SECTION_MISSING", "CONFIG_FILE_WRITE".
class ConfigParser
{
public:
    // The tree stays the caller's and must outlive the parser.
    explicit ConfigParser(BaseConfig* root);

    // The document element's content fills the root: every key the file holds gets its
    // value and counts as set; the others keep their value.
    void parse(const QString& path);
    // Only the first element named `section` under the document element fills the root.
    void parse(const QString& path, const QString& section);

    // Writes the root as the element `section` under the document element, replacing
    // the file atomically. Keys that are not set are left out.
    void write(const QString& path, const QString& section) const;

private:
    BaseConfig* _root;
};

} // namespace qv

#endif
