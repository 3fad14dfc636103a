#include "plistfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Dock files nest six levels deep; anything far deeper is not one, and the library's writer and
// destructor recurse once per level.
constexpr int maxNesting = 64;
// Far above any Dock file; the parser takes a 32-bit length.
constexpr off_t maxFileSize = 64 * 1024 * 1024;

bool _readAll(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxFileSize) {
        ::close(fd);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(maxFileSize)) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool _isXmlChar(unsigned long c)
{
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Character references the library decodes ("&#9;", "&#x1F;", read with strtoull as it does,
// so "&# 1;" too): each must name a character XML allows, or the label would carry one into a
// saved file that could not be read back.
bool _referencesAreXml(const std::string& text)
{
    for (std::size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", at + 2)) {
        const std::size_t semicolon = text.find(';', at);
        // Longer ones the library refuses itself.
        if (semicolon == std::string::npos || semicolon - at - 1 > 8)
            continue;
        const bool hex = text[at + 2] == 'x' || text[at + 2] == 'X';
        const std::string digits = text.substr(at + (hex ? 3 : 2), semicolon - at - (hex ? 3 : 2));
        char* stop = nullptr;
        const unsigned long long value = std::strtoull(digits.c_str(), &stop, hex ? 16 : 10);
        if (!digits.empty() && stop == digits.c_str() + digits.size() && value >= 1 && value <= 0x10FFFF &&
            !_isXmlChar(static_cast<unsigned long>(value)))
            return false;
    }
    return true;
}

// Skips what the library's XML parser skips, the way it does: a comment up to the first "-->",
// a processing instruction up to "?>", a DOCTYPE declaration with its internal subset, comments
// and CDATA sections inside the text of a value, and quoted sections where the parser passes
// over them (instructions, DOCTYPE, attributes).
class Scanner
{
public:
    explicit Scanner(const std::string& text) : _text(text) {}

    bool startsWith(std::size_t at, const char* word) const
    {
        return _text.compare(at, std::strlen(word), word) == 0;
    }
    // Position of `word` at or after `from`, quoted sections passed over when asked; npos
    // when it is missing or a quote is left open.
    std::size_t find(std::size_t from, const char* word, bool skipQuotes) const
    {
        for (std::size_t at = from; at < _text.size(); ++at) {
            if (startsWith(at, word))
                return at;
            if (skipQuotes && _text[at] == '"') {
                at = _text.find('"', at + 1);
                if (at == std::string::npos)
                    return at;
            }
        }
        return std::string::npos;
    }
    // Position of the first of `chars` at or after `from`, as find().
    std::size_t findAny(std::size_t from, const char* chars, bool skipQuotes) const
    {
        for (std::size_t at = from; at < _text.size(); ++at) {
            if (skipQuotes && _text[at] == '"') {
                at = _text.find('"', at + 1);
                if (at == std::string::npos)
                    return at;
            }
            if (_text[at] != '\0' && std::strchr(chars, _text[at]))
                return at;
        }
        return std::string::npos;
    }
    // Past the end of the special markup ("<?", "<!") at `at`; npos when it is unterminated or
    // unknown.
    std::size_t skipSpecial(std::size_t at) const
    {
        // The parser looks for "?>" from the '?' on: "<?>" is a whole instruction.
        if (startsWith(at, "<?"))
            return _past(find(at + 1, "?>", true), 2);
        if (startsWith(at, "<!--"))
            return _past(find(at + 4, "-->", false), 3);
        if (startsWith(at, "<!DOCTYPE")) {
            const std::size_t end = findAny(at + 9, "[>", true);
            if (end == std::string::npos || _text[end] == '>')
                return _past(end, 1);
            return _past(find(end, "]>", true), 2);
        }
        return std::string::npos;
    }
    // Past the closing tag of a value element named `name` whose text starts at `at`; npos
    // when the text holds markup the parser refuses or the closing tag is missing.
    std::size_t skipValueText(std::size_t at, const std::string& name) const
    {
        for (;;) {
            at = _text.find('<', at);
            if (at == std::string::npos)
                return at;
            if (startsWith(at, "<!--")) {
                at = _past(find(at + 4, "-->", false), 3);
            } else if (startsWith(at, "<![CDATA[")) {
                at = _past(find(at + 9, "]]>", false), 3);
            } else if (startsWith(at, "</") && _text.compare(at + 2, name.size(), name) == 0) {
                at = _text.find_first_not_of(" \t\r\n", at + 2 + name.size());
                return at != std::string::npos && _text[at] == '>' ? at + 1 : std::string::npos;
            } else {
                return std::string::npos;
            }
            if (at == std::string::npos)
                return at;
        }
    }

private:
    static std::size_t _past(std::size_t at, std::size_t length)
    {
        return at == std::string::npos ? at : at + length;
    }

    const std::string& _text;
};

// Depth of <dict> and <array> elements, counted on the raw text before the recursive library
// sees it, with the markup the parser skips skipped here too (a closing tag inside a comment
// closes nothing). Markup it would refuse is refused here as well.
bool _nestingWithinLimit(const std::string& text)
{
    const Scanner scan(text);
    int depth = 0;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at)) {
        if (scan.startsWith(at, "<?") || scan.startsWith(at, "<!")) {
            at = scan.skipSpecial(at);
            if (at == std::string::npos)
                return false;
            continue;
        }
        const std::size_t nameEnd = scan.findAny(at + 1, " \r\n\t<>", false);
        if (nameEnd == std::string::npos)
            return false;
        const std::size_t end = text[nameEnd] == '>' ? nameEnd : scan.findAny(nameEnd, "<>", true);
        if (end == std::string::npos || text[end] != '>')
            return false;
        std::string name = text.substr(at + 1, nameEnd - at - 1);
        const bool empty = text[end - 1] == '/';
        if (empty && end - at - 2 < name.size())
            name.resize(end - at - 2);
        at = end + 1;
        if (name == "dict" || name == "array") {
            if (!empty && ++depth > maxNesting)
                return false;
        } else if (name == "/dict" || name == "/array") {
            --depth;
        } else if (!empty && (name == "key" || name == "string" || name == "integer" || name == "real" ||
                              name == "true" || name == "false" || name == "data" || name == "date")) {
            at = scan.skipValueText(at, name);
            if (at == std::string::npos)
                return false;
        }
    }
    return true;
}

bool _writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string _folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

bool isXmlText(const char* text, std::size_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = p + length;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (!_isXmlChar(c))
                return false;
            ++p;
            continue;
        }
        int extra = 0;
        unsigned long codePoint = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        }
        const unsigned long smallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[extra] || !_isXmlChar(codePoint))
            return false;
        p += extra + 1;
    }
    return true;
}

plist_t readPlistDictionary(const std::string& path)
{
    std::string bytes;
    if (!_readAll(path, bytes) || bytes.empty() || !isXmlText(bytes.data(), bytes.size()) ||
        !_referencesAreXml(bytes) || !_nestingWithinLimit(bytes))
        return nullptr;
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root && plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        root = nullptr;
    }
    return root;
}

bool writePlistAtomically(const std::string& path, plist_t root)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (!xml)
        return false;
    const std::string text(xml, length);
    plist_to_xml_free(xml);

    std::string target = path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        target = resolved;
    struct stat old
    {};
    const bool hadFile = ::stat(target.c_str(), &old) == 0;

    const std::string folder = _folderOf(target);
    const std::string name = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = _writeAll(fd, text);
    if (ok && hadFile)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}
